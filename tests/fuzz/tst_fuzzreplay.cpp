#include "fuzztargets.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Replays the committed fuzzing corpora and every input that once made a
// reader fail, through the same code the fuzzers drive. Under the ASan build
// of the suite a memory fault fails the test; in any build a crash does.
class tst_fuzzreplay : public QObject
{
    Q_OBJECT
private slots:
    void everyCommittedInputIsReadSafely_data();
    void everyCommittedInputIsReadSafely();
};

namespace
{

using targetFunction = int (*)(const std::uint8_t *, std::size_t);

const std::pair<const char *, targetFunction> targets[] = {
    { "jpeg", &fuzzTargets::jpegReader },
    { "record", &fuzzTargets::thumbnailRecord },
    { "database", &fuzzTargets::thumbnailDatabaseFile },
    { "sortcache", &fuzzTargets::sortCacheFile },
    { "index", &fuzzTargets::cacheIndex },
    { "dupcache", &fuzzTargets::duplicateCacheFile },
    { "flickr", &fuzzTargets::flickrAnswer },
    { "yahoo", &fuzzTargets::yahooAnswer },
    { "heif", &fuzzTargets::heifDecoder },
    { "jxl", &fuzzTargets::jxlDecoder },
};

} // namespace

void tst_fuzzreplay::everyCommittedInputIsReadSafely_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("target");
    int rows = 0;
    for (const char *set : { "corpus", "regressions" }) {
        for (int t = 0; t < int(std::size(targets)); ++t) {
            const QDir dir(
                QStringLiteral(VORLANE_FUZZ_DIR "/%1/%2").arg(QLatin1String(set), QLatin1String(targets[t].first)));
            const QStringList names = dir.entryList(QDir::Files, QDir::Name);
            for (const QString &name : names) {
                const QString row
                    = QStringLiteral("%1/%2/%3").arg(QLatin1String(set), QLatin1String(targets[t].first), name);
                QTest::newRow(qPrintable(row)) << dir.filePath(name) << t;
                ++rows;
            }
        }
    }
    // An empty table would pass without replaying anything.
    QVERIFY(rows > 0);
}

void tst_fuzzreplay::everyCommittedInputIsReadSafely()
{
    QFETCH(QString, file);
    QFETCH(int, target);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(
        targets[target].second(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())),
        0);
}

QTEST_GUILESS_MAIN(tst_fuzzreplay)
#include "tst_fuzzreplay.moc"
