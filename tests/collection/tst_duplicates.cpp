/*
 * Checks which pictures the near-duplicate search puts into one group, which it keeps apart and
 * which file leads. The photo cases edit a picture, write it with save and pass paths to search,
 * which decodes each file, prepares a record and runs duplicateSearch on the records. Two cases
 * skip the files and give hand-made candidates to duplicateFinder::group, where hashes, sizes and
 * dates can be set exactly. The photo searches share a signature store below the temporary folder,
 * so initTestCase has to set the cache directory before the first of them, and a signature made by
 * one search can be found by a later one.
 */
#include "collection/duplicatefinder.h"
#include "collection/duplicatesearch.h"
#include "collection/duplicatesignaturestore.h"
#include "collection/imageloader.h"
#include "collection/loadingpipeline.h"
#include "collection/rawconverter.h"
#include "features/features.h"
#include "imageedits.h"
#include "record/thumbnail.h"
#include "testsupport.h"

#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QtTest>

#include <functional>
#include <list>

// The near-duplicate search on real photos loaded as the program loads them.
class tst_duplicates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void editsGroupWithTheirOriginal_data();
    void editsGroupWithTheirOriginal();
    void lookAlikesStayApart_data();
    void lookAlikesStayApart();
    void mirrorImagesOnlyWhenAsked();
    void bestFileLeadsTheGroup_data();
    void bestFileLeadsTheGroup();
    void groupsDoNotChain();
    void signaturesComeBackFromTheStore();

private:
    using edit = std::function<QImage(const QImage &)>;
    // Writes the picture into the test folder; orientation > 0 writes the
    // pixels turned with the EXIF tag that turns them upright again.
    QString save(const QImage &picture, const QString &name, int orientation = 0);
    // Loads the files as a load does and searches them.
    duplicateSearch::result search(const QStringList &paths, bool mirror = false);
    // The reader does not apply an EXIF orientation unless told to, so the pixels come as stored.
    // A file that cannot be read gives a null image, which save then reports with an empty path.
    static QImage photo(const QString &name);
    // The groups as sorted lists of file names.
    static QList<QStringList> namesOf(const duplicateSearch::result &found);

    QTemporaryDir m_tmp;
    // A list, because search hands out pointers to its elements: adding to a std::list never moves
    // the records already in it. It keeps growing until the test object ends.
    std::list<thumbnail> m_records;
    int m_files = 0;
};

using namespace imageedits;

namespace
{

// f gets the channel value and the luma of the whole pixel. The weights add up to 1, so for a grey
// pixel both are equal and a saturation change leaves it as it is. clampByte takes results such as
// 230 + 38.25 that leave the byte range.
QImage perChannel(const QImage &source, const std::function<double(int, double)> &f)
{
    return mapPixels(source, [&f](QRgb p) {
        const double y = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
        return qRgb(clampByte(f(qRed(p), y)), clampByte(f(qGreen(p), y)), clampByte(f(qBlue(p), y)));
    });
}

// The four numbers are the shares cut off each border. With left 0.1 on a picture of 640 x 427, x0
// is 64 and the copy is 576 wide at full height.
QImage crop(const QImage &s, double left, double top, double right, double bottom)
{
    const int x0 = int(s.width() * left), y0 = int(s.height() * top);
    return s.copy(x0, y0, int(s.width() * (1 - right)) - x0, int(s.height() * (1 - bottom)) - y0);
}

// Both stamps scale with the picture. At 640 x 427 the logo is a translucent disc 61 pixels wide,
// 15.25 from the top and left borders, and the text is 23 pixels high in the opposite corner.
QImage stamped(const QImage &source, bool logo)
{
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    if (logo) {
        const int side = std::min(out.width(), out.height()) / 7;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(220, 40, 40, 190));
        painter.drawEllipse(QRectF(side / 4.0, side / 4.0, side, side));
    } else {
        QFont font;
        font.setPixelSize(out.height() / 18);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(
            out.rect().adjusted(0, 0, -8, -6), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("\u00a9 2024 Holiday"));
    }
    return out;
}

} // namespace

void tst_duplicates::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // A new directory for each run means an empty store at the start, which
    // signaturesComeBackFromTheStore needs when it expects both signatures to be made.
    qputenv("VORLANE_CACHE_DIR", m_tmp.filePath(QStringLiteral("cache")).toLocal8Bit());
}

QImage tst_duplicates::photo(const QString &name)
{
    QImageReader reader(testsupport::photosDir() + QLatin1Char('/') + name);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

QString tst_duplicates::save(const QImage &picture, const QString &name, int orientation)
{
    // The counter gives every file a path of its own, even when a case saves copy.jpg several
    // times, so a signature stored for an earlier picture cannot be taken for this one.
    const QString path = m_tmp.filePath(QStringLiteral("f%1-").arg(++m_files) + name);
    if (orientation == 0) {
        // With no format given, Qt chooses it from the suffix of the name. An empty path is the
        // sign of failure for the caller.
        if (!picture.save(path, nullptr, 85))
            return {};
        return path;
    }
    // The pixels are turned against the tag. Orientation 6 asks the reader for a quarter turn
    // clockwise, so they are stored a quarter turn the other way; 8 is the reverse. Any other
    // value gets a half turn, which is right for 3.
    const int degrees = orientation == 6 ? -90 : orientation == 8 ? 90 : 180;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.transformed(QTransform().rotate(degrees)).save(&buffer, "JPG", 85);
    QByteArray bytes = buffer.data();
    // A JPEG starts with a marker of two bytes, and the EXIF segment has to come directly after
    // it, before the other segments.
    bytes.insert(2, exifOrientation(orientation));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

duplicateSearch::result tst_duplicates::search(const QStringList &paths, bool mirror)
{
    rawConverter raw;
    std::vector<const thumbnail *> records;
    for (const QString &path : paths) {
        thumbnail record;
        // One unreadable file gives up the whole search. The empty result has no candidates and no
        // groups, so a test that expects no groups has to check the candidates as well.
        if (imageLoader::loadImage(path, false, 128, raw, record) != imageLoader::status::Decoded)
            return {};
        computeFeatures(record);
        loadingPipeline::compressPicture(record);
        record.fileInfo = QFileInfo(path);
        // The record is copied into the list first and the address is taken from the copy, since
        // the local one ends with this pass of the loop.
        m_records.push_back(record);
        records.push_back(&m_records.back());
    }
    // Opened anew for each search, so signatures from earlier searches have to come from the store
    // and not from an object left in memory.
    duplicateSignatureStore store;
    store.open();
    duplicateSearch::options opts;
    opts.finder.mirror = mirror;
    return duplicateSearch::run(records, store, opts);
}

QList<QStringList> tst_duplicates::namesOf(const duplicateSearch::result &found)
{
    QList<QStringList> groups;
    for (const duplicateGroup &group : found.groups) {
        QStringList names;
        for (const duplicateMember &m : group.members)
            names << QFileInfo(found.candidates[m.index].path).fileName();
        // Makes the names independent of which file leads. The groups themselves stay in the order
        // found.
        names.sort();
        groups << names;
    }
    return groups;
}

void tst_duplicates::editsGroupWithTheirOriginal_data()
{
    QTest::addColumn<edit>("change");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("orientation");
    const edit same = [](const QImage &s) { return s; };
    QTest::newRow("converted to PNG") << same << "png" << 0;
    // Compressed twice: at quality 30 here, then at 85 when save writes the decoded picture.
    QTest::newRow("re-encoded at quality 30") << edit([](const QImage &s) {
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        s.save(&b, "JPG", 30);
        return QImage::fromData(b.data(), "JPG");
    }) << "jpg" << 0;
    QTest::newRow("rescaled to a quarter of the side")
        << edit([](const QImage &s) { return s.scaled(s.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); })
        << "jpg" << 0;
    QTest::newRow("a tenth cropped off the left")
        << edit([](const QImage &s) { return crop(s, 0.1, 0, 0, 0); }) << "jpg" << 0;
    QTest::newRow("a tenth cropped off the bottom and the right")
        << edit([](const QImage &s) { return crop(s, 0, 0, 0.1, 0.1); }) << "jpg" << 0;
    QTest::newRow("a twentieth cropped off every border")
        << edit([](const QImage &s) { return crop(s, 0.05, 0.05, 0.05, 0.05); }) << "jpg" << 0;
    // Adds 38.25 to each channel: 200 becomes 238.25, and values above about 217 end up white.
    QTest::newRow("15 % brighter") << edit([](const QImage &s) {
        return perChannel(s, [](int v, double) { return v + 0.15 * 255; });
    }) << "jpg" << 0;
    QTest::newRow("15 % darker") << edit([](const QImage &s) {
        return perChannel(s, [](int v, double) { return v - 0.15 * 255; });
    }) << "jpg" << 0;
    // Spreads the values around the middle: 200 is 72.5 above 127.5 and moves to 210.875.
    QTest::newRow("15 % more contrast") << edit([](const QImage &s) {
        return perChannel(s, [](int v, double) { return (v - 127.5) * 1.15 + 127.5; });
    }) << "jpg" << 0;
    QTest::newRow("15 % less contrast") << edit([](const QImage &s) {
        return perChannel(s, [](int v, double) { return (v - 127.5) * 0.85 + 127.5; });
    }) << "jpg" << 0;
    // Moves each channel away from the pixel's luma: 200 with a luma of 100 becomes 215, and 185
    // in the opposite case below.
    QTest::newRow("15 % more saturated") << edit([](const QImage &s) {
        return perChannel(s, [](int v, double y) { return y + (v - y) * 1.15; });
    }) << "jpg" << 0;
    QTest::newRow("15 % less saturated") << edit([](const QImage &s) {
        return perChannel(s, [](int v, double y) { return y + (v - y) * 0.85; });
    }) << "jpg" << 0;
    QTest::newRow("text in a corner") << edit([](const QImage &s) { return stamped(s, false); }) << "jpg" << 0;
    QTest::newRow("logo in a corner") << edit([](const QImage &s) { return stamped(s, true); }) << "jpg" << 0;
    QTest::newRow("stored turned, orientation 6") << same << "jpg" << 6;
    QTest::newRow("stored turned, orientation 8") << same << "jpg" << 8;
    QTest::newRow("stored upside down, orientation 3") << same << "jpg" << 3;
}

void tst_duplicates::editsGroupWithTheirOriginal()
{
    QFETCH(edit, change);
    QFETCH(QString, format);
    QFETCH(int, orientation);
    // A colourful design, a photo with a face and a busy still life.
    for (const QString &name :
        { QStringLiteral("kay.jpg"), QStringLiteral("chelsea.jpg"), QStringLiteral("coffee.jpg") }) {
        const QImage original = photo(name);
        const QString copy = save(change(original), QStringLiteral("copy.") + format, orientation);
        QVERIFY(!copy.isEmpty());
        const QString source = testsupport::photosDir() + QLatin1Char('/') + name;
        const duplicateSearch::result found = search({ source, copy });
        // The row name tells only the edit, so the message adds which of the three pictures
        // failed.
        QVERIFY2(found.groups.size() == 1, qPrintable(name));
        QCOMPARE(found.groups.front().members.size(), size_t(2));
    }
}

void tst_duplicates::lookAlikesStayApart_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<edit>("change"); // applied to the second when given
    // An empty function, which tests false in lookAlikesStayApart: these rows compare two files as
    // they are.
    const edit none;
    QTest::newRow("light and dark design") << "kay.jpg"
                                           << "kay-dark.jpg" << none;
    QTest::newRow("one design in two colour schemes") << "patak.jpg"
                                                      << "patak-dark.jpg" << none;
    QTest::newRow("a grid in blue and in gold") << "grid-d.jpg"
                                                << "grid-l.jpg" << none;
    QTest::newRow("landscape and portrait cut") << "altai.jpg"
                                                << "altai-portrait.jpg" << none;
    QTest::newRow("two grey textures") << "grass.jpg"
                                       << "gravel.jpg" << none;
    // The same photo on both sides, the second with its hues turned: 300 becomes 480 % 360 = 120.
    // Qt gives -1 as the hue of a grey, which max() lifts to 0; with no saturation the hue has no
    // effect there.
    QTest::newRow("hues turned half way")
        << "coffee.jpg"
        << "coffee.jpg" << edit([](const QImage &s) {
               return mapPixels(s, [](QRgb p) {
                   const QColor c = QColor(p).toHsl();
                   return QColor::fromHsl((std::max(0, c.hslHue()) + 180) % 360, c.hslSaturation(), c.lightness())
                       .rgb();
               });
           });
    QTest::newRow("two stops under") << "chelsea.jpg"
                                     << "chelsea.jpg" << edit([](const QImage &s) {
                                            return perChannel(s, [](int v, double) { return v * 0.533; });
                                        });
    // Three times the cut that has to be recognised in editsGroupWithTheirOriginal: 0.3 off the
    // left border against 0.1. Together the two rows enclose the point where a crop stops being a
    // duplicate.
    QTest::newRow("the same scene panned")
        << "eveningglow.jpg"
        << "eveningglow.jpg" << edit([](const QImage &s) { return crop(s, 0.3, 0, 0, 0); });
}

void tst_duplicates::lookAlikesStayApart()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(edit, change);
    const QString a = testsupport::photosDir() + QLatin1Char('/') + first;
    QString b = testsupport::photosDir() + QLatin1Char('/') + second;
    if (change)
        b = save(change(photo(second)), QStringLiteral("other.jpg"));
    const duplicateSearch::result found = search({ a, b });
    // Without this, a file that failed to load would pass the next check, as an empty result has
    // no groups either.
    QCOMPARE(found.candidates.size(), size_t(2));
    QCOMPARE(namesOf(found), QList<QStringList>());
}

void tst_duplicates::mirrorImagesOnlyWhenAsked()
{
    const QString source = testsupport::photosDir() + QStringLiteral("/kite.jpg");
    const QString mirrored = save(photo(QStringLiteral("kite.jpg")).mirrored(true, false), QStringLiteral("m.jpg"));
    // No group alone could also mean that a file was not loaded; the second search, which finds
    // the same two files as a group, rules that out.
    QCOMPARE(search({ source, mirrored }).groups.size(), size_t(0));
    const duplicateSearch::result found = search({ source, mirrored }, true);
    QCOMPARE(found.groups.size(), size_t(1));
    // Member 0 is the leading file, so the flag is read from the one after it, which matched it as
    // a mirror image.
    QVERIFY(found.groups.front().members.at(1).mirrored);
}

// The rows fix the order of the rules: more pixels, then more bytes, then the older file, then the
// path that sorts first. Where an earlier rule decides, the later ones are equal or speak for the
// other file, so swapping two rules fails a row.
void tst_duplicates::bestFileLeadsTheGroup_data()
{
    QTest::addColumn<quint64>("pixelsB");
    QTest::addColumn<qint64>("sizeB");
    QTest::addColumn<qint64>("modifiedB");
    QTest::addColumn<QString>("pathB");
    QTest::addColumn<bool>("bIsBest");
    // A: 1000 pixels, 500 bytes, modified at 100, "/m.jpg".
    QTest::newRow("more pixels win over a larger file")
        << quint64(1001) << qint64(1) << qint64(100) << "/z.jpg" << true;
    QTest::newRow("fewer pixels lose to a smaller file")
        << quint64(999) << qint64(9999) << qint64(1) << "/a.jpg" << false;
    QTest::newRow("same pixels: larger file wins") << quint64(1000) << qint64(501) << qint64(200) << "/z.jpg" << true;
    QTest::newRow("same pixels and size: older wins") << quint64(1000) << qint64(500) << qint64(99) << "/z.jpg" << true;
    QTest::newRow("all equal: first path wins") << quint64(1000) << qint64(500) << qint64(100) << "/a.jpg" << true;
    QTest::newRow("all equal: later path loses") << quint64(1000) << qint64(500) << qint64(100) << "/n.jpg" << false;
}

void tst_duplicates::bestFileLeadsTheGroup()
{
    QFETCH(quint64, pixelsB);
    QFETCH(qint64, sizeB);
    QFETCH(qint64, modifiedB);
    QFETCH(QString, pathB);
    QFETCH(bool, bIsBest);
    duplicateCandidate a;
    // b is copied from a, so the hashes are equal and the two always form a group; only the choice
    // of the best file is left open.
    a.hashes.fill(0x0123456789abcdefULL);
    a.pixels = 1000;
    a.fileSize = 500;
    a.modified = 100;
    a.path = QStringLiteral("/m.jpg");
    duplicateCandidate b = a;
    b.pixels = pixelsB;
    b.fileSize = sizeB;
    b.modified = modifiedB;
    b.path = pathB;
    // Either order of the input.
    for (bool aFirst : { true, false }) {
        const std::vector<duplicateCandidate> candidates = aFirst ? std::vector { a, b } : std::vector { b, a };
        const auto groups = duplicateFinder::group(candidates, {});
        QCOMPARE(groups.size(), size_t(1));
        // The index refers to the vector that was passed in and changes with its order, so the
        // winner is compared by path.
        QCOMPARE(candidates[groups[0].best().index].path, bIsBest ? pathB : a.path);
    }
}

void tst_duplicates::groupsDoNotChain()
{
    // A is the best; B is near A and C near B, but C is far from A.
    const int limit = duplicateFinder::limitsFor(duplicateFinder::DefaultStrictness).hashDistance;
    const quint64 base = 0x5a5a5a5a5a5a5a5aULL;
    const quint64 step = (quint64(1) << limit) - 1; // `limit` bits
    duplicateCandidate a, b, c;
    a.hashes.fill(base);
    b.hashes.fill(base ^ step);
    // The second run of bits lies 32 places higher and does not touch the first as long as limit
    // is at most 32. The differences therefore add up: limit from A to B, limit from B to C, and
    // twice that from A to C.
    c.hashes.fill(base ^ step ^ (step << 32));
    // The pixels set the rank, A before B before C, since the better files lead.
    a.pixels = 3000;
    b.pixels = 2000;
    c.pixels = 1000;
    a.path = QStringLiteral("/a.jpg");
    b.path = QStringLiteral("/b.jpg");
    c.path = QStringLiteral("/c.jpg");
    QCOMPARE(duplicateSignature::distance(a.hashes, b.hashes), limit);
    QCOMPARE(duplicateSignature::distance(b.hashes, c.hashes), limit);
    QCOMPARE(duplicateSignature::distance(a.hashes, c.hashes), 2 * limit);

    // Given in the reverse of that rank, so a grouping that simply started with the first
    // candidate would gather around C and fail.
    const auto groups = duplicateFinder::group({ c, b, a }, {});
    QCOMPARE(groups.size(), size_t(1));
    // C is within the limit of B but not of A, the leading file, so it stays out, and alone it
    // makes no group.
    QCOMPARE(groups[0].members.size(), size_t(2));
    const std::vector<duplicateCandidate> inOrder { c, b, a };
    QCOMPARE(inOrder[groups[0].members[0].index].path, a.path);
    QCOMPARE(inOrder[groups[0].members[1].index].path, b.path);
    QCOMPARE(groups[0].members[1].hashDistance, limit);

    // With B the best, both A and C are its near-duplicates.
    b.pixels = 4000;
    const auto led = duplicateFinder::group({ a, b, c }, {});
    QCOMPARE(led.size(), size_t(1));
    // Distances are measured from the leading file, so A and C share a group although they are
    // twice the limit apart.
    QCOMPARE(led[0].members.size(), size_t(3));
}

void tst_duplicates::signaturesComeBackFromTheStore()
{
    const QString source = testsupport::photosDir() + QStringLiteral("/rocket.jpg");
    const QString copy = save(photo(QStringLiteral("rocket.jpg")), QStringLiteral("copy.png"));
    const duplicateSearch::result first = search({ source, copy });
    // No earlier case uses this photo, so neither file can be in the store yet.
    QCOMPARE(first.signaturesMade, 2);
    QCOMPARE(first.groups.size(), size_t(1));
    const duplicateSearch::result second = search({ source, copy });
    QCOMPARE(second.signaturesMade, 0);
    QCOMPARE(second.candidates[0].hashes, first.candidates[0].hashes);
    // No signature was made in this search, so the pixel count, 640 x 427 = 273280, has to be
    // right for candidates whose signatures came from the store.
    QCOMPARE(second.candidates[0].pixels, quint64(640 * 427));
    QCOMPARE(second.groups.size(), size_t(1));

    // A changed file is a new image: its signature is made again.
    QFile file(copy);
    // setFileTime() needs an open file, and ReadWrite opens it without cutting off its contents:
    // only the time changes, the picture stays the same.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    // One and not two: the signature of the untouched source is still taken from the store.
    QCOMPARE(search({ source, copy }).signaturesMade, 1);
}

QTEST_MAIN(tst_duplicates)
#include "tst_duplicates.moc"
