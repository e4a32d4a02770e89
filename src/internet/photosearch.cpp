#include "internet/photosearch.h"

#include "internet/flickrimgsearchquerydispatcher.h"
#include "internet/flickrresultparser.h"
#include "internet/searchrequests.h"
#include "internet/synchttp.h"
#include "internet/yahooimgsearchv1querydispatcher.h"
#include "internet/yahooresultparser.h"

#include <QBuffer>
#include <QCoreApplication>

namespace photoSearch
{

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("photoSearch", text);
}

// The first page through a blocking request; false with the outcome filled when it failed.
bool fetchFirstPage(const QUrl &url, const QString &secret, int timeout, QByteArray &answer, outcome &result)
{
    QBuffer buffer(&answer);
    buffer.open(QIODevice::WriteOnly);
    SyncHTTP http;
    http.setTimeout(timeout);
    http.setMaxBytes(imgSearchQueryDispatcher::MaxAnswerBytes);
    if (http.syncGet(url, &buffer))
        return true;
    result.failed = true;
    result.errorText = searchRequests::withoutSecret(http.errorString(), secret);
    return false;
}

void runDispatcher(
    imgSearchQueryDispatcher &dispatcher, const request &r, unsigned total, outcome &result, const QString &secret)
{
    dispatcher.setParallel(ParallelPages);
    dispatcher.setPerPage(PerPage);
    dispatcher.setWanted(result.wanted);
    dispatcher.setTotal(total);
    dispatcher.setSearchText(r.text);
    dispatcher.setTimeout(r.timeout);
    dispatcher.setAbortCheck(r.aborted);
    dispatcher.start(QThread::InheritPriority);
    waitFor(dispatcher);
    result.dispatcherRan = true;
    result.dispatchedStarts = dispatcher.requestedStarts();
    if (dispatcher.failed()) {
        result.failed = true;
        result.errorText = searchRequests::withoutSecret(dispatcher.errorText(), secret);
    }
}

template<typename List> void cut(List &list, outcome &result)
{
    while (unsigned(list.size()) > result.wanted)
        list.removeLast();
    result.wanted = unsigned(list.size());
}

} // namespace

void waitFor(QThread &thread)
{
    while (!thread.wait(10))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString answerError(bool serviceFailed, const QString &serviceMessage, const QString &secret)
{
    if (serviceFailed && !serviceMessage.trimmed().isEmpty())
        return searchRequests::withoutSecret(serviceMessage.trimmed(), secret);
    if (serviceFailed)
        return tr("The search service reported a failure without a message.");
    return tr("The search service sent an answer that is no search result.");
}

outcome flickr(const request &r, QList<flickrPhoto> &photos)
{
    outcome result;
    result.wanted = r.wanted;
    photos.clear();
    const QString missing = r.services.flickrMissing();
    if (!missing.isEmpty()) {
        result.failed = true;
        result.errorText = missing;
        return result;
    }
    const QString &key = r.services.flickrApiKey;

    QByteArray answer;
    if (!fetchFirstPage(
            searchRequests::flickrSearchUrl(r.services, r.text, PerPage, 1, false), key, r.timeout, answer, result))
        return result;

    QBuffer buffer(&answer);
    buffer.open(QIODevice::ReadOnly);
    flickrResultParser parser(&photos);
    bool ok = false;
    unsigned total = 0;
    if (!parser.read(&buffer, &ok, &total)) {
        photos.clear();
        result.failed = true;
        result.errorText = answerError(parser.serviceFailed(), parser.serviceMessage(), key);
        return result;
    }
    if (ok && total < result.wanted)
        result.wanted = total;
    if (result.wanted == 0) {
        photos.clear();
        return result;
    }
    if (unsigned(photos.size()) < result.wanted && parser.photosRead() > 0) {
        flickrImgSearchQueryDispatcher dispatcher(r.services, &photos);
        runDispatcher(dispatcher, r, ok ? total : 0, result, key);
        if (result.failed)
            return result;
    }
    cut(photos, result);
    return result;
}

outcome yahoo(const request &r, QList<yahooResult> &results)
{
    outcome result;
    result.wanted = r.wanted;
    results.clear();
    const QString missing = r.services.yahooMissing();
    if (!missing.isEmpty()) {
        result.failed = true;
        result.errorText = missing;
        return result;
    }
    const QString &appId = r.services.yahooAppId;

    QByteArray answer;
    if (!fetchFirstPage(searchRequests::yahooSearchUrl(r.services, r.text, PerPage, 1, r.options), appId, r.timeout,
            answer, result))
        return result;

    QBuffer buffer(&answer);
    buffer.open(QIODevice::ReadOnly);
    yahooResultParser parser(&results, r.options.sizeFilter, r.options.orientationFilter);
    bool ok = false;
    unsigned total = 0;
    if (!parser.read(&buffer, &ok, &total)) {
        results.clear();
        result.failed = true;
        result.errorText = answerError(parser.serviceFailed(), parser.serviceMessage(), appId);
        return result;
    }
    if (ok && total < result.wanted)
        result.wanted = total;
    if (result.wanted == 0) {
        results.clear();
        return result;
    }
    if (unsigned(results.size()) < result.wanted && parser.resultsRead() > 0) {
        yahooImgSearchV1QueryDispatcher dispatcher(r.services, r.options, &results);
        runDispatcher(dispatcher, r, ok ? total : 0, result, appId);
        if (result.failed)
            return result;
    }
    cut(results, result);
    return result;
}

} // namespace photoSearch
