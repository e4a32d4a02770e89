#include "internet/searchrequests.h"

#include "collection/searchoptions.h"
#include "internet/internetservices.h"

namespace searchRequests
{

namespace
{

QByteArray percent(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

QUrl fromEncoded(const QByteArray &address)
{
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

} // namespace

QByteArray formEncode(const QString &text)
{
    // Blanks are left alone by the encoding and then become the separator.
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
    encoded.replace(' ', '+');
    return encoded;
}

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
    if (options.colorFilter == 1)
        address += "&coloration=color";
    else if (options.colorFilter == 2)
        address += "&coloration=bw";
    return fromEncoded(address);
}

QUrl flickrPhotoImageUrl(const flickrPhoto &photo, const QString &pictureServer)
{
    const QByteArray file
        = percent(photo.server) + '/' + percent(photo.id) + '_' + percent(photo.secret) + QByteArrayLiteral("_m.jpg");
    const QString server = pictureServer.trimmed();
    if (server.startsWith(QLatin1Char('.'))) {
        // The farm number becomes part of a host name: digits only.
        bool digits = !photo.farm.isEmpty();
        for (QChar c : photo.farm)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits)
            return QUrl();
        return fromEncoded("http://farm" + photo.farm.toLatin1() + server.toUtf8() + '/' + file);
    }
    if (server.isEmpty())
        return QUrl();
    return fromEncoded(baseAddress(server).toUtf8() + '/' + file);
}

QUrl pictureUrl(const thumbnail &record, const QString &pictureServer)
{
    if (record.testFlag(thumbnail::YahooImage))
        return QUrl(webAddressOrEmpty(record.yahooResult.Thumbnail));
    return flickrPhotoImageUrl(record.flickrPhoto, pictureServer);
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
