/*
 * Exercises the thumbnail record and the free function scaleToThumbnail: flag operations, copies
 * of the optional descriptor array, names and sizes, the stream format and scaling. The stream
 * tests work on bytes, written either by the record's own operator through serialise or laid out
 * by hand, and read back at the same stream version. Several of them fill the target with other
 * values first, which shows whether a read resets a field or leaves it alone. The slots share no
 * state; where a slot has a _data partner, Qt Test runs that first and then calls the slot once
 * per row.
 */
#include "record/thumbnail.h"

#include <QBuffer>
#include <QDataStream>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x + y) % 256));
    return image;
}

QByteArray serialise(const thumbnail &record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream encodes some types differently from version to version, so writer and reader
    // must set the same one; the reading tests set Qt_4_2 too.
    out.setVersion(QDataStream::Qt_4_2);
    out << record;
    return bytes;
}

// A record as an older program stored it, at stream version 8.
QByteArray oldRecord(quint32 version, quint32 flags, int featureCount, const QStringList &texts)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_2);
    // With 1 as the second number the flags follow at once. The record built in
    // undecodableJpegLeavesNullImage has 0 there and a byte array before the flags.
    out << version << quint32(1) << flags;
    // The values count up from 100, so a feature tells its own position: index 23 holds 123.0.
    for (int i = 0; i < featureCount; ++i)
        out << double(100 + i);
    // An empty list writes nothing at all, not even a count, so the closing marker then follows
    // the features directly.
    for (const QString &text : texts)
        out << text;
    out << quint32(0xC0FFEE); // what follows the record
    return bytes;
}

} // namespace

class tst_thumbnail : public QObject
{
    Q_OBJECT
private slots:
    void initialValues();
    void compoundFlags_data();
    void compoundFlags();
    void descriptorCopies();
    void displayNameAndSortSize_data();
    void displayNameAndSortSize();
    void roundTripReusesStoredJpeg();
    void readingClearsViewFlags();
    void oldVersions_data();
    void oldVersions();
    void unsupportedVersionIsCorrupt_data();
    void unsupportedVersionIsCorrupt();
    void undecodableJpegLeavesNullImage();
    void internetRecordLosesSearchDetails();
    void scaleToThumbnail_data();
    void scaleToThumbnail();
    void scaleKeepsExactWidthUntouched();
};

void tst_thumbnail::initialValues()
{
    const thumbnail t;
    QCOMPARE(t.flags, 0u);
    QCOMPARE(t.gridX, 0);
    QCOMPARE(t.gridY, 0);
    QVERIFY(t.image.isNull());
    QVERIFY(t.screenRect.isNull());
    QVERIFY(!t.hasBlockColorPairs());
    QVERIFY(t.blockColorPairs() == nullptr);
    for (double value : t.features)
        QCOMPARE(value, 0.0);
    QCOMPARE(t.yahooResult.Width, 0u);
    QVERIFY(!t.flickrPhoto.ispublic);
}

void tst_thumbnail::compoundFlags_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<quint32>("before");
    QTest::addColumn<quint32>("after");
    // Both marks are set before most operations, so a row shows which of the two is dropped and
    // which survives.
    const quint32 marks = thumbnail::JoinMark | thumbnail::LeaveMark;
    // None of the operations concerns these two flags; they are in both columns to show that they
    // come through unchanged.
    const quint32 keep = thumbnail::FeaturesValid | thumbnail::Present;
    QTest::newRow("hide clears selection and leave mark")
        << "hide" << (thumbnail::Selected | marks | keep) << (thumbnail::Hidden | thumbnail::JoinMark | keep);
    QTest::newRow("unhide selects and clears join mark")
        << "unhide" << (thumbnail::Hidden | marks | keep) << (thumbnail::Selected | thumbnail::LeaveMark | keep);
    QTest::newRow("select clears join mark")
        << "select" << (marks | keep) << (thumbnail::Selected | thumbnail::LeaveMark | keep);
    QTest::newRow("deselect clears leave mark")
        << "deselect" << (thumbnail::Selected | marks | keep) << (thumbnail::JoinMark | keep);
    QTest::newRow("mark removed deselects")
        << "markRemoved" << (thumbnail::Selected | marks | keep) << (thumbnail::Removed | thumbnail::JoinMark | keep);
}

void tst_thumbnail::compoundFlags()
{
    QFETCH(QString, operation);
    QFETCH(quint32, before);
    QFETCH(quint32, after);
    thumbnail t;
    t.flags = before;
    // The last branch takes whatever is left, so a misspelt operation in the table would run
    // markRemoved.
    if (operation == QLatin1String("hide"))
        t.hide();
    else if (operation == QLatin1String("unhide"))
        t.unhide();
    else if (operation == QLatin1String("select"))
        t.select();
    else if (operation == QLatin1String("deselect"))
        t.deselect();
    else
        t.markRemoved();
    // Comparing the whole word also catches a bit that was set or cleared in addition to the
    // expected ones.
    QCOMPARE(t.flags, after);
}

void tst_thumbnail::descriptorCopies()
{
    thumbnail withPairs;
    double *pairs = withPairs.createBlockColorPairs();
    for (int i = 0; i < thumbnail::BlockColorPairCount; ++i)
        QCOMPARE(pairs[i], 0.0);
    pairs[0] = 1.5;
    // The first and the last element are marked, so a copy that stops short of the full array is
    // noticed.
    pairs[thumbnail::BlockColorPairCount - 1] = -2.5;
    QCOMPARE(withPairs.createBlockColorPairs(), pairs); // existing one kept

    thumbnail copy(withPairs);
    QVERIFY(copy.hasBlockColorPairs());
    // The copy must own a separate array: the 9.0 written through it below may not show up in the
    // source, which still holds 1.5.
    QVERIFY(copy.blockColorPairs() != withPairs.blockColorPairs());
    QCOMPARE(copy.blockColorPairs()[thumbnail::BlockColorPairCount - 1], -2.5);
    copy.blockColorPairs()[0] = 9.0;
    QCOMPARE(withPairs.blockColorPairs()[0], 1.5);

    // Assigning into a record that has a descriptor reuses its array.
    const double *target = copy.blockColorPairs();
    copy = withPairs;
    QCOMPARE(copy.blockColorPairs(), target);
    QCOMPARE(copy.blockColorPairs()[0], 1.5);

    // Assigning a record without one frees the target's.
    const thumbnail without;
    copy = without;
    QVERIFY(!copy.hasBlockColorPairs());

    thumbnail fresh;
    // The target has no array yet, so this assignment has to create one, unlike the assignment
    // above that reuses it.
    fresh = withPairs;
    QVERIFY(fresh.hasBlockColorPairs());
    QCOMPARE(fresh.blockColorPairs()[0], 1.5);

    // Source and target are the same object here. An assignment that released the target's array
    // before copying would lose the values.
    thumbnail &self = fresh;
    fresh = self;
    QVERIFY(fresh.hasBlockColorPairs());
    QCOMPARE(fresh.blockColorPairs()[thumbnail::BlockColorPairCount - 1], -2.5);

    // Only the new record is examined from here on; nothing is assumed about what the move leaves
    // in fresh.
    thumbnail moved(std::move(fresh));
    QCOMPARE(moved.blockColorPairs()[0], 1.5);
    moved.clearBlockColorPairs();
    QVERIFY(!moved.hasBlockColorPairs());
}

void tst_thumbnail::displayNameAndSortSize_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("size");
    // 1234 is the number of bytes the test writes into picture.jpg.
    QTest::newRow("file") << 0u << "picture.jpg" << quint64(1234);
    // The sort size of this row is the pixel count, 640 x 480 = 307200, widened before the
    // multiplication.
    QTest::newRow("yahoo") << quint32(thumbnail::InternetImage | thumbnail::YahooImage) << "http://pics/a.jpg"
                           << quint64(640) * 480;
    // The name is put together from the site address, /photos/, the owner and the id; with no size
    // to go by, the sort size is 0.
    QTest::newRow("flickr") << quint32(thumbnail::InternetImage) << "http://site.example/photos/me@N01/42"
                            << quint64(0);
}

void tst_thumbnail::displayNameAndSortSize()
{
    QFETCH(quint32, flags);
    QFETCH(QString, name);
    QFETCH(quint64, size);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("picture.jpg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    // Closing writes out buffered data, so the QFileInfo made afterwards finds all 1234 bytes on
    // disk.
    file.close();

    // The file, yahoo and flickr details are all filled in for every row, so the flags alone
    // decide which of them are used.
    thumbnail t;
    t.flags = flags;
    t.fileInfo = QFileInfo(file.fileName());
    t.yahooResult.Url = QStringLiteral("http://pics/a.jpg");
    t.yahooResult.Width = 640;
    t.yahooResult.Height = 480;
    t.flickrPhoto.owner = QStringLiteral("me@N01");
    t.flickrPhoto.id = QStringLiteral("42");
    t.flickrPhoto.siteAddress = QStringLiteral("http://site.example");
    QCOMPARE(t.displayName(), name);
    QCOMPARE(t.sortSize(), size);
}

void tst_thumbnail::roundTripReusesStoredJpeg()
{
    thumbnail original;
    original.image = gradient(100, 60);
    // None of these flags is among those that reading clears, which is why the flags can be
    // compared whole further down. readingClearsViewFlags covers the others.
    original.flags = thumbnail::FeaturesValid | thumbnail::LoadFailed | thumbnail::RawImage;
    for (int i = 0; i < thumbnail::FeatureCount; ++i)
        original.features[i] = i * 1.25 - 3.0;
    // The descriptor and the grid position are set only to show that they are not stored: after
    // reading, there is no descriptor and gridX is back at 0.
    original.createBlockColorPairs()[0] = 7.0;
    original.gridX = 5;
    original.gridY = 6;

    const QByteArray first = serialise(original);

    QByteArray expectedJpeg;
    QBuffer buffer(&expectedJpeg);
    buffer.open(QIODevice::WriteOnly);
    // The stored bytes are compared exactly, so format and quality here must equal what the
    // record's writer uses. A change of quality there has to be repeated here.
    QVERIFY(original.image.save(&buffer, "JPG", 30));

    thumbnail read;
    QDataStream in(first);
    in.setVersion(QDataStream::Qt_4_2);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    // Nothing may be left over: a reader that stops early would begin the next record of a longer
    // stream at the wrong place.
    QVERIFY(in.atEnd());
    QCOMPARE(read.jpegData, expectedJpeg);
    QVERIFY(original.jpegData.isEmpty()); // the encoded bytes are not kept by the writer
    QCOMPARE(read.picture().size(), QSize(100, 60));
    QCOMPARE(read.picture().format(), QImage::Format_RGB32);
    QCOMPARE(read.flags, original.flags);
    for (int i = 0; i < thumbnail::FeatureCount; ++i)
        QCOMPARE(read.features[i], original.features[i]);
    QVERIFY(!read.hasBlockColorPairs());
    QCOMPARE(read.gridX, 0);

    // Written again, the stored bytes go out unchanged instead of a second,
    // lossier encoding.
    QCOMPARE(serialise(read), first);
}

void tst_thumbnail::readingClearsViewFlags()
{
    thumbnail stored;
    // Bits 0 to 13 without bit 2.
    stored.flags = 0x3FFB; // every bit in use
    thumbnail read;
    // The stream keeps its own shared copy of the byte array, so passing a temporary is fine.
    QDataStream in(serialise(stored));
    in.setVersion(QDataStream::Qt_4_2);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    const quint32 cleared
        = thumbnail::Present | thumbnail::Hidden | thumbnail::Selected | thumbnail::JoinMark | thumbnail::LeaveMark;
    // The expectation is built from the flag names, so it also fails if reading drops a flag
    // outside this list.
    QCOMPARE(read.flags, 0x3FFBu & ~cleared);
    QVERIFY(read.testFlag(thumbnail::Removed));
    QVERIFY(read.testFlag(thumbnail::YahooImage));
    QVERIFY(read.picture().isNull());
}

void tst_thumbnail::oldVersions_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("url");
    const QStringList texts { "u", "c", "r", "t" };
    QTest::newRow("version 1, file") << 1u << 0u << QStringList() << QString();
    // The flags announce an internet image, but no texts were written. A reader that looked for
    // them would swallow the marker after the record.
    QTest::newRow("version 1 never reads texts")
        << 1u << quint32(thumbnail::InternetImage) << QStringList() << QString();
    QTest::newRow("version 2, internet") << 2u << quint32(thumbnail::InternetImage) << texts << "u";
    QTest::newRow("version 3, internet") << 3u << quint32(thumbnail::InternetImage) << texts << "u";
}

void tst_thumbnail::oldVersions()
{
    QFETCH(quint32, version);
    QFETCH(quint32, flags);
    QFETCH(QStringList, texts);
    QFETCH(QString, url);
    // Version 3 holds 24 features, versions 1 and 2 hold 16. The reader must skip exactly that
    // many doubles even where it discards them.
    const int featureCount = version == 3 ? 24 : 16;
    // FeaturesValid is stored in all rows, so for versions 1 and 2 the reader itself has to clear
    // it and set FeaturesOutdated.
    const QByteArray bytes = oldRecord(version, flags | thumbnail::FeaturesValid, featureCount, texts);

    thumbnail read;
    // Left-over values in the target must go even when the record has no texts: the file row
    // expects an empty address and width 0.
    read.yahooResult.Url = QStringLiteral("stale");
    read.yahooResult.Width = 5;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_2);
    in >> read;
    // The marker comes out right only if the reader consumed the record to the byte, neither less
    // nor more.
    quint32 after = 0;
    in >> after;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(after, 0xC0FFEEu);
    QCOMPARE(read.yahooResult.Url, url);
    QCOMPARE(read.yahooResult.Width, 0u);
    if (version == 3) {
        QVERIFY(read.testFlag(thumbnail::FeaturesValid));
        QVERIFY(!read.testFlag(thumbnail::FeaturesOutdated));
        QCOMPARE(read.features[23], 123.0);
    } else {
        QVERIFY(!read.testFlag(thumbnail::FeaturesValid));
        QVERIFY(read.testFlag(thumbnail::FeaturesOutdated));
        QCOMPARE(read.features[0], 0.0); // the old values are skipped, not used
    }
}

void tst_thumbnail::unsupportedVersionIsCorrupt_data()
{
    QTest::addColumn<quint32>("version");
    // 0 and 4 lie just outside the accepted versions 1 to 3.
    QTest::newRow("0") << 0u;
    QTest::newRow("4") << 4u;
}

void tst_thumbnail::unsupportedVersionIsCorrupt()
{
    QFETCH(quint32, version);
    thumbnail read;
    // A refused record must leave its target as it was, so flags, a feature and the image get
    // values that the stream does not hold.
    read.flags = thumbnail::Selected;
    read.features[0] = 2.0;
    read.image = gradient(8, 8);
    // Apart from its version number this is a complete version 3 record with 24 features, so the
    // number alone must cause the refusal.
    QDataStream in(oldRecord(version, 0, 24, {}));
    in.setVersion(QDataStream::Qt_4_2);
    in >> read;
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    QCOMPARE(read.flags, quint32(thumbnail::Selected));
    QCOMPARE(read.features[0], 2.0);
    QVERIFY(!read.image.isNull());
}

void tst_thumbnail::undecodableJpegLeavesNullImage()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_2);
        // The byte array carries its own length, so the flags and features after it are found
        // although its content is no picture. That is why the stream status stays Ok.
        out << quint32(3) << quint32(0) << QByteArray("not a jpeg") << quint32(thumbnail::LoadFailed);
        for (int i = 0; i < 24; ++i)
            out << 1.0;
    }
    thumbnail read;
    // The old image must not survive the read, or the record would show a picture that belongs to
    // another one.
    read.image = gradient(4, 4);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_2);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(read.picture().isNull());
    QCOMPARE(read.jpegData, QByteArray("not a jpeg"));
    // LoadFailed was part of the stored flags; this shows that it is kept, not that a failed
    // decoding sets it.
    QVERIFY(read.testFlag(thumbnail::LoadFailed));
}

void tst_thumbnail::internetRecordLosesSearchDetails()
{
    thumbnail flickr;
    flickr.flags = thumbnail::InternetImage;
    flickr.flickrPhoto.owner = QStringLiteral("o");
    flickr.flickrPhoto.id = QStringLiteral("1");
    flickr.flickrPhoto.siteAddress = QStringLiteral("http://site.example");
    thumbnail yahoo;
    yahoo.flags = thumbnail::InternetImage | thumbnail::YahooImage;
    yahoo.yahooResult = { "url", "click", "referer", "thumb", 480, 640 };

    thumbnail flickrRead;
    thumbnail yahooRead;
    // Two records back to back: the second one reads correctly only if the first took exactly its
    // own bytes.
    QDataStream in(serialise(flickr) + serialise(yahoo));
    in.setVersion(QDataStream::Qt_4_2);
    in >> flickrRead >> yahooRead;
    QCOMPARE(in.status(), QDataStream::Ok);
    // Owner, id and site address come back empty, so only the fixed parts of the address remain.
    QCOMPARE(flickrRead.displayName(), QStringLiteral("/photos//"));
    QCOMPARE(yahooRead.displayName(), QStringLiteral("url"));
    QCOMPARE(yahooRead.yahooResult.Thumbnail, QStringLiteral("thumb"));
    QCOMPARE(yahooRead.sortSize(), quint64(0)); // width and height are not stored
}

void tst_thumbnail::scaleToThumbnail_data()
{
    QTest::addColumn<QSize>("input");
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<int>("outputFormat");
    const int rgb = QImage::Format_RGB32;
    const int argb = QImage::Format_ARGB32;
    // The longer side becomes 128 and the other follows: 200 x 100 is scaled by 0.64 to 128 x 64.
    QTest::newRow("landscape") << QSize(200, 100) << rgb << QSize(128, 64) << rgb;
    QTest::newRow("portrait") << QSize(100, 200) << rgb << QSize(64, 128) << rgb;
    QTest::newRow("small is enlarged") << QSize(50, 50) << argb << QSize(128, 128) << argb;
    // A longer side of 128 would leave about one row, so the short side is held at 8 instead: 10
    // rows to 8 is a factor of 0.8, and 1000 becomes 800.
    QTest::newRow("very wide keeps 8 rows") << QSize(1000, 10) << rgb << QSize(800, 8) << rgb;
    QTest::newRow("very tall keeps 8 columns") << QSize(10, 1000) << rgb << QSize(8, 800) << rgb;
    QTest::newRow("thin line") << QSize(300, 1) << rgb << QSize(2400, 8) << rgb;
    // 2048 x 8 = 16384 is exactly the longest side allowed, so the proportions are still kept.
    QTest::newRow("2048:1 still fits") << QSize(2048, 1) << rgb << QSize(16384, 8) << rgb;
    // 8 rows would make it 524000 pixels long: squeezed to what can be stored and measured.
    QTest::newRow("65500 x 1 is squeezed") << QSize(65500, 1) << rgb << QSize(16384, 8) << rgb;
    // 16000 x 8 = 128000 is over the limit as well. The long side is cut to 16384 while the short
    // one stays 8, so the proportions are given up.
    QTest::newRow("1 x 16000 is squeezed") << QSize(1, 16000) << rgb << QSize(8, 16384) << rgb;
    QTest::newRow("grey becomes RGB32") << QSize(256, 64) << int(QImage::Format_Grayscale8) << QSize(128, 32) << rgb;
    QTest::newRow("premultiplied becomes RGB32")
        << QSize(64, 64) << int(QImage::Format_ARGB32_Premultiplied) << QSize(128, 128) << rgb;
}

void tst_thumbnail::scaleToThumbnail()
{
    QFETCH(QSize, input);
    QFETCH(int, format);
    QFETCH(QSize, output);
    QFETCH(int, outputFormat);
    QImage image(input, QImage::Format(format));
    // A new QImage has uninitialised pixels; filling it gives the scaler defined input.
    image.fill(Qt::gray);
    // The leading :: is needed: inside this class the plain name finds the test slot, which hides
    // the free function.
    const QImage result = ::scaleToThumbnail(image, 128);
    QCOMPARE(result.size(), output);
    QCOMPARE(int(result.format()), outputFormat);
}

void tst_thumbnail::scaleKeepsExactWidthUntouched()
{
    // The longer side is 128 already, so there is nothing to scale.
    const QImage image = gradient(128, 50);
    const QImage result = ::scaleToThumbnail(image, 128);
    QCOMPARE(result.size(), QSize(128, 50));
    // constBits does not detach, so equal addresses prove that both images share one pixel buffer.
    QCOMPARE(result.constBits(), image.constBits()); // same pixels, no resampling pass
    QVERIFY(::scaleToThumbnail(QImage(), 128).isNull());
}

QTEST_MAIN(tst_thumbnail)
#include "tst_thumbnail.moc"
