#pragma once

#include "record/thumbnail.h"

#include <QString>
#include <QUrl>

#include <functional>

// Downloads the small picture of one internet result and makes the record's
// thumbnail and features from it, on the calling thread (a thread of the
// picture pool).
class urlThumbLoader
{
public:
    static constexpr qint64 MaxPictureBytes = 20 * 1024 * 1024;

    // Points the loader at a record (owned by the caller) before load().
    // False for a null record or when the record names no web address to
    // download from; load() then does nothing and reports an error.
    bool setTarget(thumbnail *record, int timeout, const QString &pictureServer);
    void setThumbSize(int size) { m_thumbSize = size; }
    // Asked while the download waits; true cancels it.
    void setAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }

    void load();

    thumbnail *record() const { return m_record; }
    QUrl url() const { return m_url; }
    // Of the last load (the record too).
    bool error() const { return m_error; }
    // The abort check cancelled the download.
    bool cancelled() const { return m_cancelled; }
    QString errorText() const { return m_errorText; }

private:
    thumbnail *m_record = nullptr;
    int m_thumbSize = 128;
    QUrl m_url;
    bool m_armed = false;
    int m_timeout = 5000;
    std::function<bool()> m_abortCheck;
    bool m_error = true;
    bool m_cancelled = false;
    QString m_errorText;
};
