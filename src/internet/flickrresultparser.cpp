/*
 * Pulls photo entries out of an XML search answer in one forward pass, appending to the list given
 * at construction. Control goes down one method per nesting level, and each leaves the reader at
 * the end of its element so that its caller's loop can go on with the next sibling. The counters
 * and failure fields start afresh with each read, while the list and the set of seen ids carry
 * over; photos appended before an XML error stay in the list.
 */
#include "internet/flickrresultparser.h"

#include <QCoreApplication>

namespace
{

// True for an empty text, so a caller that needs a value has to test for that separately.
bool allOf(const QString &text, bool (*accepts)(char16_t))
{
    for (QChar c : text) {
        if (!accepts(c.unicode()))
            return false;
    }
    return true;
}

bool decimal(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool hexadecimal(char16_t c)
{
    return decimal(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

// Both pointers are kept, so their targets must outlive the parser's reads. Only `seen` may be
// null.
flickrResultParser::flickrResultParser(QList<flickrPhoto> *photos, QSet<QString> *seen)
    : m_photos(photos)
    , m_seen(seen)
{
}

// An empty farm passes, but an empty id, server or secret does not.
bool flickrResultParser::validPhoto(const flickrPhoto &photo)
{
    return !photo.id.isEmpty() && allOf(photo.id, decimal) && !photo.server.isEmpty() && allOf(photo.server, decimal)
        && !photo.secret.isEmpty() && allOf(photo.secret, hexadecimal) && allOf(photo.farm, decimal);
}

bool flickrResultParser::read(QIODevice *device, bool *ok, unsigned *total)
{
    setDevice(device);
    m_photosRead = 0;
    m_photosNew = 0;
    m_photosInvalid = 0;
    m_serviceFailed = false;
    m_serviceMessage.clear();
    if (ok)
        *ok = false;
    // One root element; reading past it would report a premature end.
    if (readNextStartElement()) {
        if (name() == QLatin1String("rsp") && attributes().value(QLatin1String("stat")) == QLatin1String("ok")) {
            readRsp(ok, total);
        } else {
            // The details are read before raiseError, after which the reader delivers no more
            // elements.
            if (name() == QLatin1String("rsp") && attributes().value(QLatin1String("stat")) == QLatin1String("fail"))
                readFail();
            raiseError(QCoreApplication::translate(
                "flickrResultParser", "The file is no flickr photo search result xml file."));
        }
    }
    return !hasError();
}

void flickrResultParser::readFail()
{
    m_serviceFailed = true;
    while (readNextStartElement()) {
        if (name() == QLatin1String("err"))
            m_serviceMessage = attributes().value(QLatin1String("msg")).toString();
        skipCurrentElement();
    }
}

void flickrResultParser::readRsp(bool *ok, unsigned *total)
{
    while (readNextStartElement()) {
        if (name() == QLatin1String("photos"))
            readPhotos(ok, total);
        else
            skipCurrentElement();
    }
}

void flickrResultParser::readPhotos(bool *ok, unsigned *total)
{
    // Must come before the loop moves off this element. "250" gives 250 and true; a missing or
    // non-numeric total gives 0 and false.
    if (ok && total)
        *total = attributes().value(QLatin1String("total")).toUInt(ok);
    while (readNextStartElement()) {
        if (name() != QLatin1String("photo")) {
            skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes a = attributes();
        flickrPhoto photo;
        photo.id = a.value(QLatin1String("id")).toString();
        photo.owner = a.value(QLatin1String("owner")).toString();
        photo.secret = a.value(QLatin1String("secret")).toString();
        photo.server = a.value(QLatin1String("server")).toString();
        photo.farm = a.value(QLatin1String("farm")).toString();
        photo.title = a.value(QLatin1String("title")).toString();
        photo.ispublic = a.value(QLatin1String("ispublic")) == QLatin1String("1");
        photo.isfriend = a.value(QLatin1String("isfriend")) == QLatin1String("1");
        photo.isfamily = a.value(QLatin1String("isfamily")) == QLatin1String("1");
        photo.siteAddress = m_siteAddress;
        // Without this, the next readNextStartElement would meet this photo's end tag and end the
        // loop.
        skipCurrentElement();
        ++m_photosRead;
        if (!validPhoto(photo)) {
            ++m_photosInvalid;
            continue;
        }
        // Comes after validation, so a rejected entry doesn't block a later valid one with the
        // same id. A duplicate counts as read, but neither as new nor as invalid.
        if (m_seen) {
            if (m_seen->contains(photo.id))
                continue;
            m_seen->insert(photo.id);
        }
        m_photos->append(photo);
        ++m_photosNew;
    }
}
