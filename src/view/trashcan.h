#pragma once

#include <QString>

// Moves files to the desktop's trash (the freedesktop.org layout through
// QFile::moveToTrash). Widget-free.
namespace trashCan
{

// True when the file went to the trash. Where no trash can be had the file
// stays and `reason` says why: QFile::moveToTrash would then put it into a
// "files" folder below the working directory and report success, so the
// home trash it falls back to is checked first.
bool moveToTrash(const QString &path, QString *reason);

} // namespace trashCan
