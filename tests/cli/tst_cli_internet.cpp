/*
 * Runs the internet command of vorlane-cli against a local test server that stands in for the
 * photo services, and checks the printed rows, the contact sheet, the exit codes and the requests
 * the server saw. The same twelve photos are served in each test, in a fixed order, so a picture's
 * index gives its expected id. The helper run also collects what the program printed, and the last
 * step searches all of it for the service key.
 */
#include "photoservicetestserver.h"
#include "testsupport.h"

#include <QImage>
#include <QProcess>
#include <QtTest>

namespace
{

// Looked for in the collected output at the end, so it must be text that would not turn up there
// by chance.
const QString key = QStringLiteral("cli-Key-5ecret");

struct cliRun {
    // Stays -1 when the program did not finish, which no test takes for one of the expected codes
    // 0, 1 and 2.
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class tst_cli_internet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plainSearch_data();
    void plainSearch();
    void searchByExample();
    void unreadableExample();
    void failingServer_data();
    void failingServer();
    void cleanupTestCase();

private:
    cliRun run(const QStringList &arguments);
    QStringList photos;
    // Shared by all runs: it holds their config, their cache and the sheets they write.
    QTemporaryDir home;
    QStringList outputs; // everything the program wrote, to look for the key
};

void tst_cli_internet::initTestCase()
{
    // Sorted by name, so an index means the same picture in every test.
    const QFileInfoList all
        = QDir(testsupport::photosDir()).entryInfoList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name);
    // The folder must hold at least twelve .jpg files, as at() does not allow an index past the
    // end.
    for (int i = 0; i < 12; ++i)
        photos << all.at(i).absoluteFilePath();
}

cliRun tst_cli_internet::run(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("VORLANE_CACHE_DIR"), home.filePath(QStringLiteral("cache")));
    process.setProcessEnvironment(env);
    // The command name is put in front here; callers pass just what follows it.
    process.start(
        testsupport::binDir() + QStringLiteral("/vorlane-cli"), QStringList { QStringLiteral("internet") } + arguments);
    cliRun result;
    // After two minutes, or if the program did not start, the result goes back with exitCode -1
    // and empty texts. waitForFinished blocks without running this thread's event loop, so the
    // server must be able to answer without it.
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    outputs << result.out << result.err;
    return result;
}

void tst_cli_internet::plainSearch_data()
{
    QTest::addColumn<bool>("yahoo");
    QTest::newRow("flickr") << false;
    QTest::newRow("yahoo") << true;
}

void tst_cli_internet::plainSearch()
{
    QFETCH(bool, yahoo);
    photoServiceTestServer server;
    server.setPhotos(photos);
    // The first pictures arrive last: the output still follows the search.
    server.setPictureDelay(0, 600);
    server.setPictureDelay(1, 300);
    const QString sheet = home.filePath(QStringLiteral("sheet.png"));
    // Both rows write to the same path; without this, a sheet left by the first row could pass for
    // the second's.
    QFile::remove(sheet);
    // 30 results are asked for but the server has 12 photos, so the 12 lines expected below also
    // cover a search that runs out early. The two search words are separate arguments and must
    // reach the service as one query, "red sky".
    QStringList arguments { QStringLiteral("--service"), yahoo ? QStringLiteral("yahoo") : QStringLiteral("flickr"),
        QStringLiteral("--endpoint"), yahoo ? server.yahooEndpoint() : server.flickrEndpoint(), QStringLiteral("--key"),
        key, QStringLiteral("--results"), QStringLiteral("30"), QStringLiteral("--png"), sheet, QStringLiteral("red"),
        QStringLiteral("sky") };
    if (!yahoo)
        arguments << QStringLiteral("--picture-server") << server.pictureServer() << QStringLiteral("--site")
                  << server.siteAddress();
    const cliRun result = run(arguments);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 12);
    QSet<QString> pages;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QStringList columns = lines.at(n).split(QLatin1Char('\t'));
        QCOMPARE(columns.size(), 2);
        // The last part of the picture address, cut to four characters: "1003.jpg" and
        // "1003_..._m.jpg" both give 1003.
        const QString id = columns.at(1).section(QLatin1Char('/'), -1).left(4);
        // Line n must show photo n, although photos 0 and 1 were held back by 600 and 300 ms.
        QCOMPARE(id.toInt(), 1000 + n);
        if (yahoo) {
            QCOMPARE(columns.at(0), QStringLiteral("http://photos.example/") + id);
            QCOMPARE(columns.at(1), server.pictureServer() + QStringLiteral("/y/") + id + QStringLiteral(".jpg"));
        } else {
            const int i = id.toInt() - 1000;
            // For id 1003, i is 3 and the page ends in /photos/owner3@N01/1003.
            QCOMPARE(columns.at(0), server.siteAddress() + QStringLiteral("/photos/owner%1@N01/%2").arg(i).arg(id));
            QCOMPARE(columns.at(1),
                server.pictureServer()
                    + QStringLiteral("/77/%1_%2_m.jpg")
                          .arg(id, QString::fromLatin1(photoServiceTestServer::secretOf(i))));
        }
        pages.insert(columns.at(0));
    }
    QCOMPARE(pages.size(), 12);
    QCOMPARE(photoServiceTestServer::parameter(
                 server.searchRequests().first(), yahoo ? QStringLiteral("query") : QStringLiteral("text")),
        QStringLiteral("red sky"));
    // Twelve on a map of side ceil(sqrt(12 * 1.3)) = 4, 96 pixels a cell.
    const QImage picture(sheet);
    QCOMPARE(picture.size(), QSize(4 * 96, 4 * 96));

    // The map is trained in search order: pictures arriving in another order give the same sheet.
    photoServiceTestServer again;
    again.setPhotos(photos);
    // Now the last two pictures are the late ones, the reverse of the first run.
    again.setPictureDelay(11, 600);
    again.setPictureDelay(10, 300);
    const QString secondSheet = home.filePath(QStringLiteral("sheet2.png"));
    // The same command line is reused: addresses of the first server are changed to the second's,
    // and the sheet gets a new path so the comparison cannot read the first file again.
    for (QString &argument : arguments) {
        argument.replace(server.baseUrl(), again.baseUrl());
        if (argument == sheet)
            argument = secondSheet;
    }
    const cliRun second = run(arguments);
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QCOMPARE(QImage(secondSheet), picture);
}

void tst_cli_internet::searchByExample()
{
    photoServiceTestServer server;
    server.setPhotos(photos);
    // The example is itself one of the served photos, so the best match is known beforehand: index
    // 7, id 1007.
    const int target = 7;
    const cliRun result = run({ QStringLiteral("--service"), QStringLiteral("flickr"), QStringLiteral("--endpoint"),
        server.flickrEndpoint(), QStringLiteral("--picture-server"), server.pictureServer(), QStringLiteral("--site"),
        server.siteAddress(), QStringLiteral("--key"), key, QStringLiteral("--results"), QStringLiteral("4"),
        QStringLiteral("--example"), photos.at(target), QStringLiteral("anything") });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    // The tab at the end makes the whole first column match, so an id that merely begins with 1007
    // would fail.
    QVERIFY2(lines.first().startsWith(
                 server.siteAddress() + QStringLiteral("/photos/owner%1@N01/%2\t").arg(target).arg(1000 + target)),
        qPrintable(lines.first()));
    // Every result was a candidate: all twelve pictures came down.
    QCOMPARE(server.pictureRequests().size(), 12);
}

void tst_cli_internet::unreadableExample()
{
    photoServiceTestServer server;
    // The server could answer a search, so the failure can come from the example alone.
    server.setPhotos(photos);
    const cliRun result = run({ QStringLiteral("--service"), QStringLiteral("flickr"), QStringLiteral("--endpoint"),
        server.flickrEndpoint(), QStringLiteral("--key"), key, QStringLiteral("--example"),
        QStringLiteral("/no/such.jpg"), QStringLiteral("anything") });
    // An unreadable example ends the command with 2, while the features command reports a file it
    // cannot load with 1.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err, QStringLiteral("vorlane-cli: cannot load /no/such.jpg: no such file\n"));
    // Nothing was asked of the service.
    QVERIFY(server.searchRequests().isEmpty());
}

void tst_cli_internet::failingServer_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("message");
    // The enum travels as an int, the type of the column, and is cast back in the test.
    QTest::newRow("http error") << int(photoServiceTestServer::HttpError) << "HTTP status 500";
    // The server's message quotes the key; the program has to print *** in its place.
    QTest::newRow("invalid key") << int(photoServiceTestServer::ServiceFail) << "Invalid API Key (***)";
}

void tst_cli_internet::failingServer()
{
    QFETCH(int, behaviour);
    QFETCH(QString, message);
    photoServiceTestServer server;
    server.setPhotos(photos);
    server.setPageBehaviour(0, photoServiceTestServer::Behaviour(behaviour));
    // Set for both rows, though the "http error" row looks for the status code and not for this
    // text.
    server.setFailMessage(QStringLiteral("Invalid API Key (%1)").arg(key));
    const cliRun result = run({ QStringLiteral("--service"), QStringLiteral("flickr"), QStringLiteral("--endpoint"),
        server.flickrEndpoint(), QStringLiteral("--picture-server"), server.pictureServer(), QStringLiteral("--key"),
        key, QStringLiteral("sky") });
    // A failure of the service gives 1, and no partial rows may reach standard output.
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
}

// QtTest calls this after the last test, when outputs holds the text of the finished runs. The
// first check is needed because the loop would pass on an empty list without having looked at
// anything.
void tst_cli_internet::cleanupTestCase()
{
    // The key went out with every request and came back in a failure; it was never printed.
    QVERIFY(!outputs.isEmpty());
    for (const QString &output : std::as_const(outputs))
        QVERIFY2(!output.contains(key), qPrintable(output));
}

// The tests need an event loop for processes and sockets but no display; QImage works without a
// GUI application.
QTEST_GUILESS_MAIN(tst_cli_internet)
#include "tst_cli_internet.moc"
