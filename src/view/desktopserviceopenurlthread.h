#pragma once

#include <QThread>
#include <QUrl>

// Opens one address with the desktop's default application on a thread of
// its own, so that a slow browser or viewer start never blocks the window.
// Fire and forget: create it on the heap, start() it and keep no pointer; it
// deletes itself once its thread has finished.
class desktopServiceOpenUrlThread : public QThread
{
    Q_OBJECT
public:
    explicit desktopServiceOpenUrlThread(const QUrl &url, QObject *parent = nullptr);

    QUrl url() const { return m_url; }

    // Only web pages (http, https) and local files are handed to the desktop:
    // anything else could run a script or a program.
    static bool isOpenable(const QUrl &url);

    // Starts a thread for the address; returns false (and starts nothing)
    // when the address may not be opened.
    static bool open(const QUrl &url);

public slots:
    void hasFinished();

protected:
    void run() override;

private:
    QUrl m_url;
};
