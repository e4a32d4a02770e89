/*
 * Checks how a similarityContainer ranks, counts, keys and hands out pictures. Most tests feed it
 * synthetic records with a hand-filled block descriptor, so the expected order follows from one
 * number per record; others use real photos and leave the descriptor to the container. Results are
 * read back through takeResults, which fills a list of records and a list of pointers into it.
 * Each test builds its own container, so no state passes from one test to the next.
 */
#include "features/features.h"
#include "features/similaritycontainer.h"

#include "referencedescriptor.h"

#include <QSignalSpy>
#include <QtTest>

#include <list>

namespace
{

// A candidate named `name` whose block descriptor holds intensity `level` in
// every colour. Against an all-zero example its score is 4 x 81 x 2 x level^2,
// so the levels order the scores.
thumbnail candidate(const QString &name, double level)
{
    thumbnail t;
    t.fileInfo = QFileInfo(QStringLiteral("/candidates/") + name);
    // The returned array is filled completely by the loop below: entries 0, 3, 6 and so on get the
    // level and the two after each get 0.
    double *pairs = t.createBlockColorPairs();
    for (int v = 0; v < thumbnail::BlockColorPairCount; ++v)
        pairs[v] = v % 3 == 0 ? level : 0.0;
    return t;
}

// A candidate of level 0 under another path. Distance from it grows with a candidate's level, so
// ascending level is the expected result order.
thumbnail zeroExample()
{
    thumbnail t = candidate(QStringLiteral("example"), 0.0);
    t.fileInfo = QFileInfo(QStringLiteral("/examples/zero.jpg"));
    return t;
}

// The pointers refer to elements of the local list, so the names are copied out before the list
// goes away. The container is const here: reading the results does not use them up, and a test may
// call this repeatedly.
QStringList resultNames(const similarityContainer &container)
{
    std::list<thumbnail> records;
    QList<thumbnail *> pointers;
    container.takeResults(records, pointers);
    QStringList names;
    for (const thumbnail *t : std::as_const(pointers))
        names << t->fileInfo.fileName();
    return names;
}

// Unlike candidate(), this sets no descriptor, so whatever descriptor a result has later was made
// by the container.
thumbnail photo(const QString &name)
{
    thumbnail t;
    t.image = reference::photoThumbnail(name);
    t.fileInfo = QFileInfo(testsupport::photosDir() + QLatin1Char('/') + name);
    return t;
}

} // namespace

// Qt Test runs each private slot as a test, except that ranking_data() is paired with ranking() by
// its name and supplies the rows.
class tst_similaritycontainer : public QObject
{
    Q_OBJECT
private slots:
    void ranking_data();
    void ranking();
    void rankingRealPhotos();
    void insertedEveryFifth();
    void exampleKeys();
    void takeResultsAppendsAndKeeps();
    void clearing();
};

void tst_similaritycontainer::ranking_data()
{
    // The column names and types must match the QFETCH lines in ranking().
    QTest::addColumn<bool>("withExample");
    QTest::addColumn<unsigned>("capacity");
    QTest::addColumn<QList<double>>("levels");
    QTest::addColumn<QStringList>("expected");

    // Candidate i is named "c<i>".
    QTest::newRow("capacity 3, scores 5 1 4 2: 5 dropped")
        << true << 3u << QList<double> { 5, 1, 4, 2 } << QStringList { "c1", "c3", "c2" };
    QTest::newRow("capacity 2, three equal scores: newest two, newest first")
        << true << 2u << QList<double> { 3, 3, 3 } << QStringList { "c2", "c1" };
    // Level 1 leads, the three of level 2 follow with the newest first (c4, c2, c0), and c3 with
    // level 3 is the fifth of five and falls out at capacity 4.
    QTest::newRow("equal scores among others")
        << true << 4u << QList<double> { 2, 1, 2, 3, 2 } << QStringList { "c1", "c4", "c2", "c0" };
    // Without an example the levels must not matter: c1 has the highest level and c0 the lowest,
    // yet both are dropped only because they are oldest.
    QTest::newRow("no examples: last capacity inserted, newest first")
        << false << 3u << QList<double> { 1, 9, 4, 2, 7 } << QStringList { "c4", "c3", "c2" };
    QTest::newRow("capacity 0 keeps nothing") << true << 0u << QList<double> { 1, 2 } << QStringList();
    QTest::newRow("room for all") << true << 10u << QList<double> { 4, 0, 2 } << QStringList { "c1", "c2", "c0" };
}

void tst_similaritycontainer::ranking()
{
    QFETCH(bool, withExample);
    QFETCH(unsigned, capacity);
    QFETCH(QList<double>, levels);
    QFETCH(QStringList, expected);

    similarityContainer container;
    if (withExample)
        container.addExample(zeroExample());
    // Set before the loop, since a changed capacity takes effect at an insertion and not at once.
    container.setCapacity(capacity);
    for (int i = 0; i < levels.size(); ++i) {
        container.insertCandidate(candidate(QStringLiteral("c%1").arg(i), levels[i]));
        // Checked after each insertion, so that even a passing excess over the capacity fails, not
        // just a wrong final size.
        QVERIFY(unsigned(container.resultCount()) <= capacity);
    }
    QCOMPARE(resultNames(container), expected);
    // The count covers dropped candidates too: the first row inserts 4 and keeps 3, and 4 is
    // expected here.
    QCOMPARE(container.count(), unsigned(levels.size()));
}

void tst_similaritycontainer::rankingRealPhotos()
{
    // Descriptors are made from the pictures for examples and candidates alike.
    similarityContainer container;
    thumbnail example = photo(QStringLiteral("kite.jpg"));
    example.select();
    example.setFlag(thumbnail::LeaveMark);
    container.addExample(example);
    QVERIFY(!example.hasBlockColorPairs()); // the container works on its own copy
    container.setCapacity(3);
    // Four candidates for three places. The example's own picture goes in third, so neither being
    // first nor being last can put it at the front. The order of the other two results is left
    // open.
    const QStringList names = { "grey.jpg", "color.jpg", "kite.jpg", "grass.jpg" };
    for (const QString &name : names)
        container.insertCandidate(photo(name));

    std::list<thumbnail> records;
    QList<thumbnail *> pointers;
    container.takeResults(records, pointers);
    QCOMPARE(pointers.size(), 3);
    QCOMPARE(pointers.first()->fileInfo.fileName(), QStringLiteral("kite.jpg"));
    for (const thumbnail *t : std::as_const(pointers))
        QVERIFY(t->hasBlockColorPairs());
}

void tst_similaritycontainer::insertedEveryFifth()
{
    similarityContainer container;
    container.setCapacity(2);
    QSignalSpy spy(&container, &similarityContainer::inserted);
    // Sixteen insertions cross the marks 5, 10 and 15, and the sixteenth adds no signal. The
    // capacity of 2 shows that insertions are counted, not kept results.
    for (int i = 0; i < 16; ++i)
        container.insertCandidate(candidate(QStringLiteral("c%1").arg(i), i));
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(0).at(0).toUInt(), 5u);
    QCOMPARE(spy.at(1).at(0).toUInt(), 10u);
    QCOMPARE(spy.at(2).at(0).toUInt(), 15u);

    spy.clear();
    // Restarts the rhythm. Had the count run on from 16, d3 would have been number 20 and
    // signalled; after the reset d4 is the fifth.
    container.resetCount();
    for (int i = 0; i < 4; ++i)
        container.insertCandidate(candidate(QStringLiteral("d%1").arg(i), i));
    QCOMPARE(spy.size(), 0);
    container.insertCandidate(candidate(QStringLiteral("d4"), 4));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toUInt(), 5u);
}

void tst_similaritycontainer::exampleKeys()
{
    similarityContainer container;
    // All examples here share one picture, so only their keys can tell them apart.
    const QImage picture = reference::photoThumbnail(QStringLiteral("chelsea.jpg"));

    thumbnail disk;
    disk.image = picture;
    disk.fileInfo = QFileInfo(QStringLiteral("/photos/sub/../chelsea.jpg"));
    container.addExample(disk);
    // Same file with the path spelled without the detour through "sub/..". Both spellings must
    // give one key, so the second replaces the first and the count stays 1.
    thumbnail sameFile = disk;
    sameFile.fileInfo = QFileInfo(QStringLiteral("/photos/chelsea.jpg"));
    container.addExample(sameFile);
    QCOMPARE(container.exampleCount(), 1);

    thumbnail yahoo;
    yahoo.image = picture;
    yahoo.setFlag(thumbnail::InternetImage);
    yahoo.setFlag(thumbnail::YahooImage);
    yahoo.yahooResult.ClickUrl = QStringLiteral("http://images.example/click/1");
    thumbnail flickr;
    flickr.image = picture;
    flickr.setFlag(thumbnail::InternetImage);
    flickr.flickrPhoto.owner = QStringLiteral("someone");
    flickr.flickrPhoto.id = QStringLiteral("42");
    flickr.flickrPhoto.siteAddress = QStringLiteral("https://site.example");
    container.addExample(yahoo);
    container.addExample(flickr);
    QCOMPARE(container.exampleCount(), 3);
    // An internet picture is keyed by its result link or page address, a local one by its cleaned
    // path.
    QCOMPARE(similarityContainer::exampleKey(yahoo), QStringLiteral("http://images.example/click/1"));
    // The photo's own site, whatever the settings say now.
    QCOMPARE(similarityContainer::exampleKey(flickr), QStringLiteral("https://site.example/photos/someone/42"));
    QCOMPARE(similarityContainer::exampleKey(disk), QStringLiteral("/photos/chelsea.jpg"));

    // The same Yahoo result again replaces its example.
    container.addExample(yahoo);
    QCOMPARE(container.exampleCount(), 3);
}

void tst_similaritycontainer::takeResultsAppendsAndKeeps()
{
    similarityContainer container;
    container.addExample(zeroExample());
    container.setCapacity(5);
    container.insertCandidate(candidate(QStringLiteral("far"), 9));
    container.insertCandidate(candidate(QStringLiteral("near"), 1));

    // One record is present beforehand, so the test can tell appending from overwriting: 1 old
    // plus 2 new makes 3 records, but only the new ones get pointers.
    std::list<thumbnail> records { candidate(QStringLiteral("already there"), 0) };
    QList<thumbnail *> pointers;
    container.takeResults(records, pointers);
    QCOMPARE(records.size(), size_t(3));
    QCOMPARE(pointers.size(), 2);
    auto it = std::next(records.begin());
    // Addresses are compared, not values: each pointer must refer to the element in the caller's
    // list. A std::list keeps its elements in place while it grows, so such pointers stay valid.
    QCOMPARE(pointers[0], &*it);
    QCOMPARE(pointers[0]->fileInfo.fileName(), QStringLiteral("near"));
    QCOMPARE(pointers[1], &*std::next(it));
    QCOMPARE(pointers[1]->fileInfo.fileName(), QStringLiteral("far"));
    // Copies: the results stay, with their own descriptors.
    QCOMPARE(container.resultCount(), 2);
    // Changes the caller's copy only; the container must still report the same results afterwards.
    pointers[0]->blockColorPairs()[0] = 1e9;
    QCOMPARE(resultNames(container), (QStringList { "near", "far" }));
}

void tst_similaritycontainer::clearing()
{
    similarityContainer container;
    container.addExample(zeroExample());
    container.setCapacity(4);
    for (int i = 0; i < 3; ++i)
        container.insertCandidate(candidate(QStringLiteral("c%1").arg(i), i));
    container.setCapacity(1); // no trimming until the next insertion
    QCOMPARE(container.resultCount(), 3);
    container.clearResults();
    QCOMPARE(container.resultCount(), 0);
    QCOMPARE(container.exampleCount(), 1);
    // Clearing the results leaves the examples and the insertion count alone; resetCount() is the
    // call that restarts the count.
    QCOMPARE(container.count(), 3u);
    container.clearExamples();
    QCOMPARE(container.exampleCount(), 0);
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_similaritycontainer)
#include "tst_similaritycontainer.moc"
