// The three visual filters of the search panel: the example drop area, the
// sketch canvas and the colour chooser, driven with real drags, mouse events
// and photos, and the example records they make for a search.

#include "collection/searchexample.h"
#include "features/features.h"
#include "panels/vlcolorlabel.h"
#include "panels/vlfiltercolor.h"
#include "panels/vlfilterimages.h"
#include "panels/vlfiltersketch.h"
#include "testsupport.h"
#include "view/vlmimedata.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// A record as the map holds it: thumbnail, features, file and full picture.
thumbnail recordOf(const QString &path)
{
    thumbnail t;
    const QImage full(path);
    t.fullImage = full;
    t.image = scaleToThumbnail(full, 128);
    t.fileInfo = QFileInfo(path);
    computeFeatures(t);
    t.setFlag(thumbnail::Present);
    return t;
}

// Drags a payload over the area; true when the area takes it.
bool dragEnter(QWidget *area, QMimeData *payload)
{
    QDragEnterEvent enter(area->rect().center(), Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    return enter.isAccepted();
}

// A whole drag: enter, and a drop when the area took the enter.
bool dragAndDrop(QWidget *area, QMimeData *payload)
{
    if (!dragEnter(area, payload))
        return false;
    QDropEvent drop(area->rect().center(), Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &drop);
    return drop.isAccepted();
}

QStringList pathsOf(const std::list<thumbnail> &records)
{
    QStringList paths;
    for (const thumbnail &t : records)
        paths << t.fileInfo.absoluteFilePath();
    return paths;
}

// Every example inside the area, none overlapping another.
bool laidOutInside(const VLFilterImages &area)
{
    QList<QRect> rects;
    for (const thumbnail &t : area.examples()) {
        if (t.screenRect.isEmpty() || !area.rect().contains(t.screenRect))
            return false;
        for (const QRect &other : std::as_const(rects)) {
            if (other.intersects(t.screenRect))
                return false;
        }
        rects << t.screenRect;
    }
    return true;
}

// The swatch colour a pointer at `pos` picks: the widget's own pixel there.
QRgb pixelAt(QWidget *widget, const QPoint &pos)
{
    return widget->grab(QRect(pos, QSize(1, 1))).toImage().pixel(0, 0);
}

// The colour picture as the filter must make it, from the rule for each count.
QImage expectedColourPicture(const QList<QRgb> &c)
{
    QImage picture(44, 44, QImage::Format_RGB32);
    for (int y = 0; y < 44; ++y) {
        for (int x = 0; x < 44; ++x) {
            int i = 0;
            switch (c.size()) {
            case 2:
                i = (x / 11 + y / 11) % 2;
                break;
            case 3:
                i = ((y / 7) * 44 + x / 7) % 3;
                break;
            case 4:
                i = (2 * ((y / 5) % 2) + x / 5) % 4;
                break;
            default:
                break;
            }
            picture.setPixel(x, y, c.at(i));
        }
    }
    return picture;
}

} // namespace

class tst_visualfilters : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dropAreaAcceptsMapThumbnailsOnly();
    void dropAreaRemovesOnClickAndFollowsResize();
    void sketchStrokesLandUnderThePointer_data();
    void sketchStrokesLandUnderThePointer();
    void sketchExampleHasTheFeaturesOfItsPicture();
    void colourPictures_data();
    void colourPictures();
    void colourChooserSwatchesAndMessages();

private:
    QTemporaryDir m_tmp;
    QString m_photos;
};

void tst_visualfilters::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_photos = m_tmp.filePath(QStringLiteral("photos"));
    QVERIFY(testsupport::copyFiles(testsupport::photosDir(), m_photos,
                { QStringLiteral("coffee.jpg"), QStringLiteral("kay.jpg"), QStringLiteral("kay-portrait.jpg"),
                    QStringLiteral("grey.jpg") })
                .size()
        == 4);
    // The same file name in another folder: a different picture.
    const QString other = m_tmp.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    QVERIFY(QFile::copy(m_photos + QStringLiteral("/grey.jpg"), other + QStringLiteral("/coffee.jpg")));
}

void tst_visualfilters::dropAreaAcceptsMapThumbnailsOnly()
{
    VLFilterImages area;
    area.resize(200, 100);
    area.show();

    const thumbnail coffee = recordOf(m_photos + QStringLiteral("/coffee.jpg"));
    QVERIFY(!coffee.fullImage.isNull());
    VLMimeData first(coffee);
    QCOMPARE(first.text(), QStringLiteral("Vorlane thumbnail"));
    QVERIFY(dragAndDrop(&area, &first));
    QCOMPARE(area.examples().size(), size_t(1));
    // The copy keeps the thumbnail and features, not the full picture.
    const thumbnail &kept = area.examples().front();
    QVERIFY(kept.fullImage.isNull());
    QCOMPARE(kept.image, coffee.image);
    QCOMPARE(kept.fileInfo.absoluteFilePath(), coffee.fileInfo.absoluteFilePath());
    QVERIFY(kept.testFlag(thumbnail::FeaturesValid));

    // One example fills a layout of two cells: 100 x 100 each, the picture at
    // most 90 pixels wide and high, centred in the first cell.
    QCOMPARE(area.columns(), 2);
    QCOMPARE(area.rows(), 1);
    QVERIFY(kept.screenRect.width() <= 90 && kept.screenRect.height() <= 90);
    QVERIFY(qMax(kept.screenRect.width(), kept.screenRect.height()) >= 89);
    QVERIFY(QRect(0, 0, 100, 100).contains(kept.screenRect));
    QVERIFY(qAbs(kept.screenRect.center().x() - 50) <= 1 && qAbs(kept.screenRect.center().y() - 50) <= 1);

    // The same file again is refused; a file of the same name elsewhere is another example.
    VLMimeData again(coffee);
    QVERIFY(!dragEnter(&area, &again));
    const thumbnail namesake = recordOf(m_tmp.filePath(QStringLiteral("other/coffee.jpg")));
    QCOMPARE(namesake.displayName(), coffee.displayName());
    VLMimeData second(namesake);
    QVERIFY(dragAndDrop(&area, &second));
    QCOMPARE(pathsOf(area.examples()),
        (QStringList { coffee.fileInfo.absoluteFilePath(), namesake.fileInfo.absoluteFilePath() }));

    // Files dragged from elsewhere, or any other payload, are not taken.
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(m_photos + QStringLiteral("/kay.jpg")) });
    QVERIFY(!dragEnter(&area, &files));
    QMimeData text;
    text.setText(QStringLiteral("Vorlane thumbnail"));
    QVERIFY(!dragEnter(&area, &text));
    QCOMPARE(area.examples().size(), size_t(2));

    // A tiny picture is never enlarged beyond its own width.
    thumbnail tiny = coffee;
    tiny.image = coffee.image.scaled(20, 15);
    tiny.fileInfo = QFileInfo(m_photos + QStringLiteral("/tiny.jpg"));
    VLMimeData small(tiny);
    QVERIFY(dragAndDrop(&area, &small));
    QCOMPARE(area.examples().back().screenRect.width(), 20);
}

void tst_visualfilters::dropAreaRemovesOnClickAndFollowsResize()
{
    VLFilterImages area;
    area.resize(200, 300);
    area.show();
    const QStringList names { QStringLiteral("coffee.jpg"), QStringLiteral("kay.jpg"),
        QStringLiteral("kay-portrait.jpg"), QStringLiteral("grey.jpg") };
    for (const QString &name : names) {
        VLMimeData payload(recordOf(m_photos + QLatin1Char('/') + name));
        QVERIFY(dragAndDrop(&area, &payload));
    }
    QCOMPARE(area.examples().size(), size_t(4));
    QVERIFY(laidOutInside(area));

    // Hovering an example shows the pointing hand; leaving the pictures unsets it.
    const QRect kayRect = std::next(area.examples().begin())->screenRect;
    QTest::mouseMove(&area, kayRect.center());
    QCOMPARE(area.cursor().shape(), Qt::PointingHandCursor);
    // The hovered example is drawn half transparent with the cross in its top-right corner.
    const QImage hovered = area.grab().toImage();
    QCOMPARE(hovered.pixelColor(kayRect.x() + kayRect.width() - 15 + 8, kayRect.y() + 8), QColor(Qt::white));

    // A click removes it; the others close up at once.
    QTest::mouseClick(&area, Qt::LeftButton, {}, kayRect.center());
    QCOMPARE(area.examples().size(), size_t(3));
    QVERIFY(!pathsOf(area.examples()).contains(m_photos + QStringLiteral("/kay.jpg")));
    QCOMPARE(area.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(laidOutInside(area));

    // A click beside the pictures removes nothing.
    QTest::mouseClick(&area, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(area.examples().size(), size_t(3));

    // Narrower and wider panels: the examples follow, and a click hits what is shown.
    for (const QSize size : { QSize(90, 300), QSize(400, 80), QSize(0, 0), QSize(230, 120) }) {
        area.resize(size);
        QCoreApplication::processEvents();
        if (size.isEmpty()) {
            for (const thumbnail &t : area.examples())
                QVERIFY(t.screenRect.isEmpty());
            continue;
        }
        QVERIFY2(laidOutInside(area), qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }
    const thumbnail &last = area.examples().back();
    const QString lastPath = last.fileInfo.absoluteFilePath();
    QTest::mouseClick(&area, Qt::LeftButton, {}, last.screenRect.center());
    QVERIFY(!pathsOf(area.examples()).contains(lastPath));

    area.clearExamples();
    QVERIFY(area.examples().empty());
    // Emptied, the same file is welcome again.
    VLMimeData payload(recordOf(m_photos + QStringLiteral("/coffee.jpg")));
    QVERIFY(dragAndDrop(&area, &payload));
}

void tst_visualfilters::sketchStrokesLandUnderThePointer_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("as drawn") << QSize(205, 300);
    QTest::newRow("larger") << QSize(420, 500);
    QTest::newRow("smaller") << QSize(120, 260);
}

void tst_visualfilters::sketchStrokesLandUnderThePointer()
{
    QFETCH(QSize, size);
    VLFilterSketch sketch;
    sketch.resize(size);
    sketch.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sketch));
    QCOMPARE(sketch.currentPenWidth(), 10);
    const QRect canvas = sketch.canvasGeometry();
    QVERIFY(canvas.width() > 20 && canvas.height() >= 100);

    // A stroke from the left third to the right third, along the middle; the
    // events go where the pointer is, the canvas frame, as a user's do.
    const int y = canvas.top() + canvas.height() / 2;
    const QPoint from(canvas.left() + canvas.width() / 3, y);
    const QPoint to(canvas.left() + 2 * canvas.width() / 3, y);
    QWidget *target = sketch.childAt(from);
    QVERIFY(target);
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(&sketch, from));
    for (int x = from.x(); x <= to.x(); x += 2)
        QTest::mouseMove(target, target->mapFrom(&sketch, QPoint(x, y)));
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(&sketch, to));
    QVERIFY(sketch.sketchPresent());

    // On screen: the pen's black lies under every point the pointer passed.
    const QImage shot = sketch.grab().toImage();
    for (const QPoint &p : { from, QPoint((from.x() + to.x()) / 2, y), to }) {
        const QColor c = shot.pixelColor(p + QPoint(1, 1));
        QVERIFY2(c.lightness() < 60, qPrintable(QStringLiteral("(%1, %2) is %3").arg(p.x()).arg(p.y()).arg(c.name())));
    }
    // In the picture: the same points, mapped to its 185 x 99 pixels.
    const QImage &picture = sketch.sketch();
    QCOMPARE(picture.size(), QSize(185, 99));
    for (const QPoint &p : { from, to }) {
        const QPoint at(int((p.x() - canvas.left()) * 185.0 / canvas.width()) + 2,
            int((p.y() - canvas.top()) * 99.0 / canvas.height()) + 2);
        QCOMPARE(picture.pixel(at), qRgb(0, 0, 0));
    }
    // Away from the stroke the picture stays white.
    QCOMPARE(picture.pixel(2, 2), qRgb(255, 255, 255));
    QCOMPARE(picture.pixel(180, 95), qRgb(255, 255, 255));
}

void tst_visualfilters::sketchExampleHasTheFeaturesOfItsPicture()
{
    VLFilterSketch sketch;
    sketch.resize(205, 300);
    sketch.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sketch));

    // Nothing drawn: a record without picture, features or flags.
    const thumbnail empty = sketch.sketchExample();
    QVERIFY(empty.image.isNull());
    QCOMPARE(empty.flags, 0u);

    // Pick a colour from the strip: the pen takes the pixel under the pointer,
    // and the pen width buttons show it.
    QSignalSpy colours(&sketch, &VLFilterSketch::colorChanged);
    const QRect strip = sketch.chooserGeometry();
    const QPoint pick(strip.left() + strip.width() / 8, strip.top() + strip.height() / 2);
    const QRgb picked = pixelAt(&sketch, pick);
    QTest::mouseClick(&sketch, Qt::LeftButton, {}, pick);
    QCOMPARE(sketch.currentPenColor(), picked);
    QVERIFY(!colours.isEmpty());
    QCOMPARE(colours.last().at(0).value<QRgb>(), picked);
    QVERIFY(qRed(picked) != qGreen(picked) || qGreen(picked) != qBlue(picked));

    // The widest pen, then two dots.
    const QList<QPushButton *> buttons = sketch.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 3);
    buttons.at(2)->click();
    QCOMPARE(sketch.currentPenWidth(), 20);
    const QRect canvas = sketch.canvasGeometry();
    const QList<QPoint> dots { canvas.topLeft() + QPoint(30, 20), canvas.topLeft() + QPoint(120, 60) };
    for (const QPoint &p : dots)
        QTest::mouseClick(&sketch, Qt::LeftButton, {}, p);

    // The same picture, drawn here.
    QImage expected(185, 99, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.setPen(QPen(QColor(picked), 20));
        painter.setBrush(QColor(picked));
        for (const QPoint &p : dots) {
            const QPointF at(
                (p.x() - canvas.left()) * 185.0 / canvas.width(), (p.y() - canvas.top()) * 99.0 / canvas.height());
            painter.drawEllipse(QRectF(at, QSizeF(20, 20)));
        }
    }
    QCOMPARE(sketch.sketch(), expected);

    thumbnail example = sketch.sketchExample();
    QVERIFY(example.testFlag(thumbnail::Present));
    QVERIFY(example.testFlag(thumbnail::FeaturesValid));
    QCOMPARE(example.image, expected);
    thumbnail reference;
    reference.image = expected;
    computeFeatures(reference);
    for (int i = 0; i < thumbnail::FeatureCount; ++i)
        QCOMPARE(example.features[i], reference.features[i]);
    QCOMPARE(featureDistance(example, reference), 0.0);
    // The block colour pairs a search ranks by come from the same picture.
    computeBlockColorPairs(example);
    computeBlockColorPairs(reference);
    for (int i = 0; i < thumbnail::BlockColorPairCount; ++i)
        QCOMPARE(example.blockColorPairs()[i], reference.blockColorPairs()[i]);

    sketch.clearSketch();
    QVERIFY(!sketch.sketchPresent());
    QCOMPARE(sketch.sketchExample().flags, 0u);
}

void tst_visualfilters::colourPictures_data()
{
    QTest::addColumn<QList<QRgb>>("colours");
    const QRgb red = qRgb(220, 30, 30), green = qRgb(40, 200, 60), blue = qRgb(20, 40, 230),
               yellow = qRgb(240, 220, 20);
    QTest::newRow("one") << QList<QRgb> { red };
    QTest::newRow("two") << QList<QRgb> { red, green };
    QTest::newRow("three") << QList<QRgb> { red, green, blue };
    QTest::newRow("four") << QList<QRgb> { red, green, blue, yellow };
}

void tst_visualfilters::colourPictures()
{
    QFETCH(QList<QRgb>, colours);
    const QImage picture = VLFilterColor::examplePicture(colours);
    QCOMPARE(picture.size(), QSize(44, 44));
    QCOMPARE(picture.format(), QImage::Format_RGB32);
    QCOMPARE(picture, expectedColourPicture(colours));
    QCOMPARE(picture.pixel(0, 0), colours.first());
    // Spot checks of the patterns as a user sees them.
    if (colours.size() == 2) {
        QCOMPARE(picture.pixel(11, 0), colours.at(1));
        QCOMPARE(picture.pixel(11, 11), colours.at(0));
    } else if (colours.size() == 4) {
        QCOMPARE(picture.pixel(5, 0), colours.at(1));
        QCOMPARE(picture.pixel(0, 5), colours.at(2));
        QCOMPARE(picture.pixel(5, 5), colours.at(3));
    }
    const thumbnail example = searchExample::fromPicture(picture);
    QVERIFY(example.testFlag(thumbnail::Present) && example.testFlag(thumbnail::FeaturesValid));
    QVERIFY(VLFilterColor::examplePicture({}).isNull());
}

void tst_visualfilters::colourChooserSwatchesAndMessages()
{
    VLFilterColor filter;
    filter.resize(205, 320);
    filter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&filter));
    const QString choose = QStringLiteral("<b>Please select up to 4 colors</b>");
    QCOMPARE(filter.message(), choose);
    QVERIFY(filter.colorExample().image.isNull());
    QCOMPARE(filter.colorExample().flags, 0u);

    const QRect chooser = filter.chooserGeometry();
    QCOMPARE(chooser.height(), 105);
    auto spot = [&chooser](int i) {
        return QPoint(chooser.left() + 10 + i * (chooser.width() - 20) / 5, chooser.top() + chooser.height() / 2);
    };

    // Hover shows a pending swatch of the colour under the pointer; a release commits it.
    QList<QRgb> chosen;
    for (int i = 0; i < 4; ++i) {
        const QPoint at = spot(i);
        const QRgb under = pixelAt(&filter, at);
        QTest::mouseMove(&filter, at);
        QVERIFY(filter.pending());
        QCOMPARE(filter.pending()->color(), under);
        QTest::mouseClick(&filter, Qt::LeftButton, {}, at);
        QVERIFY(!filter.pending());
        chosen << under;
        QCOMPARE(filter.colors(), chosen);
        // The release that commits the fourth leaves the message as it is.
        QCOMPARE(filter.message(), choose);
        const thumbnail example = filter.colorExample();
        QVERIFY(example.testFlag(thumbnail::Present));
        QCOMPARE(example.image, expectedColourPicture(chosen));
    }

    // Full: hovering shows no swatch, the next release asks to remove one.
    QTest::mouseMove(&filter, spot(4));
    QVERIFY(!filter.pending());
    QTest::mouseClick(&filter, Qt::LeftButton, {}, spot(4));
    QCOMPARE(filter.colors(), chosen);
    QCOMPARE(filter.message(), QStringLiteral("<b>Please remove a color</b>"));

    // A click on a swatch removes it.
    QTest::mouseClick(filter.swatches().at(1), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    chosen.removeAt(1);
    QCOMPARE(filter.colors(), chosen);
    QCOMPARE(filter.message(), choose);
    // Leaving the chooser drops a pending swatch.
    QTest::mouseMove(&filter, spot(2));
    QVERIFY(filter.pending());
    QTest::mouseMove(&filter, QPoint(2, 2));
    QVERIFY(!filter.pending());

    // Two swatches to a row, in the order chosen; they and the chooser follow the panel's width.
    QCoreApplication::processEvents();
    const QList<VLColorLabel *> rows = filter.swatches();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1)->y(), rows.at(0)->y());
    QVERIFY(rows.at(1)->x() > rows.at(0)->x());
    QVERIFY(rows.at(2)->y() > rows.at(0)->y());
    const int narrow = rows.at(0)->width();
    filter.resize(300, 320);
    QCoreApplication::processEvents();
    for (const VLColorLabel *swatch : filter.swatches())
        QVERIFY(swatch->width() > narrow + 30);
    const auto *chooserLabel = qobject_cast<QLabel *>(filter.childAt(filter.chooserGeometry().center()));
    QVERIFY(chooserLabel);
    QCOMPARE(chooserLabel->pixmap().width(), filter.chooserGeometry().width());

    // Cleared: no colour, and the first new one is welcome with the usual message.
    filter.clearColors();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(filter.colors().isEmpty());
    QVERIFY(filter.colorExample().image.isNull());
    const QRect wide = filter.chooserGeometry();
    const QPoint at(wide.left() + 30, wide.top() + 50);
    QTest::mouseMove(&filter, at);
    QTest::mouseClick(&filter, Qt::LeftButton, {}, at);
    QCOMPARE(filter.colors().size(), 1);
    QCOMPARE(filter.message(), choose);
}

QTEST_MAIN(tst_visualfilters)
#include "tst_visualfilters.moc"
