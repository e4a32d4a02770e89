// "vorlane-cli search", run as a user would run it, on a copy of the test photos.

#include "testsupport.h"

#include <QImage>
#include <QtTest>

#include <unistd.h>

// Each test starts the program through run() and reads its table through result::rows(). The
// photos and the cache lie under m_tmp and are shared by all the functions, so a test must not
// change the photo folder: several of them rely on its exact contents. unreadable() makes its own
// folders beside it.
class tst_clisearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void byExample();
    void byColours();
    void bySketch();
    void byName_data();
    void byName();
    void errors_data();
    void errors();
    void unreadable_data();
    void unreadable();

private:
    // What one run left behind. A status of -1 stands for a crash or a run that did not finish, so
    // it cannot be taken for an exit code the tests expect.
    struct result {
        int status;
        QByteArray out;
        QByteArray err;
        // Columns of each output line.
        QList<QList<QByteArray>> rows() const
        {
            QList<QList<QByteArray>> lines;
            // The newline after the last row yields an empty piece, which is skipped. Empty
            // columns are kept: "a.jpg" followed by a tab gives two columns, the second one empty,
            // and byName() depends on that.
            for (const QByteArray &line : out.split('\n')) {
                if (!line.isEmpty())
                    lines << line.split('\t');
            }
            return lines;
        }
    };
    // Root reads every folder: without the override it meets the permissions a user meets.
    result run(const QStringList &arguments, bool honourPermissions = false);
    // The path as the program prints it: in the file system's encoding, ready to compare with the
    // raw bytes of a column.
    QByteArray photo(const QString &name) const { return QFile::encodeName(m_photos + QLatin1Char('/') + name); }

    QTemporaryDir m_tmp;
    QString m_photos;
};

void tst_clisearch::initTestCase()
{
    m_photos = m_tmp.filePath(QStringLiteral("photos"));
    // Fixes the size of the photo set. byColours() expects the same number of rows, so adding or
    // removing a test photo affects both places.
    QCOMPARE(testsupport::copyFiles(testsupport::photosDir(), m_photos).size(), 37);
}

// unreadable() takes all permissions from the "locked" folder. They have to come back before m_tmp
// is destroyed, because an ordinary user could not empty that folder otherwise. If the folder was
// never made, the call fails and the result is ignored.
void tst_clisearch::cleanupTestCase()
{
    // The temporary folder goes with everything in it.
    QFile::setPermissions(
        m_tmp.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

tst_clisearch::result tst_clisearch::run(const QStringList &arguments, bool honourPermissions)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLANE_CACHE_DIR"), m_tmp.filePath(QStringLiteral("cache")));
    cli.setProcessEnvironment(env);
    const QString program = testsupport::binDir() + QStringLiteral("/vorlane-cli");
    const QStringList search = QStringList { QStringLiteral("search") } + arguments;
    // Dropping the two capabilities from the bounding set keeps the started program from regaining
    // them, so the kernel applies the permission bits to it although it still runs as root. Other
    // users are bound by those bits already and start the program directly.
    if (honourPermissions && ::geteuid() == 0) {
        cli.start(QStringLiteral("setpriv"),
            QStringList { QStringLiteral("--bounding-set"), QStringLiteral("-dac_override,-dac_read_search"), program }
                + search);
    } else {
        cli.start(program, search);
    }
    // Also false when the program, or setpriv, could not be started, so that case reports "did not
    // finish" too. The limit is four minutes.
    if (!cli.waitForFinished(240000))
        return { -1, {}, "did not finish" };
    // exitCode() means something only after a normal exit, hence the -1 for a crash.
    return { cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1, cli.readAllStandardOutput(),
        cli.readAllStandardError() };
}

void tst_clisearch::byExample()
{
    // The example is itself one of the searched photos, so it has to come out as its own best
    // match.
    const result r = run({ QStringLiteral("--example"), m_photos + QStringLiteral("/kay.jpg"),
        QStringLiteral("--results"), QStringLiteral("5"), m_photos });
    QVERIFY2(r.status == 0, r.err.constData());
    const auto rows = r.rows();
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.first().first(), photo(QStringLiteral("kay.jpg")));
    // Best first: the scores rise.
    double previous = -1e300;
    for (const auto &row : rows) {
        QCOMPARE(row.size(), 2);
        bool ok = false;
        const double score = row.at(1).toDouble(&ok);
        QVERIFY(ok);
        QVERIFY(score >= previous);
        previous = score;
    }

    // Two examples: each ranks on top, its own distance to itself being the best.
    const result two
        = run({ QStringLiteral("--example"), m_photos + QStringLiteral("/kay.jpg"), QStringLiteral("--example"),
            m_photos + QStringLiteral("/grid-l.jpg"), QStringLiteral("--results"), QStringLiteral("2"), m_photos });
    QVERIFY2(two.status == 0, two.err.constData());
    QStringList top;
    for (const auto &row : two.rows())
        top << QFile::decodeName(row.first());
    // Which of the two examples comes first is left open. Both lists are in sorted order, so only
    // membership of the top two counts.
    top.sort();
    QCOMPARE(top, (QStringList { m_photos + "/grid-l.jpg", m_photos + "/kay.jpg" }));
}

void tst_clisearch::byColours()
{
    // Colours are six hex digits without "#", separated by commas. The mixed case checks that both
    // spellings are accepted.
    const result r = run({ QStringLiteral("--colors"), QStringLiteral("FF8000,80ff00"), m_photos });
    QVERIFY2(r.status == 0, r.err.constData());
    const auto rows = r.rows();
    // The default number of results.
    QCOMPARE(rows.size(), 37);
    QCOMPARE(rows.first().first(), photo(QStringLiteral("logo.jpg")));
}

void tst_clisearch::bySketch()
{
    const QString sketch = m_tmp.filePath(QStringLiteral("orange.png"));
    // A new QImage of this kind has undefined pixels until it is filled. The sketch is one flat
    // orange, so it has no shapes that could affect the ranking.
    QImage picture(185, 99, QImage::Format_RGB32);
    picture.fill(QColor(0xff, 0xaa, 0x00));
    QVERIFY(picture.save(sketch));
    const result r
        = run({ QStringLiteral("--sketch"), sketch, QStringLiteral("--results"), QStringLiteral("3"), m_photos });
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(r.rows().size(), 3);
    QCOMPARE(r.rows().first().first(), photo(QStringLiteral("grid-l.jpg")));
}

// The expected names have no folder and must be listed in sorted order, because byName() sorts
// what it found before it compares. In the "?" row a regular expression would read "kite?jpg" as
// "kitjpg" or "kitejpg" and miss kite.jpg.
void tst_clisearch::byName_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("name") << QStringList { "--name", "coffee" } << QStringList { "coffee.jpg" };
    QTest::newRow("wildcard") << QStringList { "--name", "*portrait.jpg" }
                              << QStringList { "altai-portrait.jpg", "kay-portrait.jpg", "patak-portrait.jpg",
                                     "shell-portrait.jpg" };
    // "kay" is part of kay.jpg as well, so the row passes only if the orientation filter drops
    // that photo.
    QTest::newRow("portrait jpeg") << QStringList { "--orientation", "portrait", "--type", "jpeg", "--name", "kay" }
                                   << QStringList { "kay-portrait.jpg" };
    // An empty list is a success with status 0, and byName() then also looks for the "no images
    // found" message.
    QTest::newRow("no png") << QStringList { "--type", "png" } << QStringList {};
    // ? is one character of the name, not "the n is optional".
    QTest::newRow("? wildcard") << QStringList { "--name", "kite?jpg" } << QStringList { "kite.jpg" };
    QTest::newRow("wildcard ignores case")
        << QStringList { "--name", "GRID-?.JPG" } << QStringList { "grid-d.jpg", "grid-l.jpg" };
}

void tst_clisearch::byName()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, expected);
    const result r = run(options + QStringList { m_photos });
    QVERIFY2(r.status == 0, r.err.constData());
    QStringList names;
    for (const auto &row : r.rows()) {
        // A filtered search has no score.
        QCOMPARE(row.size(), 2);
        // The tab is still printed when there is no score, so the second column exists and is
        // empty.
        QVERIFY(row.at(1).isEmpty());
        names << QFileInfo(QFile::decodeName(row.at(0))).fileName();
    }
    // The rows come in the order of the colour map, not by name, so they are sorted for the
    // comparison.
    names.sort();
    QCOMPARE(names, expected);
    if (expected.isEmpty())
        QVERIFY(r.err.contains("no images found"));
    // The same order on the colour map every time.
    if (expected.size() > 1)
        QCOMPARE(run(options + QStringList { m_photos }).out, r.out);
}

// There is no status column, since errors() expects 2 for every row. The messages are fragments to
// be found in the error output. "<photos>" and "<tiny>" are replaced inside longer strings too, so
// "<photos>/kay.jpg" becomes a full path.
void tst_clisearch::errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    const QString dir = QStringLiteral("<photos>");
    QTest::newRow("no folder") << QStringList { "--name", "a" } << QByteArray("at least one folder");
    QTest::newRow("missing folder") << QStringList { "/no/such/folder" } << QByteArray("no such folder");
    QTest::newRow("bad type") << QStringList { "--type", "tiff", dir } << QByteArray("unknown file type tiff");
    QTest::newRow("bad size") << QStringList { "--size", "huge", dir } << QByteArray("unknown size huge");
    QTest::newRow("bad coloration") << QStringList { "--coloration", "sepia", dir } << QByteArray("unknown coloration");
    QTest::newRow("bad orientation") << QStringList { "--orientation", "square", dir }
                                     << QByteArray("unknown orientation");
    QTest::newRow("bad colour") << QStringList { "--colors", "ff00", dir } << QByteArray("not a colour: ff00");
    QTest::newRow("five colours") << QStringList { "--colors", "000000,111111,222222,333333,444444", dir }
                                  << QByteArray("at most 4 colours");
    QTest::newRow("example and colours") << QStringList { "--colors", "ff0000", "--example", "<photos>/kay.jpg", dir }
                                         << QByteArray("not several");
    // The newline at the end of the message makes sure that nothing follows the reason on that
    // line.
    QTest::newRow("missing example") << QStringList { "--example", "/no/such.jpg", dir }
                                     << QByteArray("cannot load /no/such.jpg: no such file\n");
    // The path leads to the cache folder that run() uses, which is no picture.
    QTest::newRow("sketch not a picture")
        << QStringList { "--sketch", "<photos>/../cache", dir } << QByteArray("cannot load");
    QTest::newRow("zero results") << QStringList { "--results", "0", dir } << QByteArray("positive number");
    QTest::newRow("negative results") << QStringList { "--results", "-3", dir } << QByteArray("positive number");
    // The value is above 2147483647, the largest 32-bit int. It has to be reported as too large,
    // not as text that is no positive number.
    QTest::newRow("too many results") << QStringList { "--results", "99999999999", dir }
                                      << QByteArray("--results 99999999999 is too large");
    QTest::newRow("tiny sketch") << QStringList { "--sketch", "<tiny>", dir }
                                 << QByteArray("tiny.png is too small: 4 x 4 pixels, a sketch needs at least 8 x 8");
    QTest::newRow("open parenthesis") << QStringList { "--name", "(abc", dir }
                                      << QByteArray("invalid name pattern (abc: missing closing parenthesis");
    QTest::newRow("open bracket") << QStringList { "--name", "[", dir } << QByteArray("invalid name pattern [");
    QTest::newRow("unknown option") << QStringList { "--colour", "red", dir } << QByteArray("Unknown option");
}

void tst_clisearch::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    // Written again for each row, though only the "tiny sketch" row uses it, so every row can run
    // on its own.
    const QString tiny = m_tmp.filePath(QStringLiteral("tiny.png"));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(tiny));
    arguments.replaceInStrings(QStringLiteral("<photos>"), m_photos);
    arguments.replaceInStrings(QStringLiteral("<tiny>"), tiny);
    const result r = run(arguments);
    // Wrong usage ends with 2, in contrast to the 1 that unreadable() expects when some input
    // could not be read.
    QCOMPARE(r.status, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains("vorlane-cli: ") && r.err.contains(message), r.err.constData());
}

// Folders are names below m_tmp. An expected entry is the file name, followed by a space and the
// third column if the row has one.
void tst_clisearch::unreadable_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArrayList>("messages");
    // Found by the filters but unreadable: listed as failed, as the help says.
    QTest::newRow("unreadable file") << QStringList { "broken" } << QStringList { "broken.jpg failed", "kay.jpg" }
                                     << QByteArrayList { "2 images, 1 failed" };
    QTest::newRow("unreadable folder") << QStringList { "locked" } << QStringList {}
                                       << QByteArrayList { "cannot read folder <locked>: Permission denied",
                                              "no folder could be read" };
    // A folder that cannot be read must not stop the search in the next one, so the results equal
    // those of "broken" alone.
    QTest::newRow("unreadable folder beside another")
        << QStringList { "locked", "broken" } << QStringList { "broken.jpg failed", "kay.jpg" }
        << QByteArrayList { "cannot read folder <locked>: Permission denied", "2 images, 1 failed" };
}

void tst_clisearch::unreadable()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);
    QFETCH(QByteArrayList, messages);
    const QString broken = m_tmp.filePath(QStringLiteral("broken"));
    const QString locked = m_tmp.filePath(QStringLiteral("locked"));
    // The first row to run builds both folders and later rows reuse them, since "locked" can no
    // longer be filled once its permissions are gone.
    if (!QFile::exists(broken)) {
        QVERIFY(QDir().mkpath(broken));
        QVERIFY(QFile::copy(m_photos + QStringLiteral("/kay.jpg"), broken + QStringLiteral("/kay.jpg")));
        // The suffix lets the file through as a JPEG, while its content cannot be decoded.
        QFile bad(broken + QStringLiteral("/broken.jpg"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("this is no picture");
        QVERIFY(QDir().mkpath(locked));
        QVERIFY(QFile::copy(m_photos + QStringLiteral("/kite.jpg"), locked + QStringLiteral("/kite.jpg")));
        // Has to come last: after this an ordinary user cannot copy anything into the folder.
        QVERIFY(QFile::setPermissions(locked, {}));
    }
    QStringList arguments;
    for (const QString &folder : std::as_const(folders))
        arguments << m_tmp.filePath(folder);
    // Without the override a test run as root would read "locked" and find kite.jpg there.
    const result r = run(arguments, true);
    // Done, but not everything could be read.
    QCOMPARE(r.status, 1);
    QStringList found;
    for (const auto &row : r.rows()) {
        QString line = QFileInfo(QFile::decodeName(row.at(0))).fileName();
        // A readable photo has two columns and gives "kay.jpg"; a failed one has a third and gives
        // "broken.jpg failed".
        if (row.size() > 2)
            line += QLatin1Char(' ') + QString::fromUtf8(row.at(2));
        found << line;
    }
    found.sort();
    QCOMPARE(found, expected);
    // Taken by value because the placeholder is replaced in the copy.
    for (QByteArray message : std::as_const(messages)) {
        message.replace("<locked>", QFile::encodeName(locked));
        QVERIFY2(r.err.contains(message), r.err.constData());
    }
}

QTEST_MAIN(tst_clisearch)
#include "tst_clisearch.moc"
