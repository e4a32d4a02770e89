#include "internet/urlthumbloader.h"

#include "features/features.h"
#include "imaging/imageerror.h"
#include "internet/searchrequests.h"
#include "internet/synchttp.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMutexLocker>

urlThumbLoader::urlThumbLoader(int index, QObject *parent)
    : QThread(parent)
    , m_index(index)
{
}

bool urlThumbLoader::setTarget(thumbnail *record, int timeout, const QString &pictureServer)
{
    m_armed = false;
    m_record = record;
    m_url = QUrl();
    if (!record)
        return false;
    // Never a picture of an earlier download under this description.
    record->image = QImage();
    record->clearFlag(thumbnail::FeaturesValid);
    const QUrl url = searchRequests::pictureUrl(*record, pictureServer);
    if (!searchRequests::isWebAddress(url))
        return false;
    m_url = url;
    m_timeout = timeout;
    m_armed = true;
    return true;
}

void urlThumbLoader::run()
{
    download();
    QMutexLocker lock(&m_resultMutex);
}

bool urlThumbLoader::error() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_error;
}

bool urlThumbLoader::timedOut() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_timedOut;
}

bool urlThumbLoader::cancelled() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_cancelled;
}

int urlThumbLoader::httpError() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_httpError;
}

QString urlThumbLoader::httpErrorText() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_httpErrorText;
}

void urlThumbLoader::download()
{
    m_error = true;
    m_timedOut = false;
    m_cancelled = false;
    m_httpError = 0;
    m_httpErrorText.clear();
    if (!m_armed) {
        m_httpErrorText = QCoreApplication::translate("urlThumbLoader", "The result names no picture address.");
        return;
    }
    m_armed = false;

    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        SyncHTTP http;
        http.setTimeout(m_timeout);
        http.setMaxBytes(MaxPictureBytes);
        http.setAbortCheck(m_abortCheck);
        const bool ok = http.syncGet(m_url, &buffer);
        m_timedOut = http.timedOut();
        m_cancelled = http.cancelled();
        m_httpError = int(http.error());
        m_httpErrorText = http.errorString();
        if (!ok)
            return;
    }

    QImage picture;
    if (!picture.loadFromData(bytes, "JPG")) {
        m_httpErrorText = QCoreApplication::translate("urlThumbLoader", "The picture could not be decoded.");
        return;
    }
    m_record->image = scaleToThumbnail(picture, m_thumbSize);
    m_record->setFlag(thumbnail::InternetImage);
    m_record->setFlag(thumbnail::Present);
    if (!measureFeatures(*m_record, featureAlpha::Ignore)) {
        m_record->image = QImage();
        m_httpErrorText = QCoreApplication::translate("urlThumbLoader", "The picture could not be measured.");
        return;
    }
    m_error = false;
}
