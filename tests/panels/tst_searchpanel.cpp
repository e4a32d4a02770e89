// The search panel: its widgets per source, clearing, and the request it
// assembles from what the user set.

#include "panels/vlfiltercolor.h"
#include "panels/vlfilterimages.h"
#include "panels/vlfiltersketch.h"
#include "panels/vlsearchwidget.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

// Lets a QVariant hold searchOptions, as the spies and value<searchOptions>() need. The macro has
// to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(searchOptions)

namespace
{

QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QStringList tabTexts(const QTabWidget *tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

QList<QComboBox *> filterBoxes(const VLSearchWidget &panel)
{
    // The four boxes of the file filters. They are enabled, greyed out and cleared together, so
    // the tests go through them as one list.
    return { panel.fileTypeSelector(), panel.sizeSelector(), panel.colorSelector(), panel.orientationSelector() };
}

// The three clear buttons, top to bottom: search line, file filters, visual filters.
QList<QPushButton *> clearButtons(const VLSearchWidget &panel)
{
    QList<QPushButton *> buttons;
    // Direct children only, so that buttons inside the visual filter tabs are left out. The clear
    // buttons are then told from the search button by the cross picture in their style sheet.
    const QList<QPushButton *> all = panel.findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    for (QPushButton *b : all) {
        if (b->styleSheet().contains(QStringLiteral(":/cross")))
            buttons << b;
    }
    // The order comes from the position on screen, so a caller that picks a button by index needs
    // a panel already laid out. clearing() shows the panel first for that reason.
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->y() < b->y(); });
    return buttons;
}

QPushButton *searchButton(const VLSearchWidget &panel)
{
    // Found by object name. The result is null if that name changes, and only layoutAsBuilt()
    // checks for it.
    return panel.findChild<QPushButton *>(QStringLiteral("searchBtn"));
}

searchOptions lastRequest(const QSignalSpy &spy)
{
    // Needs at least one recorded request; the tests compare the spy's size first.
    return spy.last().at(0).value<searchOptions>();
}

} // namespace

class tst_searchpanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layoutAsBuilt();
    void sourceChangesLabelAndFilters_data();
    void sourceChangesLabelAndFilters();
    void clearing();
    void request_data();
    void request();
    void returnAndButtonGiveTheSameRequest();
    void dragStartShowsExampleImages();
    void backgroundColourReachesDropArea();
    void fileNamePattern_data();
    void fileNamePattern();
};

void tst_searchpanel::initTestCase()
{
    // Has to happen before a spy records the search signal, whose argument is stored as a
    // QVariant.
    qRegisterMetaType<searchOptions>();
}

void tst_searchpanel::layoutAsBuilt()
{
    VLSearchWidget panel;
    panel.show();
    QCOMPARE(panel.width(), 230);
    // Equal minimum and maximum pin the width, so a layout around the panel cannot stretch it.
    QCOMPARE(panel.minimumWidth(), 230);
    QCOMPARE(panel.maximumWidth(), 230);

    QStringList labels;
    // Labels inside the tabs are no direct children and do not count. The list follows the order
    // of the children, so the test also pins which label comes first.
    for (const QLabel *label : panel.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        labels << label->text();
    QCOMPARE(labels, (QStringList { "Source:", "Filename:", "File Filters:", "Visual Filters:" }));

    // The position in this list is the source number in the request: 0 for the hard disk, 1 for
    // Yahoo and 2 for flickr. Reordering the entries would change what a search means.
    QCOMPARE(itemTexts(panel.sourceSelector()), (QStringList { "Hard disk", "Yahoo", "flickr" }));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!panel.sourceSelector()->itemIcon(i).isNull());
    QCOMPARE(panel.sourceSelector()->iconSize(), QSize(16, 16));
    // Entry 0 of each filter means no restriction. For the file type the request carries the text,
    // for the other three filters the index.
    QCOMPARE(itemTexts(panel.fileTypeSelector()), (QStringList { "any filetype", "jpeg", "png", "gif", "bmp" }));
    QCOMPARE(itemTexts(panel.sizeSelector()), (QStringList { "any size", "small", "medium", "large" }));
    QCOMPARE(itemTexts(panel.colorSelector()), (QStringList { "any colors", "color", "black and white" }));
    QCOMPARE(itemTexts(panel.orientationSelector()), (QStringList { "any orientation", "portrait", "landscape" }));
    QCOMPARE(tabTexts(panel.visualFilterTabs()), (QStringList { "Example Images", "Sketch", "Color" }));
    QCOMPARE(panel.visualFilterTabs()->currentIndex(), 0);
    QCOMPARE(panel.queryLine()->styleSheet(), QStringLiteral("background-color: white"));

    QPushButton *search = searchButton(panel);
    QVERIFY(search);
    QCOMPARE(search->text(), QStringLiteral("Search Images"));
    QVERIFY(search->isDefault());
    QCOMPARE(search->width(), 150);
    QCOMPARE(clearButtons(panel).size(), 3);
    for (const QPushButton *clear : clearButtons(panel))
        QCOMPARE(clear->maximumWidth(), 16);

    // The visual filters stay inside the panel.
    const QRect inside = panel.rect();
    QVERIFY(inside.contains(panel.visualFilterTabs()->geometry()));

    // With a title given, an extra centred label comes before the others.
    VLSearchWidget titled(QStringLiteral("Find"));
    const QList<QLabel *> titledLabels = titled.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(titledLabels.first()->text(), QStringLiteral("Find"));
    QCOMPARE(titledLabels.first()->alignment(), Qt::AlignCenter);
}

void tst_searchpanel::sourceChangesLabelAndFilters_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("filtersEnabled");
    QTest::newRow("hard disk") << 0 << "Filename:" << true;
    QTest::newRow("yahoo") << 1 << "Keyword:" << true;
    QTest::newRow("flickr") << 2 << "Keyword, Title, Tags:" << false;
}

void tst_searchpanel::sourceChangesLabelAndFilters()
{
    QFETCH(int, source);
    QFETCH(QString, label);
    QFETCH(bool, filtersEnabled);

    VLSearchWidget panel;
    QSignalSpy requests(&panel, &VLSearchWidget::search);
    // Set before the source changes, with no box left at 0, so that a reset caused by the change
    // would show in the request below.
    panel.fileTypeSelector()->setCurrentIndex(2);
    panel.sizeSelector()->setCurrentIndex(3);
    panel.colorSelector()->setCurrentIndex(1);
    panel.orientationSelector()->setCurrentIndex(2);
    // Through another source first, so that the change to `source` always happens.
    panel.sourceSelector()->setCurrentIndex(source == 2 ? 0 : 2);
    panel.sourceSelector()->setCurrentIndex(source);

    QCOMPARE(panel.queryTitle()->text(), label);
    for (const QComboBox *box : filterBoxes(panel))
        QCOMPARE(box->isEnabled(), filtersEnabled);
    // Greyed-out filters keep their values, and the request still carries them.
    searchButton(panel)->click();
    QCOMPARE(requests.size(), 1);
    const searchOptions options = lastRequest(requests);
    QCOMPARE(options.source, source);
    // Index 2 in the file type box is "png". The filters keep this value for flickr too, where the
    // boxes are disabled.
    QCOMPARE(options.fileType, QStringLiteral("png"));
    QCOMPARE(options.sizeFilter, 3);
    QCOMPARE(options.colorFilter, 1);
    QCOMPARE(options.orientationFilter, 2);
}

void tst_searchpanel::clearing()
{
    VLSearchWidget panel;
    panel.show();
    const QList<QPushButton *> clears = clearButtons(panel);
    QCOMPARE(clears.size(), 3);

    panel.queryLine()->setText(QStringLiteral("coffee"));
    // The last entry differs from the default 0 in each box, so the check after the click can tell
    // that it was cleared.
    for (QComboBox *box : filterBoxes(panel))
        box->setCurrentIndex(box->count() - 1);

    // The file filters' clear leaves the search line alone, and the other way round.
    clears.at(1)->click();
    for (const QComboBox *box : filterBoxes(panel))
        QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(panel.queryLine()->text(), QStringLiteral("coffee"));
    // Changed again, so that the search line's own clear button can be shown to leave the filters
    // alone.
    panel.sizeSelector()->setCurrentIndex(1);
    clears.at(0)->click();
    QVERIFY(panel.queryLine()->text().isEmpty());
    QCOMPARE(panel.sizeSelector()->currentIndex(), 1);

    // The visual filters' clear empties only the current tab's filter.
    VLFilterSketch *sketch = panel.sketchFilterPanel();
    panel.visualFilterTabs()->setCurrentIndex(1);
    // The sketch tab has only just become current. Its pending layout and show events have to be
    // handled before canvasGeometry() is used for the click.
    QCoreApplication::processEvents();
    const QRect canvas = sketch->canvasGeometry();
    // A single click on the canvas already counts as a sketch.
    QTest::mouseClick(sketch, Qt::LeftButton, {}, canvas.center());
    QVERIFY(sketch->sketchPresent());
    panel.visualFilterTabs()->setCurrentIndex(2);
    // The colour tab is current now, so this click must not touch the sketch on the hidden tab.
    clears.at(2)->click();
    QVERIFY(sketch->sketchPresent());
    panel.visualFilterTabs()->setCurrentIndex(1);
    clears.at(2)->click();
    QVERIFY(!sketch->sketchPresent());
    // A cleared sketch is a white picture of full size, not a null one. The format is part of the
    // comparison, so it has to be RGB32 here as well.
    QImage white(VLFilterSketch::SketchWidth, VLFilterSketch::SketchHeight, QImage::Format_RGB32);
    white.fill(Qt::white);
    QCOMPARE(sketch->sketch(), white);
}

void tst_searchpanel::request_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("fileTypeIndex");
    QTest::addColumn<int>("sizeIndex");
    QTest::addColumn<int>("colorIndex");
    QTest::addColumn<int>("orientationIndex");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<int>("exampleCount");

    // The numbers are source, the indices for file type, size, colour and orientation, and the
    // tab; then follow the expected file type text and the expected number of example records.
    QTest::newRow("all defaults") << 0 << "" << 0 << 0 << 0 << 0 << 0 << "" << 0;
    QTest::newRow("name and jpeg") << 0 << "coffee" << 1 << 0 << 0 << 0 << 0 << "jpeg" << 0;
    // Reads as file type 2 "png", size 3 "large", colour 2 "black and white" and orientation 1
    // "portrait".
    QTest::newRow("every filter") << 0 << "*.png" << 2 << 3 << 2 << 1 << 0 << "png" << 0;
    QTest::newRow("bmp, small, colour, landscape") << 0 << "a" << 4 << 1 << 1 << 2 << 0 << "bmp" << 0;
    QTest::newRow("yahoo keywords, gif") << 1 << "red car" << 3 << 2 << 0 << 0 << 0 << "gif" << 0;
    // A sketch or colour tab sends its one record even with nothing drawn or chosen.
    QTest::newRow("empty sketch") << 0 << "" << 0 << 0 << 0 << 0 << 1 << "" << 1;
    QTest::newRow("flickr, no colours") << 2 << "sea" << 0 << 0 << 0 << 0 << 2 << "" << 1;
}

void tst_searchpanel::request()
{
    QFETCH(int, source);
    QFETCH(QString, query);
    QFETCH(int, fileTypeIndex);
    QFETCH(int, sizeIndex);
    QFETCH(int, colorIndex);
    QFETCH(int, orientationIndex);
    QFETCH(int, tab);
    QFETCH(QString, fileType);
    QFETCH(int, exampleCount);

    VLSearchWidget panel;
    QSignalSpy requests(&panel, &VLSearchWidget::search);
    panel.sourceSelector()->setCurrentIndex(source);
    panel.queryLine()->setText(query);
    panel.fileTypeSelector()->setCurrentIndex(fileTypeIndex);
    panel.sizeSelector()->setCurrentIndex(sizeIndex);
    panel.colorSelector()->setCurrentIndex(colorIndex);
    panel.orientationSelector()->setCurrentIndex(orientationIndex);
    panel.visualFilterTabs()->setCurrentIndex(tab);
    searchButton(panel)->click();

    QCOMPARE(requests.size(), 1);
    const searchOptions options = lastRequest(requests);
    QCOMPARE(options.source, source);
    QCOMPARE(options.query, query);
    // Index 0 has to arrive as an empty text, not as the caption "any filetype".
    QCOMPARE(options.fileType, fileType);
    QCOMPARE(options.sizeFilter, sizeIndex);
    QCOMPARE(options.colorFilter, colorIndex);
    QCOMPARE(options.orientationFilter, orientationIndex);
    QCOMPARE(options.visualFilter, tab);
    // The example images tab sends no record when it is empty, while the other two tabs send one.
    // The cast gives both sides of the comparison the same type.
    QCOMPARE(int(options.examples.size()), exampleCount);
    // Nothing drawn, nothing chosen: the record carries no picture and claims no features.
    for (const thumbnail &example : options.examples) {
        QVERIFY(example.image.isNull());
        QVERIFY(!example.testFlag(thumbnail::Present));
        QVERIFY(!example.testFlag(thumbnail::FeaturesValid));
    }

    // The panel keeps nothing of it and clears nothing: the same request again.
    searchButton(panel)->click();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(lastRequest(requests).query, query);
    QCOMPARE(lastRequest(requests).visualFilter, tab);
}

void tst_searchpanel::returnAndButtonGiveTheSameRequest()
{
    VLSearchWidget panel;
    panel.show();
    QSignalSpy requests(&panel, &VLSearchWidget::search);
    panel.queryLine()->setText(QStringLiteral("kay"));
    panel.sizeSelector()->setCurrentIndex(2);
    panel.visualFilterTabs()->setCurrentIndex(2);
    QTest::keyClick(panel.queryLine(), Qt::Key_Return);
    searchButton(panel)->click();
    // Exactly two requests: Return in the line must not also set off the default button and search
    // twice.
    QCOMPARE(requests.size(), 2);
    const searchOptions byReturn = requests.at(0).at(0).value<searchOptions>();
    const searchOptions byButton = requests.at(1).at(0).value<searchOptions>();
    QCOMPARE(byReturn.query, byButton.query);
    QCOMPARE(byReturn.sizeFilter, byButton.sizeFilter);
    QCOMPARE(byReturn.visualFilter, byButton.visualFilter);
    QCOMPARE(byReturn.examples.size(), byButton.examples.size());
}

void tst_searchpanel::dragStartShowsExampleImages()
{
    VLSearchWidget panel;
    // Starts from the last tab, since index 0 is the initial one and would hide a call that does
    // nothing.
    panel.visualFilterTabs()->setCurrentIndex(2);
    panel.openExampleImages();
    QCOMPARE(panel.visualFilterTabs()->currentIndex(), 0);
    QCOMPARE(panel.visualFilterTabs()->currentWidget(), panel.imagesFilterPanel());
}

void tst_searchpanel::backgroundColourReachesDropArea()
{
    VLSearchWidget panel;
    panel.resize(230, 600);
    panel.show();
    panel.setBackgroundColor(QColor(10, 200, 30));
    // The colour is written in hex: 10 is 0a, 200 is c8 and 30 is 1e.
    QCOMPARE(panel.imagesFilterPanel()->styleSheet(), QStringLiteral("background-color:#0ac81e"));
    // The style sheet text alone does not show that the colour is painted, so the centre pixel is
    // checked too.
    const QImage shot = panel.imagesFilterPanel()->grab().toImage();
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(10, 200, 30));
}

void tst_searchpanel::fileNamePattern_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("query");
    // An empty problem means that the request goes out; otherwise it is the reason the message box
    // has to give.
    QTest::addColumn<QString>("problem");
    QTest::newRow("wildcard") << 0 << "moon?jpg" << QString();
    // Not a wildcard but a valid regular expression, which is accepted as a file name pattern too.
    QTest::newRow("expression") << 0 << "^moon|sun" << QString();
    QTest::newRow("open parenthesis") << 0 << "(abc"
                                      << "missing closing parenthesis";
    QTest::newRow("open bracket") << 0 << "["
                                  << "missing terminating ] for character class";
    // Keywords are no file name pattern.
    QTest::newRow("keyword") << 2 << "(abc" << QString();
}

void tst_searchpanel::fileNamePattern()
{
    QFETCH(int, source);
    QFETCH(QString, query);
    QFETCH(QString, problem);
    VLSearchWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The rule is at hand where the name is typed.
    QVERIFY(panel.queryLine()->toolTip().contains(QStringLiteral("moon?jpg")));
    QSignalSpy requests(&panel, &VLSearchWidget::search);
    panel.sourceSelector()->setCurrentIndex(source);
    panel.queryLine()->setText(query);
    QTest::keyClick(panel.queryLine(), Qt::Key_Return);
    // The box can be looked up right after the key press, so it has to be opened without an event
    // loop of its own. A blocking exec() would hold the test inside keyClick().
    auto *box = panel.findChild<QMessageBox *>(QStringLiteral("invalidPatternBox"));
    if (problem.isEmpty()) {
        QCOMPARE(requests.size(), 1);
        QVERIFY(!box);
        return;
    }
    // No search, so no folder to choose: the reason instead.
    QCOMPARE(requests.size(), 0);
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    // The message quotes the text as typed, for example "(abc" is invalid: missing closing
    // parenthesis.
    QVERIFY2(box->text().contains(QLatin1Char('"') + query + QStringLiteral("\" is invalid: ") + problem),
        qPrintable(box->text()));
    QVERIFY(box->informativeText().contains(QStringLiteral("*.jpg")));
    // Closes the box as its button would, so that none stays open when the panel is destroyed.
    box->accept();
}

QTEST_MAIN(tst_searchpanel)
#include "tst_searchpanel.moc"
