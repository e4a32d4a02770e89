/*
 * Streams x, y and a placeholder bool, which the reader must consume or the next cell would start
 * a byte early.
 */
#include "collection/sortcache.h"

#include <QDataStream>

QDataStream &operator<<(QDataStream &out, const gridPos &position)
{
    return out << position.x << position.y << false;
}

QDataStream &operator>>(QDataStream &in, gridPos &position)
{
    bool ignored = false;
    in >> position.x >> position.y >> ignored;
    position.flag = false;
    return in;
}
