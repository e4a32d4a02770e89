// Copy, move and delete of selected records' files without a window: real
// files in temporary folders, the free-name rule, a run stopped part-way,
// failures with the system's reason and the rescan of the folders files left.

#include "filefixture.h"

#include "collection/imagefilelist.h"
#include "collection/workingset.h"
#include "view/fileoperations.h"
#include "view/filetransfer.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

using namespace filefixture;

namespace
{

// Chosen per test row. Copy and Move go through a fileTransfer::batch, Delete does without one.
enum class operation { Copy, Move, Delete };

// A folder of files, listed as the folder list lists it, with a record for
// every file in name order, the ones named in `selected` selected.
struct collectionOnDisk {
    // Declared first and so destroyed last: the files stay on disk until the file list and the set
    // are gone.
    QTemporaryDir root;
    // The constructor replaces this with the path the folder list reports. If the temporary folder
    // is reached through a link the two spellings differ, so compare folders with this one and not
    // with a path built from root.
    QString source;
    QString target;
    workingSet set;
    imageFileList files;

    // The order of the steps matters: the files are written before addFolder lists them, and the
    // records are made afterwards from the path it stored. Every name gets a file and a record; a
    // name in `selected` also gets the selection.
    collectionOnDisk(const QStringList &names, const QStringList &selected)
    {
        source = root.filePath(QStringLiteral("source"));
        target = root.filePath(QStringLiteral("target"));
        QDir().mkpath(source);
        QDir().mkpath(target);
        for (const QString &name : names)
            writeFile(source + QLatin1Char('/') + name, "picture " + name.toUtf8());
        files.addFolder(source, false, true);
        // The folder list keeps the canonical path: so do the records.
        source = files.firstFolder();
        for (const QString &name : names) {
            thumbnail t;
            t.fileInfo = QFileInfo(source + QLatin1Char('/') + name);
            // append returns the record inside the set. The selection has to go to that one,
            // because t ends with this turn of the loop.
            thumbnail *record = set.append(t);
            if (selected.contains(name))
                record->select();
        }
    }

    // Each call makes a new object over the same set and file list, so a later call sees the
    // result of an earlier run through those two.
    fileOperations operations() { return fileOperations(set, files); }

    // Names come in list order, which is the order they were given to the constructor, so the
    // result can be compared directly with a string list.
    QStringList namesWith(thumbnail::Flag flag)
    {
        QMutexLocker lock(&set.listMutex);
        QStringList names;
        for (const thumbnail &t : set.allThumbs) {
            if (t.testFlag(flag))
                names << t.fileInfo.fileName();
        }
        return names;
    }
};

// Runs the operation over the selected records; `batch` receives a copy or move.
fileOperations::runResult run(collectionOnDisk &c, operation op, std::unique_ptr<fileTransfer::batch> &batch,
    const fileOperations::progressStep &step)
{
    fileOperations operations = c.operations();
    // The selection is collected before the run starts, since a move or a delete clears it record
    // by record.
    const QList<thumbnail *> records = operations.selectedRecords();
    // Leaves before a batch is made, so `batch` stays null for a delete; the tests use that to
    // skip the checks on names and errors.
    if (op == operation::Delete)
        return operations.deleteFiles(records, step);
    batch = std::make_unique<fileTransfer::batch>(
        op == operation::Move ? fileTransfer::batch::mode::Move : fileTransfer::batch::mode::Copy, c.target);
    return operations.transfer(*batch, records, step);
}

// Number of the device that holds the path, or 0 when stat fails. A rename cannot cross from one
// device to another, which is the case the last test looks for.
dev_t deviceOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(0);
}

} // namespace

// Lets the enum pass through QVariant, which is how a test column stores it and QFETCH gets it
// back.
Q_DECLARE_METATYPE(operation)

class tst_fileoperations : public QObject
{
    Q_OBJECT

private slots:
    void freeName_data();
    void freeName();
    void transferNeverOverwrites();
    void runs_data();
    void runs();
    void stopPartWay_data();
    void stopPartWay();
    void failuresKeepTheSystemsReason_data();
    void failuresKeepTheSystemsReason();
    void unusablePathsAreNeverTouched();
    void loadedFolder_data();
    void loadedFolder();
    void moveAcrossFileSystems();
};

void tst_fileoperations::freeName_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList() << "a.jpg"
                          << "a.jpg";
    // a.jpg and a_2.jpg are both there, so the number goes up from 2 to 3 and the answer is
    // a_3.jpg.
    QTest::newRow("taken twice") << QStringList { "a.jpg", "a_2.jpg" } << "a.jpg"
                                 << "a_3.jpg";
    QTest::newRow("suffix after the first dot") << QStringList { "photo.tar.jpg" } << "photo.tar.jpg"
                                                << "photo_2.tar.jpg";
    // x.png and x_2.png to x_99.png make 1 + 98 = 99 names. With all of them taken the answer is
    // an empty string, which a caller has to treat as no name found.
    QStringList all { "x.png" };
    for (int i = 2; i < 100; ++i)
        all << QStringLiteral("x_%1.png").arg(i);
    QTest::newRow("all 99 taken") << all << "x.png" << QString();
}

void tst_fileoperations::freeName()
{
    QFETCH(QStringList, present);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    for (const QString &name : std::as_const(present))
        writeFile(folder.filePath(name), "x");
    // The file lies in a folder that need not exist: its name alone is looked up in the target
    // folder.
    QCOMPARE(fileTransfer::freeName(QFileInfo(QStringLiteral("/somewhere/") + file), QDir(folder.path())), expected);
}

void tst_fileoperations::transferNeverOverwrites()
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("source.jpg"));
    const QString taken = folder.filePath(QStringLiteral("taken.jpg"));
    writeFile(source, "new picture");
    writeFile(taken, "old picture");
    // A name that became taken after the free-name check is not replaced.
    QCOMPARE(fileTransfer::copyFile(source, taken).state, fileTransfer::outcome::Exists);
    QCOMPARE(fileTransfer::moveFile(source, taken).state, fileTransfer::outcome::Exists);
    QCOMPARE(fileTransfer::copyThenRemove(source, taken).state, fileTransfer::outcome::Exists);
    // A refused move must neither change the taken file nor remove its source, so both contents
    // are checked after all three calls.
    QCOMPARE(contentOf(taken), QByteArray("old picture"));
    QCOMPARE(contentOf(source), QByteArray("new picture"));
    // A source that cannot be read leaves nothing behind.
    const QString target = folder.filePath(QStringLiteral("target.jpg"));
    // The target name is free here, so the missing source is the one reason left for the failure.
    const fileTransfer::result missing = fileTransfer::copyFile(folder.filePath(QStringLiteral("missing.jpg")), target);
    QCOMPARE(missing.state, fileTransfer::outcome::Failed);
    QVERIFY(!missing.error.isEmpty());
    QVERIFY(!QFileInfo::exists(target));
    // A plain copy keeps the bytes and the modification time.
    QCOMPARE(fileTransfer::copyFile(source, target).state, fileTransfer::outcome::Done);
    QCOMPARE(contentOf(target), QByteArray("new picture"));
    QCOMPARE(QFileInfo(target).lastModified(), QFileInfo(source).lastModified());
}

void tst_fileoperations::runs_data()
{
    QTest::addColumn<operation>("op");
    QTest::addColumn<QStringList>("inTarget");
    QTest::addColumn<QStringList>("inSource");
    const QStringList taken { "a.jpg", "a_2.jpg", "photo.tar.jpg" };
    // The target starts with the three names in `taken`. The selected a.jpg, c.jpg and
    // photo.tar.jpg arrive as a_3.jpg, c.jpg and photo_2.tar.jpg, which makes six names in sorted
    // order.
    const QStringList arrived { "a.jpg", "a_2.jpg", "a_3.jpg", "c.jpg", "photo.tar.jpg", "photo_2.tar.jpg" };
    const QStringList all { "a.jpg", "b.jpg", "c.jpg", "photo.tar.jpg" };
    QTest::newRow("copy") << operation::Copy << arrived << all;
    QTest::newRow("move") << operation::Move << arrived << QStringList { "b.jpg" };
    QTest::newRow("delete") << operation::Delete << taken << QStringList { "b.jpg" };
}

void tst_fileoperations::runs()
{
    QFETCH(operation, op);
    QFETCH(QStringList, inTarget);
    QFETCH(QStringList, inSource);
    const QStringList selected { "a.jpg", "c.jpg", "photo.tar.jpg" };
    collectionOnDisk c({ "a.jpg", "b.jpg", "c.jpg", "photo.tar.jpg" }, selected);
    const QStringList taken { "a.jpg", "a_2.jpg", "photo.tar.jpg" };
    // These bytes differ from those of the source files, so an overwritten file would show by its
    // content even though the name is still there.
    for (const QString &name : taken)
        writeFile(c.target + QLatin1Char('/') + name, "keep " + name.toUtf8());

    QList<unsigned> steps;
    std::unique_ptr<fileTransfer::batch> batch;
    const fileOperations::runResult result = run(c, op, batch, [&steps](unsigned attempted) {
        steps << attempted;
        return true;
    });
    // The step is called before each file with the number attempted so far, 0, 1 and 2 for three
    // files, and not once more after the last.
    QCOMPARE(steps, QList<unsigned>({ 0, 1, 2 }));
    QCOMPARE(result.attempted, 3u);
    QCOMPARE(result.done, 3u);
    QCOMPARE(filesIn(c.target), inTarget);
    QCOMPARE(filesIn(c.source), inSource);
    // What was there keeps its bytes; what arrived has the source's.
    for (const QString &name : taken)
        QCOMPARE(contentOf(c.target + QLatin1Char('/') + name), "keep " + name.toUtf8());
    if (batch) {
        QCOMPARE(contentOf(c.target + QStringLiteral("/a_3.jpg")), QByteArray("picture a.jpg"));
        QCOMPARE(contentOf(c.target + QStringLiteral("/c.jpg")), QByteArray("picture c.jpg"));
        QCOMPARE(contentOf(c.target + QStringLiteral("/photo_2.tar.jpg")), QByteArray("picture photo.tar.jpg"));
        QCOMPARE(batch->done(), 3u);
        // a.jpg and photo.tar.jpg had to take another name while c.jpg was free, so two of the
        // three count as renamed.
        QCOMPARE(batch->renamed(), 2u);
        QCOMPARE(batch->firstNewName(), QStringLiteral("a_3.jpg"));
        QCOMPARE(batch->failed(), 0u);
    }

    // A copy leaves the records as they were; the others mark theirs removed
    // and list their folder again.
    const bool removes = op != operation::Copy;
    QCOMPARE(c.namesWith(thumbnail::Removed), removes ? selected : QStringList());
    // Marking a record removed also takes it out of the selection. After a move or a delete the
    // three names are therefore Removed and none is Selected.
    QCOMPARE(c.namesWith(thumbnail::Selected), removes ? QStringList() : selected);
    // A set, so three files that left the same folder ask for one rescan and not three. After a
    // copy it is empty and the callback below is not called.
    QCOMPARE(result.sourceFolders, removes ? QSet<QString> { c.source } : QSet<QString>());
    QStringList rescanned;
    c.operations().rescanFolders(result.sourceFolders, [&rescanned](const QString &folder) { rescanned << folder; });
    QCOMPARE(rescanned, removes ? QStringList { c.source } : QStringList());
    // The count follows the disk once the rescan has run: 4 files after a copy, 1 after a move or
    // a delete.
    QCOMPARE(c.files.fileCount(), int(inSource.size()));
}

void tst_fileoperations::stopPartWay_data()
{
    QTest::addColumn<operation>("op");
    QTest::newRow("copy") << operation::Copy;
    QTest::newRow("move") << operation::Move;
    QTest::newRow("delete") << operation::Delete;
}

void tst_fileoperations::stopPartWay()
{
    QFETCH(operation, op);
    const QStringList names { "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg" };
    collectionOnDisk c(names, names);
    QList<unsigned> steps;
    std::unique_ptr<fileTransfer::batch> batch;
    // Cancelled once two files are done.
    const fileOperations::runResult result = run(c, op, batch, [&steps](unsigned attempted) {
        steps << attempted;
        // Returning false ends the run before the next file. Steps 0 and 1 let 1.jpg and 2.jpg
        // through, step 2 refuses, and 3.jpg is neither touched nor counted as attempted.
        return attempted < 2;
    });
    QCOMPARE(steps, QList<unsigned>({ 0, 1, 2 }));
    QCOMPARE(result.attempted, 2u);
    QCOMPARE(result.done, 2u);
    const QStringList first = names.mid(0, 2);
    const QStringList rest = names.mid(2);
    QCOMPARE(filesIn(c.target), op == operation::Delete ? QStringList() : first);
    QCOMPARE(filesIn(c.source), op == operation::Copy ? names : rest);
    // The files not reached stay selected.
    QCOMPARE(c.namesWith(thumbnail::Removed), op == operation::Copy ? QStringList() : first);
    QCOMPARE(c.namesWith(thumbnail::Selected), op == operation::Copy ? names : rest);
}

void tst_fileoperations::failuresKeepTheSystemsReason_data()
{
    QTest::addColumn<operation>("op");
    QTest::addColumn<QString>("broken"); // what goes wrong
    QTest::addColumn<QString>("error"); // the first failure's reason
    // Asked of the system at run time, because the wording of an error can differ between systems.
    const QString missing = qt_error_string(ENOENT);
    QTest::newRow("copy of a file gone") << operation::Copy << "source gone" << missing;
    QTest::newRow("move of a file gone") << operation::Move << "source gone" << missing;
    // The empty reason is not compared: a delete makes no batch to ask. This row counts by the
    // number done and the flags.
    QTest::newRow("delete of a file gone") << operation::Delete << "source gone" << QString();
    QTest::newRow("copy into a folder gone") << operation::Copy << "target gone" << missing;
    QTest::newRow("move into a folder gone") << operation::Move << "target gone" << missing;
    QTest::newRow("copy with every name taken") << operation::Copy << "names taken"
                                                << "Every name from b.jpg to b_99.jpg is taken in the destination";
}

void tst_fileoperations::failuresKeepTheSystemsReason()
{
    QFETCH(operation, op);
    QFETCH(QString, broken);
    QFETCH(QString, error);
    const QStringList names { "a.jpg", "b.jpg", "c.jpg" };
    collectionOnDisk c(names, names);
    // b fails; in a missing folder every file does.
    QStringList failing { "b.jpg" };
    // The record is still selected although its file is gone, so the run meets the failure in the
    // middle and has to go on to c.jpg.
    if (broken == QStringLiteral("source gone")) {
        QVERIFY(QFile::remove(c.source + QStringLiteral("/b.jpg")));
    } else if (broken == QStringLiteral("target gone")) {
        // The sources can all be read but no file can be created, so the whole list fails and
        // a.jpg is the first failure.
        QVERIFY(QDir(c.target).removeRecursively());
        failing = names;
    } else {
        // b.jpg and b_2.jpg to b_99.jpg use up the 99 names for b, while a.jpg and c.jpg still
        // find theirs free.
        writeFile(c.target + QStringLiteral("/b.jpg"), "b");
        for (int i = 2; i < 100; ++i)
            writeFile(c.target + QStringLiteral("/b_%1.jpg").arg(i), "b");
    }

    std::unique_ptr<fileTransfer::batch> batch;
    const fileOperations::runResult result = run(c, op, batch, [](unsigned) { return true; });
    // A failure does not end the run: three files are attempted in each row, and done is 2 when
    // b.jpg fails or 0 when the folder is gone.
    QCOMPARE(result.attempted, 3u);
    QCOMPARE(result.done, unsigned(names.size() - failing.size()));
    if (batch) {
        QCOMPARE(batch->failed(), unsigned(failing.size()));
        QCOMPARE(batch->firstFailedFile(), c.source + QLatin1Char('/') + failing.first());
        QCOMPARE(batch->firstError(), error);
    }
    // What failed is neither removed nor deselected.
    QStringList left = names;
    // What remains in `left` are the names that succeeded, here a.jpg and c.jpg, or none when the
    // folder is gone.
    for (const QString &name : std::as_const(failing))
        left.removeAll(name);
    QCOMPARE(c.namesWith(thumbnail::Removed), op == operation::Copy ? QStringList() : left);
    // A copy leaves the selection alone even for files that arrived. After a move or a delete the
    // failed names stay selected, so the user can try them again.
    QCOMPARE(c.namesWith(thumbnail::Selected), op == operation::Copy ? names : failing);
}

void tst_fileoperations::unusablePathsAreNeverTouched()
{
    // A name that is not valid UTF-8 keeps its odd byte as a lone surrogate.
    const QString odd = QStringLiteral("bad") + QChar(0xDCFF) + QStringLiteral(".jpg");
    collectionOnDisk c({ "a.jpg", "c.jpg" }, { "a.jpg", "c.jpg" });
    {
        // A lone surrogate has no proper encoding as a file name, so no file is written for it;
        // the record goes straight into the set.
        thumbnail t;
        t.fileInfo = QFileInfo(c.source + QLatin1Char('/') + odd);
        c.set.append(t)->select();
    }
    fileOperations operations = c.operations();
    // The action just notes the name and reports success, so this list shows which records reached
    // it.
    QStringList acted;
    const fileOperations::runResult result = operations.apply(
        operations.selectedRecords(), true,
        [&acted](const QFileInfo &file) {
            acted << file.fileName();
            return true;
        },
        [](unsigned) { return true; });
    QCOMPARE(acted, QStringList({ "a.jpg", "c.jpg" }));
    // The odd record counts as attempted but its path is not handed to the action: 3 attempted, 2
    // done, and it stays selected.
    QCOMPARE(result.attempted, 3u);
    QCOMPARE(result.done, 2u);
    QCOMPARE(c.namesWith(thumbnail::Selected), QStringList { odd });
}

void tst_fileoperations::loadedFolder_data()
{
    QTest::addColumn<QString>("destination"); // below the collection's root
    QTest::addColumn<bool>("loaded");
    QTest::newRow("the folder") << "source" << true;
    // A folder is recognised by where its path leads, not by its spelling: target/../source/./
    // ends in source again.
    QTest::newRow("another spelling") << "target/../source/./" << true;
    QTest::newRow("through a link") << "link" << true;
    QTest::newRow("another folder") << "target" << false;
    // A folder that does not exist has no canonical path, and that must not be taken for a match.
    QTest::newRow("a folder not there") << "nowhere" << false;
}

void tst_fileoperations::loadedFolder()
{
    QFETCH(QString, destination);
    QFETCH(bool, loaded);
    collectionOnDisk c({ "a.jpg" }, {});
    QVERIFY(QFile::link(c.source, c.root.filePath(QStringLiteral("link"))));
    QCOMPARE(c.operations().isLoadedFolder(c.root.filePath(destination)), loaded);
}

void tst_fileoperations::moveAcrossFileSystems()
{
    const QStringList names { "a.jpg", "b.jpg", "c.jpg" };
    collectionOnDisk c(names, names);
    QString otherRoot;
    for (const QString &candidate : { QStringLiteral("/dev/shm"), QStringLiteral("/run"), QDir::homePath() }) {
        // isWritable comes first and is false for a path that does not exist; the device number 0
        // of such a path would otherwise pass as a different device.
        if (QFileInfo(candidate).isWritable() && deviceOf(candidate) != deviceOf(c.source)) {
            otherRoot = candidate;
            break;
        }
    }
    if (otherRoot.isEmpty()) {
        // No second file system here: the fallback the failing rename takes, on its own.
        const QString one = c.source + QStringLiteral("/a.jpg");
        QCOMPARE(
            fileTransfer::copyThenRemove(one, c.target + QStringLiteral("/a.jpg")).state, fileTransfer::outcome::Done);
        QCOMPARE(filesIn(c.target), QStringList { "a.jpg" });
        QVERIFY(!QFileInfo::exists(one));
        // Skipped after the checks above and not before, so the copy-and-remove path is tested on
        // a machine with one file system too.
        QSKIP("no writable folder on a second file system");
    }
    QTemporaryDir target(otherRoot + QStringLiteral("/vorlane-move-XXXXXX"));
    QVERIFY(target.isValid());
    // Times of their own, so that a copy that forgot them shows.
    QMap<QString, QDateTime> times;
    for (const QString &name : names) {
        QFile file(c.source + QLatin1Char('/') + name);
        // ReadWrite keeps the content of the file, and setFileTime needs it open.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // `times` grows by one each turn, so a.jpg, b.jpg and c.jpg get 1, 2 and 3 May 2019.
        // Different days also show a time that went to the wrong file.
        const QDateTime time(QDate(2019, 5, int(times.size()) + 1), QTime(8, 30));
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        times.insert(name, time);
    }

    fileOperations operations = c.operations();
    // Made here and not by run(), because the target lies outside the collection's own folders.
    fileTransfer::batch moves(fileTransfer::batch::mode::Move, target.path());
    const fileOperations::runResult result
        = operations.transfer(moves, operations.selectedRecords(), [](unsigned) { return true; });
    QCOMPARE(result.done, 3u);
    QCOMPARE(moves.failed(), 0u);
    QCOMPARE(filesIn(target.path()), names);
    // Between two devices a move is a copy followed by a removal, so the emptied source is checked
    // apart from the arrived files.
    QVERIFY(filesIn(c.source).isEmpty());
    for (const QString &name : names) {
        QCOMPARE(contentOf(target.filePath(name)), "picture " + name.toUtf8());
        QCOMPARE(QFileInfo(target.filePath(name)).lastModified(), times.value(name));
    }
    QCOMPARE(c.namesWith(thumbnail::Removed), names);
}

// Runs with a core application and no GUI, as nothing here needs a window.
QTEST_GUILESS_MAIN(tst_fileoperations)
#include "tst_fileoperations.moc"
