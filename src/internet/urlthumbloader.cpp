/*
 * Fetches one picture and fills a record from it in two steps: setTarget() resets the record and
 * works out the address, then load() downloads, decodes, scales and measures. Each load() needs
 * its own successful setTarget() before it.
 */
#include "internet/urlthumbloader.h"

#include "features/features.h"
#include "imaging/imageerror.h"
#include "internet/searchrequests.h"
#include "internet/synchttp.h"

#include <QCoreApplication>

bool urlThumbLoader::setTarget(thumbnail *record, int timeout, const QString &pictureServer)
{
    // Disarmed first, so that each early return below leaves load() with nothing to fetch.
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

void urlThumbLoader::load()
{
    // Counts as failed until the last line is reached, so an early return needs to set only its
    // text.
    m_error = true;
    m_cancelled = false;
    m_errorText.clear();
    if (!m_armed) {
        m_errorText = QCoreApplication::translate("urlThumbLoader", "The result names no picture address.");
        return;
    }
    // A second load() without a new setTarget() ends in the error above.
    m_armed = false;

    const fetchedAnswer picture = SyncHTTP::fetch(m_url, m_timeout, MaxPictureBytes, m_abortCheck);
    m_cancelled = picture.cancelled;
    m_errorText = picture.errorText;
    if (!picture.ok)
        return;

    QImage image;
    if (!image.loadFromData(picture.body, "JPG")) {
        m_errorText = QCoreApplication::translate("urlThumbLoader", "The picture could not be decoded.");
        return;
    }
    m_record->image = scaleToThumbnail(image, m_thumbSize);
    m_record->setFlag(thumbnail::InternetImage);
    m_record->setFlag(thumbnail::Present);
    // Measuring works on the record, so the image is stored first and taken out again on failure;
    // no picture stays behind without its features.
    if (!measureFeatures(*m_record, featureAlpha::Ignore)) {
        m_record->image = QImage();
        m_errorText = QCoreApplication::translate("urlThumbLoader", "The picture could not be measured.");
        return;
    }
    m_error = false;
}
