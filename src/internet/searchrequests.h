#pragma once

#include "record/thumbnail.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

struct internetServices;
struct searchOptions;

// The addresses the internet search asks for. User text and every part taken
// from a service's answer are percent-encoded, so none of them can add or
// change a request parameter or a path.
namespace searchRequests
{

// Form encoding of a query: blanks become "+", everything but letters,
// digits and "-._~" is percent-encoded from UTF-8.
QByteArray formEncode(const QString &text);

// A base address as the user entered it, without a trailing slash.
QString baseAddress(const QString &endpoint);

// flickr.photos.search for one page. The first page of a search asks for the
// service's default order, later pages for relevance.
QUrl flickrSearchUrl(
    const internetServices &services, const QString &text, unsigned perPage, unsigned page, bool relevance);

// The Yahoo image search for `perPage` results from the 1-based `start`, with
// the file type and colour filters of the options.
QUrl yahooSearchUrl(const internetServices &services, const QString &text, unsigned perPage, unsigned start,
    const searchOptions &options);

// The small picture of a photo on the configured picture server: a host
// suffix (".example.com", the farm number goes before it; without a farm the
// suffix's own host) or a base address. Empty for a photo whose fields are
// not as the service writes them.
QUrl flickrPhotoImageUrl(const flickrPhoto &photo, const QString &pictureServer);

// The photo's web page, as flickrPhotoPageUrl gives it, with owner and id
// each kept to one path segment.
QUrl flickrPhotoPageAddress(const flickrPhoto &photo);

// The address a result's small picture is downloaded from (Yahoo or Flickr).
QUrl pictureUrl(const thumbnail &record, const QString &pictureServer);

// What tells one result from another, the same for its description and its
// record: the Flickr photo id, the Yahoo picture address.
QString resultKey(const flickrPhoto &photo);
QString resultKey(const yahooResult &result);
QString resultKey(const thumbnail &record);

// An absolute http or https address with a host: the only kind the program
// follows when a service names it.
bool isWebAddress(const QUrl &url);
// The text when it is such an address, else an empty text.
QString webAddressOrEmpty(const QString &text);

// The text with every occurrence of the secret (as typed and as encoded in a
// request) replaced, for error texts that may quote a request.
QString withoutSecret(QString text, const QString &secret);

} // namespace searchRequests
