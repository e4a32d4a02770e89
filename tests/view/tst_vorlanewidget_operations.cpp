// Operations on selected images, on real files in temporary folders: hide,
// show all, resort, copy, move, delete, open, the clipboard, every message and
// the counts after partial failures and a cancelled run.

#include "filefixture.h"
#include "urlrecorder.h"
#include "viewfixture.h"

#include "view/vlmsgwidget.h"
#include "view/vlnotice.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace filefixture;
using namespace viewfixture;

namespace
{

// Clicks the middle of the named thumbnail with no modifier. Such a click toggles that one image
// and leaves the rest of the selection alone, so clicks on two images select both, and a second
// click on the first takes it out again.
void clickOn(vorlaneWidget &view, const QString &name)
{
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, name)));
}

// The arguments of the spy's last signal, none when it saw none.
QList<QVariant> lastOf(const QSignalSpy &spy)
{
    // last() may not be called on an empty list. The empty result makes a later comparison fail
    // with a readable message, and value(n) on it gives an invalid QVariant whose text is empty.
    return spy.isEmpty() ? QList<QVariant>() : spy.last();
}

// Sets or clears the immutable attribute (which binds root too) without
// running chattr: a fork in a threaded test is what thread checkers refuse.
bool setImmutable(const QString &path, bool on)
{
    // The attribute is set through a descriptor of the folder itself, and for that a read-only one
    // is enough. O_DIRECTORY makes the open fail for a plain file, so this helper works on folders
    // only.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    // Read, change, write back: the ioctl replaces the whole flag word, so the folder's other
    // attributes have to be read first and passed on unchanged.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Fails for a process without the right to change this attribute and on file systems that
        // do not support it. The caller then gets false and has to find another way.
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Makes a folder that refuses new entries, also for root (immutable), or
// falls back to a read-only file system.
QString readOnlyFolder(const QString &path, bool &immutable)
{
    // Tells the caller whether it has to clear the attribute again. It is true only if the path
    // returned is an immutable folder.
    immutable = false;
    QDir().mkpath(path);
    // Takes the write permission from the folder. That is enough for an ordinary user, but root
    // passes over permission bits, so the probe below finds out whether the folder really refuses
    // a new file.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    QFile probe(path + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return path;
    probe.close();
    probe.remove();
    // Reached only if the probe could be created. The probe is gone by now, so the folder is empty
    // when it becomes immutable; afterwards nothing in it could be removed.
    if (setImmutable(path, true)) {
        // The ioctl reporting success is not taken as proof: a second attempt to create a file
        // decides whether the folder counts as read-only.
        QFile again(path + QStringLiteral("/probe"));
        if (!again.open(QIODevice::WriteOnly)) {
            immutable = true;
            return path;
        }
        again.remove();
        setImmutable(path, false);
    }
    // Not even root can create a file here. The immutable flag is still false, so the caller does
    // not try to clear an attribute on it.
    return QStringLiteral("/proc");
}

} // namespace

// Each test loads a folder of its own below the shared temporary root and works in a new view, so
// tests can delete and move files without disturbing one another. A new test needs a folder name
// not used before, and data-driven tests build theirs from the row.
class tst_vorlanewidget_operations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hideShowAllAndResort();
    void resortOnHideAtOnce();
    void showAllRestoresTheRanking();
    void copyAndMoveTakeFreeNames();
    void refusedIntoLoadedFolder_data();
    void refusedIntoLoadedFolder();
    void readOnlyDestination();
    void deleteConfirmation_data();
    void deleteConfirmation();
    void nothingOfferedForAMapNotShown();
    void partialFailuresAreCounted();
    void cancelHalfway_data();
    void cancelHalfway();
    void openSelected();
    void clipboard();
    void undecodableNamesAreRefused();

private:
    // A new folder of the given photos (name in the folder -> photo), loaded into a new view.
    std::unique_ptr<vorlaneWidget> viewOf(const QString &folder, const QMap<QString, QString> &photos);
    // Like viewOf, with the first count photos by name under their own names. Both return null if
    // the folder could not be loaded, so callers check the pointer before they use it.
    std::unique_ptr<vorlaneWidget> viewOfFirst(const QString &folder, int count);

    // Holds the photos, the cache and the folders of the tests, and deletes them with the test
    // object. Whatever a test makes undeletable in here it has to undo itself.
    QTemporaryDir m_root;
    // The folder of pristine photos. Tests copy from it and never change it, because later tests
    // draw on the same files.
    QString m_photos;
};

// Qt Test runs this before the first test and runs none of them if it fails, so a missing photo
// shows up here and not as an odd count later.
void tst_vorlanewidget_operations::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Keeps the standard locations of the user who runs the test out of play: Qt now hands out
    // separate test paths. This has to come before the first view is made.
    QStandardPaths::setTestModeEnabled(true);
    testsupport::useCacheDir(m_root.filePath(QStringLiteral("cache")));
    m_photos = m_root.filePath(QStringLiteral("all"));
    QCOMPARE(testsupport::copyFiles(testsupport::photosDir(), m_photos).size(), 37);
}

// Copies the photos, gives them their dates and only then loads the folder, since the date order
// is built from what the files say at loading.
std::unique_ptr<vorlaneWidget> tst_vorlanewidget_operations::viewOf(
    const QString &folder, const QMap<QString, QString> &photos)
{
    const QString path = m_root.filePath(folder);
    QDir().mkpath(path);
    // Distinct modification times in an order of their own, so that the date
    // order is neither the name order nor left to ties between fast copies.
    const QDateTime base(QDate(2020, 1, 1), QTime(12, 0));
    // The minute is index * 7 modulo 37. As 37 is prime, no two of up to 37 files share one: the
    // indexes 0 to 6 get the minutes 0, 7, 14, 21, 28, 35 and 5, so the seventh file by name is
    // the second by date.
    int index = 0;
    for (auto it = photos.cbegin(); it != photos.cend(); ++it, ++index) {
        const QString target = path + QLatin1Char('/') + it.key();
        // QFile::copy does not overwrite, so a folder name used twice would keep the files of the
        // first use.
        QFile::copy(m_photos + QLatin1Char('/') + it.value(), target);
        QFile file(target);
        // setFileTime works only on an open file, which is why the copy is opened here although
        // nothing is written to it.
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(base.addSecs(60 * ((index * 7) % 37)), QFileDevice::FileModificationTime);
    }
    auto view = makeView();
    if (!loadFolder(*view, path))
        return nullptr;
    return view;
}

std::unique_ptr<vorlaneWidget> tst_vorlanewidget_operations::viewOfFirst(const QString &folder, int count)
{
    QMap<QString, QString> photos;
    // Sorted by name, so tests can rely on which photos they get: coffee.jpg and flow.jpg have to
    // be among the first twelve, coffee.jpg also among the first eight.
    const QStringList names = QDir(m_photos).entryList(QDir::Files, QDir::Name).mid(0, count);
    for (const QString &name : names)
        photos.insert(name, name);
    return viewOf(folder, photos);
}

// Follows two images through both stages of hiding. Hiding alone only marks the records, which
// stay in allThumbs; a resort then moves them to removedThumbs. Show all has to undo either stage.
void tst_vorlanewidget_operations::hideShowAllAndResort()
{
    auto owned = viewOfFirst(QStringLiteral("hide"), 12);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    workingSet &set = view.collection();
    // The three orders as loaded, to be compared after the round trip. Without them, only the
    // number of images could be checked and not their places.
    const QStringList byName = namesOf(view, set.byName);
    const QStringList byDate = namesOf(view, set.byDate);
    const QStringList bySize = namesOf(view, set.bySize);
    QSignalSpy hidden(&view, &vorlaneWidget::imagesHidden);
    // "Images:" counts what the map shows.
    QSignalSpy status(&view, &vorlaneWidget::setStatusWidget);
    // The second argument of the signal is the number of images shown. Reading it through the spy
    // checks what the status panel is told, not what the view holds.
    auto shownImages = [&status] { return lastOf(status).value(1).toString(); };
    QList<const thumbnail *> clicked;
    connect(&view, &vorlaneWidget::imageClicked, &view, [&](const thumbnail *t) { clicked << t; });

    clickOn(view, QStringLiteral("coffee.jpg"));
    clickOn(view, QStringLiteral("flow.jpg"));
    QVERIFY(trigger(view, QStringLiteral("Hide selected images")));
    QCOMPARE(lastOf(status), (QList<QVariant> { QStringLiteral("1"), QStringLiteral("10") }));
    QCOMPARE(namesWith(view, thumbnail::Hidden), QStringList({ "coffee.jpg", "flow.jpg" }));
    QVERIFY(namesWith(view, thumbnail::Selected).isEmpty());
    QCOMPARE(hidden.last().first().toString(), QStringLiteral("2"));
    // A null thumbnail tells the listeners that no image is current any more, so they do not hold
    // on to one that has just been hidden.
    QCOMPARE(clicked.last(), nullptr);
    QCOMPARE(view.numSelected(), 0u);
    // Ten are shown, but all twelve records are still held: nothing leaves the working set before
    // a resort.
    QCOMPARE(set.allThumbs.size(), size_t(12));

    // Hidden images come back selected.
    QVERIFY(trigger(view, QStringLiteral("Show all images")));
    QVERIFY(settle(view));
    QVERIFY(namesWith(view, thumbnail::Hidden).isEmpty());
    QCOMPARE(namesWith(view, thumbnail::Selected), QStringList({ "coffee.jpg", "flow.jpg" }));
    QCOMPARE(view.numSelected(), 2u);
    QCOMPARE(hidden.last().first().toString(), QStringLiteral("0"));
    QCOMPARE(shownImages(), QStringLiteral("12"));

    // Resort takes them out of the working set and arranges the rest anew.
    QVERIFY(trigger(view, QStringLiteral("Hide selected images")));
    QVERIFY(trigger(view, QStringLiteral("Resort")));
    QVERIFY(settle(view));
    QStringList rest = byName;
    rest.removeAll(QStringLiteral("coffee.jpg"));
    rest.removeAll(QStringLiteral("flow.jpg"));
    {
        // The working set is read under its list mutex. The scope ends before the helpers below
        // get the view, so the lock is not held while they run.
        QMutexLocker lock(&set.listMutex);
        QCOMPARE(set.allThumbs.size(), size_t(10));
        QCOMPARE(set.hiddenCount, 0u);
        // Ten images need a square of side 4: 3 * 3 = 9 is one too few, 4 * 4 = 16 is enough.
        // Twelve images give the same side, which is why it is 4 again after show all.
        QCOMPARE(set.mapSide, 4u);
        // The cast to unsigned turns a negative coordinate into a huge number, so the one
        // comparison catches both an image beyond the edge and one that was never placed.
        for (const thumbnail &t : set.allThumbs)
            QVERIFY(unsigned(t.gridX) < set.mapSide && unsigned(t.gridY) < set.mapSide);
    }
    QCOMPARE(view.removedThumbs().size(), size_t(2));
    // hiddenCount is back to 0, yet the signal still says 2: it also counts the images that a
    // resort has taken out, since show all can bring them back.
    QCOMPARE(hidden.last().first().toString(), QStringLiteral("2"));
    QCOMPARE(shownImages(), QStringLiteral("10"));
    QCOMPARE(namesOf(view, set.byName), rest);
    QCOMPARE(namesOf(view, set.byDate).size(), 10);
    QCOMPARE(namesOf(view, set.bySize).size(), 10);

    // Show all brings them back into every order where they belong.
    QVERIFY(trigger(view, QStringLiteral("Show all images")));
    QVERIFY(settle(view));
    QCOMPARE(set.allThumbs.size(), size_t(12));
    QVERIFY(view.removedThumbs().empty());
    QCOMPARE(namesOf(view, set.byName), byName);
    QCOMPARE(namesOf(view, set.byDate), byDate);
    QCOMPARE(namesOf(view, set.bySize), bySize);
    QCOMPARE(namesWith(view, thumbnail::Selected), QStringList({ "coffee.jpg", "flow.jpg" }));
    QCOMPARE(hidden.last().first().toString(), QStringLiteral("0"));
    {
        QMutexLocker lock(&set.listMutex);
        QCOMPARE(set.mapSide, 4u);
    }

    // In a grid order a resort only rebuilds the map; the arrangement waits for "Sort By Color".
    view.setSortMode(sortByName, true);
    QVERIFY(trigger(view, QStringLiteral("Hide selected images")));
    QVERIFY(trigger(view, QStringLiteral("Resort")));
    // Checked right after the trigger and without settle, which would hide the difference: in a
    // grid order no arrangement may have been started at all.
    QCOMPARE(view.viewState(), stateReady);
    QVERIFY(view.worker()->isIdle());
    QCOMPARE(namesOf(view, set.byName), rest);
}

// A similarity ranking is the result of a search, not of something read from the files like name,
// date or size. The test records it, takes three images out and expects them back at their old
// places.
void tst_vorlanewidget_operations::showAllRestoresTheRanking()
{
    const QString folder = QStringLiteral("ranking");
    auto owned = viewOfFirst(folder, 8);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    workingSet &set = view.collection();
    const QSet<QString> folders { m_root.filePath(folder) };
    // A copy and not a pointer into the set, because the folder is deselected below while the
    // search still needs the example.
    thumbnail example;
    {
        QMutexLocker lock(&set.listMutex);
        example = *set.byName.at(3);
    }

    // A search by example over the folder ranks all eight.
    view.setSearchOptions(QString(), 150, 450, 50);
    searchOptions byExample;
    byExample.examples.push_back(example);
    // The first set holds the folders to drop, the second those to add. The folder is dropped and
    // the worker left to finish before the search starts, then the same folder is chosen again as
    // the place to search.
    view.changeDirs(folders, {});
    QTRY_VERIFY_WITH_TIMEOUT(view.worker()->isIdle(), longWait);
    view.startDiskSearch(byExample);
    view.changeDirs({}, folders);
    VLMsgWidget *dialog = view.messageOverlay();
    // The overlay changes its content while the view works, so the test waits for the state with
    // two buttons. The first of them sets the search going.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->buttons().size(), 2, longWait);
    dialog->buttons().first()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!view.diskSearchActive(), longWait);
    QVERIFY(settle(view));
    QCOMPARE(view.sortMode(), sortBySimilarity);
    const QStringList ranking = namesOf(view, set.bySimilarity);
    QCOMPARE(ranking.size(), 8);
    // Nothing is more similar to the example than the example itself, so its own file has to lead
    // the ranking.
    QCOMPARE(ranking.first(), example.fileInfo.fileName());

    // Neighbours, and the last, leave the ranking and come back where they were.
    QVERIFY(namesWith(view, thumbnail::Selected).isEmpty());
    for (int i : { 1, 2, 7 })
        clickOn(view, ranking.at(i));
    QVERIFY(trigger(view, QStringLiteral("Hide selected images")));
    QVERIFY(trigger(view, QStringLiteral("Resort")));
    QVERIFY(settle(view));
    QStringList rest = ranking;
    // Removes from the back, so the smaller indexes stay valid. From eight places, 7, 2 and 1 go
    // and 0, 3, 4, 5 and 6 remain, in that order.
    for (int i : { 7, 2, 1 })
        rest.removeAt(i);
    QCOMPARE(namesOf(view, set.bySimilarity), rest);

    QVERIFY(trigger(view, QStringLiteral("Show all images")));
    QVERIFY(settle(view));
    QCOMPARE(namesOf(view, set.bySimilarity), ranking);
}

// With this option on, hiding does the resort as well: the record is in removedThumbs without the
// resort action being triggered.
void tst_vorlanewidget_operations::resortOnHideAtOnce()
{
    auto owned = viewOfFirst(QStringLiteral("hide-resort"), 8);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    view.enableResortOnHideMoveDelete(true);
    clickOn(view, QStringLiteral("coffee.jpg"));
    QVERIFY(trigger(view, QStringLiteral("Hide selected images")));
    QVERIFY(settle(view));
    QCOMPARE(view.collection().allThumbs.size(), size_t(7));
    QCOMPARE(view.removedThumbs().size(), size_t(1));
    // Nothing is waiting for a resort.
    view.updateContextMenu();
    // The action is found by its position, so its text is checked first. If the menu is ever
    // reordered, this line fails and not the next one for the wrong action.
    QVERIFY(view.contextMenu()->actions().at(7)->text() == QStringLiteral("Resort"));
    QVERIFY(!view.contextMenu()->actions().at(7)->isEnabled());
}

// Files already in the destination are never overwritten. A taken name gets a number before its
// first dot, counted up from 2 until it is free: with a.jpg and a_2.jpg there, a.jpg becomes
// a_3.jpg, and photo.tar.jpg becomes photo_2.tar.jpg.
void tst_vorlanewidget_operations::copyAndMoveTakeFreeNames()
{
    auto owned = viewOf(QStringLiteral("named"),
        { { "a.jpg", "coffee.jpg" }, { "photo.tar.jpg", "kay.jpg" }, { "b.jpg", "grey.jpg" } });
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString source = m_root.filePath(QStringLiteral("named"));
    const QString target = m_root.filePath(QStringLiteral("target"));
    QDir().mkpath(target);
    // Short texts stand in for the existing files, so their content shows at once whether one of
    // them was replaced by a picture.
    writeFile(target + QStringLiteral("/a.jpg"), "keep a");
    writeFile(target + QStringLiteral("/a_2.jpg"), "keep a_2");
    writeFile(target + QStringLiteral("/photo.tar.jpg"), "keep photo");
    QSignalSpy refreshed(&view, &vorlaneWidget::refreshFileSystemPath);
    // Answers message boxes and records their titles and texts. It has to exist before the
    // operation starts, since a modal box would otherwise wait for a user. Here the record has to
    // stay empty to the end of the test.
    boxAnswerer boxes;

    clickOn(view, QStringLiteral("a.jpg"));
    clickOn(view, QStringLiteral("photo.tar.jpg"));
    view.copySelectedTo(target);
    QCOMPARE(filesIn(target), QStringList({ "a.jpg", "a_2.jpg", "a_3.jpg", "photo.tar.jpg", "photo_2.tar.jpg" }));
    QCOMPARE(contentOf(target + QStringLiteral("/a.jpg")), QByteArray("keep a"));
    QCOMPARE(contentOf(target + QStringLiteral("/a_2.jpg")), QByteArray("keep a_2"));
    QCOMPARE(contentOf(target + QStringLiteral("/photo.tar.jpg")), QByteArray("keep photo"));
    QCOMPARE(contentOf(target + QStringLiteral("/a_3.jpg")), contentOf(source + QStringLiteral("/a.jpg")));
    QCOMPARE(refreshed.last().first().toString(), target);
    // No box, but a note that goes away by itself, with the renamed count.
    const VLNotice *notice = view.noticeOverlay();
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().startsWith(QStringLiteral("Copied 2 images to %1.\n2 got a new name").arg(target)),
        qPrintable(notice->text()));
    QTRY_VERIFY_WITH_TIMEOUT(notice->isHidden(), 10000);
    // Copying leaves the map as it was.
    QCOMPARE(namesWith(view, thumbnail::Selected), QStringList({ "a.jpg", "photo.tar.jpg" }));
    QVERIFY(namesWith(view, thumbnail::Removed).isEmpty());

    // Read before the move, because the source file no longer exists afterwards.
    const QByteArray picture = contentOf(source + QStringLiteral("/photo.tar.jpg"));
    refreshed.clear();
    QList<const thumbnail *> clicked;
    connect(&view, &vorlaneWidget::imageClicked, &view, [&](const thumbnail *t) { clicked << t; });
    QSignalSpy status(&view, &vorlaneWidget::setStatusWidget);
    // Copying kept the selection, so the move takes the same two files. The copies hold a_3 and
    // photo_2 by now, which makes the new names a_4.jpg and photo_3.tar.jpg.
    view.moveSelectedTo(target);
    QVERIFY(notice->text().startsWith(QStringLiteral("Moved 2 images to %1.\n2 got a new name").arg(target)));
    QCOMPARE(lastOf(status), (QList<QVariant> { QStringLiteral("1"), QStringLiteral("1") }));
    QCOMPARE(filesIn(target),
        QStringList(
            { "a.jpg", "a_2.jpg", "a_3.jpg", "a_4.jpg", "photo.tar.jpg", "photo_2.tar.jpg", "photo_3.tar.jpg" }));
    QCOMPARE(contentOf(target + QStringLiteral("/photo_3.tar.jpg")), picture);
    QCOMPARE(filesIn(source), QStringList { "b.jpg" });
    // The moved images are marked as removed but keep their records until the next resort, as
    // hidden ones do. The worker's file list drops them at once.
    QCOMPARE(namesWith(view, thumbnail::Removed), QStringList({ "a.jpg", "photo.tar.jpg" }));
    QVERIFY(namesWith(view, thumbnail::Selected).isEmpty());
    QCOMPARE(view.numSelected(), 0u);
    // One signal for the whole move, not one for each file.
    QCOMPARE(clicked, QList<const thumbnail *> { nullptr });
    QCOMPARE(view.worker()->files().fileCount(), 1);
    QStringList folders;
    for (const QList<QVariant> &args : std::as_const(refreshed))
        folders << args.first().toString();
    // A move changes two folders, so both are reported, the source first. The copy above had only
    // the target to report.
    QCOMPARE(folders, QStringList({ source, target }));
    QVERIFY(boxes.titles.isEmpty());

    // One file under its own name.
    const QString other = m_root.filePath(QStringLiteral("target-other"));
    QDir().mkpath(other);
    clickOn(view, QStringLiteral("b.jpg"));
    view.copySelectedTo(other);
    // Compared in full, unlike the texts above: without a renamed file there must be no second
    // line, and a single file is called an image.
    QCOMPARE(notice->text(), QStringLiteral("Copied 1 image to %1.").arg(other));

    // The removed records leave at the next resort; the count stays true.
    QVERIFY(trigger(view, QStringLiteral("Resort")));
    QVERIFY(settle(view));
    // The images were taken off the count when they were moved. The resort that drops their
    // records must not subtract them a second time.
    QCOMPARE(lastOf(status).at(1).toString(), QStringLiteral("1"));
    QCOMPARE(view.collection().allThumbs.size(), size_t(1));
    QCOMPARE(namesOf(view, view.collection().byName), QStringList { "b.jpg" });
}

void tst_vorlanewidget_operations::refusedIntoLoadedFolder_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("text");
    QTest::newRow("copy") << false << "Cannot copy to directories currently loaded";
    QTest::newRow("move") << true << "Cannot move to directories currently loaded";
}

// Checks that the whole operation is refused before it touches a file: one error box for each
// attempt, the folder unchanged and the four images still selected.
void tst_vorlanewidget_operations::refusedIntoLoadedFolder()
{
    QFETCH(bool, move);
    QFETCH(QString, text);
    const QString name = move ? QStringLiteral("refuse-move") : QStringLiteral("refuse-copy");
    auto owned = viewOfFirst(name, 4);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString folder = m_root.filePath(name);
    const QStringList before = filesIn(folder);
    view.selectAll();
    boxAnswerer boxes;
    // Also through another spelling of the same folder.
    for (const QString &destination : { folder, folder + QStringLiteral("/./") }) {
        if (move)
            view.moveSelectedTo(destination);
        else
            view.copySelectedTo(destination);
    }
    QCOMPARE(boxes.titles, QStringList({ "Error", "Error" }));
    QCOMPARE(boxes.texts, QStringList({ text, text }));
    QCOMPARE(filesIn(folder), before);
    QVERIFY(namesWith(view, thumbnail::Removed).isEmpty());
    QCOMPARE(view.numSelected(), 4u);
}

// When no file can be written, the source must stay complete even for a move, and the images must
// stay selected so that the user can try another folder.
void tst_vorlanewidget_operations::readOnlyDestination()
{
    auto owned = viewOfFirst(QStringLiteral("readonly-source"), 2);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString source = m_root.filePath(QStringLiteral("readonly-source"));
    bool immutable = false;
    const QString target = readOnlyFolder(m_root.filePath(QStringLiteral("readonly")), immutable);
    // Listed beforehand because the target need not be empty: the fallback is a system folder with
    // files of its own.
    const QStringList before = filesIn(target);
    view.selectAll();
    boxAnswerer boxes;
    view.copySelectedTo(target);
    view.moveSelectedTo(target);
    // Cleared before the first check. A failing check leaves the function at once, and an
    // immutable folder could not be deleted with the temporary root.
    if (immutable)
        setImmutable(target, false);
    QCOMPARE(boxes.titles, QStringList({ "Copy failed", "Moving failed" }));
    // The usual text, then the first file that failed and what the system said.
    const QStringList expected { "Copying failed for 2 files...",
        "Moving failed for 2 files...\nPossible reason: destination files exist..." };
    // Checked before the loop, so that at(i) cannot run past the end if a box is missing.
    QCOMPARE(boxes.texts.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString &text = boxes.texts.at(i);
        QVERIFY2(text.startsWith(expected.at(i) + QStringLiteral("\n\nFirst failure: ") + source + QLatin1Char('/')),
            qPrintable(text));
        // The last line of the text is the system's reason, whose wording depends on how the
        // folder refuses. So it only has to be there: without it, the last line would be empty or
        // the one that starts with "First failure".
        const QString reason = text.section(QLatin1Char('\n'), -1);
        QVERIFY2(!reason.isEmpty() && !reason.startsWith(QStringLiteral("First failure")), qPrintable(text));
    }
    QCOMPARE(filesIn(target), before);
    QCOMPARE(filesIn(source).size(), 2);
    QCOMPARE(namesWith(view, thumbnail::Selected).size(), 2);
    QCOMPARE(view.numSelected(), 2u);
}

// In the last row the answer would be No, yet the file has to go. This proves that nothing was
// asked, not just that the box was answered kindly.
void tst_vorlanewidget_operations::deleteConfirmation_data()
{
    QTest::addColumn<bool>("warningsOff");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("confirmed") << false << int(QMessageBox::Yes) << true;
    QTest::newRow("declined") << false << int(QMessageBox::No) << false;
    QTest::newRow("warnings off") << true << int(QMessageBox::No) << true;
}

void tst_vorlanewidget_operations::deleteConfirmation()
{
    QFETCH(bool, warningsOff);
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    // The row's tag becomes part of the folder name, with the blank replaced: "warnings off" gives
    // delete-warnings-off. Each row therefore starts with three untouched files.
    const QString name = QStringLiteral("delete-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    auto owned = viewOfFirst(name, 3);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString folder = m_root.filePath(name);
    view.disableWarnings(warningsOff);
    const QStringList names = filesIn(folder);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, names.first())));
    QSignalSpy refreshed(&view, &vorlaneWidget::refreshFileSystemPath);
    QSignalSpy status(&view, &vorlaneWidget::setStatusWidget);
    boxAnswerer boxes { QMessageBox::StandardButton(answer) };
    QVERIFY(trigger(view, QStringLiteral("Delete selected images")));
    if (deleted)
        QCOMPARE(lastOf(status), (QList<QVariant> { QStringLiteral("1"), QStringLiteral("2") }));
    if (warningsOff) {
        QVERIFY(boxes.titles.isEmpty());
    } else {
        QCOMPARE(boxes.titles, QStringList { "Confirm Deletion" });
        QCOMPARE(boxes.texts,
            QStringList { "Do you really want do delete the selected files?\nNote: The files will not be moved to "
                          "the recycle bin..." });
    }
    QCOMPARE(QFileInfo::exists(folder + QLatin1Char('/') + names.first()), !deleted);
    QCOMPARE(namesWith(view, thumbnail::Removed), deleted ? QStringList { names.first() } : QStringList());
    QCOMPARE(view.numSelected(), deleted ? 0u : 1u);
    // Declining must not even report the folder as changed. After a deletion it is reported once.
    QCOMPARE(refreshed.count(), deleted ? 1 : 0);
    QCOMPARE(view.worker()->files().fileCount(), deleted ? 2 : 3);
}

// The view may hold records that it does not show. Menu, selection and mouse input must then do
// nothing, or a user could act on images that are not on the screen.
void tst_vorlanewidget_operations::nothingOfferedForAMapNotShown()
{
    auto owned = viewOfFirst(QStringLiteral("left-behind"), 3);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString firstName = filesIn(m_root.filePath(QStringLiteral("left-behind"))).first();
    // Worked out while the map is still shown. The later clicks go to the spot where the image
    // used to be.
    const QPoint onImage = centreOf(view, thumbNamed(view, firstName));
    const QString other = m_root.filePath(QStringLiteral("chosen-next"));
    QDir().mkpath(other);
    QFile::copy(m_photos + QLatin1Char('/') + firstName, other + QLatin1Char('/') + firstName);
    clickOn(view, firstName);
    QCOMPARE(view.numSelected(), 1u);

    // Another folder chosen: the map is blank under "Load and sort images",
    // while the records of the last folder are still held.
    view.changeDirs({}, QSet<QString> { other });
    QTRY_COMPARE_WITH_TIMEOUT(view.viewState(), stateAwaitingLoad, longWait);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(50, 50), view.mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(&view, &menu);
    // An event starts out as accepted, so the view has to ignore it explicitly for this to hold.
    QVERIFY(!menu.isAccepted());
    QVERIFY(!view.contextMenu()->isVisible());

    // The spies start after the first click, so its signals are not counted against the blank map.
    QSignalSpy selected(&view, &vorlaneWidget::setNumSelected);
    QSignalSpy layer(&view, &vorlaneWidget::openLayer);
    view.selectAll();
    view.invertSelection();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, onImage);
    QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, onImage);
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, onImage);
    QCOMPARE(namesWith(view, thumbnail::Selected), QStringList { firstName });
    // The status panel keeps its "-" for the selection.
    QCOMPARE(selected.count(), 0);
    QCOMPARE(layer.count(), 0);

    // The same folder chosen again shows the map and its selection once more.
    view.changeDirs(QSet<QString> { other }, {});
    QVERIFY(settle(view));
    QVERIFY(trigger(view, QStringLiteral("Select all")));
    QCOMPARE(view.numSelected(), 3u);
}

// One failing file must not stop the run for the others. The failure sits in the middle of three,
// so the test sees that the file after it is still handled.
void tst_vorlanewidget_operations::partialFailuresAreCounted()
{
    auto owned = viewOfFirst(QStringLiteral("partial"), 5);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString folder = m_root.filePath(QStringLiteral("partial"));
    const QStringList names = filesIn(folder);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, names.at(i))));
    // One of them vanished behind the program's back.
    QVERIFY(QFile::remove(folder + QLatin1Char('/') + names.at(1)));
    // Turns off the question before deleting. Reports of failures still have to appear.
    view.disableWarnings(true);
    boxAnswerer boxes;

    const QString target = m_root.filePath(QStringLiteral("partial-copy"));
    QDir().mkpath(target);
    view.copySelectedTo(target);
    QCOMPARE(filesIn(target), QStringList({ names.at(0), names.at(2) }));

    QVERIFY(trigger(view, QStringLiteral("Delete selected images")));
    QCOMPARE(boxes.titles, QStringList({ "Copy failed", "Deletion failed" }));
    QCOMPARE(boxes.texts,
        QStringList({ QStringLiteral("Copying failed for 1 files...\n\nFirst failure: %1/%2\nNo such file or directory")
                          .arg(folder, names.at(1)),
            "Deletion failed for 1 files..." }));
    // A partly failed copy gives both messages: the box for the file that failed and the note for
    // the two that arrived.
    QCOMPARE(view.noticeOverlay()->text(), QStringLiteral("Copied 2 images to %1.").arg(target));
    QCOMPARE(namesWith(view, thumbnail::Removed), QStringList({ names.at(0), names.at(2) }));
    // What failed stays selected and on the map.
    QCOMPARE(namesWith(view, thumbnail::Selected), QStringList { names.at(1) });
    QCOMPARE(view.numSelected(), 1u);
}

void tst_vorlanewidget_operations::cancelHalfway_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move") << true;
}

// Cancelling keeps what is done and drops the rest. The copy or move call returns only when its
// run is over, but it lets events through between files, and that is how the watcher gets its
// turn.
void tst_vorlanewidget_operations::cancelHalfway()
{
    QFETCH(bool, move);
    const QString name = move ? QStringLiteral("cancel-move") : QStringLiteral("cancel-copy");
    auto owned = viewOfFirst(name, 20);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString source = m_root.filePath(name);
    const QString target = m_root.filePath(name + QStringLiteral("-target"));
    QDir().mkpath(target);
    view.selectAll();
    // Cancel as soon as half of the files are done.
    int cancelledAt = -1;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, &view, [&] {
        // Looked up by object name at each tick, since the dialog exists only during the run.
        // Before that the result is null and the tick does nothing.
        auto *progress = view.findChild<QProgressDialog *>(QStringLiteral("fileRunProgress"));
        // cancelledAt is negative until the dialog has been cancelled, so later ticks do not
        // cancel it again.
        if (progress && cancelledAt < 0 && progress->value() >= 10) {
            QCOMPARE(progress->maximum(), 20);
            cancelledAt = progress->value();
            progress->cancel();
        }
    });
    // An interval of 0 fires whenever the event loop has nothing else to do, so the watcher can
    // look in after each file.
    watcher.start(0);
    boxAnswerer boxes;
    if (move)
        view.moveSelectedTo(target);
    else
        view.copySelectedTo(target);
    watcher.stop();
    // Exactly 10, not just at least 10: the watcher must have seen the progress at that very
    // value, and no further file may follow the cancel.
    QCOMPARE(cancelledAt, 10);
    QCOMPARE(filesIn(target).size(), 10);
    QVERIFY2(boxes.titles.isEmpty(), "a cancelled run is no failure");
    // The twenty images split cleanly: ten moved and marked as removed, ten still in the source
    // folder and still selected, ready for another try.
    if (move) {
        QCOMPARE(filesIn(source).size(), 10);
        QCOMPARE(namesWith(view, thumbnail::Removed).size(), 10);
        QCOMPARE(view.numSelected(), 10u);
        QCOMPARE(namesWith(view, thumbnail::Selected).size(), 10);
    } else {
        QCOMPARE(filesIn(source).size(), 20);
        QCOMPARE(view.numSelected(), 20u);
    }
}

void tst_vorlanewidget_operations::openSelected()
{
    auto owned = viewOfFirst(QStringLiteral("open"), 12);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString folder = m_root.filePath(QStringLiteral("open"));
    urlRecorder recorder;
    // Sends file URLs to the recorder instead of the desktop, so the test starts no image viewer.
    // The slot is named as a string and looked up at run time.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "openUrl");
    const QStringList names = filesIn(folder);

    // Ten open without a question, one thread each.
    for (int i = 0; i < 10; ++i)
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, names.at(i))));
    // Would answer No, so a question asked for ten images would also show as missing URLs.
    boxAnswerer boxes(QMessageBox::No);
    QVERIFY(trigger(view, QStringLiteral("Open selected images")));
    QTRY_COMPARE(recorder.urls().size(), 10);
    QVERIFY(boxes.titles.isEmpty());
    QList<QUrl> urls = recorder.urls();
    // The threads deliver in no fixed order, so the URLs are sorted before they are compared with
    // the sorted file names.
    std::sort(urls.begin(), urls.end());
    for (int i = 0; i < 10; ++i)
        QCOMPARE(urls.at(i), QUrl::fromLocalFile(folder + QLatin1Char('/') + names.at(i)));

    // Eleven ask first.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, names.at(10))));
    QVERIFY(trigger(view, QStringLiteral("Open selected images")));
    QCOMPARE(boxes.titles, QStringList { "Confirm open" });
    QCOMPARE(boxes.texts, QStringList { "Do you really want to open 11 images?" });
    boxes.setAnswer(QMessageBox::Yes);
    QVERIFY(trigger(view, QStringLiteral("Open selected images")));
    // 10 from the first run and 11 from the confirmed one make 21. The declined run in between
    // must therefore have opened none. The run without warnings adds 11 more, which makes 32.
    QTRY_COMPARE(recorder.urls().size(), 21);
    view.disableWarnings(true);
    QVERIFY(trigger(view, QStringLiteral("Open selected images")));
    QTRY_COMPARE(recorder.urls().size(), 32);
    // One question was declined and one confirmed; the third run did not ask.
    QCOMPARE(boxes.titles.size(), 2);
    // The recorder is a local object, so the handler has to be unset before it goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void tst_vorlanewidget_operations::clipboard()
{
    auto owned = viewOfFirst(QStringLiteral("clipboard"), 3);
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    const QString folder = m_root.filePath(QStringLiteral("clipboard"));
    const QStringList names = filesIn(folder);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, names.at(0))));
    boxAnswerer boxes;
    QVERIFY(trigger(view, QStringLiteral("Copy selected image to clipboard")));
    // The size is that of the file itself, which shows that the full image was copied and not its
    // thumbnail.
    QCOMPARE(QApplication::clipboard()->image().size(), QImage(folder + QLatin1Char('/') + names.at(0)).size());
    QVERIFY(boxes.titles.isEmpty());

    // Two selected: not offered. A file that is gone: the failure box.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, names.at(1))));
    QVERIFY(!trigger(view, QStringLiteral("Copy selected image to clipboard")));
    // The second click on the first image deselects it, so the second image alone is left and the
    // action is offered again.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, names.at(0))));
    QVERIFY(QFile::remove(folder + QLatin1Char('/') + names.at(1)));
    // The action depends on the selection and not on the file, so it is still offered for a file
    // that is gone, and the failure shows only on reading it.
    QVERIFY(trigger(view, QStringLiteral("Copy selected image to clipboard")));
    QCOMPARE(boxes.titles, QStringList { "Clipboard Operation failed" });
    QCOMPARE(boxes.texts, QStringList { "Could not copy image to clipboard" });
}

void tst_vorlanewidget_operations::undecodableNamesAreRefused()
{
    // bad\xff.jpg is not valid UTF-8; the name its path encodes to is another file's.
    const QString folder = m_root.filePath(QStringLiteral("undecodable"));
    QVERIFY(QDir().mkpath(folder));
    const QString photo = m_photos + QLatin1Char('/') + filesIn(m_photos).first();
    // A byte string, because a QString cannot carry the byte 0xff through to the file system. The
    // hex escape ends at the dot, which is no hex digit.
    const QByteArray rawPath = QFile::encodeName(folder) + "/bad\xff.jpg";
    // QFile can only create names that it can encode, so the photo is first copied under such a
    // name and then renamed with the system call, which takes the raw bytes as they are.
    QVERIFY(QFile::copy(photo, QFile::decodeName(rawPath)));
    QVERIFY(::rename(QFile::encodeName(QFile::decodeName(rawPath)).constData(), rawPath.constData()) == 0);
    // The view shows the byte 0xff as the lone surrogate 0xDC00 + 0xFF = 0xDCFF, which no valid
    // file name decodes to.
    const QString shownName = QStringLiteral("bad") + QChar(0xDCFF) + QStringLiteral(".jpg");
    const QString spelled = QFile::decodeName(QFile::encodeName(folder + QLatin1Char('/') + shownName));
    // A bystander with a valid name, the one that the shown name turns into when it is encoded.
    // Code that acted on the encoded name would copy or delete this photo and report success.
    QVERIFY(QFile::copy(photo, spelled));

    // Made by hand, because viewOf copies its files under QString names and could not create the
    // raw one.
    auto owned = makeView();
    QVERIFY(loadFolder(*owned, folder));
    vorlaneWidget &view = *owned;
    clickOn(view, shownName);
    QCOMPARE(view.numSelected(), 1u);
    view.disableWarnings(true);
    boxAnswerer boxes;
    const QString target = m_root.filePath(QStringLiteral("undecodable-copy"));
    QDir().mkpath(target);
    view.copySelectedTo(target);
    QVERIFY(trigger(view, QStringLiteral("Delete selected images")));
    QCOMPARE(boxes.titles, QStringList({ "Copy failed", "Deletion failed" }));
    QVERIFY(filesIn(target).isEmpty());
    struct stat info {
    };
    // Only the system call can ask for the raw name. Both files have to survive the delete: the
    // one that was selected and the bystander.
    QVERIFY(::stat(rawPath.constData(), &info) == 0);
    QVERIFY(QFile::exists(spelled));
    ::unlink(rawPath.constData());
}

QTEST_MAIN(tst_vorlanewidget_operations)
#include "tst_vorlanewidget_operations.moc"
