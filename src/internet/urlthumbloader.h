#pragma once

#include "record/thumbnail.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>

// Downloads the small picture of one internet result on a thread of its own
// and makes the record's thumbnail and features from it.
class urlThumbLoader : public QThread
{
    Q_OBJECT
public:
    static constexpr qint64 MaxPictureBytes = 20 * 1024 * 1024;

    explicit urlThumbLoader(int index, QObject *parent = nullptr);

    // Points the loader at a record (owned by the caller) before start().
    // False for a null record or when the record names no web address to
    // download from; the loader then does nothing when started and reports
    // an error.
    bool setTarget(thumbnail *record, int timeout, const QString &pictureServer);
    void setThumbSize(int size) { m_thumbSize = size; }
    // Asked while the download waits; true cancels it.
    void setAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }

    int index() const { return m_index; }
    thumbnail *record() const { return m_record; }
    QUrl url() const { return m_url; }
    // Read after the thread has finished (the record too).
    bool error() const;
    bool timedOut() const;
    // The abort check cancelled the download.
    bool cancelled() const;
    int httpError() const;
    QString httpErrorText() const;

protected:
    void run() override;

private:
    void download();

    // Taken at the end of a run and by the readers: QThread::wait() orders
    // them too, but inside Qt, where ThreadSanitizer cannot see it.
    mutable QMutex m_resultMutex;
    int m_index;
    thumbnail *m_record = nullptr;
    int m_thumbSize = 128;
    QUrl m_url;
    bool m_error = true;
    bool m_armed = false;
    int m_timeout = 5000;
    bool m_timedOut = false;
    bool m_cancelled = false;
    std::function<bool()> m_abortCheck;
    int m_httpError = 0;
    QString m_httpErrorText;
};
