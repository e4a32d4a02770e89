/*
 * Checks the parts of the internet search first by themselves and then together: request
 * addresses, the blocking HTTP fetch, the two answer parsers, and photoSearch, which joins them
 * into searches over several pages. The parsers are fed literal answers, while the search tests
 * talk to a photoServiceTestServer whose pages can be delayed, broken or replaced. Such a test
 * fills a photoSearch::request, makes one blocking call and compares the outcome both with the
 * results and with the requests the server logged. Each slot builds its own server, so no
 * behaviour or log carries over.
 */
#include "photoservicetestserver.h"
#include "testsupport.h"

#include "internet/answertext.h"
#include "internet/flickrresultparser.h"
#include "internet/internetservices.h"
#include "internet/photosearch.h"
#include "internet/searchrequests.h"
#include "internet/synchttp.h"
#include "internet/yahooresultparser.h"
#include "record/searchoptions.h"

#include <QBuffer>
#include <QImageReader>
#include <QTcpServer>
#include <QtTest>

#include <atomic>

namespace
{

// Holds characters that have a meaning in a query, so a key put into an address without encoding
// would arrive changed or split. The tests look for its opening letters in error texts.
const QString key = QStringLiteral("k3y-Secret+/&=");
const QString appId = QStringLiteral("app-Id-77");

internetServices servicesOf(const photoServiceTestServer &server)
{
    return server.services(key, appId);
}

// Wraps a fragment in the outer element. With stat "fail" and an err element inside, it is the
// service's way of reporting a failure in an otherwise valid answer.
QByteArray flickrAnswer(const QByteArray &inside, const QByteArray &stat = "ok")
{
    return "<?xml version=\"1.0\"?><rsp stat=\"" + stat + "\">" + inside + "</rsp>";
}

// A Flickr answer as the service gives it, with the photos of ids first ..
// first + count - 1 (pictures of the test server's photos at id - 1000).
QByteArray flickrPage(int first, int count, int total = 64461)
{
    // Ids start at 1000 because the secret is looked up by id - 1000: id 1002 belongs to the
    // server's photo 2. A count of 0 gives a valid page without photos.
    QByteArray photos;
    for (int id = first; id < first + count; ++id) {
        photos += "\t<photo id=\"" + QByteArray::number(id) + "\" owner=\"28437914@N03\" secret=\""
            + photoServiceTestServer::secretOf(id - 1000)
            + "\" server=\"77\" farm=\"8\" title=\"t\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n";
    }
    // The page number and the page count are the same in every answer. The default total is far
    // above what the tests ask for, so the total alone does not end a search over such pages.
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photos page=\"1\" pages=\"645\" "
           "perpage=\"100\" total=\""
        + QByteArray::number(total) + "\">\n" + photos + "</photos>\n</rsp>\n";
}

} // namespace

class tst_internetclients : public QObject
{
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void pictureAddresses_data();
    void pictureAddresses();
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
    void pagesByNumber_data();
    void pagesByNumber();
    void resultsInTheServiceOrder_data();
    void resultsInTheServiceOrder();
    void abortStopsPages();
    void abortCancelsRequestsUnderWay();
    void yahooFilteredPagesGoByNumber();
    void lenientText_data();
    void lenientText();
    void badByteKeepsThePage();
    void keyNeverInErrors_data();
    void keyNeverInErrors();
};

void tst_internetclients::requests_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");

    // The space in the query text is written as "+", the one in the key as "%20". The first page
    // carries no sort parameter; the next row shows the one added for relevance.
    QTest::newRow("flickr first page") << "flickr1"
                                       << "https://api.example/services/rest/?method=flickr.photos.search&api_key=k%20y"
                                          "&text=red+sky&per_page=50&page=1";
    QTest::newRow("flickr later page, relevance") << "flickr3"
                                                  << "https://api.example/services/rest/?method=flickr.photos.search"
                                                     "&api_key=k%20y&text=red+sky&per_page=50&page=3&sort=relevance";
    // Flickr counts pages, Yahoo counts results: with 50 to a page, the second Yahoo page begins
    // at 51. The filters become the format and coloration parameters.
    QTest::newRow("yahoo png bw") << "yahoo-png-bw"
                                  << "http://127.0.0.1:8/y/ImageSearchService/V1/imageSearch?appid=app&query=red+sky"
                                     "&results=50&start=51&format=png&coloration=bw";
    QTest::newRow("yahoo colour only")
        << "yahoo-color"
        << "http://127.0.0.1:8/y/ImageSearchService/V1/imageSearch?appid=app&query=red+sky"
           "&results=50&start=1&coloration=color";
}

void tst_internetclients::requests()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    internetServices services;
    // This endpoint ends in a slash and the Yahoo one does not; both must be joined to their path
    // with exactly one.
    services.flickrApiEndpoint = QStringLiteral("https://api.example/");
    services.flickrApiKey = QStringLiteral("k y");
    services.yahooApiEndpoint = QStringLiteral("http://127.0.0.1:8/y");
    services.yahooAppId = QStringLiteral("app");
    searchOptions options;

    // Stays empty for a kind that no branch knows, so a misspelt row fails the comparison.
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
    }
    // Compares the encoded form, the one that goes out. QUrl::toString() would show "%20" as a
    // plain space and hide a difference.
    QCOMPARE(QString::fromLatin1(url.toEncoded()), expected);
}

void tst_internetclients::pictureAddresses_data()
{
    QTest::addColumn<QString>("pictureServer");
    QTest::addColumn<QStringList>("fields"); // id, secret, server, farm
    QTest::addColumn<QString>("expected");

    // A picture server that begins with a dot is a host suffix, and the farm goes in front: farm 7
    // gives farm7.static.example. A full base address is used as it stands and the farm is left
    // out.
    const QString farms = QStringLiteral(".static.example");
    const QString base = QStringLiteral("https://live.example/pics/");
    QTest::newRow("on a farm host") << farms << QStringList { "123", "abc", "77", "7" }
                                    << "http://farm7.static.example/77/123_abc_m.jpg";
    QTest::newRow("on a base address") << base << QStringList { "123", "abc", "77", "7" }
                                       << "https://live.example/pics/77/123_abc_m.jpg";
    // Without a farm the leading dot has to go too, which leaves the bare host static.example.
    QTest::newRow("older answer without farm, farm host")
        << farms << QStringList { "123", "abc", "77", "" } << "http://static.example/77/123_abc_m.jpg";
    QTest::newRow("older answer without farm, base address")
        << base << QStringList { "123", "abc", "77", "" } << "https://live.example/pics/77/123_abc_m.jpg";
    // From here on a field could bend the address, by climbing out of the path, adding a query or
    // naming another host. Such a photo gets no address at all rather than a repaired one.
    QTest::newRow("server that climbs up") << base << QStringList { "123", "abc", "..", "7" } << "";
    QTest::newRow("server with a slash") << base << QStringList { "123", "abc", "7/..", "7" } << "";
    QTest::newRow("empty server") << base << QStringList { "123", "abc", "", "7" } << "";
    QTest::newRow("empty id") << base << QStringList { "", "abc", "77", "7" } << "";
    QTest::newRow("empty secret") << base << QStringList { "123", "", "77", "7" } << "";
    QTest::newRow("secret that is no hex") << base << QStringList { "123", "a&b", "77", "7" } << "";
    QTest::newRow("id that is no number") << base << QStringList { "1#", "abc", "77", "7" } << "";
    QTest::newRow("farm that is no number") << farms << QStringList { "123", "abc", "77", "1.evil.example/x" } << "";
}

void tst_internetclients::pictureAddresses()
{
    QFETCH(QString, pictureServer);
    QFETCH(QStringList, fields);
    QFETCH(QString, expected);
    flickrPhoto photo;
    photo.id = fields.at(0);
    photo.secret = fields.at(1);
    photo.server = fields.at(2);
    photo.farm = fields.at(3);
    // An empty QUrl encodes to an empty string, which is what the rejected rows expect. The
    // parser's own check below has to agree with this in every row.
    QCOMPARE(QString::fromLatin1(searchRequests::flickrPhotoImageUrl(photo, pictureServer).toEncoded()), expected);
    // The parser keeps exactly the photos a picture address can be made of.
    QCOMPARE(flickrResultParser::validPhoto(photo), !expected.isEmpty());
}

void tst_internetclients::queryArrivesAsTyped_data()
{
    QTest::addColumn<bool>("yahoo");
    QTest::addColumn<QString>("query");
    // Mixes the characters that split, end or escape a query with letters outside ASCII, so a
    // missing or a doubled encoding changes the text that arrives.
    const QString hard = QStringLiteral("tea & cake #1 =50% +plus Äpfel über 東京");
    QTest::newRow("flickr") << false << hard;
    QTest::newRow("yahoo") << true << hard;
    // Sent without encoding, this text would bring a second api_key and a second page parameter.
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
    // As many as the server has, so the first page settles the search and exactly one request is
    // expected.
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
        // The query is split while still fully encoded. Decoded first, the "&" inside the typed
        // text would look like a separator and yield names that were never sent.
        for (const QString &pair : sent.query(QUrl::FullyEncoded).split(QLatin1Char('&')))
            n << pair.section(QLatin1Char('='), 0, 0);
        return n;
    }();
    // The order counts as well. Neither a sort order nor a filter appears, since this is a first
    // page with the options left at their defaults.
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
    // For a dropped connection only the server's address is expected in the text, as the wording
    // of the network error is not fixed here.
    QTest::newRow("closed early") << int(photoServiceTestServer::CloseEarly) << qint64(0) << false << "127.0.0.1";
    // The cap is 4 << 20, that is 4194304 bytes, and the server sends more than that.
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
    // The buffer is open before the call, because syncGet() writes the body into the device it is
    // handed.
    buffer.open(QIODevice::WriteOnly);
    SyncHTTP http;
    http.setMaxBytes(maxBytes);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(http.syncGet(url, &buffer), ok);
    if (ok) {
        QCOMPARE(http.error(), QNetworkReply::NoError);
        QVERIFY(body.startsWith("<?xml"));
        // The closing tag with its newline proves that the body arrived to its end, where the
        // check of the first bytes alone would pass for a cut answer.
        QVERIFY(body.endsWith("</rsp>\n"));
        QCOMPARE(body.count("<photo "), 2);
        // The checks after this are for the failing rows only.
        return;
    }
    QVERIFY2(http.errorString().contains(errorPart), qPrintable(http.errorString()));
    QVERIFY(http.error() != QNetworkReply::NoError);
    // The text names the server, never the query with the key.
    QVERIFY2(!http.errorString().contains(QLatin1String("k3y")), qPrintable(http.errorString()));
    QVERIFY(!http.errorString().contains(QLatin1String("api_key")));
    // A stalled server must be given up because of the time limit. The elapsed time shows that the
    // full 5000 ms were waited and no other error came first.
    if (behaviour == photoServiceTestServer::Stall) {
        QVERIFY(http.timedOut());
        QVERIFY(clock.elapsed() >= 5000);
    }
}

void tst_internetclients::syncHttpUnreachable()
{
    // A port nobody listens on any more.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Once the probe is closed nothing answers there,
    // and the connection is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    SyncHTTP http;
    // No device is passed, as no body is expected. The address carries a key in its query, which
    // the error text must leave out.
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

    // Two photos count. The unknown note element between them is skipped, the photo outside the
    // photos element is ignored, and the second one is kept though it has no owner and no farm.
    QTest::newRow("photos") << flickrAnswer(
        "<photos page=\"1\" pages=\"3\" perpage=\"2\" total=\"6\">"
        "<photo id=\"1\" owner=\"o\" secret=\"5e\" server=\"9\" farm=\"2\" title=\"a\" "
        "ispublic=\"1\" isfriend=\"0\" isfamily=\"1\"/><note/><photo id=\"2\" secret=\"ab\" server=\"3\"/></photos>"
        "<other><photo id=\"x\"/></other>")
                            << true << 2 << true << 6u << QString();
    // Of six photos the first four fall out: a server that climbs up, an empty secret, an empty id
    // and a farm that is no number. Photo 5 stays because a missing farm is allowed, and photo 6
    // is complete.
    QTest::newRow("photos with fields no address can be made of are dropped") << flickrAnswer(
        "<photos total=\"9\"><photo id=\"1\" secret=\"5e\" server=\"..\" farm=\"1\"/>"
        "<photo id=\"2\" secret=\"\" server=\"3\" farm=\"1\"/><photo id=\"\" secret=\"5e\" server=\"3\"/>"
        "<photo id=\"4\" secret=\"5e\" server=\"3\" farm=\"x\"/><photo id=\"5\" secret=\"5e\" server=\"3\"/>"
        "<photo id=\"6\" secret=\"5e\" server=\"3\" farm=\"1\"/></photos>") << true
                                                                              << 2 << true << 9u << QString();
    // An unreadable total does not spoil the page: the photo is kept and the total is reported as
    // not read.
    QTest::newRow("total that is no number")
        << flickrAnswer("<photos total=\"many\"><photo id=\"1\" secret=\"5e\" server=\"2\"/></photos>") << true << 1
        << false << 0u << QString();
    QTest::newRow("service failure") << flickrAnswer(
        "<err code=\"100\" msg=\"Invalid API Key (Key has invalid format)\"/>", "fail")
                                     << false << 0 << false << 0u << "Invalid API Key (Key has invalid format)";
    // An answer that is not the service's own fails without a message, which sets it apart from a
    // failure the service reports.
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
    // The total is compared only where one was read; otherwise the parser promises nothing about
    // it.
    if (totalRead)
        QCOMPARE(readTotal, total);
    QCOMPARE(parser.serviceMessage(), serviceMessage);
    // This row is told by its name because it too ends with two photos. It has to come before the
    // branch on the count, which expects other ids; renaming the row means changing this text.
    if (QByteArray(QTest::currentDataTag()).startsWith("photos with fields")) {
        QCOMPARE(list.at(0).id, QStringLiteral("5"));
        QCOMPARE(list.at(1).id, QStringLiteral("6"));
        // Counts what was dropped: photos 1 to 4.
        QCOMPARE(parser.photosInvalid(), 4);
    } else if (photos == 2) {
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

    // Orientation 1 wants the height strictly above the width, 2 the other way round, so a square
    // passes neither. A filter of 0 lets everything through.
    QTest::newRow("portrait keeps 300x500") << 0 << 1 << QSize(300, 500) << true;
    QTest::newRow("portrait drops 500x300") << 0 << 1 << QSize(500, 300) << false;
    QTest::newRow("portrait drops square") << 0 << 1 << QSize(400, 400) << false;
    QTest::newRow("landscape keeps 500x300") << 0 << 2 << QSize(500, 300) << true;
    QTest::newRow("landscape drops square") << 0 << 2 << QSize(400, 400) << false;
    // The size is judged by width plus height: 200 + 200 = 400 is still small, 201 + 200 = 401 is
    // medium.
    QTest::newRow("small keeps 400") << 1 << 0 << QSize(200, 200) << true;
    QTest::newRow("small drops 401") << 1 << 0 << QSize(201, 200) << false;
    QTest::newRow("medium drops 400") << 2 << 0 << QSize(200, 200) << false;
    QTest::newRow("medium keeps 401") << 2 << 0 << QSize(201, 200) << true;
    // 700 + 700 = 1400 passes as medium and also as large, so the two ranges share that one value.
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
    // Height comes before Width here, so the parser can only judge a result once it has read the
    // whole element.
    QByteArray answer = "<ResultSet totalResultsAvailable=\"9\"><Result><Url>http://a.example/1.jpg</Url><Height>"
        + QByteArray::number(size.height()) + "</Height><Width>" + QByteArray::number(size.width())
        + "</Width></Result></ResultSet>";
    QBuffer buffer(&answer);
    buffer.open(QIODevice::ReadOnly);
    QList<yahooResult> results;
    yahooResultParser parser(&results, sizeFilter, orientationFilter);
    QVERIFY(parser.read(&buffer));
    // resultsRead() counts the result even when the filter drops it, and read() still succeeds.
    // This lets a caller tell a filtered page from an empty one.
    QCOMPARE(parser.resultsRead(), 1);
    QCOMPARE(results.size(), passes ? 1 : 0);
}

void tst_internetclients::yahooParser()
{
    // The Result inside Extra must not count. The thumbnail's Url and Height share their names
    // with the result's own fields and must not overwrite them.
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
    // "tall" is no number and gives 0; a 90 here would mean that the thumbnail's height had leaked
    // into the result.
    QCOMPARE(results.at(0).Height, 0u);
    QCOMPARE(results.at(0).Width, 640u);
    // The second result has no Url of its own and is kept all the same. Its relative thumbnail
    // address is dropped.
    QCOMPARE(results.at(1).ClickUrl, QStringLiteral("http://b.example/page"));
    QCOMPARE(results.at(1).Thumbnail, QString());

    // An error document makes read() return false, while serviceFailed() and the message tell it
    // from an answer that could not be parsed.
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
    // With -1 the server reports the number of photos it really has; any other value is reported
    // in its place.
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
    // The starts of pages 2, 3 and 4 at 50 results to a page: (2 - 1) * 50 + 1 = 51, then 101 and
    // 151. They go out together, one to each page thread.
    const QList<int> three { 51, 101, 151 };
    // All twelve are on the first page, so no further page is asked for and the list of starts is
    // empty.
    QTest::newRow("total below the wanted number") << 12 << -1 << 30 << 0 << normal << 12 << none << true << QString();
    QTest::newRow("total of nothing") << 0 << -1 << 30 << 0 << normal << 0 << none << true << QString();
    // Each of the first two page threads back asks for one more page, as fewer than 200 are there.
    QTest::newRow("three page threads, each back asks for more")
        << 1000 << -1 << 200 << 0 << normal << 200 << QList<int> { 51, 101, 151, 201, 251 } << true << QString();
    // Page 3 brings the last 20 of the 120 photos and page 4 is empty, whatever the reported 5000
    // promises. How many more pages were asked for before that showed depends on timing, so the
    // row is not exact.
    QTest::newRow("inflated total ends at an empty page")
        << 120 << 5000 << 400 << 0 << normal << 120 << three << false << QString();
    // The total of 120 lowers the wanted 400. Page 3 begins at 101 and is the last one, since page
    // 4 would begin at 151.
    QTest::newRow("no pages beyond the total")
        << 1000 << 120 << 400 << 0 << normal << 120 << QList<int> { 51, 101 } << true << QString();
    // One failing later page fails the whole search, even though other pages arrived. Timing again
    // decides whether the other threads had already asked for more.
    QTest::newRow("slow page fails the search") << 300 << -1 << 200 << 3 << int(photoServiceTestServer::Stall) << 0
                                                << three << false << "did not answer within 5000 ms";
    QTest::newRow("http error on a later page")
        << 300 << -1 << 200 << 2 << int(photoServiceTestServer::HttpError) << 0 << three << false << "HTTP status 500";
    QTest::newRow("closed early on a later page")
        << 300 << -1 << 200 << 4 << int(photoServiceTestServer::CloseEarly) << 0 << three << false << "127.0.0.1";
    QTest::newRow("not xml on a later page")
        << 300 << -1 << 200 << 2 << int(photoServiceTestServer::NotXml) << 0 << three << false << "no search result";
    // When the first page fails, the later pages are never started.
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
    // Page 0 would set the behaviour of every page, so rows without a failing page must skip this
    // call.
    if (failingPage > 0)
        server.setPageBehaviour(failingPage, photoServiceTestServer::Behaviour(behaviour));

    photoSearch::request request;
    request.services = servicesOf(server);
    // Adds slashes at the end of the site address; the photos must come back with the address
    // without them.
    request.services.flickrSiteAddress += QLatin1String("//");
    request.text = QStringLiteral("sky");
    request.wanted = unsigned(wanted);
    QList<flickrPhoto> photos;
    const photoSearch::outcome outcome = photoSearch::flickr(request, photos);

    QList<int> starts = outcome.dispatchedStarts;
    // The starts are logged in the order the threads asked, which varies from run to run.
    std::sort(starts.begin(), starts.end());
    if (exact)
        QCOMPARE(starts, pages);
    else
        QCOMPARE(starts.mid(0, 3), pages);
    // Never a page beyond the results the service has.
    for (int start : std::as_const(starts))
        QVERIFY(start <= (reportedTotal >= 0 ? reportedTotal : catalogue));
    // A failing row ends here: the error must be named without the key, and nothing is said about
    // photos that had already come in.
    if (!error.isEmpty()) {
        QVERIFY(outcome.failed);
        QVERIFY2(outcome.errorText.contains(error), qPrintable(outcome.errorText));
        QVERIFY(!outcome.errorText.contains(QLatin1String("k3y")));
        return;
    }
    QVERIFY2(!outcome.failed, qPrintable(outcome.errorText));
    // The dispatcher runs only when one page was not enough.
    QCOMPARE(outcome.dispatcherRan, !pages.isEmpty());
    QCOMPARE(photos.size(), results);
    // The wanted number in the outcome has been brought down to what there is: 30 asked for and 12
    // found gives 12.
    QCOMPARE(outcome.wanted, unsigned(results));
    // Pages arrive in any order; every photo once, with the site of its page.
    QSet<QString> ids;
    for (const flickrPhoto &photo : std::as_const(photos)) {
        ids.insert(photo.id);
        QCOMPARE(photo.siteAddress, server.siteAddress());
    }
    QCOMPARE(ids.size(), results);
    // The first page goes out without a sort order, every later one asks for relevance.
    const QList<QUrl> sent = server.searchRequests();
    // The log holds the first page and one request for each dispatched start, so no page was
    // fetched again without being noted.
    QCOMPARE(sent.size(), 1 + starts.size());
    QCOMPARE(photoServiceTestServer::parameter(sent.first(), QStringLiteral("sort")), QString());
    for (qsizetype i = 1; i < sent.size(); ++i)
        QCOMPARE(photoServiceTestServer::parameter(sent.at(i), QStringLiteral("sort")), QStringLiteral("relevance"));
    // The three page threads are the upper limit on searches open at the same time.
    QVERIFY(server.mostOpenSearches() <= 3);
}

void tst_internetclients::pagesByNumber_data()
{
    QTest::addColumn<QList<QByteArray>>("pages"); // answers to pages 1, 2, ...
    QTest::addColumn<QByteArray>("otherPages");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("photos");
    QTest::addColumn<int>("mostRequests");

    // A page that still claims a large total but holds no photo, so only its emptiness can tell
    // the search to stop.
    const QByteArray nothing = flickrPage(1000, 0);
    // Two short pages of 19 make 38. The second is reached only if pages are asked for by number
    // and not worked out from the photos received.
    QTest::newRow("short pages go on with the next page")
        << QList<QByteArray> { flickrPage(1000, 19), flickrPage(1019, 19) } << nothing << 150 << 38 << 6;
    // With no answers of their own, all pages repeat the same 19 photos. The first page and one
    // round of three later ones must be enough to see that nothing new comes.
    QTest::newRow("a service that repeats its page") << QList<QByteArray>() << flickrPage(1000, 19) << 1000 << 19 << 4;
    // The pages hold the ids 1000 to 1049 and 1047 to 1096. Three ids stand on both, so 100 photos
    // leave 97.
    QTest::newRow("consecutive pages that overlap")
        << QList<QByteArray> { flickrPage(1000, 50), flickrPage(1047, 50) } << nothing << 150 << 97 << 6;
}

void tst_internetclients::pagesByNumber()
{
    QFETCH(QList<QByteArray>, pages);
    QFETCH(QByteArray, otherPages);
    QFETCH(int, wanted);
    QFETCH(int, photos);
    QFETCH(int, mostRequests);
    photoServiceTestServer server;
    // Pages are numbered from 1 here, while the answer set for 0 serves the pages without an
    // entry.
    for (qsizetype i = 0; i < pages.size(); ++i)
        server.setCannedAnswer(int(i + 1), pages.at(i));
    server.setCannedAnswer(0, otherPages);

    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = QStringLiteral("sky");
    request.wanted = unsigned(wanted);
    QList<flickrPhoto> found;
    const photoSearch::outcome outcome = photoSearch::flickr(request, found);
    QVERIFY2(!outcome.failed, qPrintable(outcome.errorText));
    QCOMPARE(found.size(), photos);
    QSet<QString> ids;
    for (const flickrPhoto &photo : std::as_const(found))
        ids.insert(photo.id);
    // As many different ids as photos means that repeated photos were left out.
    QCOMPARE(ids.size(), photos);
    // Every page is asked for once, and the search ends soon after the service has nothing new.
    const QList<QUrl> sent = server.searchRequests();
    // Repeated page numbers fall together in the set, so equal sizes mean that no page was
    // requested twice.
    QSet<int> pageNumbers;
    for (const QUrl &request : sent)
        pageNumbers.insert(photoServiceTestServer::pageOf(request));
    QCOMPARE(pageNumbers.size(), sent.size());
    QVERIFY2(sent.size() <= mostRequests, qPrintable(QString::number(sent.size())));
}

void tst_internetclients::resultsInTheServiceOrder_data()
{
    QTest::addColumn<bool>("yahoo");
    QTest::newRow("flickr") << false;
    QTest::newRow("yahoo") << true;
}

void tst_internetclients::resultsInTheServiceOrder()
{
    QFETCH(bool, yahoo);
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(200));
    // Pages 3 and 4 come in before page 2 and already make up the wanted number.
    server.setPageDelay(2, 800);
    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = QStringLiteral("sky");
    // Pages 1, 3 and 4 together hold 150 and would fill the 120. The right answer still needs page
    // 2, so the search has to wait for it: 50 + 50 + the first 20 of page 3.
    request.wanted = 120;
    QList<flickrPhoto> photos;
    QList<yahooResult> results;
    const photoSearch::outcome outcome
        = yahoo ? photoSearch::yahoo(request, results) : photoSearch::flickr(request, photos);
    QVERIFY2(!outcome.failed, qPrintable(outcome.errorText));
    QCOMPARE(outcome.dispatchedStarts.size(), 3);
    // The first 120 of the service, in its order, whatever order the pages came in.
    QCOMPARE(yahoo ? results.size() : photos.size(), 120);
    for (int i = 0; i < 120; ++i) {
        // A Yahoo result has no id field; the test server puts the number at the end of the page
        // address.
        const QString id = yahoo ? results.at(i).ClickUrl.section(QLatin1Char('/'), -1) : photos.at(i).id;
        QCOMPARE(id, QString::number(1000 + i));
    }
}

void tst_internetclients::abortStopsPages()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(1000));
    // Each answer takes 300 ms. The first page is in at about 300 and the later ones would be at
    // about 600, so an abort at 450 falls between the two.
    server.setDelay(300);
    // Atomic, because the search may ask for it from its page threads while the timer sets it in
    // this one.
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
    // The timer belongs to this thread, so it can only fire if the blocking search call keeps an
    // event loop running.
    QTimer::singleShot(450, [&] { abort = true; });
    QList<flickrPhoto> photos;
    const photoSearch::outcome outcome = photoSearch::flickr(request, photos);
    // Stopping is not a failure. The 50 photos of the first page stay in the list, and the log
    // shows that page plus the three that were under way.
    QVERIFY(!outcome.failed);
    // Three pages were out; they were cancelled and none asked for more.
    QCOMPARE(outcome.dispatchedStarts.size(), 3);
    QCOMPARE(photos.size(), 50);
    QCOMPARE(server.searchRequests().size(), 4);
    QVERIFY(checks >= 1);
}

void tst_internetclients::abortCancelsRequestsUnderWay()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(300));
    server.setPageBehaviour(0, photoServiceTestServer::Stall);
    // Overrides the stall for the first page; without it the search would never get as far as the
    // later pages.
    server.setPageBehaviour(1, photoServiceTestServer::Normal);
    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = QStringLiteral("sky");
    request.wanted = 200;
    // The user stops the search once the three later pages are on their way.
    request.aborted = [&] { return server.searchRequests().size() >= 4; };
    QElapsedTimer clock;
    clock.start();
    QList<flickrPhoto> photos;
    const photoSearch::outcome outcome = photoSearch::flickr(request, photos);
    // No failure, no waiting for the stalled pages' time limit.
    QVERIFY2(!outcome.failed, qPrintable(outcome.errorText));
    // Staying below the time limit shows that the stalled requests were cancelled and not merely
    // waited out.
    QVERIFY(clock.elapsed() < SyncHTTP::DefaultTimeout);
    QCOMPARE(photos.size(), 50);
    QCOMPARE(server.searchRequests().size(), 4);
}

void tst_internetclients::yahooFilteredPagesGoByNumber()
{
    // 400 photos; the first 10 are landscape (dropped by a portrait filter), the rest portrait.
    QStringList files;
    const QString landscape = testsupport::dataFile(QStringLiteral("photos/coffee.jpg"));
    const QString portrait = testsupport::dataFile(QStringLiteral("photos/kay-portrait.jpg"));
    // Makes sure the two photos really have the shapes the test needs; with another pair the
    // filter would drop nothing, or everything.
    QVERIFY(QImageReader(landscape).size().width() > QImageReader(landscape).size().height());
    QVERIFY(QImageReader(portrait).size().width() < QImageReader(portrait).size().height());
    for (int i = 0; i < 400; ++i)
        files << (i < 10 ? landscape : portrait);
    photoServiceTestServer server;
    server.setPhotos(files);

    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = QStringLiteral("kay");
    // The first page keeps 40 of its 50 results. Pages 2 and 3 add 50 each, which makes 140 and
    // covers the 120.
    request.wanted = 120;
    request.options.orientationFilter = 1;
    request.options.fileType = QStringLiteral("jpeg");
    QList<yahooResult> results;
    const photoSearch::outcome outcome = photoSearch::yahoo(request, results);
    QVERIFY2(!outcome.failed, qPrintable(outcome.errorText));
    QCOMPARE(results.size(), 120);
    // Pages go by number: results the filter dropped are never asked for again.
    QList<int> starts = outcome.dispatchedStarts;
    std::sort(starts.begin(), starts.end());
    // The next page begins at 51 although only 40 results were kept. Counting the kept ones would
    // give 41 and fetch ten results again.
    QCOMPARE(starts.first(), 51);
    QSet<QString> addresses;
    for (const yahooResult &result : std::as_const(results))
        addresses.insert(result.Url);
    QCOMPARE(addresses.size(), 120);
    // The file type has to go out with the later pages too, not just with the first.
    for (const QUrl &sent : server.searchRequests())
        QCOMPARE(photoServiceTestServer::parameter(sent, QStringLiteral("format")), QStringLiteral("jpeg"));
}

void tst_internetclients::lenientText_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("text"); // as read
    QTest::addColumn<bool>("repaired");
    QTest::newRow("valid UTF-8 stays") << QByteArray("<a>caf\xc3\xa9 \xe6\x9d\xb1</a>") << "<a>café 東</a>" << false;
    // The literal is split after \x93 because the letters c, a and f are hex digits and would be
    // read as part of the escape. The two-byte é stays as it is while the stray bytes around it
    // are converted.
    QTest::newRow("windows-1252 quotes and letter")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\x93"
                      "caf\xe9\x94 \xc3\xa9</a>")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>“café” é</a>" << true;
    // Two bytes of a three-byte character are left at the end. They are read one by one, \xe6 as æ
    // and \x9d as the control character U+009D.
    QTest::newRow("cut sequence at the end") << QByteArray("<a>x\xe6\x9d") << "<a>xæ\u009d" << true;
    // The byte would be wrong in UTF-8 but is right in the declared encoding, so the answer must
    // be passed on untouched for the XML reader to decode.
    QTest::newRow("another declared encoding is the reader's")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>é</a>" << false;
}

void tst_internetclients::lenientText()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, text);
    QFETCH(bool, repaired);
    // Begins with the opposite of what is expected, so a call that never sets the flag fails the
    // comparison.
    bool wasRepaired = !repaired;
    const QByteArray readable = answerText::readable(answer, &wasRepaired);
    QCOMPARE(wasRepaired, repaired);
    if (repaired)
        QCOMPARE(QString::fromUtf8(readable), text);
    else
        QCOMPARE(readable, answer);
}

void tst_internetclients::badByteKeepsThePage()
{
    // One title typed in windows-1252 in an answer that says UTF-8.
    QByteArray page = flickrPage(1000, 6, 6);
    // replace() changes every match, so all six photos carry the windows-1252 bytes in their
    // titles.
    page.replace("title=\"t\"",
        "title=\"\x93"
        "caf\xe9\x94\"");
    photoServiceTestServer server;
    server.setCannedAnswer(0, page);
    photoSearch::request request;
    request.services = servicesOf(server);
    request.text = QStringLiteral("cafe");
    // More than the six photos there are. The total of 6 ends the search after one page, so the
    // counts below belong to a single answer.
    request.wanted = 30;
    QList<flickrPhoto> photos;
    const photoSearch::outcome outcome = photoSearch::flickr(request, photos);
    QVERIFY2(!outcome.failed, qPrintable(outcome.errorText));
    QCOMPARE(photos.size(), 6);
    QCOMPARE(photos.first().title, QStringLiteral("“café”"));
    // One notice for the page, however many bytes were converted, and the search still counts as
    // successful.
    QCOMPARE(outcome.notices.size(), 1);
    QVERIFY2(outcome.notices.first().contains(QLatin1String("windows-1252")), qPrintable(outcome.notices.first()));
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
    // The service quotes the key in its own message, so passing that text on unchanged would show
    // it. Only the rows with a service failure make use of it.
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
    // An address carries the key percent-encoded, and that form would slip past the plain
    // comparison above.
    QVERIFY2(!outcome.errorText.contains(QString::fromLatin1(QUrl::toPercentEncoding(secret))),
        qPrintable(outcome.errorText));

    // Without a key the search says so and sends nothing.
    server.clearLog();
    request.services.flickrApiKey.clear();
    request.services.yahooAppId.clear();
    const photoSearch::outcome missing
        = yahoo ? photoSearch::yahoo(request, results) : photoSearch::flickr(request, photos);
    // The check for a missing key comes before any request, and the text names what is missing in
    // the terms of the service in question.
    QVERIFY(missing.failed);
    QVERIFY2(missing.errorText.contains(yahoo ? QLatin1String("application id") : QLatin1String("API key")),
        qPrintable(missing.errorText));
    QVERIFY(server.searchRequests().isEmpty());
}

// A QCoreApplication is enough here: it gives the test server and the timers their event loop, and
// no window is needed.
QTEST_GUILESS_MAIN(tst_internetclients)
#include "tst_internetclients.moc"
