#pragma once

#include <QString>

class QFileInfo;

// Temporary files in a cache folder that several Vorlane processes share.
// Each carries its owner's process id in its name ("prefix-<pid>-XXXXXX.part"),
// so that a clean-up removes only what no running process is still writing.
namespace ownedTempFiles
{

// A QTemporaryFile template in dirPath (which ends in a separator) owned by this process.
QString nameTemplate(const QString &dirPath, const QString &prefix);

// Whether the file is an owned temporary file (of any prefix) whose owner
// still writes it: clearing a cache folder must leave it.
bool isInUse(const QFileInfo &file);

// True for a temporary file whose owner has ended, or that nothing has
// touched for a day (its id taken over by another process), or, for a name
// without an owner (left by an earlier version), that is an hour old.
bool isAbandoned(const QFileInfo &file, const QString &prefix);

// Removes the abandoned temporary files of `prefix` in the folder.
void removeAbandoned(const QString &dirPath, const QString &prefix);

// Whether a process with this id runs (on this machine).
bool processRuns(qint64 pid);

} // namespace ownedTempFiles
