/*
 * Answers Flickr-style and Yahoo-style searches and picture downloads over HTTP on a local port,
 * with failures and delays a test can choose. A photoServiceThread runs the event loop in which
 * photoServiceCore handles its sockets, while the test's thread changes settings and reads logs
 * through photoServiceTestServer under the core's mutex. A request passes from accept() to
 * readRequest(), which logs it and may delay it, and on to respond(), where a set behaviour or a
 * canned body can replace the normal answer. Futures order start-up and end: the constructor
 * returns once listening has been tried, the destructor after the core is deleted.
 */
#include "photoservicetestserver.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <future>

namespace
{

// Used by pageOf() to turn a start position into a page number; the answer itself goes by the
// results parameter of the request.
constexpr int YahooPageSize = 50;

// toHtmlEscaped() also replaces double quotes, so the text fits inside attributes as well as
// elements.
QByteArray xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

// Lives on the server's thread; every field below the mutex is shared with the test's thread.
class photoServiceCore : public QObject
{
public:
    QTcpServer *server = nullptr; // made on the server's thread
    // Sockets left without an answer. A client may disconnect and so delete its socket while it is
    // listed here, hence QPointer. Only the server's thread touches the list, so it needs no lock.
    QList<QPointer<QTcpSocket>> stalled;

    mutable QMutex mutex;
    QStringList photos;
    QList<QSize> sizes;
    // Encoded JPEGs by photo position, filled on first request.
    QMap<int, QByteArray> pictures;
    // Negative: report the number of photos. Any other value is reported as it stands, even when
    // it differs from what can be listed.
    int reportedTotal = -1;
    // Keyed by page; entry 0 serves the pages without one of their own.
    QMap<int, photoServiceTestServer::Behaviour> pageBehaviour;
    // Keyed by photo position. As 0 is a real position, the entry for the rest is -1.
    QMap<int, photoServiceTestServer::Behaviour> pictureBehaviour;
    int delay = 0;
    QMap<int, int> pictureDelays;
    QMap<int, int> pageDelays;
    QString failMessage = QStringLiteral("Invalid API Key (Key has invalid format)");
    QMap<int, QByteArray> cannedAnswers;
    QList<QUrl> searchLog;
    QList<QUrl> pictureLog;
    // Requests logged but not yet dealt with; the two fields after these keep the highest counts
    // reached.
    int openSearches = 0;
    int openPictures = 0;
    int mostSearches = 0;
    int mostPictures = 0;

    // Must run on the server's thread, so that the server and its sockets belong to that thread's
    // event loop. Port 0 lets the system pick a free one; a result of 0 means listening failed.
    quint16 listen()
    {
        server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, &photoServiceCore::accept);
        return server->listen(QHostAddress::LocalHost, 0) ? server->serverPort() : 0;
    }

    void shutdown()
    {
        for (const QPointer<QTcpSocket> &socket : std::as_const(stalled)) {
            if (socket)
                socket->abort();
        }
        server->close();
    }

private:
    void accept()
    {
        // Several connections may be waiting by the time one signal is handled.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            // The socket goes away after disconnecting, so whatever keeps it beyond the current
            // call needs a QPointer.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        }
    }

    // Can run several times for one socket, since a request may arrive in pieces. The bytes so far
    // and the handled flag travel with the socket as dynamic properties.
    void readRequest(QTcpSocket *socket)
    {
        if (socket->property("handled").toBool())
            return;
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Set before answering, so that data arriving during a delay cannot start a second answer
        // on this connection.
        socket->setProperty("handled", true);
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        // The second word of a line such as "GET /site/1 HTTP/1.1". A line without one gives an
        // empty target, which ends in a 404.
        const QByteArray target = requestLine.value(1);
        const QUrl url = QUrl::fromEncoded(target);
        const QString path = url.path();
        const bool picture = path.startsWith(QLatin1String("/pictures/"));
        // Other addresses are neither logged nor counted, but the general delay still holds for
        // them.
        const bool search = path.startsWith(QLatin1String("/flickr/")) || path.startsWith(QLatin1String("/yahoo/"));
        int delayMs;
        {
            QMutexLocker lock(&mutex);
            if (picture) {
                pictureLog << url;
                mostPictures = std::max(mostPictures, ++openPictures);
            } else if (search) {
                searchLog << url;
                mostSearches = std::max(mostSearches, ++openSearches);
            }
            // Fixed on arrival: a general delay of 100 and a picture delay of 50 make 150 ms, and
            // later changes do not reach a request already waiting.
            delayMs = delay;
            if (picture)
                delayMs += pictureDelays.value(positionOf(path));
            else if (search)
                delayMs += pageDelays.value(photoServiceTestServer::pageOf(url));
        }
        // The client may leave during the delay. Nothing is sent then, but the open count must
        // still go down.
        QPointer<QTcpSocket> guard(socket);
        auto answer = [this, guard, url, picture, search] {
            if (guard)
                respond(guard, url);
            // Locked only after respond() has returned: the answers lock this mutex themselves,
            // and a QMutex is not recursive by default.
            QMutexLocker lock(&mutex);
            if (picture)
                --openPictures;
            else if (search)
                --openSearches;
        };
        // With the core as context the answer runs on the server's thread, and is dropped if the
        // core is deleted first.
        if (delayMs > 0)
            QTimer::singleShot(delayMs, this, answer);
        else
            answer();
    }

    static void send(QTcpSocket *socket, const QByteArray &status, const QByteArray &type, const QByteArray &body)
    {
        QByteArray reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(reply);
        // Closes only after the bytes still queued have been written.
        socket->disconnectFromHost();
    }

    // Returns true when the behaviour answered in place of the normal answer.
    bool misbehave(QTcpSocket *socket, photoServiceTestServer::Behaviour behaviour, bool isPicture)
    {
        switch (behaviour) {
        case photoServiceTestServer::Normal:
        // A service failure needs a body in the service's own format, so flickrAnswer() and
        // yahooAnswer() build it; a picture with this behaviour is served normally.
        case photoServiceTestServer::ServiceFail:
            return false;
        case photoServiceTestServer::Stall:
            // The connection stays open and silent until the client gives up or shutdown() aborts
            // it.
            stalled << socket;
            return true;
        case photoServiceTestServer::HttpError:
            send(socket, "500 Internal Server Error", "text/plain", "the server is broken");
            return true;
        case photoServiceTestServer::CloseEarly:
            // Promises 5000 bytes, then closes in the middle of a tag, so the transfer is short
            // and the XML incomplete.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5000\r\n\r\n<rsp stat=\"ok\"><ph");
            socket->flush();
            socket->disconnectFromHost();
            return true;
        case photoServiceTestServer::NotXml:
            send(socket, "200 OK", "text/html", "<html><body>Service temporarily unavailable</body></html>");
            return true;
        case photoServiceTestServer::Oversized: {
            // No length, so that only counting the bytes finds the excess.
            const qsizetype size = isPicture ? 21 * 1024 * 1024 : 6 * 1024 * 1024;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n");
            socket->write(QByteArray(size, 'x'));
            // Closing the connection is the only mark of where this body ends.
            socket->disconnectFromHost();
            return true;
        }
        case photoServiceTestServer::NotJpeg:
            // Status and type both claim a JPEG, so only decoding the body shows that it is none.
            send(socket, "200 OK", "image/jpeg", "this is not a picture at all");
            return true;
        }
        return false;
    }

    // Call it without holding the mutex, which the search and picture answers lock.
    void respond(QTcpSocket *socket, const QUrl &url)
    {
        const QString path = url.path();
        if (path == QLatin1String("/flickr/services/rest/") || path == QLatin1String("/flickr/services/rest"))
            flickrAnswer(socket, url);
        else if (path == QLatin1String("/yahoo/ImageSearchService/V1/imageSearch"))
            yahooAnswer(socket, url);
        else if (path.startsWith(QLatin1String("/pictures/")))
            pictureAnswer(socket, path);
        else if (path.startsWith(QLatin1String("/site/")))
            send(socket, "200 OK", "text/html", "<html><body>a photo page</body></html>");
        else
            send(socket, "404 Not Found", "text/plain", "no such thing");
    }

    // Sends the canned answer for the page, when there is one.
    bool sendCanned(QTcpSocket *socket, int page)
    {
        QMutexLocker lock(&mutex);
        if (!cannedAnswers.contains(page) && !cannedAnswers.contains(0))
            return false;
        QByteArray body = cannedAnswers.value(page, cannedAnswers.value(0));
        // The port is known only at run time, so a canned body writes this mark wherever it needs
        // the server's own address.
        body.replace("%BASE%", "http://127.0.0.1:" + QByteArray::number(server->serverPort()));
        // The body is a separate copy by now, so sending it need not hold up the test's thread.
        lock.unlock();
        send(socket, "200 OK", "text/xml; charset=utf-8", body);
        return true;
    }

    photoServiceTestServer::Behaviour behaviourOfPage(int page)
    {
        QMutexLocker lock(&mutex);
        // The page's own entry wins, then entry 0, then Normal. With HttpError at 0 and Normal at
        // 2, page 2 alone is answered properly.
        return pageBehaviour.value(page, pageBehaviour.value(0, photoServiceTestServer::Normal));
    }

    void flickrAnswer(QTcpSocket *socket, const QUrl &url)
    {
        const int page = photoServiceTestServer::pageOf(url);
        const int perPage = photoServiceTestServer::parameter(url, QStringLiteral("per_page")).toInt();
        const photoServiceTestServer::Behaviour behaviour = behaviourOfPage(page);
        // The order matters: a canned body is sent before ServiceFail is looked at, so it hides a
        // ServiceFail set for the same page.
        if (misbehave(socket, behaviour, false) || sendCanned(socket, page))
            return;
        QMutexLocker lock(&mutex);
        if (behaviour == photoServiceTestServer::ServiceFail) {
            lock.unlock();
            // The failure comes with HTTP status 200; only the stat attribute and the err element
            // tell of it.
            send(socket, "200 OK", "text/xml",
                "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"100\" msg=\""
                    + xmlEscaped(failMessage) + "\" />\n</rsp>\n");
            return;
        }
        const int count = int(photos.size());
        const int total = reportedTotal >= 0 ? reportedTotal : count;
        // Rounded up: 120 photos at 50 a page give (120 + 49) / 50 = 3 pages. Without a per_page
        // the count is 0, which avoids dividing by zero.
        const int pages = perPage > 0 ? (total + perPage - 1) / perPage : 0;
        QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photos page=\""
            + QByteArray::number(page) + "\" pages=\"" + QByteArray::number(pages) + "\" perpage=\""
            + QByteArray::number(perPage) + "\" total=\"" + QByteArray::number(total) + "\">\n";
        // Page 2 at 50 a page covers positions 50 to 99, cut off at the photos there are. A larger
        // reported total therefore gives later pages that are empty.
        for (int i = (page - 1) * perPage; perPage > 0 && i < page * perPage && i < count; ++i) {
            // The id is the position plus 1000, which positionOf() takes off again when the
            // picture is requested.
            body += "\t<photo id=\"" + QByteArray::number(1000 + i) + "\" owner=\"owner" + QByteArray::number(i)
                + "@N01\" secret=\"" + photoServiceTestServer::secretOf(i) + "\" server=\"77\" farm=\"1\" title=\""
                + xmlEscaped(QFileInfo(photos.at(i)).completeBaseName())
                + "\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n";
        }
        body += "</photos>\n</rsp>\n";
        lock.unlock();
        send(socket, "200 OK", "text/xml; charset=utf-8", body);
    }

    void yahooAnswer(QTcpSocket *socket, const QUrl &url)
    {
        const int start = photoServiceTestServer::parameter(url, QStringLiteral("start")).toInt();
        const int results = photoServiceTestServer::parameter(url, QStringLiteral("results")).toInt();
        // Derived from start when the request has no page parameter, so the settings made per page
        // work for both services.
        const int page = photoServiceTestServer::pageOf(url);
        const photoServiceTestServer::Behaviour behaviour = behaviourOfPage(page);
        if (misbehave(socket, behaviour, false) || sendCanned(socket, page))
            return;
        QMutexLocker lock(&mutex);
        if (behaviour == photoServiceTestServer::ServiceFail) {
            lock.unlock();
            send(socket, "200 OK", "text/xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error xmlns=\"urn:yahoo:api\">\n<Message>"
                    + xmlEscaped(failMessage) + "</Message>\n</Error>\n");
            return;
        }
        // Only the thumbnail addresses lead back to this server; the others use the reserved
        // .example domain.
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server->serverPort());
        const int count = int(photos.size());
        const int total = reportedTotal >= 0 ? reportedTotal : count;
        QByteArray items;
        int returned = 0;
        // start counts from 1: start 51 with 50 results covers positions 50 to 99. A start of 0 or
        // none at all lists nothing.
        for (int i = start - 1; i >= 0 && i < start - 1 + results && i < count; ++i, ++returned) {
            const QByteArray id = QByteArray::number(1000 + i);
            // Replaced together with photos, so the positions agree. A file whose size could not
            // be read shows up as -1 x -1.
            const QSize size = sizes.value(i);
            items += "<Result><Title>" + xmlEscaped(QFileInfo(photos.at(i)).fileName()) + "</Title><Summary>photo " + id
                + "</Summary><Url>http://photos.example/full/" + id + ".jpg</Url><ClickUrl>http://photos.example/" + id
                + "</ClickUrl><RefererUrl>http://photos.example/page/" + id + "</RefererUrl><FileSize>1000</FileSize>"
                + "<FileFormat>jpeg</FileFormat><Height>" + QByteArray::number(size.height()) + "</Height><Width>"
                + QByteArray::number(size.width()) + "</Width><Thumbnail><Url>" + base + "/pictures/y/" + id
                + ".jpg</Url><Height>120</Height><Width>160</Width></Thumbnail></Result>\n";
        }
        const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ResultSet xmlns=\"urn:yahoo:srchmi\" "
                                "totalResultsAvailable=\""
            + QByteArray::number(total) + "\" totalResultsReturned=\"" + QByteArray::number(returned)
            + "\" firstResultPosition=\"" + QByteArray::number(start) + "\">\n" + items + "</ResultSet>\n";
        lock.unlock();
        send(socket, "200 OK", "text/xml; charset=utf-8", body);
    }

    // The photo a picture address names: /pictures/77/<id>_<secret>_m.jpg or /pictures/y/<id>.jpg.
    static int positionOf(const QString &path)
    {
        const QString file = path.section(QLatin1Char('/'), -1);
        // "1003_a0003_m.jpg" is cut at the first underscore and "1003.jpg" at the dot; both give
        // 1003 and so position 3. A name that is no number gives -1000, which matches no photo.
        return file.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('.'), 0, 0).toInt() - 1000;
    }

    void pictureAnswer(QTcpSocket *socket, const QString &path)
    {
        const int position = positionOf(path);
        photoServiceTestServer::Behaviour behaviour;
        QString source;
        {
            QMutexLocker lock(&mutex);
            behaviour = pictureBehaviour.value(position, pictureBehaviour.value(-1, photoServiceTestServer::Normal));
            // A position outside the list gives an empty string, which leads to the 404 below
            // unless a behaviour answers first.
            source = photos.value(position);
        }
        if (misbehave(socket, behaviour, true))
            return;
        if (source.isEmpty()) {
            send(socket, "404 Not Found", "text/plain", "no such picture");
            return;
        }
        QByteArray jpeg;
        {
            QMutexLocker lock(&mutex);
            jpeg = pictures.value(position);
        }
        // Scaling and encoding run without the lock, so the test's thread is not held up; it is
        // taken again just to store the result. A 600 x 400 photo becomes 240 x 160.
        if (jpeg.isEmpty()) {
            // The small size of the service: 240 pixels on the longer side.
            const QImage image = QImage(source).scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPG", 90);
            QMutexLocker lock(&mutex);
            pictures.insert(position, jpeg);
        }
        send(socket, "200 OK", "image/jpeg", jpeg);
    }
};

// Runs the core's event loop. The core is made, and moved here, before the
// thread starts; start-up and end are handed over through std::promise, which
// ThreadSanitizer sees (Qt's own blocking calls it cannot see into).
class photoServiceThread : public QThread
{
public:
    explicit photoServiceThread(photoServiceCore *core)
        : m_core(core)
    {
        setObjectName(QStringLiteral("photo service test server"));
    }

    // A promise hands out its future once and throws on a second request. The constructor takes
    // this one, the destructor the other.
    std::future<quint16> listening() { return m_listening.get_future(); }
    std::future<void> ended() { return m_ended.get_future(); }

protected:
    void run() override
    {
        m_listening.set_value(m_core->listen());
        exec();
        // The sockets belong to this thread, so they are closed here, after the event loop has
        // ended.
        m_core->shutdown();
        {
            // Orders the test thread's last calls before the core goes.
            QMutexLocker lock(&m_core->mutex);
        }
        // Deleted on its own thread with the loop over, so no timer or socket signal can still
        // reach it. The server goes with it as its child.
        delete m_core;
        // Comes last, so that whoever waits on it knows the core is gone.
        m_ended.set_value();
    }

private:
    // Deleted by run(); photoServiceTestServer holds the same pointer without owning it.
    photoServiceCore *m_core;
    std::promise<quint16> m_listening;
    std::promise<void> m_ended;
};

photoServiceTestServer::photoServiceTestServer()
    : m_core(new photoServiceCore)
{
    m_thread = std::make_unique<photoServiceThread>(m_core);
    // Done before the thread starts, so that the core's socket signals and timers are handled
    // there and not on the test's thread.
    m_core->moveToThread(m_thread.get());
    std::future<quint16> port = m_thread->listening();
    m_thread->start();
    // Blocks until the new thread has tried to listen; the port is 0 if that failed.
    m_port = port.get();
}

photoServiceTestServer::~photoServiceTestServer()
{
    std::future<void> ended = m_thread->ended();
    m_thread->quit();
    // The core is deleted by now. The thread itself must still be joined below, since destroying a
    // running QThread ends the program.
    ended.wait();
    m_thread->wait();
}

QString photoServiceTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void photoServiceTestServer::setPhotos(const QStringList &files)
{
    // The files are read before locking, so that requests are not kept waiting for the disk.
    QList<QSize> sizes;
    for (const QString &file : files)
        sizes << QImageReader(file).size();
    QMutexLocker lock(&m_core->mutex);
    m_core->photos = files;
    m_core->sizes = sizes;
    // Cached by position, these would otherwise show the previous photos.
    m_core->pictures.clear();
}

void photoServiceTestServer::setReportedTotal(int total)
{
    QMutexLocker lock(&m_core->mutex);
    m_core->reportedTotal = total;
}

void photoServiceTestServer::setPageBehaviour(int page, Behaviour behaviour)
{
    QMutexLocker lock(&m_core->mutex);
    // Looked up when the answer is made, so this also reaches requests still waiting out a delay.
    m_core->pageBehaviour.insert(page, behaviour);
}

void photoServiceTestServer::setPictureBehaviour(int position, Behaviour behaviour)
{
    QMutexLocker lock(&m_core->mutex);
    m_core->pictureBehaviour.insert(position, behaviour);
}

void photoServiceTestServer::setDelay(int ms)
{
    QMutexLocker lock(&m_core->mutex);
    m_core->delay = ms;
}

void photoServiceTestServer::setPictureDelay(int position, int ms)
{
    QMutexLocker lock(&m_core->mutex);
    m_core->pictureDelays.insert(position, ms);
}

void photoServiceTestServer::setPageDelay(int page, int ms)
{
    QMutexLocker lock(&m_core->mutex);
    // Delays have no entry for the rest: page 0 here means only the requests whose page cannot be
    // told.
    m_core->pageDelays.insert(page, ms);
}

void photoServiceTestServer::setFailMessage(const QString &message)
{
    QMutexLocker lock(&m_core->mutex);
    m_core->failMessage = message;
}

void photoServiceTestServer::setCannedAnswer(int page, const QByteArray &body)
{
    QMutexLocker lock(&m_core->mutex);
    m_core->cannedAnswers.insert(page, body);
}

QByteArray photoServiceTestServer::secretOf(int position)
{
    // Hexadecimal without a prefix: position 3 gives "a0003".
    return QByteArray::number(0xa0000 + position, 16);
}

QList<QUrl> photoServiceTestServer::searchRequests() const
{
    QMutexLocker lock(&m_core->mutex);
    // The copy is made before the lock is released, so the caller can read it while the server
    // goes on logging.
    return m_core->searchLog;
}

QList<QUrl> photoServiceTestServer::pictureRequests() const
{
    QMutexLocker lock(&m_core->mutex);
    return m_core->pictureLog;
}

int photoServiceTestServer::mostOpenSearches() const
{
    QMutexLocker lock(&m_core->mutex);
    return m_core->mostSearches;
}

int photoServiceTestServer::mostOpenPictures() const
{
    QMutexLocker lock(&m_core->mutex);
    return m_core->mostPictures;
}

void photoServiceTestServer::clearLog()
{
    QMutexLocker lock(&m_core->mutex);
    m_core->searchLog.clear();
    m_core->pictureLog.clear();
    // Only the peaks are reset. The open counts stay, because requests still under way will lower
    // them and would take them below zero.
    m_core->mostSearches = 0;
    m_core->mostPictures = 0;
}

QString photoServiceTestServer::parameter(const QUrl &request, const QString &name)
{
    // Split while still encoded, so that a %26 inside a value is not taken for a separator.
    const QList<QByteArray> pairs = request.query(QUrl::FullyEncoded).toLatin1().split('&');
    // With the equals sign included, "page" does not match "pages=3".
    const QByteArray prefix = name.toLatin1() + '=';
    for (const QByteArray &pair : pairs) {
        if (pair.startsWith(prefix)) {
            QByteArray value = pair.mid(prefix.size());
            // Must precede the percent decoding: "a+b%2Bc" becomes "a b+c", and the encoded plus
            // survives.
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
    }
    return QString();
}

int photoServiceTestServer::pageOf(const QUrl &request)
{
    const QString page = parameter(request, QStringLiteral("page"));
    if (!page.isEmpty())
        return page.toInt();
    const int start = parameter(request, QStringLiteral("start")).toInt();
    // Positions 1 to 50 are page 1, and 51 gives 50 / 50 + 1 = 2. A request with neither parameter
    // gives 0.
    return start > 0 ? (start - 1) / YahooPageSize + 1 : 0;
}
