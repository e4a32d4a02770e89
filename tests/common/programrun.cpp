/*
 * Runs the program as a child process on the virtual display and drives it from outside: input
 * goes in through xdotool, and progress comes back through the program's own log. The constructor
 * only prepares the environment and the log file; start() launches the program and stores the
 * window id that clicks, strokes, keys and captures need, so it must come first. The state waits
 * keep no cursor: they read the log file afresh, and the caller passes the position to resume
 * from.
 */
#include "programrun.h"

#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

programRun::programRun(const XvfbSession &x, const QString &home)
    : x(x)
    , home(home)
{
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("VORLANE_CACHE_DIR"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vorlane.window.debug=true"));
    // states() depends on this pattern: its expression expects the category, a colon and then the
    // message at the start of a line.
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    process.setProcessEnvironment(env);
    // A file, not a pipe: nobody drains a pipe while the test waits in xdotool.
    process.setStandardErrorFile(logFile());
}

programRun::~programRun()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

bool programRun::start()
{
    process.start(testsupport::binDir() + QStringLiteral("/vorlane"), {});
    if (!process.waitForStarted(10000))
        return false;
    window = x.waitForWindow(QStringLiteral("Vorlane v4.0 Beta"), 60000);
    if (window.isEmpty()) {
        // What the screen showed instead, for the diagnosis.
        x.screenshot(testsupport::binDir() + QStringLiteral("/../screenshots/no-window.png"));
        // Reaps the program if it ended; nothing did while the test waited.
        const bool ended = process.waitForFinished(500);
        notes += QByteArray("\nno window; program ") + (ended ? "ended" : "still running") + '\n';
        if (!ended)
            notes += XvfbSession::stacks(process.processId()).toLocal8Bit();
    }
    return !window.isEmpty();
}

bool programRun::quit()
{
    return key(QStringLiteral("ctrl+q")) && process.waitForFinished(60000)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QList<int> programRun::states() const
{
    // The blank after the digits is required, so a line caught half written, such as "state 1" of
    // "state 12 ", is not taken for state 1.
    static const QRegularExpression stateLine(
        QStringLiteral("^vorlane\\.window: state (\\d+) "), QRegularExpression::MultilineOption);
    QList<int> found;
    auto matches = stateLine.globalMatch(QString::fromLocal8Bit(readLog()));
    while (matches.hasNext())
        found << matches.next().captured(1).toInt();
    return found;
}

int programRun::waitForState(int state, int from, int timeoutMs)
{
    int found = -1;
    (void)QTest::qWaitFor(
        [&] {
            // Reads the whole log again on each poll, so positions stay valid between calls.
            const QList<int> all = states();
            for (int i = qMax(from, 0); i < all.size(); ++i) {
                if (all.at(i) == state) {
                    found = i;
                    return true;
                }
            }
            // An ended program stops the wait early, with found still -1.
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

int programRun::waitForStates(const QList<int> &sequence, int from, int timeoutMs)
{
    // Each search starts just behind the last hit, and other states may lie between. With the log
    // 3, 1, 3, 4, 5, the sequence {3, 5} from 2 hits positions 2 and 4 and returns 4.
    int at = from - 1;
    for (int state : sequence) {
        at = waitForState(state, at + 1, timeoutMs);
        if (at < 0)
            return -1;
    }
    return at;
}

bool programRun::xdo(const QStringList &arguments)
{
    bool ok = false;
    x.xdotool(arguments, 10000, &ok);
    return ok;
}

bool programRun::click(const QPoint &at)
{
    return xdo({ "mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1" });
}

bool programRun::stroke(const QList<QPoint> &points)
{
    // Needs at least one point: the pointer goes to the first before the button is pressed.
    bool ok = xdo({ "mousemove", "--window", window, QString::number(points.first().x()),
                  QString::number(points.first().y()) })
        && xdo({ "mousedown", "1" });
    for (const QPoint &p : points)
        ok = ok && xdo({ "mousemove", "--window", window, QString::number(p.x()), QString::number(p.y()) });
    // Releases the button even after a failed move, so that later input does not start with it
    // held down.
    return xdo({ "mouseup", "1" }) && ok;
}

bool programRun::type(const QString &text, int delayMs)
{
    // Names no window, so the text goes to whatever has the focus.
    return xdo({ "type", "--delay", QString::number(delayMs), text });
}

bool programRun::key(const QString &key)
{
    return x.sendKey(window, key);
}

QImage programRun::capture(const QString &path)
{
    return x.screenshotWindow(window, path) ? QImage(path) : QImage();
}

QByteArray programRun::readLog() const
{
    QFile file(logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString programRun::diagnostics() const
{
    // The notes come last, so cutting to the final 6000 characters drops old log lines first.
    return QString::fromLocal8Bit(readLog() + notes).right(6000);
}

qsizetype colourCount(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    // bottom() and right() are inclusive in QRect, hence <=. The area must lie inside the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}
