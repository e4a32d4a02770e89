#pragma once

#include "xvfbsession.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>

// The real program on a private X server, with its own home, settings and
// caches, and a log of the states its window passes through; the end-to-end
// tests drive it with xdotool as a user would.
class programRun
{
public:
    programRun(const XvfbSession &x, const QString &home);
    ~programRun();
    programRun(const programRun &) = delete;
    programRun &operator=(const programRun &) = delete;

    QString logFile() const { return home + QStringLiteral("/stderr.log"); }
    QString configHome() const { return home + QStringLiteral("/config"); }
    QString settingsFile() const { return configHome() + QStringLiteral("/Vorlane/VorlaneV4.conf"); }

    // Starts the program and waits for its main window.
    bool start();
    // Ctrl+Q, and a clean exit.
    bool quit();

    // The view states logged so far, in order.
    QList<int> states() const;
    // Waits for `state` logged at position `from` or later; returns its position, or -1
    // on time-out or when the program ended.
    int waitForState(int state, int from, int timeoutMs);
    // Waits for the states logged one after the other from position `from`;
    // returns the position of the last, or -1 (each state may take timeoutMs).
    int waitForStates(const QList<int> &sequence, int from, int timeoutMs);

    bool xdo(const QStringList &arguments);
    // Window-relative positions.
    bool click(const QPoint &at);
    // A stroke with the left button held, through the points.
    bool stroke(const QList<QPoint> &points);
    bool type(const QString &text, int delayMs = 20);
    bool key(const QString &key);
    QImage capture(const QString &path);

    QByteArray readLog() const;
    // The end of the log and what the test saw, for a failure message.
    QString diagnostics() const;

    const XvfbSession &x;
    const QString home;
    QProcess process;
    QString window;
    QByteArray notes; // what the test saw besides the program's own output
};

// Number of different colours inside `area`: a few hundred for the start-up
// splash or an empty view, tens of thousands for a map of photos.
qsizetype colourCount(const QImage &image, const QRect &area);
