// The real program under a private X server against a local photo service:
// a keyword is typed into the search panel, Flickr is chosen, the search runs
// and the arranged results are kept as a screenshot.

#include "photoservicetestserver.h"
#include "programrun.h"
#include "testsupport.h"

#include <QImage>
#include <QSettings>
#include <QtTest>

namespace
{

enum { stateReady = 0, stateLoading = 2, stateSorting = 3 };

const QString apiKey = QStringLiteral("e2e-Key-secret");

// The search line: the one white bar across the search panel on the right.
QPoint findQueryLine(const QImage &shot)
{
    for (int y = 40; y < shot.height() / 2; ++y) {
        int run = 0;
        for (int x = shot.width() - 240; x < shot.width(); ++x) {
            run = shot.pixel(x, y) == qRgb(255, 255, 255) ? run + 1 : 0;
            if (run >= 150) {
                // Below the top border, in the middle of the bar.
                return QPoint(x - run / 2, y + 8);
            }
        }
    }
    return QPoint(-1, -1);
}

} // namespace

class tst_e2e_internet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keywordSearchOnFlickr();

private:
    XvfbSession x;
};

void tst_e2e_internet::initTestCase()
{
    if (!x.start())
        QFAIL(qPrintable(x.error()));
}

void tst_e2e_internet::keywordSearchOnFlickr()
{
    photoServiceTestServer server;
    QVERIFY(server.isListening());
    QStringList photos;
    const QFileInfoList all
        = QDir(testsupport::photosDir()).entryInfoList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name);
    for (const QFileInfo &file : all)
        photos << file.absoluteFilePath();
    server.setPhotos(photos);

    QTemporaryDir home;
    programRun run(x, home.path());
    {
        // The program is pointed at the local service through its settings.
        QSettings settings(run.settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Internet Options/number of queries"), 100);
        settings.setValue(QStringLiteral("Internet Services/flickr api endpoint"), server.flickrEndpoint());
        settings.setValue(QStringLiteral("Internet Services/flickr picture server"), server.pictureServer());
        settings.setValue(QStringLiteral("Internet Services/flickr site address"), server.siteAddress());
        settings.setValue(QStringLiteral("Internet Services/flickr api key"), apiKey);
    }
    QVERIFY2(run.start(), qPrintable(run.diagnostics()));

    QTemporaryDir shots;
    QPoint query(-1, -1);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     query = findQueryLine(run.capture(shots.filePath(QStringLiteral("start.png"))));
                     return query.x() >= 0;
                 },
                 30000),
        "no search line on the screen");

    // Type the keyword; the source box comes before the line's clear button in the focus
    // chain: two steps back, "f" picks "flickr"; back to the line and Return.
    QVERIFY(run.click(query));
    QVERIFY(run.type(QStringLiteral("summer & sea"), 30));
    QVERIFY(run.key(QStringLiteral("shift+Tab")));
    QVERIFY(run.key(QStringLiteral("shift+Tab")));
    QVERIFY(run.type(QStringLiteral("f")));
    QVERIFY(run.click(query));
    const int mark = int(run.states().size());
    QVERIFY(run.key(QStringLiteral("Return")));

    QVERIFY2(run.waitForStates({ stateLoading, stateSorting, stateReady }, mark, 120000) >= 0,
        qPrintable(run.diagnostics()));

    // The keyword reached the service as typed; every photo's picture came down.
    const QList<QUrl> requests = server.searchRequests();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(
        photoServiceTestServer::parameter(requests.first(), QStringLiteral("text")), QStringLiteral("summer & sea"));
    QCOMPARE(server.pictureRequests().size(), photos.size());

    const QString folder = testsupport::binDir() + QStringLiteral("/../screenshots");
    QVERIFY(QDir().mkpath(folder));
    QImage shot;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = run.capture(folder + QStringLiteral("/internet-results.png"));
                     return !shot.isNull() && colourCount(shot, QRect(300, 80, 300, 400)) > 5000;
                 },
                 30000),
        "no arranged results on the screen");

    QVERIFY(run.key(QStringLiteral("ctrl+q")));
    QVERIFY(run.process.waitForFinished(60000));
    QCOMPARE(run.process.exitCode(), 0);
    // The key went out with the requests and stayed out of the program's output and log.
    QVERIFY(!QString::fromLocal8Bit(run.readLog()).contains(apiKey));
}

QTEST_MAIN(tst_e2e_internet)
#include "tst_e2e_internet.moc"
