#pragma once

#include "collection/thumbnail.h"

#include <QMimeData>

// What a thumbnail dragged out of the map carries: a copy of its record. Only
// the example drop area of the search panel takes it.
class VLMimeData : public QMimeData
{
    Q_OBJECT
public:
    explicit VLMimeData(const thumbnail &record);

    const thumbnail &thumb() const { return m_thumb; }

private:
    thumbnail m_thumb;
};
