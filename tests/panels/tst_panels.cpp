/*
 * Checks the preview canvas, the info panel and the status panel by driving the real widgets and
 * reading back their pixels, label texts and signals. Pictures are written to a temporary
 * directory shared by the whole run, loaded into a preview, and judged both by the imageInfo it
 * emits and by a grab of what it draws. The info panel is fed directly with hand-made imageInfo
 * values and also through a connection to the preview's signal. Tests with a _data partner run
 * once per table row, and the default locale is reset before each run.
 */
#include "panels/imageinfo.h"
#include "panels/previewcanvas.h"
#include "panels/vlinfowidget.h"
#include "panels/vlstatuswidget.h"
#include "record/thumbnail.h"

#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// The tests compare these two colours exactly. The second must equal the preview's default
// background, and the first must differ from it, or drawnRect() could not tell the picture from
// the empty panel.
const QColor pictureColor(200, 30, 40);
const QColor previewBackground(120, 120, 120);

// A solid picture saved as PNG, so that every drawn pixel has exactly its colour.
QString writePicture(const QString &dir, const QString &name, const QSize &size)
{
    // RGB32 has no transparency, so no background shines through and the drawn pixels can be
    // compared without tolerance.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(pictureColor);
    const QString path = dir + QLatin1Char('/') + name;
    return picture.save(path, "PNG") ? path : QString();
}

// Returns the path, or an empty string if the file can't be opened or is written short. Empty
// input is no failure: write() returns 0, which equals the size, and an empty file is left behind.
// The QFile closes on return, so the bytes are on disk before a caller loads them.
QString writeBytes(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Needs at least one recorded emission, since last() must not be called on an empty list. The
// signal's only argument of interest is the first, unpacked from its QVariant.
imageInfo lastInfo(const QSignalSpy &spy)
{
    return spy.last().at(0).value<imageInfo>();
}

// The rectangle of the pixels that are not the panel background.
QRect drawnRect(const QImage &shot)
{
    // Starts as a null rectangle and grows by each differing pixel, so the result is a bounding
    // box: one stray pixel far from the picture would widen it. A panel showing nothing but
    // background gives QRect().
    QRect found;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) != previewBackground)
                found |= QRect(x, y, 1, 1);
    return found;
}

// Finds the caption through the form layout's label-field pairing. An empty string means the panel
// has no form layout or the field has no QLabel beside it.
QString fieldCaption(QWidget *panel, QWidget *field)
{
    auto *form = qobject_cast<QFormLayout *>(panel->layout());
    auto *caption = form ? qobject_cast<QLabel *>(form->labelForField(field)) : nullptr;
    return caption ? caption->text() : QString();
}

} // namespace

// One instance serves all tests, so tmp lives for the whole run and files written by one test or
// data row are still there for the next. A new test should pick file names that don't clash with
// the ones in use.
class tst_panels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void previewDrawsFittedAndCentred_data();
    void previewDrawsFittedAndCentred();
    void previewReportsLoadedFile();
    void fileSizeText_data();
    void fileSizeText();
    void unreadableFileShowsFailurePicture_data();
    void unreadableFileShowsFailurePicture();
    void previewShowsRecords();
    void previewBackgroundColour();

    void infoShowsFile();
    void infoBreaksInternetAddress_data();
    void infoBreaksInternetAddress();
    void infoShowsInternetResults();
    void infoEmptiedByInvalidInfo();
    void nullRecordEmptiesInfoPanel();

    void statusStartsWithDashes();
    void statusRowsChangeOneByOne();

private:
    QTemporaryDir tmp;
};

void tst_panels::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariants, which takes a registered type, so this has
    // to run before any spy is created.
    qRegisterMetaType<imageInfo>();
    QVERIFY(tmp.isValid());
}

void tst_panels::init()
{
    // Runs before every test function and every data row. fileSizeText() changes the default
    // locale, and without this reset its last choice would leak into the size texts of later
    // tests.
    QLocale::setDefault(QLocale::c());
}

void tst_panels::previewDrawsFittedAndCentred_data()
{
    // Expected rectangles are for a 400x400 panel. A picture that is too large shrinks by one
    // factor for both sides: 4000x3000 divided by 10 is 400x300, and the 100 spare rows are split
    // evenly, so it starts at y 50.
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<QRect>("expected");

    for (bool smooth : { false, true }) {
        const char *how = smooth ? ", smooth" : "";
        QTest::addRow("4000x3000 shrunk to 400x300 from y 50%s", how)
            << QSize(4000, 3000) << smooth << QRect(0, 50, 400, 300);
        QTest::addRow("1000x2000 shrunk to 200x400 from x 100%s", how)
            << QSize(1000, 2000) << smooth << QRect(100, 0, 200, 400);
        // Small pictures are not enlarged, only centred: (400 - 100) / 2 = 150 and (400 - 60) / 2
        // = 170.
        QTest::addRow("100x60 at its own size, centred%s", how) << QSize(100, 60) << smooth << QRect(150, 170, 100, 60);
        QTest::addRow("400x400 fills the panel%s", how) << QSize(400, 400) << smooth << QRect(0, 0, 400, 400);
    }
}

void tst_panels::previewDrawsFittedAndCentred()
{
    QFETCH(QSize, pictureSize);
    QFETCH(bool, smooth);
    QFETCH(QRect, expected);

    const QString name = QStringLiteral("picture-%1x%2.png").arg(pictureSize.width()).arg(pictureSize.height());
    // The smooth and plain rows use the same picture sizes, so the second pass finds the files of
    // the first and skips encoding them again.
    QString path = tmp.filePath(name);
    if (!QFile::exists(path))
        path = writePicture(tmp.path(), name, pictureSize);
    QVERIFY(!path.isEmpty());

    PreviewCanvas preview;
    preview.resize(400, 400);
    preview.enableHighResPreview(smooth);
    preview.showFile(QFileInfo(path));
    QVERIFY(!preview.lastLoadFailed());

    // grab() renders the widget without it being shown. It returns device pixels, so the size
    // check and the expected rectangles hold at a device pixel ratio of 1.
    const QImage shot = preview.grab().toImage();
    QCOMPARE(shot.size(), QSize(400, 400));
    QCOMPARE(preview.displaySize(), expected.size());
    QCOMPARE(drawnRect(shot), expected);
    // The corners are probed as well as the centre, because scaling must not blend the edge pixels
    // with the background. QRect::bottomRight() is the last pixel inside: (399, 349) for a 400x300
    // picture at y 50.
    QCOMPARE(shot.pixelColor(expected.center()), pictureColor);
    QCOMPARE(shot.pixelColor(expected.topLeft()), pictureColor);
    QCOMPARE(shot.pixelColor(expected.bottomRight()), pictureColor);
}

void tst_panels::previewReportsLoadedFile()
{
    const QString path = writePicture(tmp.path(), QStringLiteral("report.png"), QSize(64, 48));
    QVERIFY(!path.isEmpty());
    PreviewCanvas preview;
    // The spy must exist before showFile(), which emits during the call. No event loop runs in
    // between, so a count of 1 also shows that the report isn't deferred.
    QSignalSpy spy(&preview, &PreviewCanvas::showImageInfo);
    preview.showFile(QFileInfo(path));

    QCOMPARE(spy.count(), 1);
    const imageInfo info = lastInfo(spy);
    QVERIFY(info.valid);
    QVERIFY(!info.isInternet);
    QVERIFY(!info.loadFailed);
    QCOMPARE(info.path, QFileInfo(path).absoluteFilePath());
    QCOMPARE(info.name, QStringLiteral("report.png"));
    QCOMPARE(info.sizeText, PreviewCanvas::fileSizeText(QFileInfo(path).size()));
    QCOMPARE(info.width, 64);
    QCOMPARE(info.height, 48);
    QVERIFY(info.date.isNull());
}

void tst_panels::fileSizeText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty file") << "C" << qint64(0) << "0 Byte";
    QTest::newRow("1023 bytes") << "C" << qint64(1023) << "1023 Byte";
    QTest::newRow("1024 bytes are 1 KByte") << "C" << qint64(1024) << "1 KByte";
    QTest::newRow("2048 bytes") << "C" << qint64(2048) << "2 KByte";
    // The unit is chosen from the byte count before rounding: 1023999 bytes are 999.999 KByte,
    // which rounds to 1000 but stays in KByte. One byte more switches to MByte, where 1000 / 1024
    // = 0.98 rounds to 1.
    QTest::newRow("999 KByte and a bit rounds up, still KByte") << "C" << qint64(1000 * 1024 - 1) << "1000 KByte";
    QTest::newRow("1000 x 1024 bytes") << "C" << qint64(1000 * 1024) << "1 MByte";
    // MByte is the largest unit, so 3 GByte reads 3 x 1024. The qint64 must come first in the
    // product: 3221225472 doesn't fit in a 32-bit int.
    QTest::newRow("3 GByte in MByte") << "C" << qint64(3) * 1024 * 1024 * 1024 << "3072 MByte";
    QTest::newRow("digit grouping of the locale") << "en_US" << qint64(1023) << "1,023 Byte";
    QTest::newRow("grouping in MByte") << "de_DE" << qint64(2500) * 1024 * 1024 << "2.500 MByte";
}

void tst_panels::fileSizeText()
{
    QFETCH(QString, locale);
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    // fileSizeText() takes only the byte count, so the digit grouping can reach it only through
    // the default locale.
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(PreviewCanvas::fileSizeText(bytes), expected);
}

void tst_panels::unreadableFileShowsFailurePicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sizeText");

    QTest::newRow("text with a picture's name") << QByteArray(1023, 'x') << "1023 Byte";
    QTest::newRow("empty file") << QByteArray() << "0 Byte";
    // Cut to 40 bytes, the data keeps the 8-byte PNG signature and the 25-byte header chunk but no
    // complete pixel data. It therefore starts as a genuine PNG and fails only while being
    // decoded.
    QByteArray truncated;
    {
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QBuffer buffer(&truncated);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        truncated.truncate(40);
    }
    QTest::newRow("truncated PNG") << truncated << "40 Byte";
}

void tst_panels::unreadableFileShowsFailurePicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sizeText);

    // Loaded first and checked for null, because the size and pixel checks below all take this
    // picture as their reference.
    const QImage failure(QStringLiteral(":/loadFailureImage"));
    QVERIFY(!failure.isNull());
    const QString path = writeBytes(tmp.path(), QStringLiteral("broken.jpg"), bytes);
    QVERIFY(!path.isEmpty());

    PreviewCanvas preview;
    preview.resize(400, 400);
    QSignalSpy spy(&preview, &PreviewCanvas::showImageInfo);
    preview.showFile(QFileInfo(path));

    QVERIFY(preview.lastLoadFailed());
    QCOMPARE(spy.count(), 1);
    const imageInfo info = lastInfo(spy);
    // Valid and loadFailed are independent: there is a file to describe, though its picture can't
    // be read. The size text belongs to the broken file, while width and height are those of the
    // failure picture.
    QVERIFY(info.valid);
    QVERIFY(info.loadFailed);
    QCOMPARE(info.name, QStringLiteral("broken.jpg"));
    QCOMPARE(info.sizeText, sizeText);
    QCOMPARE(QSize(info.width, info.height), failure.size());

    // The failure picture is smaller than the panel: drawn at its own size, centred.
    const QImage shot = preview.grab().toImage();
    QCOMPARE(preview.displaySize(), failure.size());
    // 200 is half the panel's 400 pixels. One pixel inside this corner must come from the failure
    // picture and one pixel outside must still be background, which pins down the position.
    const QPoint topLeft(200 - failure.width() / 2, 200 - failure.height() / 2);
    QCOMPARE(shot.pixelColor(topLeft + QPoint(1, 1)), failure.pixelColor(1, 1));
    QCOMPARE(shot.pixelColor(topLeft - QPoint(1, 1)), previewBackground);

    // The next good file clears the failure.
    preview.showFile(QFileInfo(writePicture(tmp.path(), QStringLiteral("good.png"), QSize(10, 10))));
    QVERIFY(!preview.lastLoadFailed());
    QVERIFY(!lastInfo(spy).loadFailed);
}

void tst_panels::previewShowsRecords()
{
    PreviewCanvas preview;
    preview.resize(300, 300);
    QSignalSpy spy(&preview, &PreviewCanvas::showImageInfo);

    thumbnail yahoo;
    yahoo.setFlag(thumbnail::InternetImage);
    yahoo.setFlag(thumbnail::YahooImage);
    yahoo.yahooResult.Url = QStringLiteral("http://pictures.example/a/b/sunset.jpg");
    yahoo.yahooResult.Width = 1024;
    yahoo.yahooResult.Height = 768;
    yahoo.image = QImage(128, 96, QImage::Format_RGB32);
    yahoo.image.fill(pictureColor);
    // This path doesn't exist, so an attempt to load it would fail. The checks below on loadFailed
    // and path show that an internet record is served from its own fields instead.
    yahoo.fileInfo = QFileInfo(QStringLiteral("/nonexistent/never-read.jpg"));

    preview.showThumbnail(&yahoo);
    QCOMPARE(spy.count(), 1);
    imageInfo info = lastInfo(spy);
    QVERIFY(info.valid);
    QVERIFY(info.isInternet);
    QVERIFY(!info.loadFailed);
    QCOMPARE(info.path, yahoo.yahooResult.Url);
    QVERIFY(info.name.isEmpty());
    QVERIFY(info.sizeText.isEmpty());
    // The reported size is that of the full picture in the search result, not of the 128x96 image
    // that is drawn. That image sits at (300 - 128) / 2 = 86 and (300 - 96) / 2 = 102.
    QCOMPARE(QSize(info.width, info.height), QSize(1024, 768));
    // The small downloaded picture is what the panel shows.
    QCOMPARE(drawnRect(preview.grab().toImage()), QRect(86, 102, 128, 96));

    thumbnail flickr;
    // InternetImage without YahooImage selects the flickrPhoto fields. The path is built as
    // siteAddress, "/photos/", owner and id, and the size stays 0x0 even though a 128x96 image is
    // present.
    flickr.setFlag(thumbnail::InternetImage);
    flickr.flickrPhoto.id = QStringLiteral("52811");
    flickr.flickrPhoto.owner = QStringLiteral("someone");
    flickr.flickrPhoto.siteAddress = QStringLiteral("https://site.example");
    flickr.image = yahoo.image;
    preview.showThumbnail(&flickr);
    info = lastInfo(spy);
    QVERIFY(info.isInternet);
    QCOMPARE(info.path, QStringLiteral("https://site.example/photos/someone/52811"));
    QCOMPARE(QSize(info.width, info.height), QSize(0, 0));

    thumbnail file;
    file.fileInfo = QFileInfo(writePicture(tmp.path(), QStringLiteral("record.png"), QSize(30, 20)));
    // Its pixels are left unset, as only the size matters: 8x8 differs from the file's 30x20, so
    // showing the wrong one would be noticed.
    file.image = QImage(8, 8, QImage::Format_RGB32); // the thumbnail is not what the preview shows
    preview.showThumbnail(&file);
    info = lastInfo(spy);
    QVERIFY(!info.isInternet);
    QCOMPARE(info.name, QStringLiteral("record.png"));
    QCOMPARE(QSize(info.width, info.height), QSize(30, 20));
    QCOMPARE(preview.shownImage().size(), QSize(30, 20));

    // A null record still emits, with an invalid info, so that connected panels learn that there
    // is nothing to show. The old picture goes as well, and drawnRect() finds only background.
    preview.showThumbnail(nullptr);
    QVERIFY(!lastInfo(spy).valid);
    QVERIFY(preview.shownImage().isNull());
    QCOMPARE(drawnRect(preview.grab().toImage()), QRect());
}

void tst_panels::previewBackgroundColour()
{
    PreviewCanvas preview;
    preview.resize(60, 60);
    QCOMPARE(preview.grab().toImage().pixelColor(30, 30), previewBackground);
    QCOMPARE(preview.minimumSizeHint(), QSize(50, 50));

    const QColor stored(64, 64, 64);
    // The second grab must show the new colour without any further call to the preview.
    preview.setBackgroundColor(stored);
    QCOMPARE(preview.backgroundColor(), stored);
    QCOMPARE(preview.grab().toImage().pixelColor(30, 30), stored);
}

void tst_panels::infoShowsFile()
{
    VLInfoWidget panel;
    QCOMPARE(fieldCaption(&panel, panel.nameLabel()), QStringLiteral("File name:"));
    QCOMPARE(fieldCaption(&panel, panel.sizeLabel()), QStringLiteral("File size:"));
    QCOMPARE(fieldCaption(&panel, panel.dimensionsLabel()), QStringLiteral("Image size:"));

    imageInfo info;
    // The name looks like markup on purpose: interpreted as rich text it would lose its tags and
    // turn bold.
    info.path = QStringLiteral("/photos/<b>odd</b>.jpg");
    info.name = QStringLiteral("<b>odd</b>.jpg");
    info.sizeText = QStringLiteral("2 KByte");
    info.width = 4000;
    info.height = 3000;
    info.valid = true;
    panel.showImageInfo(info);

    QCOMPARE(panel.nameLabel()->text(), info.name);
    QCOMPARE(panel.nameLabel()->textFormat(), Qt::PlainText); // a file name is never markup
    QCOMPARE(panel.nameLabel()->toolTip(), info.path);
    QCOMPARE(panel.sizeLabel()->text(), QStringLiteral("2 KByte"));
    // The trailing space is part of the expected text.
    QCOMPARE(panel.dimensionsLabel()->text(), QStringLiteral("4000 x 3000 Pixel "));
}

void tst_panels::infoBreaksInternetAddress_data()
{
    QTest::addColumn<QString>("tail");
    // The "shown" column is the label's rich text for the part after the last slash: pieces of 25
    // characters with a separator between them, none at the end.
    QTest::addColumn<QString>("shown");

    const QString a25(25, QLatin1Char('a')), b25(25, QLatin1Char('b'));
    const QString br = QStringLiteral("<br></br>");
    QTest::newRow("60 characters in lines of 25, 25 and 10")
        << a25 + b25 + QString(10, QLatin1Char('c')) << a25 + br + b25 + br + QString(10, QLatin1Char('c'));
    QTest::newRow("10 characters unchanged") << "0123456789"
                                             << "0123456789";
    QTest::newRow("25 characters in one line") << a25 << a25;
    QTest::newRow("26 characters break before the last") << a25 + "z" << a25 + br + "z";
    QTest::newRow("50 characters, no empty third line") << a25 + b25 << a25 + br + b25;
    // An address ending in a slash gives an empty name; it doesn't fall back to the whole address.
    QTest::newRow("empty after the last slash") << ""
                                                << "";
    // This tail has 19 characters but 35 once escaped, and still gets no break. Lines must
    // therefore be measured before escaping, which also keeps a break from landing inside an
    // entity such as &amp;.
    QTest::newRow("markup is shown, not obeyed") << "x.jpg?a=<b>1<b>&c=2"
                                                 << "x.jpg?a=&lt;b&gt;1&lt;b&gt;&amp;c=2";
}

void tst_panels::infoBreaksInternetAddress()
{
    QFETCH(QString, tail);
    QFETCH(QString, shown);

    VLInfoWidget panel;
    imageInfo info;
    // The prefix ends in a slash, so the label should show the tail alone while the tooltip keeps
    // the full address. sizeText is left empty, which an internet picture shows as "unknown".
    info.path = QStringLiteral("http://pictures.example/dir/") + tail;
    info.width = 640;
    info.height = 480;
    info.isInternet = true;
    info.valid = true;
    panel.showImageInfo(info);

    QCOMPARE(panel.nameLabel()->text(), shown);
    QCOMPARE(panel.nameLabel()->toolTip(), info.path);
    QCOMPARE(panel.sizeLabel()->text(), QStringLiteral("unknown"));
    QCOMPARE(panel.dimensionsLabel()->text(), QStringLiteral("640 x 480 Pixel "));
}

void tst_panels::infoShowsInternetResults()
{
    // Through the preview, as the main window connects them.
    PreviewCanvas preview;
    VLInfoWidget panel;
    // Both objects live in the same thread, so the connection is direct and the labels are up to
    // date as soon as showThumbnail() returns.
    connect(&preview, &PreviewCanvas::showImageInfo, &panel, &VLInfoWidget::showImageInfo);

    thumbnail flickr;
    flickr.setFlag(thumbnail::InternetImage);
    flickr.flickrPhoto.id = QStringLiteral("4711");
    flickr.flickrPhoto.owner = QStringLiteral("owner");
    preview.showThumbnail(&flickr);
    // The id is the last segment of the page address, so it is what the name label shows. The
    // record gives no dimensions, and 0x0 reads "unknown" instead of "0 x 0 Pixel ".
    QCOMPARE(panel.nameLabel()->text(), QStringLiteral("4711"));
    QCOMPARE(panel.sizeLabel()->text(), QStringLiteral("unknown"));
    QCOMPARE(panel.dimensionsLabel()->text(), QStringLiteral("unknown"));
    QCOMPARE(panel.nameLabel()->toolTip(), flickrPhotoPageUrl(flickr.flickrPhoto));

    thumbnail yahoo;
    yahoo.setFlag(thumbnail::InternetImage);
    yahoo.setFlag(thumbnail::YahooImage);
    yahoo.yahooResult.Url = QStringLiteral("http://pictures.example/") + QString(60, QLatin1Char('q'));
    yahoo.yahooResult.Width = 800;
    yahoo.yahooResult.Height = 600;
    preview.showThumbnail(&yahoo);
    // Splitting at the separator leaves plain characters to count: the 60 after the last slash
    // make 25, 25 and 10.
    const QStringList lines = panel.nameLabel()->text().split(QStringLiteral("<br></br>"));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).size(), 25);
    QCOMPARE(lines.at(1).size(), 25);
    QCOMPARE(lines.at(2).size(), 10);
    QCOMPARE(panel.sizeLabel()->text(), QStringLiteral("unknown"));
    QCOMPARE(panel.dimensionsLabel()->text(), QStringLiteral("800 x 600 Pixel "));
}

void tst_panels::infoEmptiedByInvalidInfo()
{
    VLInfoWidget panel;
    imageInfo info;
    info.path = QStringLiteral("/x/y.png");
    info.name = QStringLiteral("y.png");
    info.sizeText = QStringLiteral("1 KByte");
    info.width = 2;
    info.height = 3;
    info.valid = true;
    panel.showImageInfo(info);
    QVERIFY(!panel.nameLabel()->text().isEmpty());

    // A default-constructed info is not valid. The panel was filled first, so empty labels and
    // tooltip here prove that old texts are removed, not merely never set.
    panel.showImageInfo(imageInfo());
    QCOMPARE(panel.nameLabel()->text(), QString());
    QCOMPARE(panel.sizeLabel()->text(), QString());
    QCOMPARE(panel.dimensionsLabel()->text(), QString());
    QCOMPARE(panel.nameLabel()->toolTip(), QString());
}

void tst_panels::nullRecordEmptiesInfoPanel()
{
    PreviewCanvas preview;
    VLInfoWidget panel;
    connect(&preview, &PreviewCanvas::showImageInfo, &panel, &VLInfoWidget::showImageInfo);

    preview.showFile(QFileInfo(writePicture(tmp.path(), QStringLiteral("shown.png"), QSize(12, 34))));
    QCOMPARE(panel.nameLabel()->text(), QStringLiteral("shown.png"));
    QCOMPARE(panel.dimensionsLabel()->text(), QStringLiteral("12 x 34 Pixel "));

    // Follows the whole chain: the preview emits an invalid info for the null record, and the
    // panel answers by clearing its labels.
    preview.showThumbnail(nullptr);
    QCOMPARE(panel.nameLabel()->text(), QString());
    QCOMPARE(panel.sizeLabel()->text(), QString());
    QCOMPARE(panel.dimensionsLabel()->text(), QString());
}

void tst_panels::statusStartsWithDashes()
{
    VLStatusWidget status;
    QCOMPARE(status.foldersText(), QStringLiteral("-"));
    QCOMPARE(status.imagesText(), QStringLiteral("-"));
    QCOMPARE(status.selectedText(), QStringLiteral("-"));
    QCOMPARE(status.hiddenText(), QStringLiteral("-"));

    auto *form = qobject_cast<QFormLayout *>(status.layout());
    QVERIFY(form);
    // The duplicate rows follow, shown only while the map shows groups.
    QCOMPARE(form->rowCount(), 6);
    const QStringList captions {
        "Folders:", "Images:", "Selected images: ", "Hidden images:", "Duplicate groups:", "Duplicates:"
    };
    for (int row = 0; row < 6; ++row) {
        auto *caption = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        auto *value = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        QVERIFY(caption && value);
        QCOMPARE(caption->text(), captions.at(row));
        // Rows 0 to 3 are visible and start with a dash; rows 4 and 5 exist but stay hidden until
        // showDuplicates() gets texts.
        QCOMPARE(form->isRowVisible(row), row < 4);
        if (row < 4)
            QCOMPARE(value->text(), QStringLiteral("-"));
    }
    status.showDuplicates(QStringLiteral("2"), QStringLiteral("3 (1.2 MB)"));
    QVERIFY(form->isRowVisible(4) && form->isRowVisible(5));
    // Two empty texts hide both duplicate rows again.
    status.showDuplicates(QString(), QString());
    QVERIFY(!form->isRowVisible(4) && !form->isRowVisible(5));
}

void tst_panels::statusRowsChangeOneByOne()
{
    VLStatusWidget status;
    // Captures the widget by reference, so each call reads the current texts. Comparing all four
    // at once shows that a setter changes its own rows and leaves the others alone.
    auto texts = [&status] {
        return QStringList { status.foldersText(), status.imagesText(), status.selectedText(), status.hiddenText() };
    };

    status.setNumSelected(QStringLiteral("7"));
    QCOMPARE(texts(), (QStringList { "-", "-", "7", "-" }));
    // The number arrives as finished text, grouping included, and is not parsed or formatted
    // again.
    status.showNumIgnored(QStringLiteral("1,234"));
    QCOMPARE(texts(), (QStringList { "-", "-", "7", "1,234" }));
    status.setStatusWidget(QStringLiteral("3"), QStringLiteral("250"));
    QCOMPARE(texts(), (QStringList { "3", "250", "7", "1,234" }));
    // Texts are shown as given, "-" included.
    status.setStatusWidget(QStringLiteral("-"), QStringLiteral("-"));
    QCOMPARE(texts(), (QStringList { "-", "-", "7", "1,234" }));
}

// QTEST_MAIN supplies the application object that widgets need before they can be created. The
// class uses Q_OBJECT inside a .cpp file, so its moc file is included after the definition.
QTEST_MAIN(tst_panels)
#include "tst_panels.moc"
