/*
 * Checks that searchExample::fromFile gives a single file the same record that a full load through
 * the worker gives it, and a fitting status when it can give none. Each test function and data row
 * runs in a temporary folder and cache of its own. The first test loads a folder through
 * workerHarness, copies the records out, then compares picture size and features file by file. The
 * second is data-driven and covers a missing file, a failing converter and a picture too thin to
 * measure.
 */
#include "workerharness.h"

#include "collection/imageloader.h"
#include "collection/rawconverter.h"
#include "collection/searchexample.h"
#include "testsupport.h"

#include <QtTest>

// Files made into examples, as vorlane-cli reads them: the record a load
// makes, measured, or the reason there is none.
class tst_searchexample : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fileGivesTheRecordOfALoad();
    void fileTellsWhyItGivesNoExample_data();
    void fileTellsWhyItGivesNoExample();

private:
    // Held by pointer so that init() can replace it; the old folder is removed when its owner is
    // reset.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

namespace
{

const QStringList RawPatterns { QStringLiteral("*.DNG") };

} // namespace

void tst_searchexample::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    testsupport::useCacheDir(m_tmp->filePath(QStringLiteral("cache")));
}

// The command-line tool's features and examples must match what the program
// measures when it loads the same files, raw files included.
void tst_searchexample::fileGivesTheRecordOfALoad()
{
    const QString folder = m_tmp->filePath(QStringLiteral("photos"));
    QStringList files = testsupport::copyFiles(
        testsupport::photosDir(), folder, { QStringLiteral("kite.jpg"), QStringLiteral("grey.jpg") });
    files += testsupport::copyFiles(testsupport::rawDir(), folder, { QStringLiteral("IMG_0001.DNG") });
    QCOMPARE(files.size(), 3);

    QMap<QString, thumbnail> loaded;
    {
        // The harness has a block of its own, so the worker is gone before the examples are made;
        // the records live on as copies in loaded.
        workerHarness h;
        h.worker.setRawPatterns(RawPatterns);
        h.worker.setDcrawOptions({}, true);
        QVERIFY(h.selectFolders({ folder }));
        QVERIFY(h.loadAll());
        QMutexLocker lock(&h.set.listMutex);
        for (const thumbnail &record : h.set.allThumbs)
            loaded.insert(record.fileInfo.absoluteFilePath(), record);
    }

    rawConverter raw;
    QVERIFY(raw.openCache());
    raw.setDcrawPath(rawConverter::defaultDcrawPath());
    for (const QString &path : std::as_const(files)) {
        thumbnail example;
        QCOMPARE(searchExample::fromFile(path, RawPatterns, 128, raw, example), imageLoader::status::Decoded);
        QVERIFY(example.testFlag(thumbnail::Present));
        QVERIFY(example.testFlag(thumbnail::FeaturesValid));
        QCOMPARE(example.fileInfo.absoluteFilePath(), path);
        QCOMPARE(example.testFlag(thumbnail::RawImage), path.endsWith(QLatin1String(".DNG")));

        // value() returns a default record for a path the load did not report; the reference keeps
        // that temporary alive to the end of the loop body.
        const thumbnail &record = loaded.value(path);
        QVERIFY2(!record.testFlag(thumbnail::LoadFailed), qPrintable(path));
        QCOMPARE(example.pictureSize(), record.pictureSize());
        for (int i = 0; i < thumbnail::FeatureCount; ++i)
            QCOMPARE(example.features[i], record.features[i]);
    }
}

void tst_searchexample::fileTellsWhyItGivesNoExample_data()
{
    QTest::addColumn<QString>("name"); // a photo of the test data, or a missing file
    QTest::addColumn<QStringList>("rawPatterns");
    QTest::addColumn<QByteArray>("converter"); // script; empty: none at all
    // Stored as a plain int and cast back in the test, so the enum needs no metatype of its own.
    QTest::addColumn<int>("expected"); // imageLoader::status

    QTest::newRow("missing") << "no-such.jpg" << RawPatterns << QByteArray() << int(imageLoader::status::Missing);
    // The *.jpg pattern sends an ordinary JPEG to the converter, and the empty script leaves the
    // converter path naming no file.
    QTest::newRow("a photo counted as raw, no converter") << "kite.jpg" << QStringList { QStringLiteral("*.jpg") }
                                                          << QByteArray() << int(imageLoader::status::ConverterFailed);
    // 1000 x 2 pixels: a thumbnail one pixel high, which the colour layout cannot measure.
    QTest::newRow("a sliver from the converter")
        << "kite.jpg" << QStringList { QStringLiteral("*.jpg") }
        << QByteArray("printf 'P5\\n1000 2\\n255\\n'; head -c 2000 /dev/zero\n")
        << int(imageLoader::status::Unmeasurable);
}

void tst_searchexample::fileTellsWhyItGivesNoExample()
{
    QFETCH(QString, name);
    QFETCH(QStringList, rawPatterns);
    QFETCH(QByteArray, converter);
    QFETCH(int, expected);

    const QString folder = m_tmp->filePath(QStringLiteral("photos"));
    testsupport::copyFiles(testsupport::photosDir(), folder, { name });
    rawConverter raw;
    QVERIFY(raw.openCache());
    const QString converterPath = m_tmp->filePath(QStringLiteral("converter.sh"));
    raw.setDcrawPath(converter.isEmpty() ? converterPath : testsupport::writeScript(converterPath, converter));

    thumbnail example;
    const imageLoader::status result
        = searchExample::fromFile(folder + QLatin1Char('/') + name, rawPatterns, 128, raw, example);
    // Comparing the descriptions makes a failure print words instead of two numbers.
    QCOMPARE(imageLoader::describe(result), imageLoader::describe(imageLoader::status(expected)));
    QVERIFY(!imageLoader::describe(result).isEmpty());
    // Nothing unmeasured passes for an example.
    QVERIFY(!example.testFlag(thumbnail::Present));
    QVERIFY(!example.testFlag(thumbnail::FeaturesValid));
}

QTEST_MAIN(tst_searchexample)
#include "tst_searchexample.moc"
