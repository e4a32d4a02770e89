#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QUrl>

// Receives what the desktop would open (install it with
// QDesktopServices::setUrlHandler); called on the opener threads.
class urlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_urls;
    }
public slots:
    void openUrl(const QUrl &url)
    {
        QMutexLocker lock(&m_mutex);
        m_urls << url;
    }

private:
    mutable QMutex m_mutex;
    QList<QUrl> m_urls;
};
