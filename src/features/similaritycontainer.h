#pragma once

#include "record/thumbnail.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <list>
#include <map>

// A search in progress: the examples and the best candidates so far, ranked
// by block distance to the nearest example. Keeps at most `capacity` results;
// among equal scores the newest comes first and the oldest is dropped first.
// Not locked: the callers hold the view's list mutex around every use.
class similarityContainer : public QObject
{
    Q_OBJECT
public:
    explicit similarityContainer(QObject *parent = nullptr);
    ~similarityContainer() override;

    // Stores a copy (deselected, with its block descriptor) under the example's
    // key, replacing an example with the same key.
    void addExample(const thumbnail &example);
    // Ranks a copy of the candidate and trims the results to the capacity.
    void insertCandidate(const thumbnail &candidate);

    // Does not trim; the next insertion does.
    void setCapacity(unsigned capacity) { m_capacity = capacity; }
    unsigned capacity() const { return m_capacity; }
    void resetCount() { m_count = 0; }
    unsigned count() const { return m_count; }
    void clearResults() { m_results.clear(); }
    void clearExamples() { m_examples.clear(); }
    int exampleCount() const { return int(m_examples.size()); }
    int resultCount() const { return int(m_results.size()); }

    // Appends copies of the results in rank order to `records` and a pointer
    // to each appended copy to `pointers`; the results stay here.
    void takeResults(std::list<thumbnail> &records, QList<thumbnail *> &pointers) const;
    // The scores of the results, in the same order.
    QList<double> resultScores() const;

    // Disk path, Yahoo click address or Flickr photo page.
    static QString exampleKey(const thumbnail &record);

Q_SIGNALS:
    // Every fifth insertion, with the count so far.
    void inserted(uint numCalls);

private:
    // Ascending score; equal scores newest first.
    std::multimap<double, thumbnail> m_results;
    QHash<QString, thumbnail> m_examples;
    unsigned m_capacity = 0;
    unsigned m_count = 0;
};
