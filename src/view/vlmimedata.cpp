/*
 * Builds a drag payload from one thumbnail record.
 */
#include "view/vlmimedata.h"

VLMimeData::VLMimeData(const thumbnail &record)
    : m_thumb(record)
{
    // Stored as text/plain, so hasText() reports true.
    setText(payloadText());
}

QString VLMimeData::payloadText()
{
    return QStringLiteral("Vorlane thumbnail");
}
