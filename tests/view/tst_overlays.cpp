/*
 * Checks the widgets laid over the thumbnail view: a message with buttons, a progress display, a
 * closable layer for pictures and a short notice. Each test builds its widget without the view,
 * acts on it through calls, mouse clicks or keys, and looks at visibility, text, geometry and
 * emitted signals. Several inner labels and buttons are found by object name, so those names are
 * part of what is tested.
 */
#include "view/vllayer.h"
#include "view/vlmsgwidget.h"
#include "view/vlnotice.h"
#include "view/vlprogressbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Counts buttons not hidden relative to the frame, whether or not the frame itself is on screen.
// Cleared buttons can remain children until their deferred delete is delivered, so counting
// children alone could give too many.
int shownButtons(const QWidget &frame)
{
    int count = 0;
    const QList<QPushButton *> buttons = frame.findChildren<QPushButton *>();
    for (const QPushButton *b : buttons)
        count += b->isVisibleTo(&frame) ? 1 : 0;
    return count;
}

// deleteLater() only posts an event, and a test that does not return to the event loop would not
// see it delivered. Naming the DeferredDelete type makes sendPostedEvents() handle it here, for
// all objects.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class tst_overlays : public QObject
{
    Q_OBJECT

private slots:
    void msgWidgetShowsOnlyButtonsSinceClear();
    void msgWidgetClearFromOwnButton();
    void progressStopEmitsOncePerClick();
    void progressReset();
    void layerClosesOnEscapeAndClick();
    void layerKeepsKeysAndDimsWhatIsUnder();
    void noticeGoesAwayByItself();
    void layerShowPicture_data();
    void layerShowPicture();
};

void tst_overlays::msgWidgetShowsOnlyButtonsSinceClear()
{
    VLMsgWidget w;
    w.resize(300, 150);
    w.show();
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("msgWidgetLabel"))->wordWrap(), true);
    w.setText(QStringLiteral("old"));
    w.addButton(QStringLiteral("Old"));

    w.clear();
    QCOMPARE(w.text(), QString());
    // A QPointer turns null when its object is destroyed; the last two checks of this test rely on
    // that.
    QPointer<QPushButton> first = w.addButton(QStringLiteral("Load and sort images"));
    QPointer<QPushButton> second = w.addButton(QStringLiteral("Other"));
    QCOMPARE(shownButtons(w), 2);
    QCOMPARE(w.buttons(), (QList<QPushButton *> { first, second }));
    QCOMPARE(first->objectName(), QStringLiteral("startButton"));
    QCOMPARE(first->maximumSize(), QSize(75, 25));
    QCOMPARE(first->text(), QStringLiteral("Load and sort images"));
    flushDeletes();
    QCOMPARE(w.findChildren<QPushButton *>().size(), 2);

    w.clear();
    QCOMPARE(shownButtons(w), 0);
    QVERIFY(w.buttons().isEmpty());
    flushDeletes();
    QVERIFY(first.isNull());
    QVERIFY(second.isNull());
}

void tst_overlays::msgWidgetClearFromOwnButton()
{
    VLMsgWidget w;
    w.show();
    QPointer<QPushButton> button = w.addButton(QStringLiteral("Go"));
    // clear() runs while the button is still emitting clicked(), so destroying the button right
    // there would pull away the sender. The list must be empty at once, while the button itself
    // goes with the deferred delete.
    connect(button, &QPushButton::clicked, &w, &VLMsgWidget::clear);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(w.buttons().isEmpty());
    flushDeletes();
    QVERIFY(button.isNull());
}

void tst_overlays::progressStopEmitsOncePerClick()
{
    VLProgressBar p;
    p.show();
    auto *stop = p.findChild<QPushButton *>(QStringLiteral("loadCancel"));
    QVERIFY(stop);
    QCOMPARE(stop->text(), QStringLiteral("Stop"));
    QCOMPARE(stop->maximumSize(), QSize(75, 25));

    QSignalSpy cancelled(&p, &VLProgressBar::clickedCancel);
    QTest::mouseClick(stop, Qt::LeftButton);
    QCOMPARE(cancelled.count(), 1);
    QTest::mouseClick(stop, Qt::LeftButton);
    QCOMPARE(cancelled.count(), 2);
}

void tst_overlays::progressReset()
{
    VLProgressBar p;
    auto *bar = p.findChild<QProgressBar *>(QStringLiteral("progress"));
    auto *label = p.findChild<QLabel *>(QStringLiteral("progressBarLabel"));
    QVERIFY(bar && label);
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->minimumHeight(), 35);
    QCOMPARE(label->text(), QStringLiteral("Loading images..."));
    QCOMPARE(p.maximum(), 0);

    p.setMaximum(40);
    p.setValue(12);
    p.setText(QStringLiteral("<b>Sorting</b>"));
    QCOMPARE(p.value(), 12);
    QCOMPARE(label->text(), QStringLiteral("<b>Sorting</b>"));

    p.reset();
    // A range of 0 to 0 makes a QProgressBar show activity without a percentage. reset() has to
    // return to that from 12 of 40, and bring back the first text.
    QCOMPARE(p.maximum(), 0);
    QCOMPARE(p.value(), 0);
    QCOMPARE(label->text(), QStringLiteral("Loading images..."));
}

void tst_overlays::layerClosesOnEscapeAndClick()
{
    VLLayer layer;
    QCOMPARE(layer.objectName(), QStringLiteral("layer"));
    QCOMPARE(layer.closeLabel()->toolTip(), QStringLiteral("Click to close"));
    layer.resize(400, 300);
    layer.show();
    layer.activateWindow();
    // Keyboard focus needs an active window, and activation arrives asynchronously, hence the two
    // waits.
    QVERIFY(QTest::qWaitForWindowActive(&layer));
    layer.setFocus();
    QTRY_VERIFY(layer.hasFocus());

    QTest::keyClick(&layer, Qt::Key_A);
    QVERIFY(layer.isVisible());
    QTest::keyClick(&layer, Qt::Key_Escape);
    QVERIFY(!layer.isVisible());

    layer.show();
    // The same layer is shown a second time, so closing must not use it up. The right button
    // closes it as well.
    QTest::mouseClick(&layer, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!layer.isVisible());
}

void tst_overlays::layerKeepsKeysAndDimsWhatIsUnder()
{
    QWidget window;
    window.resize(400, 300);
    window.setPalette(QPalette(Qt::white));
    window.setAutoFillBackground(true);
    auto *edit = new QLineEdit(&window);
    // Created after the line edit and therefore stacked above it, since later siblings lie on top.
    auto *layer = new VLLayer(&window);
    layer->setGeometry(window.rect());
    QSignalSpy closed(layer, &VLLayer::closed);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    layer->setFocus();
    QTRY_VERIFY(layer->hasFocus());

    // Tab leaves the focus on the layer instead of on a widget under it.
    QTest::keyClick(layer, Qt::Key_Tab);
    QVERIFY(layer->hasFocus());
    QTest::keyClick(layer, Qt::Key_Backtab);
    QVERIFY(layer->hasFocus());

    // The window under the layer shows through a dark backdrop.
    const QImage shot = window.grab().toImage();
    // The pixel is near the bottom, clear of the line edit at the top left. The bare window is 255
    // there, so a value below 128 means it is darkened to about half or less.
    QVERIFY2(qGray(shot.pixel(200, 280)) < 128, "no backdrop over the window");

    // Escape closes it wherever the focus went.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // The key goes to the line edit, so the layer has to react to Escape without having the focus.
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(layer->isHidden());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(qGray(window.grab().toImage().pixel(200, 280)), 255);
}

void tst_overlays::noticeGoesAwayByItself()
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    VLNotice notice(&parent);
    notice.showText(QStringLiteral("Copied 3 images to /tmp."), 300);
    QVERIFY(notice.isVisible());
    QCOMPARE(notice.text(), QStringLiteral("Copied 3 images to /tmp."));
    // At the bottom centre, inside the parent.
    QVERIFY(parent.rect().contains(notice.geometry()));
    QVERIFY(qAbs(notice.geometry().center().x() - parent.rect().center().x()) <= 1);
    QVERIFY(notice.geometry().bottom() > 300);
    QTRY_VERIFY(notice.isHidden());

    // A click dismisses it at once.
    notice.showText(QStringLiteral("again"));
    QTest::mouseClick(&notice, Qt::LeftButton);
    QVERIFY(notice.isHidden());
}

// The scale is the smaller of the two ratios: 400 x 1000 gives min(700/400, 500/1000) = 0.5, so
// 200 x 500. The 600 x 600 row shows that a side equal to the frame's already counts as not
// fitting, and 300 x 200 that small pictures are not enlarged.
void tst_overlays::layerShowPicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");

    // An 800 x 600 frame: what does not fit goes into 700 x 500.
    QTest::newRow("tall: scaled") << QSize(400, 1000) << QSize(200, 500);
    QTest::newRow("small: own size") << QSize(300, 200) << QSize(300, 200);
    QTest::newRow("wide but low: scaled") << QSize(1400, 300) << QSize(700, 150);
    QTest::newRow("as tall as the frame: scaled") << QSize(600, 600) << QSize(500, 500);
}

void tst_overlays::layerShowPicture()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // No suffix: the format is found from the content.
    const QString path = dir.filePath(QStringLiteral("picture"));
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    // The format must be named, because QImage would otherwise take it from the suffix, and this
    // path has none.
    QVERIFY(image.save(path, "PNG"));

    VLLayer layer;
    layer.resize(800, 600);
    layer.showPicture(path);
    QCOMPARE(layer.pictureLabel()->pixmap().size(), shown);
    QCOMPARE(layer.pictureLabel()->maximumSize(), shown);
    // The label follows the width of the shown picture, not of the frame: a picture 200 wide puts
    // it at x = 184.
    QCOMPARE(layer.closeLabel()->pos(), QPoint(shown.width() - 16, 0));

    layer.closeLayer();
    QVERIFY(layer.pictureLabel()->pixmap().isNull());
}

QTEST_MAIN(tst_overlays)
#include "tst_overlays.moc"
