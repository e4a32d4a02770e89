/*
 * Runs the duplicates command on a small folder of pictures and checks the table on standard
 * output, the summary on standard error and the exit status. initTestCase builds the folder and
 * the expected table once, and the other functions compare their runs with it. The runs share one
 * cache and one configuration path under m_tmp, so a later run can meet what an earlier one
 * stored. Error cases are rows of a data table that errors() sends through the same run().
 */
#include "clirun.h"

#include <QImage>
#include <QtTest>

// "vorlane-cli duplicates", run as a user would run it.
class tst_cliduplicates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void printsGroupsBestFirst();
    void secondRunUsesTheCaches();
    void writesTheTableToAFile();
    void errors_data();
    void errors();

private:
    using result = testsupport::cliResult;
    result run(const QStringList &arguments);

    QTemporaryDir m_tmp;
    QString m_folder;
    QByteArray m_expected;
};

void tst_cliduplicates::initTestCase()
{
    // Two pictures with a copy each, one on its own.
    m_folder = m_tmp.filePath(QStringLiteral("photos"));
    // QFile::copy does not create folders, so the target has to exist first. A failed check in
    // this function makes Qt Test skip the test functions.
    QVERIFY(QDir().mkpath(m_folder));
    const QString photos = testsupport::photosDir() + QLatin1Char('/');
    auto path = [this](const char *name) { return m_folder + QLatin1Char('/') + QLatin1String(name); };
    QVERIFY(QFile::copy(photos + QStringLiteral("kite.jpg"), path("b-kite.jpg")));
    const QImage kite(photos + QStringLiteral("kite.jpg"));
    // With a null format QImage goes by the file name's suffix, so this becomes a JPEG of quality
    // 80 with half the width and height.
    QVERIFY(kite.scaled(kite.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .save(path("a-kite-small.jpg"), nullptr, 80));
    QVERIFY(QFile::copy(photos + QStringLiteral("chelsea.jpg"), path("c-chelsea.jpg")));
    QVERIFY(QImage(photos + QStringLiteral("chelsea.jpg")).save(path("d-chelsea.png")));
    QVERIFY(QFile::copy(photos + QStringLiteral("coffee.jpg"), path("e-coffee.jpg")));
    // The PNG has the same pixels as the JPEG and more bytes: it is the best
    // copy; the full-size kite beats its half-size copy.
    m_expected = (path("b-kite.jpg") + QLatin1Char('\t') + path("a-kite-small.jpg") + QLatin1Char('\n')
        + path("d-chelsea.png") + QLatin1Char('\t') + path("c-chelsea.jpg") + QLatin1Char('\n'))
                     .toUtf8();
    // Groups are ordered by the best file's path.
    if (path("b-kite.jpg") > path("d-chelsea.png"))
        QFAIL("fixture names out of order");
}

tst_cliduplicates::result tst_cliduplicates::run(const QStringList &arguments)
{
    return testsupport::runCli(
        arguments, m_tmp.filePath(QStringLiteral("cache")), m_tmp.filePath(QStringLiteral("config")));
}

void tst_cliduplicates::printsGroupsBestFirst()
{
    const result r = run({ QStringLiteral("duplicates"), m_folder });
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(r.out, m_expected);
    // The summary's size counts the files after the first in each group, not the best copies. Each
    // group has one such file here.
    const qint64 bytes = QFileInfo(m_folder + QStringLiteral("/a-kite-small.jpg")).size()
        + QFileInfo(m_folder + QStringLiteral("/c-chelsea.jpg")).size();
    // The C locale keeps the text independent of the user's language. With SI units and one
    // decimal, 123456 bytes would read "123.5 kB".
    const QString summary = QStringLiteral("5 images, 2 groups, 2 duplicates, %1")
                                .arg(QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat));
    QVERIFY2(r.err.contains(summary.toUtf8()), r.err.constData());
}

void tst_cliduplicates::secondRunUsesTheCaches()
{
    // Fills the caches if no earlier function did, so this test also works when it is run alone.
    run({ QStringLiteral("duplicates"), m_folder });
    const QString signatures = m_tmp.filePath(QStringLiteral("cache/duplicatecache"));
    const QStringList stored = QDir(signatures).entryList({ QStringLiteral("cs*.vld") }, QDir::Files);
    QCOMPARE(stored.size(), 1);
    // Taken before the second run, since a rewrite of the signature file would move this time.
    const QDateTime written = QFileInfo(signatures + QLatin1Char('/') + stored.first()).lastModified();
    QVERIFY(
        !QDir(m_tmp.filePath(QStringLiteral("cache/thumbscache"))).entryList({ QStringLiteral("cs*.vlt") }).isEmpty());

    const result again = run({ QStringLiteral("duplicates"), m_folder });
    QCOMPARE(again.status, 0);
    QCOMPARE(again.out, m_expected);
    // Nothing changed: the signatures were read, not written again.
    QCOMPARE(QFileInfo(signatures + QLatin1Char('/') + stored.first()).lastModified(), written);
}

void tst_cliduplicates::writesTheTableToAFile()
{
    // The table lies beside the photos folder, not in it, so it does not join the files being
    // compared.
    const QString table = m_tmp.filePath(QStringLiteral("groups.tsv"));
    const result r = run({ QStringLiteral("duplicates"), QStringLiteral("--tsv"), table, QStringLiteral("--strictness"),
        QStringLiteral("3"), m_folder });
    QCOMPARE(r.status, 0);
    // With --tsv the groups go to the file alone. The same bytes are expected there as on standard
    // output without the option.
    QVERIFY(r.out.isEmpty());
    QFile file(table);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m_expected);
}

void tst_cliduplicates::errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    const QString folder = QStringLiteral("FOLDER");
    QTest::newRow("no folder") << QStringList {} << 2 << QByteArray("needs at least one folder");
    QTest::newRow("missing folder") << QStringList { QStringLiteral("/no/such/folder") } << 2
                                    << QByteArray("no such folder: /no/such/folder");
    QTest::newRow("strictness too low") << QStringList { QStringLiteral("--strictness"), QStringLiteral("0"), folder }
                                        << 2 << QByteArray("--strictness wants a number from 1 to 5");
    QTest::newRow("strictness not a number") << QStringList { QStringLiteral("--strictness"), QStringLiteral("high"),
        folder } << 2 << QByteArray("--strictness wants a number from 1 to 5");
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--fast"), folder } << 2
                                    << QByteArray("Unknown option 'fast'");
    QTest::newRow("help") << QStringList { QStringLiteral("--help") } << 0 << QByteArray();
}

void tst_cliduplicates::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    // The replacement is case-sensitive: "FOLDER" turns into the real folder, while
    // "/no/such/folder" stays as it is.
    arguments.replaceInStrings(QStringLiteral("FOLDER"), m_folder);
    const result r = run(QStringList { QStringLiteral("duplicates") } + arguments);
    QCOMPARE(r.status, status);
    // Only the help row expects 0. Its text goes to standard output, and its empty message is not
    // looked at.
    if (status == 0) {
        QVERIFY(r.out.contains("vorlane-cli duplicates [--strictness N]"));
        return;
    }
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY(r.err.contains("Usage:"));
}

QTEST_MAIN(tst_cliduplicates)
#include "tst_cliduplicates.moc"
