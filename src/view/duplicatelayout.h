#pragma once

#include "collection/duplicatesearch.h"
#include "record/thumbnail.h"

#include <QHash>
#include <QList>
#include <QString>

#include <list>

// The near-duplicate groups as the map shows them: a grid source in which
// each group's records stand together, best first, with an empty cell between
// groups, and what each shown record is in its group. Widget-free.
class duplicateLayout
{
public:
    struct member {
        int group = 0; // 0 for the first group shown
        int rank = 0; // 0 for the best file
        int hashDistance = 0;
        duplicateSignature::colourDifference colour;
        bool mirrored = false;
    };

    // Takes the groups of a search over these records; files no longer among
    // them are left out, and a group left with one file is dropped.
    void build(const duplicateSearch::result &found, std::list<thumbnail> &records);
    void clear();
    // Lays the groups out for a grid of this many columns: a group that fits
    // in what is left of a row follows the one before after an empty cell,
    // any other starts a new row. Below two columns, one empty cell between groups.
    void arrange(int columns);

    bool isEmpty() const { return m_cells.isEmpty(); }
    // The grid source; nullptr marks the gap between two groups.
    const QList<thumbnail *> &cells() const { return m_cells; }
    const member *memberOf(const thumbnail *record) const;
    // Records still on the map (neither hidden nor removed) that are not the
    // best of their group.
    QList<thumbnail *> duplicates() const;

    int groupCount() const { return m_groupCount; }
    int duplicateCount() const;
    qint64 duplicateBytes() const;

    // Why a record is in its group: "best of 3" or its difference to the best.
    static QString description(const member &m, int groupSize);
    QString descriptionOf(const thumbnail *record) const;
    // "3 (1.2 MB)": the duplicates and the bytes they take.
    QString summary() const;

private:
    QList<thumbnail *> m_cells;
    QList<QList<thumbnail *>> m_groups;
    QHash<const thumbnail *, member> m_members;
    QList<int> m_groupSizes;
    int m_groupCount = 0;
};
