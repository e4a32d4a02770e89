#pragma once

#include <QString>
#include <QStringList>

// What every vorlane-cli command shares in how it ends and what it writes.
namespace cliOutput
{

// One exit status rule for all commands.
enum ExitStatus {
    ExitDone = 0, // every file listed was read
    ExitSomeFailed = 1, // some files or folders could not be read, or the output could not be written
    ExitUsage = 2, // bad arguments: nothing was done
    ExitInterrupted = 130, // Ctrl+C
};

// The end of every command's --help: output format and exit status.
extern const char *const helpFooter;

// A path or name as one column of a tab-separated line: a backslash, tab,
// newline and carriage return become \\, \t, \n and \r, so that no name can
// split a line or shift its columns.
QString tsvField(const QString &text);

// "vorlane-cli: " and the text on standard error.
void message(const QString &text);

// "cannot load PATH", and ": " and the reason when there is one.
QString cannotLoad(const QString &path, const QString &reason = QString());

// The folder arguments of `command` as absolute paths. Empty, with the
// reason in `error`, when there are none or one is no folder.
QStringList folderArguments(const QStringList &arguments, const QString &command, QString &error);

// Qt's own messages (for example about XDG_RUNTIME_DIR) stay off the
// terminal: the tool prints only its output and its own messages. Fatal ones
// still end the process.
void silenceQtMessages();

} // namespace cliOutput
