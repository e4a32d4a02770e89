#pragma once

#include "collection/thumbnail.h"

#include <QList>
#include <QString>
#include <QXmlStreamReader>

class QIODevice;
class QMutex;

// Reads one answer of the Yahoo image search, version 1 ("ResultSet" with
// its "Result" elements), drops the results that fail the orientation and
// size filters and appends the others, under the mutex when one is given.
// Addresses that are not http or https are read as empty texts.
class yahooResultParser : public QXmlStreamReader
{
public:
    // Filters as in searchOptions: orientation 1 portrait, 2 landscape;
    // size 1 small, 2 medium, 3 large; 0 lets everything through.
    yahooResultParser(QList<yahooResult> *results, int sizeFilter, int orientationFilter, QMutex *mutex = nullptr);

    bool read(QIODevice *device, bool *ok = nullptr, unsigned *total = nullptr);

    // Results the answer held, before the filters.
    int resultsRead() const { return m_resultsRead; }
    // The service answered with an "Error" element; its message.
    bool serviceFailed() const { return m_serviceFailed; }
    QString serviceMessage() const { return m_serviceMessage; }

    // Whether a result of that size passes the filters.
    static bool passes(quint32 width, quint32 height, int sizeFilter, int orientationFilter);

private:
    void readResultSet(bool *ok, unsigned *total);
    void readResult();
    void readError();
    QString readThumbnailUrl();

    QList<yahooResult> *m_results;
    QMutex *m_mutex;
    int m_sizeFilter;
    int m_orientationFilter;
    int m_resultsRead = 0;
    bool m_serviceFailed = false;
    QString m_serviceMessage;
};
