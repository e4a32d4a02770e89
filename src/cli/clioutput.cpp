/*
 * Supplies the wording and checks that the commands share: the end of the help, escaped columns,
 * messages on standard error and the test of folder arguments. Paths quoted here go through
 * tsvField, so a newline in a name cannot break a message in two. Problems come back as text for
 * the caller to report, and only message writes to the terminal.
 */
#include "clioutput.h"

#include <QFileInfo>
#include <QtGlobal>
#include <cstdio>

namespace cliOutput
{

const char *const helpFooter = R"(
Output:
  One line per file, columns separated by tabs. In paths a backslash, tab,
  newline and carriage return are written as \\, \t, \n and \r, so every
  line holds one file. A file that cannot be read ends its line with the
  column "failed" (features names it on standard error instead) and is
  counted in the summary on standard error.
  Raw files are converted with the dcraw path and options set in Vorlane.
  Caches live in $VORLANE_CACHE_DIR when it is set.

Exit status:
  0    done, and every file was read
  1    done, but some files or folders could not be read, or the output
       could not be written (internet: the search failed)
  2    bad arguments; nothing was done
  130  interrupted by Ctrl+C
)";

QString tsvField(const QString &text)
{
    QString field;
    field.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        // The backslash is doubled too, or a name with a real backslash followed by t would read
        // like an escaped tab.
        case '\\':
            field += QLatin1String("\\\\");
            break;
        case '\t':
            field += QLatin1String("\\t");
            break;
        case '\n':
            field += QLatin1String("\\n");
            break;
        case '\r':
            field += QLatin1String("\\r");
            break;
        default:
            field += c;
        }
    }
    return field;
}

void message(const QString &text)
{
    std::fprintf(stderr, "vorlane-cli: %s\n", qPrintable(text));
}

QString cannotLoad(const QString &path, const QString &reason)
{
    const QString text = QStringLiteral("cannot load %1").arg(tsvField(path));
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

namespace
{

void dropQtMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Qt ends the process itself once the handler returns from a fatal message, so this text is
    // let through to say why.
    if (type == QtFatalMsg)
        message(text);
}

} // namespace

void silenceQtMessages()
{
    qInstallMessageHandler(dropQtMessage);
}

QStringList folderArguments(const QStringList &arguments, const QString &command, QString &error)
{
    // cliSearch::main tests error rather than the list, so text left from an earlier call must go.
    error.clear();
    if (arguments.isEmpty()) {
        error = QStringLiteral("%1 needs at least one folder").arg(command);
        return {};
    }
    QStringList folders;
    for (const QString &argument : arguments) {
        const QFileInfo folder(argument);
        if (!folder.isDir()) {
            // One bad argument also drops the folders already gathered.
            error = QStringLiteral("no such folder: %1").arg(tsvField(argument));
            return {};
        }
        folders << folder.absoluteFilePath();
    }
    return folders;
}

} // namespace cliOutput
