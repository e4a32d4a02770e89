/*
 * Runs a keyword search in two stages and fills the caller's result list. flickr() and yahoo()
 * take the same path: check the settings, fetch and parse page one with a blocking request, lower
 * the wanted number to the service's total, let a dispatcher thread fetch the later pages, then
 * cut the list to size. The parser and the dispatcher share the list and a set of seen keys, so
 * both must outlive the dispatcher. Errors travel back in the outcome, with the key or application
 * id masked.
 */
#include "internet/photosearch.h"

#include "internet/answertext.h"
#include "internet/flickrimgsearchquerydispatcher.h"
#include "internet/flickrresultparser.h"
#include "internet/searchrequests.h"
#include "internet/synchttp.h"
#include "internet/yahooimgsearchv1querydispatcher.h"
#include "internet/yahooresultparser.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSet>

namespace photoSearch
{

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("photoSearch", text);
}

// The first page through a blocking request, made readable (see answerText);
// false when it failed (the outcome then says why) or was cancelled.
bool fetchFirstPage(const QUrl &url, const request &r, const QString &secret, QByteArray &answer, outcome &result)
{
    QByteArray bytes;
    // Collects the body in bytes, so the text can be repaired as a whole before a parser sees it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    SyncHTTP http;
    http.setTimeout(r.timeout);
    http.setMaxBytes(imgSearchQueryDispatcher::MaxAnswerBytes);
    http.setAbortCheck(r.aborted);
    if (!http.syncGet(url, &buffer)) {
        // A cancelled request is the user's doing, no failure.
        if (!http.cancelled()) {
            result.failed = true;
            result.errorText = searchRequests::withoutSecret(http.errorString(), secret);
        }
        // After a cancel this returns false with failed still unset, so the caller hands back an
        // empty list and no error.
        return false;
    }
    bool repaired = false;
    answer = answerText::readable(bytes, &repaired);
    if (repaired)
        result.notices.append(imgSearchQueryDispatcher::repairNotice(1, PerPage));
    return true;
}

// Runs the dispatcher to its end and copies its findings into the outcome. The settings must all
// be made before start(), and the results are read only after waitFor(), when the thread no longer
// changes them.
void runDispatcher(
    imgSearchQueryDispatcher &dispatcher, const request &r, unsigned total, outcome &result, const QString &secret)
{
    dispatcher.setParallel(ParallelPages);
    dispatcher.setPerPage(PerPage);
    dispatcher.setWanted(result.wanted);
    dispatcher.setTotal(total);
    // Page one is already parsed into the list, so the thread begins with the second.
    dispatcher.setFirstPage(2);
    dispatcher.setSearchText(r.text);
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

// Drops surplus results from the end, so the service's order is kept, then sets wanted to what is
// really there. With 70 wanted, a list of 100 loses 30 and wanted stays 70; a list of 60 is left
// alone and wanted becomes 60.
template<typename List> void cut(List &list, outcome &result)
{
    while (unsigned(list.size()) > result.wanted)
        list.removeLast();
    result.wanted = unsigned(list.size());
}

} // namespace

// A plain wait() would freeze this thread's timers and queued signals until the other thread
// ended; the short steps keep them served.
void waitFor(QThread &thread)
{
    while (!thread.wait(10))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A message of blanks counts as none. Without a reported failure the message is ignored and the
// answer is treated as something other than a search result.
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
    if (!fetchFirstPage(searchRequests::flickrSearchUrl(r.services, r.text, PerPage, 1, false), r, key, answer, result))
        return result;

    QBuffer buffer(&answer);
    buffer.open(QIODevice::ReadOnly);
    // Handed to the dispatcher as well, so a photo that turns up again on a later page can be
    // recognised.
    QSet<QString> seenIds;
    flickrResultParser parser(&photos, nullptr, &seenIds);
    bool ok = false;
    unsigned total = 0;
    if (!parser.read(&buffer, &ok, &total)) {
        photos.clear();
        result.failed = true;
        result.errorText = answerError(parser.serviceFailed(), parser.serviceMessage(), key);
        return result;
    }
    // The total counts only when the parser could read it; otherwise the caller's number stands.
    // With 200 wanted and a total of 120, wanted becomes 120.
    if (ok && total < result.wanted)
        result.wanted = total;
    if (result.wanted == 0) {
        photos.clear();
        return result;
    }
    // A first page without a single new photo ends the search here, as later pages are asked for
    // only when this one brought something.
    if (unsigned(photos.size()) < result.wanted && parser.photosNew() > 0) {
        flickrImgSearchQueryDispatcher dispatcher(r.services, &photos, &seenIds);
        runDispatcher(dispatcher, r, ok ? total : 0, result, key);
        // Returns before the cut, so wanted keeps the target and is not lowered to the number in
        // hand.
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
    if (!fetchFirstPage(
            searchRequests::yahooSearchUrl(r.services, r.text, PerPage, 1, r.options), r, appId, answer, result))
        return result;

    QBuffer buffer(&answer);
    buffer.open(QIODevice::ReadOnly);
    QSet<QString> seenAddresses;
    // Size and orientation are given to the parser because the request address carries only file
    // type and colour. A full page can therefore yield fewer than 50 results, which is why the
    // list's size decides below whether more pages are needed.
    yahooResultParser parser(&results, r.options.sizeFilter, r.options.orientationFilter, nullptr, &seenAddresses);
    bool ok = false;
    unsigned total = 0;
    if (!parser.read(&buffer, &ok, &total)) {
        results.clear();
        result.failed = true;
        result.errorText = answerError(parser.serviceFailed(), parser.serviceMessage(), appId);
        return result;
    }
    // As for Flickr, an unreadable total leaves wanted as it is and reaches the dispatcher as 0.
    if (ok && total < result.wanted)
        result.wanted = total;
    if (result.wanted == 0) {
        results.clear();
        return result;
    }
    if (unsigned(results.size()) < result.wanted && parser.resultsNew() > 0) {
        yahooImgSearchV1QueryDispatcher dispatcher(r.services, r.options, &results, &seenAddresses);
        runDispatcher(dispatcher, r, ok ? total : 0, result, appId);
        if (result.failed)
            return result;
    }
    cut(results, result);
    return result;
}

} // namespace photoSearch
