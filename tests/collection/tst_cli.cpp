/*
 * Starts the command-line program as a separate process and checks its exit status, its
 * tab-separated output and its messages. The photos are copied once into a temporary folder, and
 * each run uses the same cache folder beside them. The first arrange run has to meet an empty
 * cache and the second a filled one, so no earlier test may arrange the same photos.
 */
#include "testsupport.h"

#include <QImage>
#include <QtTest>

// vorlane-cli, run as a user would run it.
class tst_cli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void arrangeTwiceGivesSamePositionsFromCache();
    void featuresPrintsOneLinePerFile();
    void errors_data();
    void errors();

private:
    // A status of -1 means that the program crashed, did not start or ran out of time.
    struct result {
        int status;
        QByteArray out;
        QByteArray err;
    };
    result run(const QStringList &arguments);

    QTemporaryDir m_tmp;
    QString m_photos;
};

void tst_cli::initTestCase()
{
    m_photos = m_tmp.filePath(QStringLiteral("photos"));
    QVERIFY(testsupport::copyFiles(testsupport::photosDir(), m_photos).size() >= 30);
}

tst_cli::result tst_cli::run(const QStringList &arguments)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLANE_CACHE_DIR"), m_tmp.filePath(QStringLiteral("cache")));
    cli.setProcessEnvironment(env);
    cli.start(testsupport::binDir() + QStringLiteral("/vorlane-cli"), arguments);
    if (!cli.waitForFinished(240000))
        return { -1, {}, "did not finish" };
    return { cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1, cli.readAllStandardOutput(),
        cli.readAllStandardError() };
}

void tst_cli::arrangeTwiceGivesSamePositionsFromCache()
{
    // Kept outside the photo folder, so the second run finds the same set of files as the first.
    const QString png = m_tmp.filePath(QStringLiteral("sheet.png"));
    const result first = run({ QStringLiteral("arrange"), QStringLiteral("--png"), png, m_photos });
    QVERIFY2(first.status == 0, first.err.constData());
    // Without trimmed() the final newline would add an empty line and the count would be one too
    // high.
    const QList<QByteArray> lines = first.out.trimmed().split('\n');
    QCOMPARE(lines.size(), QDir(m_photos).entryList(QDir::Files).size());
    QCOMPARE(lines.first().split('\t').size(), 3 + 24);
    QVERIFY(first.err.contains("arrangement computed"));
    QVERIFY(!QImage(png).isNull());

    const result second = run({ QStringLiteral("arrange"), m_photos });
    QVERIFY2(second.status == 0, second.err.constData());
    QCOMPARE(second.out, first.out);
    // The space before the 0 matters: "10 decoded" contains "0 decoded" but not " 0 decoded".
    QVERIFY2(second.err.contains(" 0 decoded") && second.err.contains("restored from the sort cache"),
        second.err.constData());
}

void tst_cli::featuresPrintsOneLinePerFile()
{
    const QString kite = m_photos + QStringLiteral("/kite.jpg");
    const QString grey = m_photos + QStringLiteral("/grey.jpg");
    const result r = run({ QStringLiteral("features"), kite, grey });
    QVERIFY2(r.status == 0, r.err.constData());
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QList<QByteArray> columns = lines.first().split('\t');
    QCOMPARE(columns.size(), 3 + 24);
    // The lines follow the order of the arguments, so the first one belongs to the kite.
    QCOMPARE(QString::fromUtf8(columns[0]), kite);
    // toInt() gives 0 for text that is no number, so two unreadable columns fail this check as
    // well.
    QVERIFY(std::max(columns[1].toInt(), columns[2].toInt()) >= 128);
}

void tst_cli::errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("missing folder") << QStringList { "arrange", "/no/such/folder" } << 2
                                    << QByteArray("no such folder: /no/such/folder");
    // The command itself is valid here, so a file that cannot be loaded ends with 1, while wrong
    // usage ends with 2.
    QTest::newRow("file that does not load")
        << QStringList { "features", "/no/such/file.jpg" } << 1 << QByteArray("cannot load /no/such/file.jpg");
    QTest::newRow("unknown command") << QStringList { "dance" } << 2 << QByteArray("unknown command dance");
    QTest::newRow("no command") << QStringList() << 2 << QByteArray("Usage:");
}

void tst_cli::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    const result r = run(arguments);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), r.err.constData());

    // Repeated for each row. Help that was asked for goes to standard output with status 0,
    // whereas the "no command" row expects its usage text on standard error with status 2.
    const result help = run({ QStringLiteral("--help") });
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.contains("vorlane-cli arrange"));
}

QTEST_MAIN(tst_cli)
#include "tst_cli.moc"
