#include "internet/searchrequests.h"

#include "internet/flickrresultparser.h"
#include "internet/internetservices.h"
#include "internet/yahooresultparser.h"
#include "record/searchoptions.h"

namespace searchRequests
{

namespace
{

QByteArray percent(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// Strict parsing gives an invalid QUrl for a malformed address instead of quietly correcting it.
QUrl fromEncoded(const QByteArray &address)
{
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

} // namespace

QByteArray formEncode(const QString &text)
{
    // Blanks are left alone by the encoding and then become the separator.
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
    // Must follow the encoding: a plus typed by the user is "%2B" by now and cannot be mistaken
    // for a blank. "a+b c" becomes "a%2Bb+c".
    encoded.replace(' ', '+');
    return encoded;
}

// Callers append a path that begins with a slash, so all trailing slashes go, not just one;
// otherwise the address would contain a double slash.
QString baseAddress(const QString &endpoint)
{
    QString base = endpoint.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QUrl flickrSearchUrl(
    const internetServices &services, const QString &text, unsigned perPage, unsigned page, bool relevance)
{
    QByteArray address = baseAddress(services.flickrApiEndpoint).toUtf8();
    address += "/services/rest/?method=flickr.photos.search&api_key=" + percent(services.flickrApiKey);
    address += "&text=" + formEncode(text);
    address += "&per_page=" + QByteArray::number(perPage) + "&page=" + QByteArray::number(page);
    if (relevance)
        address += "&sort=relevance";
    return fromEncoded(address);
}

QUrl yahooSearchUrl(const internetServices &services, const QString &text, unsigned perPage, unsigned start,
    const searchOptions &options)
{
    QByteArray address = baseAddress(services.yahooApiEndpoint).toUtf8();
    address += "/ImageSearchService/V1/imageSearch?appid=" + percent(services.yahooAppId);
    address += "&query=" + formEncode(text);
    address += "&results=" + QByteArray::number(perPage);
    address += "&start=" + QByteArray::number(start);
    if (!options.fileType.isEmpty())
        address += "&format=" + percent(options.fileType);
    // Any value other than 1 or 2 adds no parameter and so leaves the colour open.
    if (options.colorFilter == 1)
        address += "&coloration=color";
    else if (options.colorFilter == 2)
        address += "&coloration=bw";
    return fromEncoded(address);
}

// The check has to precede the toLatin1() calls, which would replace characters outside Latin-1.
// Server "12", id "345" and secret "ab" give the path "12/345_ab_m.jpg".
QUrl flickrPhotoImageUrl(const flickrPhoto &photo, const QString &pictureServer)
{
    // Only digits and hexadecimal digits: the address cannot leave the server's path.
    if (!flickrResultParser::validPhoto(photo))
        return QUrl();
    const QByteArray file = photo.server.toLatin1() + '/' + photo.id.toLatin1() + '_' + photo.secret.toLatin1()
        + QByteArrayLiteral("_m.jpg");
    const QString server = pictureServer.trimmed();
    if (server.startsWith(QLatin1Char('.'))) {
        // The farm number becomes part of the host name; answers of the
        // older form have none and name the plain server.
        if (photo.farm.isEmpty())
            return fromEncoded("http://" + server.mid(1).toUtf8() + '/' + file);
        // The suffix keeps its leading dot here: farm "6" and ".example.com" make the host
        // "farm6.example.com". Without a farm the dot is cut off above.
        return fromEncoded("http://farm" + photo.farm.toLatin1() + server.toUtf8() + '/' + file);
    }
    // An empty base would leave a relative address that starts with a slash.
    if (server.isEmpty())
        return QUrl();
    return fromEncoded(baseAddress(server).toUtf8() + '/' + file);
}

QUrl flickrPhotoPageAddress(const flickrPhoto &photo)
{
    // Owner and id come from the service: each stays one path segment. "@"
    // is valid in a path and part of every owner id, so it stays as it is.
    QUrl page(baseAddress(photo.siteAddress), QUrl::StrictMode);
    const QString path = page.path(QUrl::FullyEncoded) + QLatin1String("/photos/")
        + QString::fromLatin1(QUrl::toPercentEncoding(photo.owner, QByteArrayLiteral("@"))) + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(photo.id));
    page.setPath(path, QUrl::StrictMode);
    return page;
}

// An address that is not http or https yields an empty URL, so the caller has to expect one from
// either branch.
QUrl pictureUrl(const thumbnail &record, const QString &pictureServer)
{
    if (record.testFlag(thumbnail::YahooImage))
        return QUrl(webAddressOrEmpty(record.yahooResult.Thumbnail));
    return flickrPhotoImageUrl(record.flickrPhoto, pictureServer);
}

// The prefix keeps a Flickr id from colliding with a Yahoo key when both are held in one
// collection.
QString resultKey(const flickrPhoto &photo)
{
    return QStringLiteral("flickr:") + photo.id;
}

QString resultKey(const yahooResult &result)
{
    return QStringLiteral("yahoo:") + yahooResultParser::key(result);
}

QString resultKey(const thumbnail &record)
{
    return record.testFlag(thumbnail::YahooImage) ? resultKey(record.yahooResult) : resultKey(record.flickrPhoto);
}

bool isWebAddress(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString webAddressOrEmpty(const QString &text)
{
    const QString trimmed = text.trimmed();
    return isWebAddress(QUrl(trimmed, QUrl::StrictMode)) ? trimmed : QString();
}

// Masks three spellings, since the two encodings differ for blanks: "a b" is also sought as
// "a%20b" and "a+b". An empty secret must return early, because replacing an empty string would
// insert the mask between all characters.
QString withoutSecret(QString text, const QString &secret)
{
    if (secret.isEmpty())
        return text;
    const QString hidden = QStringLiteral("***");
    text.replace(secret, hidden);
    text.replace(QString::fromLatin1(percent(secret)), hidden);
    text.replace(QString::fromLatin1(formEncode(secret)), hidden);
    return text;
}

} // namespace searchRequests
