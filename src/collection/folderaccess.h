#pragma once

#include <QString>
#include <QStringList>

class imageFileList;

// Whether folders can be listed. The folder scan passes over a folder it
// cannot read as if it were empty; those who show the result say why.
namespace folderAccess
{

// Empty when the folder can be listed, else the system's reason.
QString readError(const QString &path);

// The scanned folders that could not be listed, in map order.
QStringList unreadableFolders(const imageFileList &files);

} // namespace folderAccess
