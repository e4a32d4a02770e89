#include "photoservicetestserver.h"
#include "testsupport.h"

#include "collection/searchoptions.h"
#include "internet/flickrresultparser.h"
#include "internet/internetservices.h"
#include "internet/photosearch.h"
#include "internet/searchrequests.h"
#include "internet/synchttp.h"
#include "internet/yahooresultparser.h"

#include <QBuffer>
#include <QImageReader>
#include <QTcpServer>
#include <QtTest>

#include <atomic>

namespace
{

const QString key = QStringLiteral("k3y-Secret+/&=");
const QString appId = QStringLiteral("app-Id-77");

internetServices servicesOf(const photoServiceTestServer &server)
{
    return server.services(key, appId);
}

QByteArray flickrAnswer(const QByteArray &inside, const QByteArray &stat = "ok")
{
    return "<?xml version=\"1.0\"?><rsp stat=\"" + stat + "\">" + inside + "</rsp>";
}

} // namespace

class tst_internetclients : public QObject
{
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void queryArrivesAsTyped_data();
    void queryArrivesAsTyped();
    void syncHttp_data();
    void syncHttp();
    void syncHttpUnreachable();
    void flickrParser_data();
    void flickrParser();
    void yahooFilters_data();
    void yahooFilters();
    void yahooParser();
    void flickrSearch_data();
    void flickrSearch();
    void abortStopsPages();
    void yahooFilteredPagesOverlap();
    void keyNeverInErrors_data();
    void keyNeverInErrors();
};

void tst_internetclients::requests_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");

    QTest::newRow("flickr first page") << "flickr1"
                                       << "https://api.example/services/rest/?method=flickr.photos.search&api_key=k%20y"
                                          "&text=red+sky&per_page=50&page=1";
    QTest::newRow("flickr later page, relevance") << "flickr3"
                                                  << "https://api.example/services/rest/?method=flickr.photos.search"
                                                     "&api_key=k%20y&text=red+sky&per_page=50&page=3&sort=relevance";
    QTest::newRow("yahoo png bw") << "yahoo-png-bw"
                                  << "http://127.0.0.1:8/y/ImageSearchService/V1/imageSearch?appid=app&query=red+sky"
                                     "&results=50&start=51&format=png&coloration=bw";
    QTest::newRow("yahoo colour only")
        << "yahoo-color"
        << "http://127.0.0.1:8/y/ImageSearchService/V1/imageSearch?appid=app&query=red+sky"
           "&results=50&start=1&coloration=color";
    QTest::newRow("picture on a farm host") << "farm"
                                            << "http://farm7.static.example/77/123_abc_m.jpg";
    QTest::newRow("picture on a base address") << "base"
                                               << "https://live.example/pics/77/123_abc_m.jpg";
    QTest::newRow("parts of a photo are escaped") << "escaped"
                                                  << "https://live.example/pics/7%2F..%3F/1%23_a%26b_m.jpg";
    QTest::newRow("farm that is no number") << "badfarm"
                                            << "";
}

void tst_internetclients::requests()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    internetServices services;
    services.flickrApiEndpoint = QStringLiteral("https://api.example/");
    services.flickrApiKey = QStringLiteral("k y");
    services.yahooApiEndpoint = QStringLiteral("http://127.0.0.1:8/y");
    services.yahooAppId = QStringLiteral("app");
    searchOptions options;
    flickrPhoto photo;
    photo.id = QStringLiteral("123");
    photo.secret = QStringLiteral("abc");
    photo.server = QStringLiteral("77");
    photo.farm = QStringLiteral("7");

    QUrl url;
    if (kind == QLatin1String("flickr1")) {
        url = searchRequests::flickrSearchUrl(services, QStringLiteral("red sky"), 50, 1, false);
    } else if (kind == QLatin1String("flickr3")) {
        url = searchRequests::flickrSearchUrl(services, QStringLiteral("red sky"), 50, 3, true);
    } else if (kind == QLatin1String("yahoo-png-bw")) {
        options.fileType = QStringLiteral("png");
        options.colorFilter = 2;
        url = searchRequests::yahooSearchUrl(services, QStringLiteral("red sky"), 50, 51, options);
    } else if (kind == QLatin1String("yahoo-color")) {
        options.colorFilter = 1;
        url = searchRequests::yahooSearchUrl(services, QStringLiteral("red sky"), 50, 1, options);
    } else if (kind == QLatin1String("farm")) {
        url = searchRequests::flickrPhotoImageUrl(photo, QStringLiteral(".static.example"));
    } else if (kind == QLatin1String("base")) {
        url = searchRequests::flickrPhotoImageUrl(photo, QStringLiteral("https://live.example/pics/"));
    } else if (kind == QLatin1String("escaped")) {
        photo.server = QStringLiteral("7/..?");
        photo.id = QStringLiteral("1#");
        photo.secret = QStringLiteral("a&b");
        url = searchRequests::flickrPhotoImageUrl(photo, QStringLiteral("https://live.example/pics"));
    } else if (kind == QLatin1String("badfarm")) {
        photo.farm = QStringLiteral("1.evil.example/x");
        url = searchRequests::flickrPhotoImageUrl(photo, QStringLiteral(".static.example"));
    }
    QCOMPARE(QString::fromLatin1(url.toEncoded()), expected);
}

void tst_internetclients::queryArrivesAsTyped_data()
{
    QTest::addColumn<bool>("yahoo");
    QTest::addColumn<QString>("query");
    const QString hard = QStringLiteral("tea & cake #1 =50% +plus Äpfel über 東京");
    QTest::newRow("flickr") << false << hard;
    QTest::newRow("yahoo") << true << hard;
    QTest::newRow("flickr, a parameter's look-alike") << false << QStringLiteral("x&api_key=other&page=9");
}

void tst_internetclients::queryArrivesAsTyped()
{
    QFETCH(bool, yahoo);
    QFETCH(QString, query);
    photoServiceTestServer server;
    QVERIFY(server.isListening());
    server.setPhotos(testsupport::photoFiles(3));

    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = query;
    request.wanted = 3;
    QList<flickrPhoto> photos;
    QList<yahooResult> results;
    const photoSearch::outcome outcome
        = yahoo ? photoSearch::yahoo(request, results) : photoSearch::flickr(request, photos);
    QVERIFY2(!outcome.failed, qPrintable(outcome.errorText));
    QCOMPARE(yahoo ? results.size() : photos.size(), 3);

    const QList<QUrl> requests = server.searchRequests();
    QCOMPARE(requests.size(), 1);
    const QUrl &sent = requests.first();
    QCOMPARE(photoServiceTestServer::parameter(sent, yahoo ? QStringLiteral("query") : QStringLiteral("text")), query);
    QCOMPARE(photoServiceTestServer::parameter(sent, yahoo ? QStringLiteral("appid") : QStringLiteral("api_key")),
        yahoo ? appId : key);
    // Nothing the user typed became a parameter of its own.
    const QStringList names = [&] {
        QStringList n;
        for (const QString &pair : sent.query(QUrl::FullyEncoded).split(QLatin1Char('&')))
            n << pair.section(QLatin1Char('='), 0, 0);
        return n;
    }();
    const QStringList expectedNames = yahoo ? QStringList { "appid", "query", "results", "start" }
                                            : QStringList { "method", "api_key", "text", "per_page", "page" };
    QCOMPARE(names, expectedNames);
}

void tst_internetclients::syncHttp_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("answer") << int(photoServiceTestServer::Normal) << qint64(0) << true << QString();
    QTest::newRow("http error") << int(photoServiceTestServer::HttpError) << qint64(0) << false << "500";
    QTest::newRow("closed early") << int(photoServiceTestServer::CloseEarly) << qint64(0) << false << "127.0.0.1";
    QTest::newRow("larger than the cap") << int(photoServiceTestServer::Oversized) << qint64(4 << 20) << false
                                         << "larger than";
    QTest::newRow("stalls past the time limit")
        << int(photoServiceTestServer::Stall) << qint64(0) << false << "did not answer within 5000 ms";
}

void tst_internetclients::syncHttp()
{
    QFETCH(int, behaviour);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, ok);
    QFETCH(QString, errorPart);
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(2));
    server.setPageBehaviour(0, photoServiceTestServer::Behaviour(behaviour));

    const QUrl url = searchRequests::flickrSearchUrl(servicesOf(server), QStringLiteral("x"), 50, 1, false);
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    SyncHTTP http;
    http.setMaxBytes(maxBytes);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(http.syncGet(url, &buffer), ok);
    if (ok) {
        QCOMPARE(http.error(), QNetworkReply::NoError);
        QVERIFY(body.startsWith("<?xml"));
        QVERIFY(body.endsWith("</rsp>\n"));
        QCOMPARE(body.count("<photo "), 2);
        return;
    }
    QVERIFY2(http.errorString().contains(errorPart), qPrintable(http.errorString()));
    QVERIFY(http.error() != QNetworkReply::NoError);
    // The text names the server, never the query with the key.
    QVERIFY2(!http.errorString().contains(QLatin1String("k3y")), qPrintable(http.errorString()));
    QVERIFY(!http.errorString().contains(QLatin1String("api_key")));
    if (behaviour == photoServiceTestServer::Stall) {
        QVERIFY(http.timedOut());
        QVERIFY(clock.elapsed() >= 5000);
    }
}

void tst_internetclients::syncHttpUnreachable()
{
    // A port nobody listens on any more.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    SyncHTTP http;
    QVERIFY(!http.syncGet(QUrl(QStringLiteral("http://127.0.0.1:%1/x?api_key=k3y").arg(port)), nullptr));
    QVERIFY(!http.errorString().isEmpty());
    QVERIFY(!http.errorString().contains(QLatin1String("k3y")));
}

void tst_internetclients::flickrParser_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("photos");
    QTest::addColumn<bool>("totalRead");
    QTest::addColumn<unsigned>("total");
    QTest::addColumn<QString>("serviceMessage");

    QTest::newRow("photos") << flickrAnswer(
        "<photos page=\"1\" pages=\"3\" perpage=\"2\" total=\"6\">"
        "<photo id=\"1\" owner=\"o\" secret=\"s\" server=\"9\" farm=\"2\" title=\"a\" "
        "ispublic=\"1\" isfriend=\"0\" isfamily=\"1\"/><note/><photo id=\"2\"/></photos>"
        "<other><photo id=\"x\"/></other>")
                            << true << 2 << true << 6u << QString();
    QTest::newRow("total that is no number")
        << flickrAnswer("<photos total=\"many\"><photo id=\"1\"/></photos>") << true << 1 << false << 0u << QString();
    QTest::newRow("service failure") << flickrAnswer(
        "<err code=\"100\" msg=\"Invalid API Key (Key has invalid format)\"/>", "fail")
                                     << false << 0 << false << 0u << "Invalid API Key (Key has invalid format)";
    QTest::newRow("not xml") << QByteArray("<html><body>busy</body>") << false << 0 << false << 0u << QString();
    QTest::newRow("other document") << QByteArray("<?xml version=\"1.0\"?><feed/>") << false << 0 << false << 0u
                                    << QString();
    QTest::newRow("empty") << QByteArray() << false << 0 << false << 0u << QString();
}

void tst_internetclients::flickrParser()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(int, photos);
    QFETCH(bool, totalRead);
    QFETCH(unsigned, total);
    QFETCH(QString, serviceMessage);

    QBuffer buffer(&answer);
    buffer.open(QIODevice::ReadOnly);
    QList<flickrPhoto> list;
    flickrResultParser parser(&list);
    bool haveTotal = false;
    unsigned readTotal = 0;
    QCOMPARE(parser.read(&buffer, &haveTotal, &readTotal), ok);
    QCOMPARE(list.size(), photos);
    QCOMPARE(haveTotal, totalRead);
    if (totalRead)
        QCOMPARE(readTotal, total);
    QCOMPARE(parser.serviceMessage(), serviceMessage);
    if (photos == 2) {
        QCOMPARE(list.at(0).id, QStringLiteral("1"));
        QCOMPARE(list.at(0).farm, QStringLiteral("2"));
        QVERIFY(list.at(0).ispublic && !list.at(0).isfriend && list.at(0).isfamily);
        QCOMPARE(list.at(1).id, QStringLiteral("2"));
    }
}

void tst_internetclients::yahooFilters_data()
{
    QTest::addColumn<int>("sizeFilter");
    QTest::addColumn<int>("orientationFilter");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("passes");

    QTest::newRow("portrait keeps 300x500") << 0 << 1 << QSize(300, 500) << true;
    QTest::newRow("portrait drops 500x300") << 0 << 1 << QSize(500, 300) << false;
    QTest::newRow("portrait drops square") << 0 << 1 << QSize(400, 400) << false;
    QTest::newRow("landscape keeps 500x300") << 0 << 2 << QSize(500, 300) << true;
    QTest::newRow("landscape drops square") << 0 << 2 << QSize(400, 400) << false;
    QTest::newRow("small keeps 400") << 1 << 0 << QSize(200, 200) << true;
    QTest::newRow("small drops 401") << 1 << 0 << QSize(201, 200) << false;
    QTest::newRow("medium drops 400") << 2 << 0 << QSize(200, 200) << false;
    QTest::newRow("medium keeps 401") << 2 << 0 << QSize(201, 200) << true;
    QTest::newRow("medium keeps 1400") << 2 << 0 << QSize(700, 700) << true;
    QTest::newRow("medium drops 1401") << 2 << 0 << QSize(701, 700) << false;
    QTest::newRow("large keeps 1400") << 3 << 0 << QSize(700, 700) << true;
    QTest::newRow("large drops 1399") << 3 << 0 << QSize(700, 699) << false;
}

void tst_internetclients::yahooFilters()
{
    QFETCH(int, sizeFilter);
    QFETCH(int, orientationFilter);
    QFETCH(QSize, size);
    QFETCH(bool, passes);
    QByteArray answer = "<ResultSet totalResultsAvailable=\"9\"><Result><Url>http://a.example/1.jpg</Url><Height>"
        + QByteArray::number(size.height()) + "</Height><Width>" + QByteArray::number(size.width())
        + "</Width></Result></ResultSet>";
    QBuffer buffer(&answer);
    buffer.open(QIODevice::ReadOnly);
    QList<yahooResult> results;
    yahooResultParser parser(&results, sizeFilter, orientationFilter);
    QVERIFY(parser.read(&buffer));
    QCOMPARE(parser.resultsRead(), 1);
    QCOMPARE(results.size(), passes ? 1 : 0);
}

void tst_internetclients::yahooParser()
{
    QByteArray answer
        = "<?xml version=\"1.0\"?><ResultSet totalResultsAvailable=\"1234\"><Extra><Result/></Extra>"
          "<Result><Url>https://a.example/1.jpg</Url><ClickUrl>javascript:alert(1)</ClickUrl>"
          "<RefererUrl>file:///etc/passwd</RefererUrl><Thumbnail><Url>http://t.example/1.jpg</Url>"
          "<Height>90</Height></Thumbnail><Height>tall</Height><Width>640</Width><Title>x</Title></Result>"
          "<Result><ClickUrl>http://b.example/page</ClickUrl><Thumbnail><Url>/relative.jpg</Url></Thumbnail>"
          "</Result></ResultSet>";
    QBuffer buffer(&answer);
    buffer.open(QIODevice::ReadOnly);
    QList<yahooResult> results;
    yahooResultParser parser(&results, 0, 0);
    bool ok = false;
    unsigned total = 0;
    QVERIFY(parser.read(&buffer, &ok, &total));
    QVERIFY(ok);
    QCOMPARE(total, 1234u);
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).Url, QStringLiteral("https://a.example/1.jpg"));
    QCOMPARE(results.at(0).Thumbnail, QStringLiteral("http://t.example/1.jpg"));
    // Addresses that are not http or https are never followed.
    QCOMPARE(results.at(0).ClickUrl, QString());
    QCOMPARE(results.at(0).RefererUrl, QString());
    QCOMPARE(results.at(0).Height, 0u);
    QCOMPARE(results.at(0).Width, 640u);
    QCOMPARE(results.at(1).ClickUrl, QStringLiteral("http://b.example/page"));
    QCOMPARE(results.at(1).Thumbnail, QString());

    QByteArray failure = "<Error><Message>limit exceeded</Message></Error>";
    QBuffer failed(&failure);
    failed.open(QIODevice::ReadOnly);
    yahooResultParser second(&results, 0, 0);
    QVERIFY(!second.read(&failed));
    QVERIFY(second.serviceFailed());
    QCOMPARE(second.serviceMessage(), QStringLiteral("limit exceeded"));
}

void tst_internetclients::flickrSearch_data()
{
    QTest::addColumn<int>("catalogue");
    QTest::addColumn<int>("reportedTotal");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("failingPage");
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("results");
    QTest::addColumn<QList<int>>("pages"); // first result of every page the dispatcher asked for, sorted
    QTest::addColumn<bool>("exact"); // else only the first three pages are certain
    QTest::addColumn<QString>("error");

    const int normal = photoServiceTestServer::Normal;
    const QList<int> none;
    const QList<int> three { 51, 101, 151 };
    QTest::newRow("total below the wanted number") << 12 << -1 << 30 << 0 << normal << 12 << none << true << QString();
    QTest::newRow("total of nothing") << 0 << -1 << 30 << 0 << normal << 0 << none << true << QString();
    // Each of the first two page threads back asks for one more page, as fewer than 200 are there.
    QTest::newRow("three page threads, each back asks for more")
        << 1000 << -1 << 200 << 0 << normal << 200 << QList<int> { 51, 101, 151, 201, 251 } << true << QString();
    QTest::newRow("inflated total ends at an empty page")
        << 120 << 5000 << 400 << 0 << normal << 120 << three << false << QString();
    QTest::newRow("no pages beyond the total")
        << 1000 << 120 << 400 << 0 << normal << 120 << QList<int> { 51, 101 } << true << QString();
    QTest::newRow("slow page fails the search") << 300 << -1 << 200 << 3 << int(photoServiceTestServer::Stall) << 0
                                                << three << false << "did not answer within 5000 ms";
    QTest::newRow("http error on a later page")
        << 300 << -1 << 200 << 2 << int(photoServiceTestServer::HttpError) << 0 << three << false << "HTTP status 500";
    QTest::newRow("closed early on a later page")
        << 300 << -1 << 200 << 4 << int(photoServiceTestServer::CloseEarly) << 0 << three << false << "127.0.0.1";
    QTest::newRow("not xml on a later page")
        << 300 << -1 << 200 << 2 << int(photoServiceTestServer::NotXml) << 0 << three << false << "no search result";
    QTest::newRow("service failure on the first page")
        << 300 << -1 << 200 << 1 << int(photoServiceTestServer::ServiceFail) << 0 << none << true
        << "Invalid API Key (Key has invalid format)";
    QTest::newRow("not xml on the first page")
        << 300 << -1 << 200 << 1 << int(photoServiceTestServer::NotXml) << 0 << none << true << "no search result";
    QTest::newRow("oversized first page")
        << 300 << -1 << 200 << 1 << int(photoServiceTestServer::Oversized) << 0 << none << true << "larger than";
}

void tst_internetclients::flickrSearch()
{
    QFETCH(int, catalogue);
    QFETCH(int, reportedTotal);
    QFETCH(int, wanted);
    QFETCH(int, failingPage);
    QFETCH(int, behaviour);
    QFETCH(int, results);
    QFETCH(QList<int>, pages);
    QFETCH(bool, exact);
    QFETCH(QString, error);

    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(catalogue));
    server.setReportedTotal(reportedTotal);
    if (failingPage > 0)
        server.setPageBehaviour(failingPage, photoServiceTestServer::Behaviour(behaviour));

    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = QStringLiteral("sky");
    request.wanted = unsigned(wanted);
    QList<flickrPhoto> photos;
    const photoSearch::outcome outcome = photoSearch::flickr(request, photos);

    QList<int> starts = outcome.dispatchedStarts;
    std::sort(starts.begin(), starts.end());
    if (exact)
        QCOMPARE(starts, pages);
    else
        QCOMPARE(starts.mid(0, 3), pages);
    // Never a page beyond the results the service has.
    for (int start : std::as_const(starts))
        QVERIFY(start <= (reportedTotal >= 0 ? reportedTotal : catalogue));
    if (!error.isEmpty()) {
        QVERIFY(outcome.failed);
        QVERIFY2(outcome.errorText.contains(error), qPrintable(outcome.errorText));
        QVERIFY(!outcome.errorText.contains(QLatin1String("k3y")));
        return;
    }
    QVERIFY2(!outcome.failed, qPrintable(outcome.errorText));
    QCOMPARE(outcome.dispatcherRan, !pages.isEmpty());
    QCOMPARE(photos.size(), results);
    QCOMPARE(outcome.wanted, unsigned(results));
    // Pages arrive in any order; every photo once.
    QSet<QString> ids;
    for (const flickrPhoto &photo : std::as_const(photos))
        ids.insert(photo.id);
    QCOMPARE(ids.size(), results);
    // The first page goes out without a sort order, every later one asks for relevance.
    const QList<QUrl> sent = server.searchRequests();
    QCOMPARE(sent.size(), 1 + starts.size());
    QCOMPARE(photoServiceTestServer::parameter(sent.first(), QStringLiteral("sort")), QString());
    for (qsizetype i = 1; i < sent.size(); ++i)
        QCOMPARE(photoServiceTestServer::parameter(sent.at(i), QStringLiteral("sort")), QStringLiteral("relevance"));
    QVERIFY(server.mostOpenSearches() <= 3);
}

void tst_internetclients::abortStopsPages()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(1000));
    server.setDelay(300);
    std::atomic<bool> abort { false };
    std::atomic<int> checks { 0 };

    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = QStringLiteral("sky");
    request.wanted = 1000;
    // The abort comes while the first three later pages are on their way.
    request.aborted = [&] {
        ++checks;
        return abort.load();
    };
    QTimer::singleShot(450, [&] { abort = true; });
    QList<flickrPhoto> photos;
    const photoSearch::outcome outcome = photoSearch::flickr(request, photos);
    QVERIFY(!outcome.failed);
    // Three pages were out; the page threads that came back asked for no more.
    QCOMPARE(outcome.dispatchedStarts.size(), 3);
    QCOMPARE(photos.size(), 200);
    QCOMPARE(server.searchRequests().size(), 4);
    QVERIFY(checks >= 1);
}

void tst_internetclients::yahooFilteredPagesOverlap()
{
    // 400 photos; the first 10 are landscape (dropped by a portrait filter), the rest portrait.
    QStringList files;
    const QString landscape = testsupport::dataFile(QStringLiteral("photos/coffee.jpg"));
    const QString portrait = testsupport::dataFile(QStringLiteral("photos/kay-portrait.jpg"));
    QVERIFY(QImageReader(landscape).size().width() > QImageReader(landscape).size().height());
    QVERIFY(QImageReader(portrait).size().width() < QImageReader(portrait).size().height());
    for (int i = 0; i < 400; ++i)
        files << (i < 10 ? landscape : portrait);
    photoServiceTestServer server;
    server.setPhotos(files);

    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = QStringLiteral("kay");
    request.wanted = 120;
    request.options.orientationFilter = 1;
    request.options.fileType = QStringLiteral("jpeg");
    QList<yahooResult> results;
    const photoSearch::outcome outcome = photoSearch::yahoo(request, results);
    QVERIFY2(!outcome.failed, qPrintable(outcome.errorText));
    QCOMPARE(results.size(), 120);
    // Results dropped by the filter are not counted: the first page thread starts inside the first page.
    QList<int> starts = outcome.dispatchedStarts;
    std::sort(starts.begin(), starts.end());
    QCOMPARE(starts.first(), 41);
    for (const QUrl &sent : server.searchRequests())
        QCOMPARE(photoServiceTestServer::parameter(sent, QStringLiteral("format")), QStringLiteral("jpeg"));
}

void tst_internetclients::keyNeverInErrors_data()
{
    QTest::addColumn<bool>("yahoo");
    QTest::addColumn<int>("behaviour");
    QTest::newRow("flickr http error") << false << int(photoServiceTestServer::HttpError);
    QTest::newRow("flickr closes early") << false << int(photoServiceTestServer::CloseEarly);
    QTest::newRow("flickr failure quoting the key") << false << int(photoServiceTestServer::ServiceFail);
    QTest::newRow("yahoo failure quoting the id") << true << int(photoServiceTestServer::ServiceFail);
    QTest::newRow("yahoo oversized") << true << int(photoServiceTestServer::Oversized);
}

void tst_internetclients::keyNeverInErrors()
{
    QFETCH(bool, yahoo);
    QFETCH(int, behaviour);
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(5));
    server.setPageBehaviour(0, photoServiceTestServer::Behaviour(behaviour));
    server.setFailMessage(QStringLiteral("Invalid API Key (%1)").arg(yahoo ? appId : key));
    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = QStringLiteral("sky");
    request.wanted = 5;
    QList<flickrPhoto> photos;
    QList<yahooResult> results;
    const photoSearch::outcome outcome
        = yahoo ? photoSearch::yahoo(request, results) : photoSearch::flickr(request, photos);
    QVERIFY(outcome.failed);
    QVERIFY(!outcome.errorText.isEmpty());
    const QString secret = yahoo ? appId : key;
    QVERIFY2(!outcome.errorText.contains(secret), qPrintable(outcome.errorText));
    QVERIFY2(!outcome.errorText.contains(QString::fromLatin1(QUrl::toPercentEncoding(secret))),
        qPrintable(outcome.errorText));

    // Without a key the search says so and sends nothing.
    server.clearLog();
    request.services.flickrApiKey.clear();
    request.services.yahooAppId.clear();
    const photoSearch::outcome missing
        = yahoo ? photoSearch::yahoo(request, results) : photoSearch::flickr(request, photos);
    QVERIFY(missing.failed);
    QVERIFY2(missing.errorText.contains(yahoo ? QLatin1String("application id") : QLatin1String("API key")),
        qPrintable(missing.errorText));
    QVERIFY(server.searchRequests().isEmpty());
}

QTEST_GUILESS_MAIN(tst_internetclients)
#include "tst_internetclients.moc"
