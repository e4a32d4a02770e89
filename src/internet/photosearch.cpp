#include "internet/photosearch.h"

#include "internet/answertext.h"
#include "internet/flickrresultparser.h"
#include "internet/imgsearchquerydispatcher.h"
#include "internet/searchrequests.h"
#include "internet/synchttp.h"
#include "internet/yahooresultparser.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace photoSearch
{

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("photoSearch", text);
}

// What reading one answer came to.
struct answerRead {
    // The whole answer was read.
    bool ok = false;
    // Results not seen before (before any filter).
    int fresh = 0;
    // The service's total, when it gave one as a number.
    bool haveTotal = false;
    unsigned total = 0;
    bool serviceFailed = false;
    QString serviceMessage;
};

template<typename Parser> answerRead readWith(Parser &parser, const QByteArray &answer)
{
    QBuffer buffer;
    buffer.setData(answer);
    buffer.open(QIODevice::ReadOnly);
    answerRead read;
    read.ok = parser.read(&buffer, &read.haveTotal, &read.total);
    read.serviceFailed = parser.serviceFailed();
    read.serviceMessage = parser.serviceMessage();
    return read;
}

// What tells the services apart: what they need before a search, the request
// for a page and the reading of an answer into the result list. `seen` holds
// the keys of the results read so far, kept or not.
struct flickrService {
    using result = flickrPhoto;

    static QString missing(const request &r) { return r.services.flickrMissing(); }
    static QString secret(const request &r) { return r.services.flickrApiKey; }
    // The first page asks for the service's default order, later pages for relevance.
    static QUrl pageUrl(const request &r, int page)
    {
        return searchRequests::flickrSearchUrl(r.services, r.text, PerPage, unsigned(page), page > 1);
    }
    static answerRead read(const request &r, const QByteArray &answer, QList<flickrPhoto> &photos, QSet<QString> &seen)
    {
        flickrResultParser parser(&photos, &seen);
        parser.setSiteAddress(searchRequests::baseAddress(r.services.flickrSiteAddress));
        answerRead read = readWith(parser, answer);
        read.fresh = parser.photosNew();
        return read;
    }
};

struct yahooService {
    using result = yahooResult;

    static QString missing(const request &r) { return r.services.yahooMissing(); }
    static QString secret(const request &r) { return r.services.yahooAppId; }
    // Yahoo counts results, not pages.
    static QUrl pageUrl(const request &r, int page)
    {
        const unsigned start = unsigned(page - 1) * PerPage + 1;
        return searchRequests::yahooSearchUrl(r.services, r.text, PerPage, start, r.options);
    }
    static answerRead read(const request &r, const QByteArray &answer, QList<yahooResult> &results, QSet<QString> &seen)
    {
        yahooResultParser parser(&results, r.options.sizeFilter, r.options.orientationFilter, &seen);
        answerRead read = readWith(parser, answer);
        read.fresh = parser.resultsNew();
        return read;
    }
};

// The error text for an answer that is no result: the service's own message
// when it sent one, else a plain sentence; the secret never appears in it.
QString answerError(const answerRead &read, const QString &secret)
{
    if (read.serviceFailed && !read.serviceMessage.trimmed().isEmpty())
        return searchRequests::withoutSecret(read.serviceMessage.trimmed(), secret);
    if (read.serviceFailed)
        return tr("The search service reported a failure without a message.");
    return tr("The search service sent an answer that is no search result.");
}

// The first page through a blocking request, made readable (see answerText);
// false when it failed (the outcome then says why) or was cancelled.
bool fetchFirstPage(const QUrl &url, const request &r, const QString &secret, QByteArray &answer, outcome &result)
{
    const fetchedAnswer page = SyncHTTP::fetch(url, r.timeout, imgSearchQueryDispatcher::MaxAnswerBytes, r.aborted);
    if (!page.ok) {
        // A cancelled request is the user's doing, no failure.
        if (!page.cancelled) {
            result.failed = true;
            result.errorText = searchRequests::withoutSecret(page.errorText, secret);
        }
        return false;
    }
    bool repaired = false;
    answer = answerText::readable(page.body, &repaired);
    if (repaired)
        result.notices.append(imgSearchQueryDispatcher::repairNotice(1, PerPage));
    return true;
}

void runDispatcher(
    imgSearchQueryDispatcher &dispatcher, const request &r, unsigned total, outcome &result, const QString &secret)
{
    dispatcher.setParallel(ParallelPages);
    dispatcher.setPerPage(PerPage);
    dispatcher.setWanted(result.wanted);
    dispatcher.setTotal(total);
    dispatcher.setFirstPage(2);
    dispatcher.setTimeout(r.timeout);
    dispatcher.setAbortCheck(r.aborted);
    dispatcher.start(QThread::InheritPriority);
    waitFor(dispatcher);
    result.dispatcherRan = true;
    result.dispatchedStarts = dispatcher.requestedStarts();
    result.notices += dispatcher.notices();
    if (dispatcher.failed()) {
        result.failed = true;
        result.errorText = searchRequests::withoutSecret(dispatcher.errorText(), secret);
    }
}

// Pages arrive in any order: puts the results in the service's order, page
// by page, each page's results as the page held them. `pageOf` holds the page
// number of every result.
template<typename Result> void toServiceOrder(QList<Result> &results, const QList<int> &pageOf)
{
    std::vector<qsizetype> order(size_t(results.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return pageOf[a] < pageOf[b]; });
    QList<Result> ordered;
    ordered.reserve(results.size());
    for (qsizetype i : order)
        ordered.append(std::move(results[i]));
    results = std::move(ordered);
}

template<typename Service> outcome search(const request &r, QList<typename Service::result> &results)
{
    outcome result;
    result.wanted = r.wanted;
    results.clear();
    const QString missing = Service::missing(r);
    if (!missing.isEmpty()) {
        result.failed = true;
        result.errorText = missing;
        return result;
    }
    const QString secret = Service::secret(r);

    QByteArray answer;
    if (!fetchFirstPage(Service::pageUrl(r, 1), r, secret, answer, result))
        return result;
    QSet<QString> seen;
    const answerRead first = Service::read(r, answer, results, seen);
    if (!first.ok) {
        results.clear();
        result.failed = true;
        result.errorText = answerError(first, secret);
        return result;
    }
    if (first.haveTotal && first.total < result.wanted)
        result.wanted = first.total;
    if (result.wanted == 0) {
        results.clear();
        return result;
    }
    // Without a text there is nothing to ask the later pages for.
    if (unsigned(results.size()) < result.wanted && first.fresh > 0 && !r.text.isEmpty()) {
        // The dispatcher's thread alone reads answers into the list until it has finished.
        QList<int> pageOf(results.size(), 1);
        imgSearchQueryDispatcher dispatcher({
            [&r](int page) { return Service::pageUrl(r, page); },
            [&](int page, const QByteArray &answer, QString *error) {
                const answerRead read = Service::read(r, answer, results, seen);
                pageOf.resize(results.size(), page);
                if (!read.ok) {
                    *error = answerError(read, secret);
                    return -1;
                }
                return read.fresh;
            },
            [&results] { return unsigned(results.size()); },
        });
        runDispatcher(dispatcher, r, first.haveTotal ? first.total : 0, result, secret);
        if (result.failed)
            return result;
        toServiceOrder(results, pageOf);
    }
    while (unsigned(results.size()) > result.wanted)
        results.removeLast();
    result.wanted = unsigned(results.size());
    return result;
}

} // namespace

// A plain wait() would freeze this thread's timers and queued signals until the other thread
// ended; the short steps keep them served.
void waitFor(QThread &thread)
{
    while (!thread.wait(10))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

outcome flickr(const request &r, QList<flickrPhoto> &photos)
{
    return search<flickrService>(r, photos);
}

outcome yahoo(const request &r, QList<yahooResult> &results)
{
    return search<yahooService>(r, results);
}

} // namespace photoSearch
