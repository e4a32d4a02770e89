#include "view/desktopserviceopenurlthread.h"

#include <QDesktopServices>

desktopServiceOpenUrlThread::desktopServiceOpenUrlThread(const QUrl &url, QObject *parent)
    : QThread(parent)
    , m_url(url)
{
    // finished() is emitted by the ending thread; the queued slot runs on the
    // creator's thread, so the object is never deleted inside its own run.
    connect(this, &QThread::finished, this, &desktopServiceOpenUrlThread::hasFinished, Qt::QueuedConnection);
}

bool desktopServiceOpenUrlThread::isOpenable(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return url.isLocalFile() && !url.toLocalFile().isEmpty();
}

bool desktopServiceOpenUrlThread::open(const QUrl &url)
{
    if (!isOpenable(url))
        return false;
    auto *thread = new desktopServiceOpenUrlThread(url);
    thread->start();
    return true;
}

void desktopServiceOpenUrlThread::hasFinished()
{
    deleteLater();
}

void desktopServiceOpenUrlThread::run()
{
    if (isOpenable(m_url))
        QDesktopServices::openUrl(m_url);
}
