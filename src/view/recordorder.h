#pragma once

#include "collection/workingset.h"
#include "view/viewgeometry.h"

#include <vector>

// The collection's records in list order as one array, taken anew whenever
// the list has changed since (workingSet::listVersion). What the view's
// passes over every record walk: see viewGeometry::listOrder.
class recordOrder
{
public:
    // listMutex held.
    const std::vector<thumbnail *> &of(workingSet &set)
    {
        if (!m_taken || m_version != set.listVersion || m_records.size() != set.allThumbs.size()) {
            m_records = viewGeometry::listOrder(set.allThumbs);
            m_version = set.listVersion;
            m_taken = true;
        }
        return m_records;
    }

private:
    std::vector<thumbnail *> m_records;
    quint64 m_version = 0;
    bool m_taken = false;
};
