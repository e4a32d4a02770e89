/*
 * Builds real folder trees with files, symbolic links, pipes and undecodable names in a temporary
 * directory and checks what the directory lister and the folder list make of them. listDirectory
 * is tested alone first, with its patterns, file types and abort flag. The imageFileList tests
 * then add, remove and rescan folders and compare the stored paths, the file count and the folder
 * key, which must not depend on links or on the order of adding. Two tests go further and run the
 * command line program and the loading worker over such trees. The tests share one temporary
 * directory, so each works in subfolders of its own.
 */
#include "workerharness.h"

#include "collection/imagefilelist.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Makes missing parent folders first. The file ends up empty, since opening for writing truncates
// it. A failed check leaves only this helper: the test is marked as failed, but its caller runs
// on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// Sorted by code point, so that expectations do not depend on the order of the listing. Capitals
// come before small letters: PHOTO.JPG, Photo.Jpg, notes.txt.
QStringList names(const QFileInfoList &entries)
{
    QStringList result;
    for (const QFileInfo &entry : entries)
        result << entry.fileName();
    result.sort();
    return result;
}

// A file under a name given as bytes, which need not be valid UTF-8.
bool createRaw(const QString &folder, const QByteArray &name, const QByteArray &content = QByteArray())
{
    // Only the folder is encoded. The name is appended as raw bytes, because a detour through
    // QString would replace the invalid ones.
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. Empty content writes 0 bytes and passes.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // close stands first in the condition, so the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && written;
}

// Removes what createRaw made: QDir cannot spell such names.
void removeRaw(const QString &folder, const QList<QByteArray> &names)
{
    for (const QByteArray &name : names) {
        const QByteArray path = QFile::encodeName(folder) + '/' + name;
        // unlink refuses a directory, so what it cannot remove is tried as an empty folder.
        if (::unlink(path.constData()) != 0)
            ::rmdir(path.constData());
    }
}

// a/ with two photos, alias -> a, b/x -> ../alias: three ways to one folder.
QString linkedTree(const QString &root)
{
    touch(root + QStringLiteral("/a/1.jpg"));
    touch(root + QStringLiteral("/a/2.jpg"));
    QDir().mkpath(root + QStringLiteral("/b"));
    // Both link targets are relative and resolve from the folder that holds the link: b/x leads to
    // alias in the root, and from there to a.
    QFile::link(QStringLiteral("a"), root + QStringLiteral("/alias"));
    QFile::link(QStringLiteral("../alias"), root + QStringLiteral("/b/x"));
    return root;
}

// Takes the list by value, so that braced lists and temporaries can be sorted in place and
// returned.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class tst_imagefilelist : public QObject
{
    Q_OBJECT
private slots:
    void builtInPatterns();
    void listerMatchesEndings_data();
    void listerMatchesEndings();
    void listerDirectories();
    void listerSkipsPipes();
    void listerAbort();
    void rawPatterns();
    void folderAndLinkStoredOnce();
    void folderKeyIndependentOfOrder();
    void recursiveAddAndRemove();
    void linkCycleEnds();
    void removeVanishedFolderKeepsIt();
    void abortedAddChangesNothing();
    void rescanAndLoadedFolders();
    void symlinkedFoldersListedOnce_data();
    void symlinkedFoldersListedOnce();
    void linkBesideItsTargetListedOnce();
    void symlinksArrangedOnceWithRecursive();
    void undecodableNamesStayApart();
    void undecodableNamesLoadAsFailures();

private:
    // Shared by all tests of the run and deleted at its end. A new test needs a subfolder name not
    // used by another, or it will list foreign files.
    QTemporaryDir m_dir;
};

void tst_imagefilelist::builtInPatterns()
{
    const QStringList filters = imageFileList::builtInNameFilters();
    // Four blocks of 13 endings: small letters from 0, capitals from 13, small letters with .lnk
    // from 26 and capitals with .lnk from 39. The order is checked at the block borders.
    QCOMPARE(filters.size(), 52);
    QCOMPARE(filters.first(), QStringLiteral("*.jpg"));
    QCOMPARE(filters.at(12), QStringLiteral("*.svg"));
    QCOMPARE(filters.at(13), QStringLiteral("*.JPG"));
    QCOMPARE(filters.at(26), QStringLiteral("*.jpg.lnk"));
    QCOMPARE(filters.at(39), QStringLiteral("*.JPG.lnk"));
    QCOMPARE(filters.last(), QStringLiteral("*.SVG.lnk"));
    const imageFileList list;
    QCOMPARE(list.nameFilters(), filters);
    QCOMPARE(list.allPatterns(), filters);
    QVERIFY(list.isEmpty());
    QCOMPARE(list.fileCount(), 0);
}

// The built-in patterns know an ending in all small or all capital letters, so Photo.Jpg is left
// out by the first row. The expected lists are written in the sort order of names().
void tst_imagefilelist::listerMatchesEndings_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("built-in patterns") << imageFileList::builtInNameFilters()
                                       << QStringList { ".hidden.png", "PHOTO.JPG", "photo.jpg", "photo.jpg.lnk",
                                              "x.jpeg.gif" };
    // An empty pattern list means no filter at all, not that nothing matches.
    QTest::newRow("no pattern keeps every file") << QStringList()
                                                 << QStringList { ".hidden.png", "PHOTO.JPG", "Photo.Jpg", "notes.txt",
                                                        "photo.jpg", "photo.jpg.lnk", "x.jpeg.gif" };
    QTest::newRow("only stars keeps every file") << QStringList { "*", "**" }
                                                 << QStringList { ".hidden.png", "PHOTO.JPG", "Photo.Jpg", "notes.txt",
                                                        "photo.jpg", "photo.jpg.lnk", "x.jpeg.gif" };
    QTest::newRow("plain ending") << QStringList { "*.txt" } << QStringList { "notes.txt" };
}

void tst_imagefilelist::listerMatchesEndings()
{
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, found);
    const QString dir = m_dir.filePath(QStringLiteral("endings"));
    for (const char *name :
        { "photo.jpg", "PHOTO.JPG", "photo.jpg.lnk", "Photo.Jpg", "x.jpeg.gif", ".hidden.png", "notes.txt" })
        touch(dir + QLatin1Char('/') + QLatin1String(name));
    QDir(dir).mkpath(QStringLiteral("folder.jpg")); // a directory is never a file

    QFileInfoList entries;
    QVERIFY(listDirectory(dir, patterns, false, entries));
    QCOMPARE(names(entries), found);
    for (const QFileInfo &entry : std::as_const(entries))
        QCOMPARE(entry.absolutePath(), QDir(dir).absolutePath());

    // A missing folder is no error: the call still returns true and clears the entries of the
    // listing before. False is kept for an abort.
    QVERIFY(listDirectory(m_dir.filePath(QStringLiteral("missing")), patterns, false, entries));
    QVERIFY(entries.isEmpty());
}

// The third argument switches between folders and files. For folders the name patterns do not
// apply, hidden ones are included and a link to a folder counts as one.
void tst_imagefilelist::listerDirectories()
{
    const QString dir = m_dir.filePath(QStringLiteral("dirs"));
    QDir().mkpath(dir + QStringLiteral("/a"));
    QDir().mkpath(dir + QStringLiteral("/.hidden"));
    touch(dir + QStringLiteral("/file.jpg"));
    QVERIFY(QFile::link(dir + QStringLiteral("/a"), dir + QStringLiteral("/link")));
    // A link to a file elsewhere is listed as a file (one beside its target is not).
    touch(m_dir.filePath(QStringLiteral("dirs-target/far.jpg")));
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("dirs-target/far.jpg")), dir + QStringLiteral("/filelink.jpg")));

    QFileInfoList entries;
    QVERIFY(listDirectory(dir, { QStringLiteral("*.jpg") }, true, entries));
    QCOMPARE(names(entries), (QStringList { ".hidden", "a", "link" }));
    QVERIFY(listDirectory(dir, { QStringLiteral("*.jpg") }, false, entries));
    // The link to the folder a is missing here, while the link to a file outside this folder is
    // listed under its own name.
    QCOMPARE(names(entries), (QStringList { "file.jpg", "filelink.jpg" }));
}

void tst_imagefilelist::listerSkipsPipes()
{
    // Opening a pipe to read a picture would block the loader for good.
    const QString dir = m_dir.filePath(QStringLiteral("pipes"));
    QDir().mkpath(dir);
    // The encoded path is a temporary that lives until the end of the statement, long enough for
    // the pointer handed to mkfifo.
    QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/pipe.jpg")).constData(), 0600), 0);
    touch(dir + QStringLiteral("/real.jpg"));
    QFileInfoList entries;
    // Without patterns every regular file passes, so it is the type of the pipe and not its name
    // that keeps it out.
    QVERIFY(listDirectory(dir, QStringList(), false, entries));
    QCOMPARE(names(entries), QStringList { "real.jpg" });
}

void tst_imagefilelist::listerAbort()
{
    const QString dir = m_dir.filePath(QStringLiteral("abort"));
    touch(dir + QStringLiteral("/a.jpg"));
    touch(dir + QStringLiteral("/b.jpg"));
    QMutex mutex;
    // The flag is set before the call, which makes the abort certain without a second thread.
    bool abortFlag = true;
    // The stale entry shows that an aborted listing also empties the output and leaves nothing of
    // an earlier one.
    QFileInfoList entries { QFileInfo(QStringLiteral("/stale")) };
    QVERIFY(!listDirectory(dir, QStringList(), false, entries, &abortFlag, &mutex));
    QVERIFY(entries.isEmpty());

    // Without a mutex the listing cannot be aborted.
    QVERIFY(listDirectory(dir, QStringList(), false, entries, &abortFlag, nullptr));
    QCOMPARE(entries.size(), 2);

    // With flag and mutex both given but the flag down, the listing runs to its end.
    abortFlag = false;
    QVERIFY(listDirectory(dir, QStringList(), false, entries, &abortFlag, &mutex));
    QCOMPARE(entries.size(), 2);
}

void tst_imagefilelist::rawPatterns()
{
    const QString dir = m_dir.filePath(QStringLiteral("raw"));
    touch(dir + QStringLiteral("/IMG_1.CR2"));
    // Needs a file system that tells upper from lower case, otherwise both names are the same
    // file.
    touch(dir + QStringLiteral("/img_1.cr2"));
    touch(dir + QStringLiteral("/IMG_1.CR2.lnk"));
    imageFileList list;
    list.setRawPatterns({ QStringLiteral("*.CR2") });
    // The 52 built-in patterns plus one. A raw pattern is taken exactly as given and put last,
    // with no variants for letter case or .lnk, so only one of the three files is found below.
    QCOMPARE(list.allPatterns().size(), 53);
    QCOMPARE(list.allPatterns().last(), QStringLiteral("*.CR2"));
    QVERIFY(list.isRawSuffix(QStringLiteral("CR2")));
    QVERIFY(!list.isRawSuffix(QStringLiteral("cr2")));
    QVERIFY(list.addFolder(dir, false, true));
    QCOMPARE(names(list.folders().value(dir)), QStringList { "IMG_1.CR2" });

    // Setting an empty list takes the raw patterns away again and leaves the built-in ones.
    list.setRawPatterns({});
    QCOMPARE(list.allPatterns(), list.nameFilters());
}

void tst_imagefilelist::folderAndLinkStoredOnce()
{
    const QString dir = m_dir.filePath(QStringLiteral("once/real"));
    const QString link = m_dir.filePath(QStringLiteral("once/link"));
    touch(dir + QStringLiteral("/a.png"));
    touch(dir + QStringLiteral("/b.gif"));
    QVERIFY(QFile::link(dir, link));

    imageFileList list;
    // The link is added first, yet the folder is stored under its real path. Adding the real path,
    // with or without a slash at its end, then adds nothing: one key and two files remain.
    QVERIFY(list.addFolder(link, false, true));
    QVERIFY(list.addFolder(dir, false, true));
    QVERIFY(list.addFolder(dir + QLatin1Char('/'), false, true));
    QCOMPARE(list.folders().keys(), QStringList { dir });
    QCOMPARE(list.fileCount(), 2);
    // The map goes from the real path to the link the user chose. pathAsAdded uses it to give back
    // the user's spelling, and returns a path it does not know unchanged.
    QCOMPARE(list.linkedFolders().value(dir), link);
    QCOMPARE(list.pathAsAdded(dir), link);
    QCOMPARE(list.pathAsAdded(QStringLiteral("/other")), QStringLiteral("/other"));
    QVERIFY(list.hasFolder(dir));
    // hasFolder does not follow links: it has to be asked with the real path.
    QVERIFY(!list.hasFolder(link));
    QCOMPARE(list.firstFolder(), dir);

    list.markLoaded(dir);
    QVERIFY(!list.differsFromLoaded());
    QVERIFY(list.anyLoadedThroughLink());

    // removeFolder, in contrast, accepts the link and removes the folder behind it, together with
    // the remembered link.
    list.removeFolder(link);
    QVERIFY(list.isEmpty());
    QVERIFY(list.linkedFolders().isEmpty());
    QCOMPARE(list.fileCount(), 0);
    QCOMPARE(list.firstFolder(), QString());
    // The folder is still marked as loaded but no longer selected, so the two sets differ.
    QVERIFY(list.differsFromLoaded());
    QVERIFY(!list.anyLoadedThroughLink());
}

// The key is the real paths in sorted order, joined without a separator. Adding b then a gives the
// same a + b as adding a then b, and removing a leaves just b.
void tst_imagefilelist::folderKeyIndependentOfOrder()
{
    const QString a = m_dir.filePath(QStringLiteral("key/a"));
    const QString b = m_dir.filePath(QStringLiteral("key/b"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    imageFileList first;
    first.addFolder(b, false, true);
    QCOMPARE(first.folderKey(), b);
    first.addFolder(a, false, true);
    imageFileList second;
    second.addFolder(a, false, true);
    second.addFolder(b, false, true);
    QCOMPARE(first.folderKey(), a + b);
    QCOMPARE(second.folderKey(), a + b);
    second.removeFolder(a);
    QCOMPARE(second.folderKey(), b);
}

void tst_imagefilelist::recursiveAddAndRemove()
{
    const QString root = m_dir.filePath(QStringLiteral("tree"));
    touch(root + QStringLiteral("/r.jpg"));
    touch(root + QStringLiteral("/a/a.jpg"));
    touch(root + QStringLiteral("/a/deep/d1.jpg"));
    touch(root + QStringLiteral("/a/deep/d2.jpg"));
    touch(root + QStringLiteral("/b/b.jpg"));
    QDir().mkpath(root + QStringLiteral("/.hiddendir"));

    imageFileList list;
    // The user picked b by itself before adding the whole tree.
    QVERIFY(list.addFolder(root + QStringLiteral("/b"), false, true));
    QVERIFY(list.addFolder(root, true, true));
    // The walk takes in hidden folders and folders without pictures, so .hiddendir is stored too.
    QCOMPARE(list.folders().keys(), sorted({ root, root + "/.hiddendir", root + "/a", root + "/a/deep", root + "/b" }));
    QCOMPARE(list.fileCount(), 5);
    QCOMPARE(list.recursiveRoots(), QStringList { root });
    // b is missing from the subfolders of the recursive add because it was already there as a
    // choice of its own. The five files are still counted once each.
    QCOMPARE(sorted(list.recursiveSubfolders()), sorted({ root + "/.hiddendir", root + "/a", root + "/a/deep" }));

    // Removing the root takes everything below it along, even b, which had been added by itself.
    list.removeFolder(root);
    QVERIFY(list.isEmpty());
    QCOMPARE(list.fileCount(), 0);
    QVERIFY(list.recursiveRoots().isEmpty());
    QVERIFY(list.recursiveSubfolders().isEmpty());
}

void tst_imagefilelist::linkCycleEnds()
{
    const QString root = m_dir.filePath(QStringLiteral("cycle"));
    touch(root + QStringLiteral("/sub/s.png"));
    // sub/up leads back to the root, so a walk that did not recognise known folders would go round
    // without end. The result has to be just root and sub, with the one file counted once.
    QVERIFY(QFile::link(root, root + QStringLiteral("/sub/up")));
    imageFileList list;
    QVERIFY(list.addFolder(root, true, true));
    QCOMPARE(list.folders().keys(), sorted({ root, root + "/sub" }));
    QCOMPARE(list.fileCount(), 1);
    list.removeFolder(root);
    QVERIFY(list.isEmpty());
}

void tst_imagefilelist::removeVanishedFolderKeepsIt()
{
    const QString dir = m_dir.filePath(QStringLiteral("vanish"));
    touch(dir + QStringLiteral("/v.jpg"));
    imageFileList list;
    list.addFolder(dir, false, true);
    QVERIFY(QDir(dir).removeRecursively());
    // With the folder gone from the disk, removing it has no effect: the entry and its count of
    // one file stay in the list.
    list.removeFolder(dir);
    QVERIFY(list.hasFolder(dir));
    QCOMPARE(list.fileCount(), 1);
}

void tst_imagefilelist::abortedAddChangesNothing()
{
    const QString kept = m_dir.filePath(QStringLiteral("aborted/kept"));
    const QString added = m_dir.filePath(QStringLiteral("aborted/added"));
    touch(kept + QStringLiteral("/k.jpg"));
    touch(added + QStringLiteral("/a.jpg"));
    touch(added + QStringLiteral("/sub/s.jpg"));
    imageFileList list;
    list.addFolder(kept, false, true);
    const QString key = list.folderKey();

    QMutex mutex;
    bool abortFlag = true;
    // The folder, its subfolder and the recursive root must all stay out, so that a half-done add
    // never shows in the list, the count or the key.
    QVERIFY(!list.addFolder(added, true, true, &abortFlag, &mutex));
    QCOMPARE(list.folders().keys(), QStringList { kept });
    QCOMPARE(list.fileCount(), 1);
    QCOMPARE(list.folderKey(), key);
    QVERIFY(list.recursiveRoots().isEmpty());

    // The worker keeps a copy to put back after an abort.
    const imageFileList before = list;
    abortFlag = false;
    // The one file kept plus a.jpg and sub/s.jpg make three.
    QVERIFY(list.addFolder(added, true, true, &abortFlag, &mutex));
    QCOMPARE(list.fileCount(), 3);
    // Assignment has to restore the count and the key along with the folders, or the list would
    // contradict itself.
    list = before;
    QCOMPARE(list.fileCount(), 1);
    QCOMPARE(list.folderKey(), key);
}

void tst_imagefilelist::rescanAndLoadedFolders()
{
    const QString a = m_dir.filePath(QStringLiteral("rescan/a"));
    const QString b = m_dir.filePath(QStringLiteral("rescan/b"));
    touch(a + QStringLiteral("/1.jpg"));
    touch(a + QStringLiteral("/2.jpg"));
    touch(b + QStringLiteral("/3.jpg"));
    imageFileList list;
    list.addFolder(a, false, true);
    list.addFolder(b, false, true);
    QCOMPARE(list.fileCount(), 3);

    // Nothing is marked as loaded yet, while two folders are selected.
    QVERIFY(list.differsFromLoaded());
    list.markLoaded(a);
    list.markLoaded(b);
    QVERIFY(!list.differsFromLoaded());
    QVERIFY(!list.anyLoadedThroughLink());
    list.unmarkLoaded(b);
    QVERIFY(list.differsFromLoaded());
    // Loaded are now a and gone, selected are a and b: two each, so comparing only the sizes would
    // miss the difference.
    list.markLoaded(m_dir.filePath(QStringLiteral("rescan/gone")));
    QVERIFY(list.differsFromLoaded()); // same size, but a loaded folder is not selected
    list.clearLoaded();
    QVERIFY(list.loadedFolders().isEmpty());

    QVERIFY(QFile::remove(a + QStringLiteral("/1.jpg")));
    // The path may end in a slash and still finds the stored folder. Only that folder is read
    // again: 2.jpg remains in a, 3.jpg in b, two files in all.
    list.rescanFolder(a + QLatin1Char('/'));
    QCOMPARE(list.folders().keys(), sorted({ a, b }));
    QCOMPARE(names(list.folders().value(a)), QStringList { "2.jpg" });
    QCOMPARE(list.fileCount(), 2);
}

// The application object is needed by the tests that start a process or the worker. Test functions
// defined further down still run, as the class is declared above.
QTEST_MAIN(tst_imagefilelist)
#include "tst_imagefilelist.moc"

void tst_imagefilelist::symlinkedFoldersListedOnce_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected"); // relative to the tree

    // An empty string stands for the root of the tree. Of its four folders and links, alias and
    // b/x both lead to a, so three keys remain.
    QTest::newRow("recursive over folder and links")
        << QStringList { QString() } << true << QStringList { QString(), "/a", "/b" };
    QTest::newRow("link to a link") << QStringList { "/b/x" } << false << QStringList { "/a" };
    QTest::newRow("folder, link and link to a link")
        << QStringList { "/alias", "/b/x", "/a" } << false << QStringList { "/a" };
    // Adding b recursively meets b/x, which leads to the folder already added through alias, so a
    // is not stored a second time.
    QTest::newRow("sub-folder through a link") << QStringList { "/alias", "/b" } << true << QStringList { "/a", "/b" };
}

void tst_imagefilelist::symlinkedFoldersListedOnce()
{
    QFETCH(QStringList, added);
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);

    // The row's name is part of the path, so each row gets a fresh tree.
    const QString root = linkedTree(m_dir.filePath(QStringLiteral("links-%1").arg(QTest::currentDataTag())));
    imageFileList list;
    for (const QString &path : added)
        QVERIFY(list.addFolder(root + path, recursive, true));
    QStringList keys;
    for (const QString &path : expected)
        keys << root + path;
    // Compared without sorting, so the expected column has to list its folders in ascending order,
    // as the keys come.
    QCOMPARE(list.folders().keys(), keys);
    QCOMPARE(list.fileCount(), 2);

    // The same folders in another order give the same key.
    imageFileList reversed;
    for (auto it = added.crbegin(); it != added.crend(); ++it)
        QVERIFY(reversed.addFolder(root + *it, recursive, true));
    QCOMPARE(reversed.folderKey(), list.folderKey());
}

// A link is dropped when the file it finally leads to is in the same listing. chain.jpg goes
// through same.jpg to photo.jpg, so both links vanish beside photo.jpg.
void tst_imagefilelist::linkBesideItsTargetListedOnce()
{
    const QString dir = m_dir.filePath(QStringLiteral("beside"));
    touch(dir + QStringLiteral("/photo.jpg"));
    touch(m_dir.filePath(QStringLiteral("elsewhere/far.png")));
    QVERIFY(QFile::link(QStringLiteral("photo.jpg"), dir + QStringLiteral("/same.jpg")));
    QVERIFY(QFile::link(QStringLiteral("same.jpg"), dir + QStringLiteral("/chain.jpg")));
    // A link to a file that is not listed here stands for it.
    QVERIFY(QFile::link(QStringLiteral("../elsewhere/far.png"), dir + QStringLiteral("/far.png")));
    touch(dir + QStringLiteral("/notes.txt"));
    // notes.txt lies in the same folder but matches no pattern, so it is not listed and the link
    // under a picture's name stays.
    QVERIFY(QFile::link(QStringLiteral("notes.txt"), dir + QStringLiteral("/notes.jpg")));

    QFileInfoList entries;
    QVERIFY(listDirectory(dir, imageFileList::builtInNameFilters(), false, entries));
    QCOMPARE(names(entries), sorted({ "photo.jpg", "far.png", "notes.jpg" }));
}

void tst_imagefilelist::symlinksArrangedOnceWithRecursive()
{
    const QString root = linkedTree(m_dir.filePath(QStringLiteral("arranged")));
    QVERIFY(QFile::copy(testsupport::photoFiles(1).constFirst(), root + QStringLiteral("/a/3.jpg")));
    QVERIFY(QFile::link(QStringLiteral("3.jpg"), root + QStringLiteral("/a/3-link.jpg")));
    // The empty files of linkedTree are no pictures, so they are replaced by copies of a real
    // photo. They have to be removed first, because QFile::copy does not overwrite.
    for (const char *name : { "/a/1.jpg", "/a/2.jpg" }) {
        QFile::remove(root + QLatin1String(name));
        QVERIFY(QFile::copy(testsupport::photoFiles(2).constLast(), root + QLatin1String(name)));
    }
    // Shared by both runs of the program, so that the second finds what the first has stored, and
    // kept apart from the user's own cache.
    QTemporaryDir cache;
    const auto arrange = [&](QByteArray &out, QByteArray &err) {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VORLANE_CACHE_DIR"), cache.path());
        cli.setProcessEnvironment(env);
        cli.start(testsupport::binDir() + QStringLiteral("/vorlane-cli"),
            { QStringLiteral("arrange"), QStringLiteral("--recursive"), root });
        // A run counts as good when it ends within two minutes with exit code 0. Both outputs are
        // collected in either case, for use in failure messages.
        const bool ok = cli.waitForFinished(120000) && cli.exitCode() == 0;
        out = cli.readAllStandardOutput();
        err = cli.readAllStandardError();
        return ok;
    };
    QByteArray out;
    QByteArray err;
    QVERIFY(arrange(out, err));
    // One line for each of 1.jpg, 2.jpg and 3.jpg. The folder links and 3-link.jpg add none.
    QCOMPARE(out.count('\n'), 3);
    QVERIFY2(err.contains("arrangement computed"), err.constData());
    // The second process has to arrive at the same folders and files as the first, or it would not
    // take up the stored arrangement.
    QVERIFY(arrange(out, err));
    QCOMPARE(out.count('\n'), 3);
    QVERIFY2(err.contains("arrangement restored from the sort cache"), err.constData());
}

// The bytes ff and fe are invalid in UTF-8, so a plain decoding turns both names into the one with
// the replacement character, which the third file really bears. Four files must still give four
// different paths.
void tst_imagefilelist::undecodableNamesStayApart()
{
    const QString dir = m_dir.filePath(QStringLiteral("names"));
    QVERIFY(QDir().mkpath(dir));
    for (const QByteArray &name : { QByteArray("bad\xff.jpg"), QByteArray("bad\xfe.jpg"),
             QByteArray("bad\xef\xbf\xbd.jpg"), QByteArray("ok\xc3\xa9.jpg") })
        QVERIFY(createRaw(dir, name));
    QVERIFY(::mkdir((QFile::encodeName(dir) + "/sub\xff").constData(), 0755) == 0);

    QFileInfoList entries;
    QVERIFY(listDirectory(dir, imageFileList::builtInNameFilters(), false, entries));
    QCOMPARE(entries.size(), 4);
    QSet<QString> paths;
    QStringList usable;
    for (const QFileInfo &entry : std::as_const(entries)) {
        paths.insert(entry.absoluteFilePath());
        // A path is usable when its name can be turned back into the file's bytes. That holds for
        // the real replacement character and for the accented letter, not for the two invalid
        // names.
        if (imageFileList::isUsablePath(entry.absoluteFilePath()))
            usable << entry.fileName();
    }
    QCOMPARE(paths.size(), 4);
    QCOMPARE(sorted(usable), sorted({ QString::fromUtf8("bad\xef\xbf\xbd.jpg"), QString::fromUtf8("ok\xc3\xa9.jpg") }));
    // For display the undecodable byte is written out as an escape, so the user can tell the two
    // names apart.
    QStringList shown;
    for (const QString &path : std::as_const(paths))
        shown << QFileInfo(imageFileList::displayPath(path)).fileName();
    QVERIFY(shown.contains(QStringLiteral("bad\\xFF.jpg")));
    QVERIFY(shown.contains(QStringLiteral("bad\\xFE.jpg")));

    // A folder whose name cannot be spelled is not entered.
    QVERIFY(listDirectory(dir, QStringList(), true, entries));
    QVERIFY(entries.isEmpty());
    // These have to go before the temporary directory is deleted, which cannot remove them itself.
    // The properly encoded names can stay.
    removeRaw(dir, { "bad\xff.jpg", "bad\xfe.jpg", "sub\xff" });
}

void tst_imagefilelist::undecodableNamesLoadAsFailures()
{
    QTemporaryDir cache;
    testsupport::useCacheDir(cache.path());
    const QString dir = m_dir.filePath(QStringLiteral("loaded"));
    QVERIFY(QDir().mkpath(dir));
    QFile photo(testsupport::photoFiles(1).constFirst());
    QVERIFY(photo.open(QIODevice::ReadOnly));
    const QByteArray jpeg = photo.readAll();
    // Only the last is the file its decoded name spells.
    for (const QByteArray &name :
        { QByteArray("bad\xff.jpg"), QByteArray("bad\xfe.jpg"), QByteArray("bad\xef\xbf\xbd.jpg") })
        QVERIFY(createRaw(dir, name, jpeg));

    // The first run starts with an empty cache, the second finds what the first has stored. The
    // result has to be the same in both.
    for (int run = 0; run < 2; ++run) {
        workerHarness h;
        QVERIFY(h.selectFolders({ dir }));
        QVERIFY(h.loadAll());
        // The worker's list is read under its mutex. The lock is declared after the harness and so
        // is released before the harness is destroyed.
        QMutexLocker lock(&h.set.listMutex);
        QCOMPARE(int(h.set.allThumbs.size()), 3);
        QSet<QString> paths;
        for (const thumbnail &record : h.set.allThumbs) {
            const QString path = record.fileInfo.absoluteFilePath();
            paths.insert(path);
            // All three files hold the same valid JPEG, so a failure can come only from a name
            // that does not lead back to the file.
            QCOMPARE(record.testFlag(thumbnail::LoadFailed), !imageFileList::isUsablePath(path));
        }
        QCOMPARE(paths.size(), 3);
    }
    removeRaw(dir, { "bad\xff.jpg", "bad\xfe.jpg" });
}
