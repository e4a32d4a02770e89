#pragma once

#include "record/thumbnail.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

class QIODevice;

// Reads one answer of the Yahoo image search, version 1 ("ResultSet" with
// its "Result" elements), drops the results that fail the orientation and
// size filters and appends the others.
// Addresses that are not http or https are read as empty texts. With a set of
// seen picture addresses, a result already seen is left out.
class yahooResultParser : public QXmlStreamReader
{
public:
    // Filters as in searchOptions: orientation 1 portrait, 2 landscape;
    // size 1 small, 2 medium, 3 large; 0 lets everything through.
    yahooResultParser(
        QList<yahooResult> *results, int sizeFilter, int orientationFilter, QSet<QString> *seen = nullptr);

    bool read(QIODevice *device, bool *ok = nullptr, unsigned *total = nullptr);

    // Results the answer held, before the filters.
    int resultsRead() const { return m_resultsRead; }
    // Results not seen before, whether the filters kept them or not.
    int resultsNew() const { return m_resultsNew; }

    // What tells one picture from another: its address.
    static QString key(const yahooResult &result);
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
    QSet<QString> *m_seen;
    int m_sizeFilter;
    int m_orientationFilter;
    int m_resultsRead = 0;
    int m_resultsNew = 0;
    bool m_serviceFailed = false;
    QString m_serviceMessage;
};
