#include "collection/imagefilelist.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace
{

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

QStringList names(const QFileInfoList &entries)
{
    QStringList result;
    for (const QFileInfo &entry : entries)
        result << entry.fileName();
    result.sort();
    return result;
}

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

private:
    QTemporaryDir m_dir;
};

void tst_imagefilelist::builtInPatterns()
{
    const QStringList filters = imageFileList::builtInNameFilters();
    // 19 extensions in lower and upper case, 68 mixed-case forms of the six
    // newer ones (webp, heic, heif, avif: 14 each; hif, jxl: 6 each), then
    // all 106 again as shortcuts.
    QCOMPARE(filters.size(), 212);
    QCOMPARE(filters.first(), QStringLiteral("*.jpg"));
    QCOMPARE(filters.at(12), QStringLiteral("*.svg"));
    QCOMPARE(filters.at(18), QStringLiteral("*.jxl"));
    QCOMPARE(filters.at(19), QStringLiteral("*.JPG"));
    QCOMPARE(filters.at(38), QStringLiteral("*.Webp"));
    QCOMPARE(filters.at(106), QStringLiteral("*.jpg.lnk"));
    QCOMPARE(filters.at(125), QStringLiteral("*.JPG.lnk"));
    QCOMPARE(filters.last(), QStringLiteral("*.jXL.lnk"));
    const imageFileList list;
    QCOMPARE(list.nameFilters(), filters);
    QCOMPARE(list.allPatterns(), filters);
    QVERIFY(list.isEmpty());
    QCOMPARE(list.fileCount(), 0);
}

void tst_imagefilelist::listerMatchesEndings_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("built-in patterns") << imageFileList::builtInNameFilters()
                                       << QStringList { ".hidden.png", "PHOTO.JPG", "photo.jpg", "photo.jpg.lnk",
                                              "x.jpeg.gif" };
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

    QVERIFY(listDirectory(m_dir.filePath(QStringLiteral("missing")), patterns, false, entries));
    QVERIFY(entries.isEmpty());
}

void tst_imagefilelist::listerDirectories()
{
    const QString dir = m_dir.filePath(QStringLiteral("dirs"));
    QDir().mkpath(dir + QStringLiteral("/a"));
    QDir().mkpath(dir + QStringLiteral("/.hidden"));
    touch(dir + QStringLiteral("/file.jpg"));
    QVERIFY(QFile::link(dir + QStringLiteral("/a"), dir + QStringLiteral("/link")));
    QVERIFY(QFile::link(dir + QStringLiteral("/file.jpg"), dir + QStringLiteral("/filelink.jpg")));

    QFileInfoList entries;
    QVERIFY(listDirectory(dir, { QStringLiteral("*.jpg") }, true, entries));
    QCOMPARE(names(entries), (QStringList { ".hidden", "a", "link" }));
    QVERIFY(listDirectory(dir, { QStringLiteral("*.jpg") }, false, entries));
    QCOMPARE(names(entries), (QStringList { "file.jpg", "filelink.jpg" }));
}

void tst_imagefilelist::listerSkipsPipes()
{
    // Opening a pipe to read a picture would block the loader for good.
    const QString dir = m_dir.filePath(QStringLiteral("pipes"));
    QDir().mkpath(dir);
    QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/pipe.jpg")).constData(), 0600), 0);
    touch(dir + QStringLiteral("/real.jpg"));
    QFileInfoList entries;
    QVERIFY(listDirectory(dir, QStringList(), false, entries));
    QCOMPARE(names(entries), QStringList { "real.jpg" });
}

void tst_imagefilelist::listerAbort()
{
    const QString dir = m_dir.filePath(QStringLiteral("abort"));
    touch(dir + QStringLiteral("/a.jpg"));
    touch(dir + QStringLiteral("/b.jpg"));
    QMutex mutex;
    bool abortFlag = true;
    QFileInfoList entries { QFileInfo(QStringLiteral("/stale")) };
    QVERIFY(!listDirectory(dir, QStringList(), false, entries, &abortFlag, &mutex));
    QVERIFY(entries.isEmpty());

    // Without a mutex the listing cannot be aborted.
    QVERIFY(listDirectory(dir, QStringList(), false, entries, &abortFlag, nullptr));
    QCOMPARE(entries.size(), 2);

    abortFlag = false;
    QVERIFY(listDirectory(dir, QStringList(), false, entries, &abortFlag, &mutex));
    QCOMPARE(entries.size(), 2);
}

void tst_imagefilelist::rawPatterns()
{
    const QString dir = m_dir.filePath(QStringLiteral("raw"));
    touch(dir + QStringLiteral("/IMG_1.CR2"));
    touch(dir + QStringLiteral("/img_1.cr2"));
    touch(dir + QStringLiteral("/IMG_1.CR2.lnk"));
    imageFileList list;
    list.setRawPatterns({ QStringLiteral("*.CR2") });
    QCOMPARE(list.allPatterns().size(), imageFileList::builtInNameFilters().size() + 1);
    QCOMPARE(list.allPatterns().last(), QStringLiteral("*.CR2"));
    QVERIFY(list.isRawSuffix(QStringLiteral("CR2")));
    QVERIFY(!list.isRawSuffix(QStringLiteral("cr2")));
    QVERIFY(list.addFolder(dir, false, true));
    QCOMPARE(names(list.folders().value(dir)), QStringList { "IMG_1.CR2" });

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
    QVERIFY(list.addFolder(link, false, true));
    QVERIFY(list.addFolder(dir, false, true));
    QVERIFY(list.addFolder(dir + QLatin1Char('/'), false, true));
    QCOMPARE(list.folders().keys(), QStringList { dir });
    QCOMPARE(list.fileCount(), 2);
    QCOMPARE(list.linkedFolders().value(dir), link);
    QCOMPARE(list.pathAsAdded(dir), link);
    QCOMPARE(list.pathAsAdded(QStringLiteral("/other")), QStringLiteral("/other"));
    QVERIFY(list.hasFolder(dir));
    QVERIFY(!list.hasFolder(link));
    QCOMPARE(list.firstFolder(), dir);

    list.markLoaded(dir);
    QVERIFY(!list.differsFromLoaded());
    QVERIFY(list.anyLoadedThroughLink());

    list.removeFolder(link);
    QVERIFY(list.isEmpty());
    QVERIFY(list.linkedFolders().isEmpty());
    QCOMPARE(list.fileCount(), 0);
    QCOMPARE(list.firstFolder(), QString());
    QVERIFY(list.differsFromLoaded());
    QVERIFY(!list.anyLoadedThroughLink());
}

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
    QCOMPARE(list.folders().keys(), sorted({ root, root + "/.hiddendir", root + "/a", root + "/a/deep", root + "/b" }));
    QCOMPARE(list.fileCount(), 5);
    QCOMPARE(list.recursiveRoots(), QStringList { root });
    QCOMPARE(sorted(list.recursiveSubfolders()), sorted({ root + "/.hiddendir", root + "/a", root + "/a/deep" }));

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
    QVERIFY(!list.addFolder(added, true, true, &abortFlag, &mutex));
    QCOMPARE(list.folders().keys(), QStringList { kept });
    QCOMPARE(list.fileCount(), 1);
    QCOMPARE(list.folderKey(), key);
    QVERIFY(list.recursiveRoots().isEmpty());

    // The worker keeps a copy to put back after an abort.
    const imageFileList before = list;
    abortFlag = false;
    QVERIFY(list.addFolder(added, true, true, &abortFlag, &mutex));
    QCOMPARE(list.fileCount(), 3);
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

    QVERIFY(list.differsFromLoaded());
    list.markLoaded(a);
    list.markLoaded(b);
    QVERIFY(!list.differsFromLoaded());
    QVERIFY(!list.anyLoadedThroughLink());
    list.unmarkLoaded(b);
    QVERIFY(list.differsFromLoaded());
    list.markLoaded(m_dir.filePath(QStringLiteral("rescan/gone")));
    QVERIFY(list.differsFromLoaded()); // same size, but a loaded folder is not selected
    list.clearLoaded();
    QVERIFY(list.loadedFolders().isEmpty());

    QVERIFY(QFile::remove(a + QStringLiteral("/1.jpg")));
    list.rescanFolder(a + QLatin1Char('/'));
    QCOMPARE(list.folders().keys(), sorted({ a, b }));
    QCOMPARE(names(list.folders().value(a)), QStringList { "2.jpg" });
    QCOMPARE(list.fileCount(), 2);
}

QTEST_MAIN(tst_imagefilelist)
#include "tst_imagefilelist.moc"
