#include "collection/duplicatesignaturestore.h"
#include "collection/vorlaneworker.h"
#include "collection/workingset.h"

#include <QMutexLocker>

void vorlaneWorker::findDuplicates(const duplicateFinder::options &options)
{
    if (!m_set)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_duplicateOptions = options;
    }
    post(FindDuplicates);
}

void vorlaneWorker::runFindDuplicates()
{
    duplicateSearch::options opts;
    {
        QMutexLocker lock(&m_mutex);
        opts.finder = m_duplicateOptions;
    }
    opts.finder.aborted = [this] { return abortRequested(); };
    opts.rawOptions = m_raw.options();

    // The GUI thread changes the records' flags (selection) while this runs:
    // the search reads copies taken under the list lock. The pictures are
    // shared, not copied.
    std::vector<thumbnail> copies;
    {
        QMutexLocker lock(&m_set->listMutex);
        copies.reserve(m_set->allThumbs.size());
        for (const thumbnail &record : m_set->allThumbs)
            if (!record.testFlag(thumbnail::Hidden))
                copies.push_back(record);
    }
    std::vector<const thumbnail *> records;
    records.reserve(copies.size());
    for (const thumbnail &record : copies)
        records.push_back(&record);

    duplicateSignatureStore store;
    store.open();
    m_duplicateResult = duplicateSearch::run(records, store, opts);
    m_duplicateResult.records.clear();
}
