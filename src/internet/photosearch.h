#pragma once

#include "internet/internetservices.h"
#include "record/searchoptions.h"
#include "record/thumbnail.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QThread;

// A keyword search on one photo service, run on the calling thread: the first
// result page through a blocking request, the rest through a page dispatcher
// with three page threads, until the wanted number of results is there. Every
// result is kept once (Flickr: its id; Yahoo: its picture address). An abort
// cancels the requests under way and is no failure. Both services run the same
// search; they differ only in their requests and answers.
namespace photoSearch
{

constexpr unsigned PerPage = 50;
constexpr unsigned ParallelPages = 3;

struct outcome {
    bool failed = false;
    // For the user; never holds the key.
    QString errorText;
    // The wanted number, lowered to the service's total.
    unsigned wanted = 0;
    // First results of the pages the dispatcher asked for (the first page not included).
    QList<int> dispatchedStarts;
    bool dispatcherRan = false;
    // Faults in answers that were read all the same, for the user.
    QStringList notices;
};

struct request {
    internetServices services;
    QString text;
    unsigned wanted = 0;
    searchOptions options; // Yahoo: file type, colour, size and orientation filters
    std::function<bool()> aborted;
    int timeout = 5000;
};

outcome flickr(const request &r, QList<flickrPhoto> &photos);
outcome yahoo(const request &r, QList<yahooResult> &results);

// Waits for a thread in steps of 10 ms, handling this thread's events between them.
void waitFor(QThread &thread);

} // namespace photoSearch
