#pragma once

#include <QString>
#include <QStringList>

// The file types a search can be narrowed to, by the names the search panel
// and vorlane-cli show, and the file name extensions that make each type.
namespace fileTypeFilter
{

// Every type a disk search knows: "jpeg", "png", "gif", "bmp", "webp",
// "heic" (also .heif and .hif), "avif" and "jxl".
const QStringList &diskTypes();

// Those the Yahoo image search knows as a format: the first four.
const QStringList &internetTypes();

// Whether a file with this extension (any case) is of the type; a type not
// in the list is its own extension.
bool matches(const QString &type, const QString &suffix);

} // namespace fileTypeFilter
