#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// Copying and moving image files into another folder without ever replacing
// a file that is there already. No widgets; the view's operations use it.
namespace fileTransfer
{

enum class outcome {
    Done,
    Exists, // the destination name is taken (perhaps since the free-name check)
    Failed // reading, writing or removing failed; nothing was left behind
};

// The name the file gets in folder: its own name when free, else
// base_2.suffix .. base_99.suffix; empty when all of them are taken.
QString freeName(const QFileInfo &file, const QDir &folder);

// Copies source to destination, creating destination only if it does not
// exist. A failed copy leaves no file at destination.
outcome copyFile(const QString &source, const QString &destination);

// Moves source to destination without replacing anything. Across file
// systems the file is copied, checked and only then removed at the source;
// a failure leaves the source as it was and nothing at destination.
outcome moveFile(const QString &source, const QString &destination);

// The cross-file-system path of moveFile on its own.
outcome copyThenRemove(const QString &source, const QString &destination);

} // namespace fileTransfer
