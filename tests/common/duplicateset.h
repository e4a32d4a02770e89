#pragma once

// A small folder of near-duplicates for the duplicate search's tests.

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

namespace testsupport
{

// Three distinct photos, a half-size copy of one (coffee-small.jpg) and a copy
// of another saved at quality 40 (chelsea-q40.jpg). Fails the running test
// when a file cannot be made.
inline void makeDuplicateSet(const QString &folder)
{
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : { "coffee.jpg", "chelsea.jpg", "astronaut.jpg" })
        QVERIFY(QFile::copy(
            photosDir() + QLatin1Char('/') + QLatin1String(name), folder + QLatin1Char('/') + QLatin1String(name)));
    const QImage coffee(folder + QStringLiteral("/coffee.jpg"));
    QVERIFY(!coffee.isNull());
    QVERIFY(coffee.scaled(coffee.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .save(folder + QStringLiteral("/coffee-small.jpg"), "JPEG", 85));
    const QImage chelsea(folder + QStringLiteral("/chelsea.jpg"));
    QVERIFY(chelsea.save(folder + QStringLiteral("/chelsea-q40.jpg"), "JPEG", 40));
}

} // namespace testsupport
