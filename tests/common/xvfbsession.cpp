/*
 * Provides a private X display and session bus as child processes, and runs the helper tools that
 * act on them. start() has to succeed first: it learns the display number from the server, then
 * the address from the bus, and environment() passes both on to xdotool, import and the programs
 * under test. The helpers are short-lived processes that block the calling thread up to a time
 * limit. stop() ends both servers and also cleans up when a start fails halfway.
 */
#include "xvfbsession.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

bool XvfbSession::start(const QString &screen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // -displayfd makes the server pick a free display and print its number.
    // -noreset: by default the server resets whenever its last client leaves
    // (every xdotool call), and a program connecting right then is refused.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), screen,
            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-ac"), QStringLiteral("-noreset") });
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start");
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(15000);
    // The number may arrive in pieces; only the newline shows that it is complete. Waiting in
    // steps of 500 ms lets the loop notice a server that has exited well before the 15 seconds are
    // over.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (m_server.waitForReadyRead(500))
            out += m_server.readAllStandardOutput();
        if (m_server.state() != QProcess::Running)
            break;
    }
    if (!out.contains('\n')) {
        m_error = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        stop();
        return false;
    }
    // Output of "99" and a newline becomes the display name ":99".
    m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    return startSessionBus();
}

bool XvfbSession::startSessionBus()
{
    // Without a session bus, libdbus in the program forks to autolaunch one
    // for the display; a fork from a busy sanitized process can hang the child
    // before its exec, and with it the program's start.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        // A set address, even one where nothing listens, keeps libdbus from autolaunching:
        // connecting simply fails. Tests can therefore run without dbus-daemon, and this counts as
        // success.
        m_busAddress = QStringLiteral("unix:path=/nonexistent/vorlane-test-bus");
        return true;
    }
    // With --nofork the daemon stays the direct child of m_bus, which lets stop() end it.
    m_bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    QByteArray out;
    QDeadlineTimer deadline(15000);
    while (!out.contains('\n') && !deadline.hasExpired() && m_bus.state() != QProcess::NotRunning) {
        if (m_bus.waitForReadyRead(500))
            out += m_bus.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(m_bus.readAllStandardError());
        // The X server is already running at this point, so it is ended too.
        stop();
        return false;
    }
    m_busAddress = QString::fromLatin1(out.trimmed());
    return true;
}

void XvfbSession::stop()
{
    // The bus goes before the display. Each process gets 5 seconds to end by itself before it is
    // killed, and one that never started is skipped, so calling this twice does no harm.
    for (QProcess *process : { &m_bus, &m_server }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

QProcessEnvironment XvfbSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // Together with the xcb platform above, this keeps programs off the developer's own Wayland
    // desktop.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString XvfbSession::xdotool(const QStringList &arguments, int timeoutMs, bool *ok) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("xdotool"), arguments);
    // A missing xdotool and a time-out both count as not finished, and *ok becomes false. The
    // returned text may then be empty or partial, so callers that care must look at ok.
    const bool finished = p.waitForStarted(5000) && p.waitForFinished(timeoutMs);
    if (!finished) {
        p.kill();
        p.waitForFinished(1000);
    }
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString XvfbSession::waitForWindow(const QString &name, int timeoutMs) const
{
    // The limit is checked only between searches, and one search may take up to 5 seconds, so the
    // wait can overrun timeoutMs by about that much.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        bool ok = false;
        const QString ids = xdotool(
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name }, 5000, &ok);
        // xdotool prints one window id per line when several match; the first is taken.
        if (ok && !ids.isEmpty())
            return ids.split(QLatin1Char('\n')).first();
        QThread::msleep(100);
    }
    return QString();
}

QString XvfbSession::stacks(qint64 pid)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        return QString();
    // Attaches to the running process and prints at most 30 frames per thread. Merged channels
    // keep gdb's own errors, such as a refused attach, in the returned text. After 60 seconds gdb
    // is killed and whatever it printed so far is returned.
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"),
        { QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"), QStringLiteral("-ex"),
            QStringLiteral("thread apply all bt 30") });
    if (!gdb.waitForFinished(60000))
        gdb.kill();
    return QString::fromLocal8Bit(gdb.readAll());
}

bool XvfbSession::sendKey(const QString &windowId, const QString &key) const
{
    bool ok = false;
    // The key command below names no window and reaches whichever has the focus, so the focus must
    // have arrived first; --sync waits for that.
    xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId }, 5000, &ok);
    if (!ok)
        return false;
    xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key }, 5000, &ok);
    return ok;
}

bool XvfbSession::screenshot(const QString &path) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    // import belongs to ImageMagick and picks the image format from the extension of the path. If
    // it is not installed, waitForFinished() fails and the result is false.
    p.start(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), path });
    return p.waitForFinished(20000) && p.exitCode() == 0;
}

bool XvfbSession::screenshotWindow(const QString &windowId, const QString &path) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("import"), { QStringLiteral("-window"), windowId, path });
    return p.waitForFinished(20000) && p.exitCode() == 0;
}
