#include "workerharness.h"

#include "collection/imageloader.h"
#include "testsupport.h"

#include <QtTest>

// Camera raw files through the real dcraw, and through stand-in converters
// that misbehave.
class tst_rawconversion : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void realDcrawConvertsAndCaches();
    void changedOptionsClearTheRawCache();
    void brokenConverter_data();
    void brokenConverter();

private:
    QString rawFolder();
    static void setUp(workerHarness &h);

    std::unique_ptr<QTemporaryDir> m_tmp;
};

void tst_rawconversion::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    testsupport::useCacheDir(m_tmp->filePath(QStringLiteral("cache")));
}

QString tst_rawconversion::rawFolder()
{
    const QString folder = m_tmp->filePath(QStringLiteral("raw"));
    testsupport::copyFiles(testsupport::rawDir(), folder);
    return folder;
}

void tst_rawconversion::setUp(workerHarness &h)
{
    h.worker.setRawPatterns({ QStringLiteral("*.DNG"), QStringLiteral("*.dng") });
    // As at start-up with no stored options: the file path is dcraw's only argument.
    h.worker.setDcrawOptions({}, true);
}

void tst_rawconversion::realDcrawConvertsAndCaches()
{
    const QString folder = rawFolder();
    const int files = QDir(folder).entryList(QDir::Files).size();
    QCOMPARE(files, 4);
    {
        workerHarness h;
        setUp(h);
        QVERIFY(h.selectFolders({ folder }));
        QCOMPARE(h.worker.files().fileCount(), files);
        QVERIFY(h.loadAll());
        QMutexLocker lock(&h.set.listMutex);
        QCOMPARE(int(h.set.allThumbs.size()), files);
        for (const thumbnail &record : h.set.allThumbs) {
            const QString name = record.fileInfo.fileName();
            QVERIFY2(!record.testFlag(thumbnail::LoadFailed), qPrintable(name));
            QVERIFY(record.testFlag(thumbnail::RawImage));
            QCOMPARE(std::max(record.image.width(), record.image.height()), 128);
            // IMG.0003.DNG has a dot in its base name: dcraw writes IMG.0003.ppm.
            const QString converted = h.worker.convertedFilePath(record.fileInfo.absoluteFilePath());
            QVERIFY2(!converted.isEmpty(), qPrintable(name));
            QVERIFY(!QImage(converted).isNull());
        }
    }
    // dcraw's output moved into the cache, nothing left beside the raw files.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), files);

    workerHarness h;
    setUp(h);
    QVERIFY(h.selectFolders({ folder }));
    const quint64 before = imageLoader::decodeCount();
    QVERIFY(h.loadAll());
    QCOMPARE(imageLoader::decodeCount() - before, quint64(0));
    QMutexLocker lock(&h.set.listMutex);
    for (const thumbnail &record : h.set.allThumbs)
        QVERIFY(record.testFlag(thumbnail::RawImage));
}

void tst_rawconversion::changedOptionsClearTheRawCache()
{
    const QString folder = rawFolder();
    workerHarness h;
    setUp(h);
    QVERIFY(h.selectFolders({ folder }));
    QVERIFY(h.loadAll());
    const QString someRaw = folder + QStringLiteral("/IMG_0001.DNG");
    const QString converted = h.worker.convertedFilePath(someRaw);
    QVERIFY(QFile::exists(converted));

    h.worker.setDcrawOptions({ QStringLiteral("-h") }, false);
    QVERIFY(h.waitFor(QStringLiteral("newRawLoaderOptionsSet")));
    QVERIFY(!QFile::exists(converted));
    QVERIFY(h.worker.convertedFilePath(someRaw).isEmpty());

    // The options are part of the database key, so every raw file converts again.
    const quint64 before = imageLoader::decodeCount();
    QVERIFY(h.loadAll(true));
    QCOMPARE(imageLoader::decodeCount() - before, quint64(4));
    QVERIFY(QFile::exists(h.worker.convertedFilePath(someRaw)));
}

void tst_rawconversion::brokenConverter_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("writes nothing") << QStringLiteral("exit 0\n");
    QTest::newRow("hangs") << QStringLiteral("exec sleep 600\n");
    QTest::newRow("writes garbage") << QStringLiteral(
        "f=\"$1\"; d=$(dirname \"$f\"); b=$(basename \"$f\"); echo garbage > \"$d/${b%%.*}.ppm\"\n");
    QTest::newRow("cannot start") << QString();
}

void tst_rawconversion::brokenConverter()
{
    QFETCH(QString, script);
    QString converter = m_tmp->filePath(QStringLiteral("no-such-converter"));
    if (!script.isEmpty()) {
        converter = m_tmp->filePath(QStringLiteral("converter.sh"));
        QFile f(converter);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + script.toUtf8());
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser));
    }

    const QString folder = m_tmp->filePath(QStringLiteral("raw"));
    testsupport::copyFiles(testsupport::rawDir(), folder, { QStringLiteral("IMG_0001.DNG") });
    workerHarness h;
    setUp(h);
    QVERIFY(h.worker.setDcrawPath(converter));
    h.worker.rawConversion().setTimeouts(2000, 1000);
    QVERIFY(h.selectFolders({ folder }));
    QVERIFY(h.loadAll());
    QMutexLocker lock(&h.set.listMutex);
    QCOMPARE(int(h.set.allThumbs.size()), 1);
    QVERIFY(h.set.allThumbs.front().testFlag(thumbnail::LoadFailed));
}

QTEST_MAIN(tst_rawconversion)
#include "tst_rawconversion.moc"
