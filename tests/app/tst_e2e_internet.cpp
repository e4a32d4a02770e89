// The real program under a private X server against a local photo service:
// a keyword is typed into the search panel, Flickr is chosen, the search runs
// and the arranged results are kept as a screenshot.

#include "photoservicetestserver.h"
#include "testsupport.h"
#include "xvfbsession.h"

#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QtTest>

namespace
{

enum { stateReady = 0, stateLoading = 2, stateSorting = 3 };

const QString apiKey = QStringLiteral("e2e-Key-secret");

class inetRun
{
public:
    inetRun(const XvfbSession &x, const QString &home)
        : x(x)
        , home(home)
    {
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("VORLANE_CACHE_DIR"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vorlane.window.debug=true"));
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(logFile());
    }
    ~inetRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QString logFile() const { return home + QStringLiteral("/stderr.log"); }
    QString settingsFile() const { return home + QStringLiteral("/config/Vorlane/VorlaneV4.conf"); }

    bool start()
    {
        process.start(testsupport::binDir() + QStringLiteral("/vorlane"), {});
        if (!process.waitForStarted(10000))
            return false;
        window = x.waitForWindow(QStringLiteral("Vorlane v4.0 Beta"), 60000);
        return !window.isEmpty();
    }

    QString log() const
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    QList<int> states() const
    {
        static const QRegularExpression line(
            QStringLiteral("^vorlane\\.window: state (\\d+) "), QRegularExpression::MultilineOption);
        QList<int> found;
        auto matches = line.globalMatch(log());
        while (matches.hasNext())
            found << matches.next().captured(1).toInt();
        return found;
    }

    int waitForState(int state, int after, int timeoutMs)
    {
        int found = -1;
        (void)QTest::qWaitFor(
            [&] {
                const QList<int> all = states();
                for (int i = after; i < all.size(); ++i) {
                    if (all.at(i) == state) {
                        found = i;
                        return true;
                    }
                }
                return process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }

    bool xdo(const QStringList &arguments)
    {
        bool ok = false;
        x.xdotool(arguments, 10000, &ok);
        return ok;
    }
    bool click(const QPoint &at)
    {
        return xdo({ "mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1" });
    }
    bool type(const QString &text) { return xdo({ "type", "--delay", "30", text }); }
    bool key(const QString &key) { return x.sendKey(window, key); }
    QImage capture(const QString &path) { return x.screenshotWindow(window, path) ? QImage(path) : QImage(); }
    QString diagnostics() const { return log().right(4000); }

    const XvfbSession &x;
    QString home;
    QProcess process;
    QString window;
};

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

qsizetype colourCount(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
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
    inetRun run(x, home.path());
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
    QVERIFY(run.type(QStringLiteral("summer & sea")));
    QVERIFY(run.key(QStringLiteral("shift+Tab")));
    QVERIFY(run.key(QStringLiteral("shift+Tab")));
    QVERIFY(run.type(QStringLiteral("f")));
    QVERIFY(run.click(query));
    const int mark = int(run.states().size());
    QVERIFY(run.key(QStringLiteral("Return")));

    const int loading = run.waitForState(stateLoading, mark, 60000);
    QVERIFY2(loading >= 0, qPrintable(run.diagnostics()));
    const int sorting = run.waitForState(stateSorting, loading, 60000);
    QVERIFY2(sorting >= 0, qPrintable(run.diagnostics()));
    QVERIFY2(run.waitForState(stateReady, sorting, 120000) >= 0, qPrintable(run.diagnostics()));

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
    QVERIFY(!run.log().contains(apiKey));
}

QTEST_MAIN(tst_e2e_internet)
#include "tst_e2e_internet.moc"
