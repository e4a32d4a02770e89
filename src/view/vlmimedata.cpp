#include "view/vlmimedata.h"

VLMimeData::VLMimeData(const thumbnail &record)
    : m_thumb(record)
{
    setText(QStringLiteral("Vorlane thumbnail"));
}
