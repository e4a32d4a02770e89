/*
 * Runs the search for duplicate pictures in a real view widget and checks what it shows, selects,
 * hides, trashes and deletes; the arrangement of groups into cells is also checked alone, on
 * made-up records. The tests share one temporary root, where initTestCase() redirects the cache
 * and HOME before a view is made. Most tests then get a folder of copies and a loaded view from
 * viewOfCopies(), start the search with findDuplicates(), and drive the view by menu actions and
 * keys. Results are read back from the view, its signals and the files on disk.
 */
#include "viewfixture.h"

#include "duplicateset.h"

#include "view/duplicatelayout.h"
#include "view/vlprogressbar.h"

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

using namespace viewfixture;

namespace
{

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Waits for the duplicate order to appear, so it fits only searches that find something: with no
// group found it runs into the timeout and returns false. settle() is reached only once the wait
// has succeeded.
bool findDuplicates(vorlaneWidget &view)
{
    view.findDuplicates();
    return QTest::qWaitFor([&] { return view.duplicatesShown(); }, longWait) && settle(view);
}

} // namespace

class tst_duplicateview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void arrange_data();
    void arrange();
    void groupsShownAndSelected();
    void escapeStopsTheSearch();
    void mirrorImagesOnlyWhenAsked();
    void trash_data();
    void trash();
    void deleteDefaultsToNo();

private:
    std::unique_ptr<vorlaneWidget> viewOfCopies(const QString &name);

    QTemporaryDir m_root;
};

// QtTest calls this slot before the others, so the cache folder and HOME are already redirected
// when the first view is made.
void tst_duplicateview::initTestCase()
{
    QVERIFY(m_root.isValid());
    testsupport::useCacheDir(m_root.filePath(QStringLiteral("cache")));
    // The trash goes where the test says, never into the user's own.
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("home"))));
    qputenv("HOME", m_root.filePath(QStringLiteral("home")).toLocal8Bit());
}

// Returns a loaded view on a new folder of copies, or null on failure. A failed check inside a
// helper is recorded but does not stop its caller, hence currentTestFailed() here and
// QVERIFY(owned) in the tests. Callers must pass different names, or they would share files.
std::unique_ptr<vorlaneWidget> tst_duplicateview::viewOfCopies(const QString &name)
{
    const QString folder = m_root.filePath(name);
    testsupport::makeDuplicateSet(folder);
    if (QTest::currentTestFailed())
        return nullptr;
    auto view = makeView(QSize(700, 500));
    if (!loadFolder(*view, folder))
        return nullptr;
    return view;
}

// Each character of the expected text is one cell, read row by row: a letter names the group, an
// underscore is an empty cell. A group that fits in a row but not in the rest of the current one
// starts the next; zero columns leaves just one gap between groups.
void tst_duplicateview::arrange_data()
{
    QTest::addColumn<QList<int>>("groupSizes");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("cells");
    QTest::newRow("unknown columns") << QList<int> { 2, 3 } << 0 << "aa_bbb";
    QTest::newRow("gap ends the row") << QList<int> { 2, 2 } << 3 << "aa_bb";
    // With 4 columns, aa takes cells 0 and 1 and the gap cell 2. bb would need 3 and 4, one past
    // the row, so cell 3 stays empty too and bb starts at 4.
    QTest::newRow("no room: next row") << QList<int> { 2, 2 } << 4 << "aa__bb";
    QTest::newRow("room for both") << QList<int> { 2, 2 } << 5 << "aa_bb";
    QTest::newRow("longer than a row") << QList<int> { 2, 3, 2 } << 2 << "aabbb_cc";
    QTest::newRow("three in a row") << QList<int> { 2, 2, 2 } << 8 << "aa_bb_cc";
}

void tst_duplicateview::arrange()
{
    QFETCH(QList<int>, groupSizes);
    QFETCH(int, columns);
    QFETCH(QString, cells);
    std::list<thumbnail> records;
    duplicateSearch::result found;
    for (qsizetype g = 0; g < groupSizes.size(); ++g) {
        duplicateGroup group;
        for (int k = 0; k < groupSizes[g]; ++k) {
            const QString path = QStringLiteral("/nowhere/%1%2.jpg").arg(QLatin1Char(char('a' + g))).arg(k);
            records.emplace_back();
            records.back().fileInfo = QFileInfo(path);
            duplicateCandidate candidate;
            candidate.path = path;
            // The first value is the index this file's candidate is about to get, so the line must
            // come before the push_back below. After a group of two, the second file of group b
            // becomes candidate 3.
            group.members.push_back(duplicateMember { int(found.candidates.size()), k, {}, false });
            found.candidates.push_back(candidate);
        }
        found.groups.push_back(group);
    }
    duplicateLayout layout;
    layout.build(found, records);
    layout.arrange(columns);
    QString shown;
    for (const thumbnail *t : layout.cells())
        shown += t ? t->fileInfo.fileName().at(0) : QLatin1Char('_');
    QCOMPARE(shown, cells);
    QCOMPARE(layout.groupCount(), int(groupSizes.size()));
}

void tst_duplicateview::groupsShownAndSelected()
{
    auto owned = viewOfCopies(QStringLiteral("groups"));
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const ::sortMode before = view.sortMode();
    QSignalSpy summary(&view, &vorlaneWidget::duplicatesSummaryChanged);
    QVERIFY(findDuplicates(view));

    // Each group's files together, best first, an empty cell between groups.
    const duplicateLayout &groups = view.duplicates();
    QCOMPARE(groups.groupCount(), 2);
    // In the 700 x 500 view a grid of four columns: the second group does
    // not fit beside the first and starts the next row.
    QCOMPARE(view.geometry().columns(), 4u);
    QCOMPARE(namesOf(view, groups.cells().mid(0, 2)), (QStringList { "chelsea.jpg", "chelsea-q40.jpg" }));
    QCOMPARE(groups.cells().mid(2, 2), (QList<thumbnail *> { nullptr, nullptr }));
    QCOMPARE(namesOf(view, groups.cells().mid(4)), (QStringList { "coffee.jpg", "coffee-small.jpg" }));
    QVERIFY(view.duplicateDescription(thumbNamed(view, QStringLiteral("coffee.jpg"))).startsWith("Best of 2"));
    QVERIFY(view.duplicateDescription(thumbNamed(view, QStringLiteral("coffee-small.jpg")))
                .startsWith("Copy of the best file: picture differs by"));
    QVERIFY(view.duplicateDescription(thumbNamed(view, QStringLiteral("astronaut.jpg"))).isEmpty());
    // Only the file that is not the best of its group counts; astronaut.jpg has no copy and adds
    // nothing.
    const qint64 bytes = QFileInfo(m_root.filePath(QStringLiteral("groups/coffee-small.jpg"))).size()
        + QFileInfo(m_root.filePath(QStringLiteral("groups/chelsea-q40.jpg"))).size();
    QCOMPARE(groups.duplicateBytes(), bytes);
    QVERIFY(!summary.isEmpty());
    QCOMPARE(summary.last().at(0).toString(), QStringLiteral("2"));
    QVERIFY(summary.last().at(1).toString().startsWith(QStringLiteral("2 (")));

    // Every file but the best of each group.
    QVERIFY(trigger(view, QStringLiteral("Select duplicates")));
    QCOMPARE(namesWith(view, thumbnail::Selected), (QStringList { "chelsea-q40.jpg", "coffee-small.jpg" }));
    QCOMPARE(view.numSelected(), 2u);

    // Hiding one leaves its group's count smaller.
    QVERIFY(trigger(view, QStringLiteral("Hide selected images")));
    // The two files just hidden were the only copies, one in each group, so none is left to count.
    // The view must stay in duplicate order all the same.
    QCOMPARE(view.duplicates().duplicateCount(), 0);
    QVERIFY(view.duplicatesShown());

    // Escape goes back to the order shown before.
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(!view.duplicatesShown());
    QCOMPARE(view.sortMode(), before);
    QCOMPARE(summary.last(), (QList<QVariant> { QString(), QString() }));
    QVERIFY(!trigger(view, QStringLiteral("Select duplicates")));
}

void tst_duplicateview::escapeStopsTheSearch()
{
    auto owned = viewOfCopies(QStringLiteral("escape"));
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    QSignalSpy states(&view, &vorlaneWidget::stateChanged);
    view.findDuplicates();
    // Read without running the event loop first: findDuplicates() has to switch the state and show
    // the overlay before it returns.
    QCOMPARE(view.viewState(), stateFindingDuplicates);
    QVERIFY(view.progressOverlay()->isVisible());
    // Right after the start: the search reads at least five pictures first.
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(settle(view));
    QVERIFY(!view.duplicatesShown());
    QVERIFY(!view.progressOverlay()->isVisible());
    QVERIFY(view.duplicates().isEmpty());
    // A new search runs to its end.
    QVERIFY(findDuplicates(view));
    QCOMPARE(view.duplicates().groupCount(), 2);
}

void tst_duplicateview::mirrorImagesOnlyWhenAsked()
{
    const QString folder = m_root.filePath(QStringLiteral("mirror"));
    QVERIFY(QDir().mkpath(folder));
    const QImage kite(testsupport::photosDir() + QStringLiteral("/kite.jpg"));
    QVERIFY(!kite.isNull());
    QVERIFY(kite.save(folder + QStringLiteral("/kite.jpg"), "JPEG", 90));
    QVERIFY(kite.mirrored(true, false).save(folder + QStringLiteral("/kite-mirrored.jpg"), "JPEG", 90));
    auto view = makeView(QSize(700, 500));
    QVERIFY(loadFolder(*view, folder));

    // Off by default: a mirror image is another picture.
    view->findDuplicates();
    // Nothing is found here, so the findDuplicates() helper would wait in vain for the duplicate
    // order. The return to the ready state marks the end of the search instead.
    QVERIFY(QTest::qWaitFor([&] { return view->viewState() == stateReady; }, longWait));
    QVERIFY(settle(*view));
    QVERIFY(!view->duplicatesShown());

    view->enableDuplicateMirror(true);
    QVERIFY(findDuplicates(*view));
    // By character code '-' (45) comes before '.' (46), so kite-mirrored.jpg is the first of the
    // two names, and kite.jpg is the one that must be described as mirrored.
    QCOMPARE(view->duplicates().groupCount(), 1);
    // Both have the same pixels; the first name leads, the other is the mirrored copy.
    QVERIFY(view->duplicateDescription(thumbNamed(*view, QStringLiteral("kite.jpg"))).contains("mirrored"));
}

void tst_duplicateview::trash_data()
{
    QTest::addColumn<bool>("trashAvailable");
    QTest::newRow("trash") << true;
    // A data folder that is a file: no trash can be made in it.
    QTest::newRow("no trash") << false;
}

void tst_duplicateview::trash()
{
    QFETCH(bool, trashAvailable);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    const QString dataHome = m_root.filePath(tag + QStringLiteral("-data"));
    if (trashAvailable) {
        QVERIFY(QDir().mkpath(dataHome));
    } else {
        // Opening for writing creates an empty file under the very name of the data folder, so no
        // folder can be made below it.
        QFile blocker(dataHome);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
    auto owned = viewOfCopies(tag);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString folder = m_root.filePath(tag);
    QVERIFY(findDuplicates(view));
    QVERIFY(trigger(view, QStringLiteral("Select duplicates")));

    // Has to exist before the action is triggered, since a modal message box would otherwise hold
    // up the test.
    boxAnswerer boxes;
    QVERIFY(trigger(view, QStringLiteral("Move selected images to the trash")));
    if (trashAvailable) {
        QVERIFY(boxes.titles.isEmpty());
        // The best file of each group and the unique astronaut.jpg stay. Each moved file lands in
        // files, with a .trashinfo record of the same name in info.
        QCOMPARE(filesIn(folder), (QStringList { "astronaut.jpg", "chelsea.jpg", "coffee.jpg" }));
        QCOMPARE(filesIn(dataHome + QStringLiteral("/Trash/files")),
            (QStringList { "chelsea-q40.jpg", "coffee-small.jpg" }));
        QCOMPARE(filesIn(dataHome + QStringLiteral("/Trash/info")),
            (QStringList { "chelsea-q40.jpg.trashinfo", "coffee-small.jpg.trashinfo" }));
        QCOMPARE(namesWith(view, thumbnail::Removed), (QStringList { "chelsea-q40.jpg", "coffee-small.jpg" }));
        QCOMPARE(view.duplicates().duplicateCount(), 0);
    } else {
        QCOMPARE(boxes.titles, QStringList { "Moving to the trash failed" });
        QVERIFY(boxes.texts.value(0).startsWith("2 file(s) could not be moved to the trash and were left where they "
                                                "are.\nThe trash is not available for "));
        QVERIFY(boxes.texts.value(0).endsWith(": no trash folder can be made in " + dataHome));
        // Nothing went anywhere else either (the working directory included).
        QVERIFY(!QFileInfo::exists(QStringLiteral("files")));
        QCOMPARE(filesIn(folder).size(), 5);
        QVERIFY(namesWith(view, thumbnail::Removed).isEmpty());
        // A failed move leaves the selection as it was, along with the files.
        QCOMPARE(view.numSelected(), 2u);
    }
    qunsetenv("XDG_DATA_HOME");
}

void tst_duplicateview::deleteDefaultsToNo()
{
    auto owned = viewOfCopies(QStringLiteral("delete"));
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    QVERIFY(findDuplicates(view));
    QVERIFY(trigger(view, QStringLiteral("Select duplicates")));
    // Return on the confirmation must keep the files.
    QString defaultButton;
    // The confirmation is modal and runs its own event loop inside trigger(), so the answer has to
    // be queued first; the timer then fires within that loop.
    QTimer::singleShot(0, [&] {
        QVERIFY(QTest::qWaitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Read before the key press, because Return closes the box. The text includes the
        // ampersand that marks the shortcut letter.
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QVERIFY(trigger(view, QStringLiteral("Delete selected images")));
    QCOMPARE(defaultButton, QStringLiteral("&No"));
    QCOMPARE(filesIn(m_root.filePath(QStringLiteral("delete"))).size(), 5);
    QVERIFY(namesWith(view, thumbnail::Removed).isEmpty());
}

QTEST_MAIN(tst_duplicateview)
#include "tst_duplicateview.moc"
