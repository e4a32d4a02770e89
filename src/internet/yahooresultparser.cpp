/*
 * Walks the XML of one search answer and appends the results that pass the filters to the caller's
 * list. read() dispatches on the root element, readResultSet() goes through its children and
 * readResult() builds, counts and filters one result. The counters start anew with each read(),
 * while the set of seen addresses belongs to the caller and carries over from one answer to the
 * next.
 */
#include "internet/yahooresultparser.h"

#include "internet/searchrequests.h"

#include <QCoreApplication>

yahooResultParser::yahooResultParser(
    QList<yahooResult> *results, int sizeFilter, int orientationFilter, QSet<QString> *seen)
    : m_results(results)
    , m_seen(seen)
    , m_sizeFilter(sizeFilter)
    , m_orientationFilter(orientationFilter)
{
}

bool yahooResultParser::passes(quint32 width, quint32 height, int sizeFilter, int orientationFilter)
{
    // A square picture is neither portrait nor landscape and fails both filters.
    if (orientationFilter == 1 && width >= height)
        return false;
    if (orientationFilter == 2 && height >= width)
        return false;
    // Size is judged by width plus height: 200 x 150 gives 350, small; 500 x 375 gives 875,
    // medium. The sum is 64 bits wide because two quint32 values could overflow 32.
    const quint64 sum = quint64(width) + height;
    if (sizeFilter == 1 && sum > 400)
        return false;
    if (sizeFilter == 2 && (sum <= 400 || sum > 1400))
        return false;
    if (sizeFilter == 3 && sum < 1400)
        return false;
    return true;
}

// Results without a picture address are told apart by their thumbnail's. Those with neither share
// one empty key, so just the first of them counts as new.
QString yahooResultParser::key(const yahooResult &result)
{
    return result.Url.isEmpty() ? result.Thumbnail : result.Url;
}

// The return value says whether the XML was read without error; `ok` says whether the total was a
// number, and needs `total` to be given as well. Results appended before an error stay in the
// list.
bool yahooResultParser::read(QIODevice *device, bool *ok, unsigned *total)
{
    setDevice(device);
    m_resultsRead = 0;
    m_resultsNew = 0;
    m_serviceFailed = false;
    m_serviceMessage.clear();
    if (ok)
        *ok = false;
    // One root element; reading past it would report a premature end.
    if (readNextStartElement()) {
        if (name() == QLatin1String("ResultSet")) {
            readResultSet(ok, total);
        } else {
            // The message has to be read before raiseError(), which stops the reader. read() thus
            // returns false for a service error too, and serviceFailed() tells the two apart.
            if (name() == QLatin1String("Error"))
                readError();
            raiseError(
                QCoreApplication::translate("yahooResultParser", "The file is no yahoo Image Search API V1 file."));
        }
    }
    return !hasError();
}

void yahooResultParser::readError()
{
    m_serviceFailed = true;
    // The loop ends at the parent's closing tag only if each child is consumed whole, by
    // readElementText() or skipCurrentElement(). The other loops here rely on the same rule.
    while (readNextStartElement()) {
        if (name() == QLatin1String("Message"))
            m_serviceMessage = readElementText(QXmlStreamReader::SkipChildElements);
        else
            skipCurrentElement();
    }
}

void yahooResultParser::readResultSet(bool *ok, unsigned *total)
{
    if (ok && total)
        *total = attributes().value(QLatin1String("totalResultsAvailable")).toUInt(ok);
    while (readNextStartElement()) {
        if (name() == QLatin1String("Result"))
            readResult();
        else
            skipCurrentElement();
    }
}

// Skips the other children of the thumbnail element, so a width or height in there cannot replace
// that of the result.
QString yahooResultParser::readThumbnailUrl()
{
    QString url;
    while (readNextStartElement()) {
        if (name() == QLatin1String("Url"))
            url = readElementText(QXmlStreamReader::SkipChildElements);
        else
            skipCurrentElement();
    }
    return url;
}

void yahooResultParser::readResult()
{
    using searchRequests::webAddressOrEmpty;
    yahooResult result;
    while (readNextStartElement()) {
        const auto element = name();
        if (element == QLatin1String("Url")) {
            result.Url = webAddressOrEmpty(readElementText(QXmlStreamReader::SkipChildElements));
        } else if (element == QLatin1String("ClickUrl")) {
            result.ClickUrl = webAddressOrEmpty(readElementText(QXmlStreamReader::SkipChildElements));
        } else if (element == QLatin1String("RefererUrl")) {
            result.RefererUrl = webAddressOrEmpty(readElementText(QXmlStreamReader::SkipChildElements));
        } else if (element == QLatin1String("Thumbnail")) {
            result.Thumbnail = webAddressOrEmpty(readThumbnailUrl());
        } else if (element == QLatin1String("Height")) {
            // Text that is no number gives 0.
            result.Height = readElementText(QXmlStreamReader::SkipChildElements).trimmed().toUInt();
        } else if (element == QLatin1String("Width")) {
            result.Width = readElementText(QXmlStreamReader::SkipChildElements).trimmed().toUInt();
        } else {
            skipCurrentElement();
        }
    }
    // A result cut off by an XML error is dropped, not counted.
    if (hasError())
        return;
    ++m_resultsRead;
    if (m_seen) {
        const QString address = key(result);
        if (m_seen->contains(address))
            return;
        // Recorded before the filters run. Of three results, one seen before and one filtered out,
        // resultsRead() gives 3, resultsNew() 2, and one is appended.
        m_seen->insert(address);
    }
    ++m_resultsNew;
    if (passes(result.Width, result.Height, m_sizeFilter, m_orientationFilter))
        m_results->append(result);
}
