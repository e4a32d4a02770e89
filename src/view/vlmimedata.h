#pragma once

#include "record/thumbnail.h"

#include <QMimeData>

// The payload of a thumbnail dragged off the map: a full copy of its record
// for Vorlane's own drop areas, and the files' addresses for other programs.
class VLMimeData : public QMimeData
{
    Q_OBJECT
public:
    explicit VLMimeData(const thumbnail &record);

    const thumbnail &thumb() const { return m_thumb; }

    // The text every payload carries.
    static QString payloadText();

private:
    thumbnail m_thumb;
};
