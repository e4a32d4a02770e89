#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

class QDataStream;

// The cell of one image in a stored arrangement.
struct gridPos {
    quint32 x = 0;
    quint32 y = 0;
    // Always written as false, ignored when read.
    bool flag = false;
};

// Image path (absolute path of the record's file) to its cell: the payload
// of a sort cache entry, streamed with Qt's hash operators through
// masterCache::read and write. A stream error leaves the map empty.
using positionMap = QHash<QString, gridPos>;

QDataStream &operator<<(QDataStream &out, const gridPos &position);
QDataStream &operator>>(QDataStream &in, gridPos &position);
