#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A private X server for end-to-end tests of the real program: starts Xvfb on
// a free display, with a private session bus beside it, and drives windows
// with xdotool. Everything it starts ends with the object.
class XvfbSession
{
public:
    XvfbSession() = default;
    ~XvfbSession() { stop(); }
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    // Starts the server; false (with a reason in error()) when it is not available.
    bool start(const QString &screen = QStringLiteral("1280x1024x24"));
    void stop();

    QString display() const { return m_display; }
    QString error() const { return m_error; }

    // Environment for programs that should show on this server.
    QProcessEnvironment environment() const;

    // Runs xdotool with the arguments; returns its standard output, trimmed.
    QString xdotool(const QStringList &arguments, int timeoutMs = 10000, bool *ok = nullptr) const;

    // Id of the first visible window whose name matches `name`, waiting up to timeoutMs; empty on time-out.
    QString waitForWindow(const QString &name, int timeoutMs = 20000) const;

    // Stacks of every thread of a running process (through gdb), for the
    // diagnosis of a program that hangs; empty when gdb is missing.
    static QString stacks(qint64 pid);

    // Sends a key (xdotool key syntax, e.g. "Escape", "ctrl+q") to the window after focusing it.
    bool sendKey(const QString &windowId, const QString &key) const;

    // Saves the whole screen as a picture.
    bool screenshot(const QString &path) const;
    // Saves one window (its inside, without decorations) as a picture.
    bool screenshotWindow(const QString &windowId, const QString &path) const;

private:
    bool startSessionBus();

    QProcess m_server;
    QProcess m_bus;
    QString m_busAddress;
    QString m_display;
    QString m_error;
};
