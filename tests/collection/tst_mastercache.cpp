/*
 * Checks a disk cache that files payloads under string keys, as numbered data files beside one
 * index file, and checks the thumbnail and position payloads stored in it. init() first points the
 * cache root at a new temporary folder, so no test sees another's files. A typical test writes
 * through one masterCache object, then compares what it reads back with the files in the folder,
 * often through a second object that knows only what is on disk. Other tests plant index or data
 * files by hand before opening, or run helper processes in parallel. Payload layouts are pinned
 * byte by byte where the stored format matters.
 */
#include "collection/cacheroot.h"
#include "collection/filenumbergenerator.h"
#include "collection/mastercache.h"
#include "collection/sortcache.h"
#include "collection/thumbnaildatabase.h"

#include "testsupport.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

// Gives an empty array both for an empty file and for one that cannot be opened, so callers also
// check size or content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QDir::Files without QDir::Hidden leaves out dot files, which is why a test that plants one
// checks it separately. Sorting by name puts the "cs..." data files before "mastercache...", and
// the exact list comparisons below depend on that order.
QStringList visibleFiles(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Creates an empty file; WriteOnly also cuts an existing file to zero length.
void touch(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

// The id of a process that has just ended.
qint64 endedProcessId()
{
    // The id has to be read between the two waits: QProcess knows it only once the process has
    // started and reports 0 after it has noticed the end.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), QStringList());
    ended.waitForStarted();
    const qint64 pid = ended.processId();
    ended.waitForFinished();
    return pid;
}

// A second process writing `key` into the thumbnail cache; it stops in the
// middle of the write until it is told to go on.
struct cacheWriter {
    // Callers go through start(), waitFor("writing") and finish() in that order; between the last
    // two the helper stands still in mid-write. If a test returns early, the QProcess destructor
    // kills the helper.
    QProcess process;

    void start(const QString &key)
    {
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/cachewriter"), { key });
    }
    // Output may arrive in pieces, so it is collected until the whole word and its newline are
    // there. Whatever was read along with the word is dropped on return, so a later call cannot
    // find it. The 30 seconds apply to each wait for more output, not to the call as a whole.
    bool waitFor(const QByteArray &word)
    {
        QByteArray seen;
        while (!seen.contains(word + '\n')) {
            if (!process.waitForReadyRead(30000))
                return false;
            seen += process.readAllStandardOutput();
        }
        return true;
    }
    // The exit status is checked before the exit code because the code means nothing after a
    // crash.
    bool finish()
    {
        process.write("go\n");
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
};

// Derives everything from the seed so that records can be told apart after reading. Seed 1 gives a
// 17 x 12 picture and features 1.0, 1.1, 1.2 and so on; feature 23 is 1 + 2.3, which the round
// trip test looks for.
thumbnail record(int seed, quint32 flags)
{
    thumbnail t;
    t.image = QImage(16 + seed, 12, QImage::Format_RGB32);
    t.image.fill(qRgb(10 * seed, 200, 30));
    t.flags = flags;
    for (int i = 0; i < thumbnail::FeatureCount; ++i)
        t.features[i] = seed + i / 10.0;
    return t;
}

// An internet result (made from `seed`) and a load failure, as a database holds them.
void addInternetAndFailedRecords(thumbnailDatabase &database, int seed)
{
    // The keys are fixed, so a second call on the same database would replace these two records
    // instead of adding more. The failed record has no picture at all, which covers the case of
    // empty JPEG data.
    thumbnail internet = record(seed, thumbnail::InternetImage | thumbnail::YahooImage);
    internet.yahooResult.Url = QStringLiteral("http://pics/x.jpg");
    database.records.insert(QStringLiteral("internet"), internet);
    thumbnail failed;
    failed.flags = thumbnail::LoadFailed;
    database.records.insert(QStringLiteral("failed"), failed);
}

} // namespace

// Qt Test runs the private slots as tests, apart from init(), which runs before each of them, and
// the _data slots, which supply the rows for the test of the same name. A new test must be
// declared among these slots or it will not run.
class tst_mastercache : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cacheRootChoice();
    void cacheRootFor_data();
    void cacheRootFor();
    void installedProgramWritesNothingBesideItself();
    void fileNumbers();
    void openCreatesFolderAndNamesFiles();
    void writeReadAndReopen();
    void lostIndexEmptiesFolder();
    void damagedIndexEmptiesFolder();
    void vanishedDataFileIsDropped();
    void removeAndClear();
    void failedWriteKeepsEarlierFile();
    void unfinishedWritesAreRemovedAtOpen();
    void purgesTwentyOldest();
    void unusableRootMakesCacheInvalid();
    void reserveAndLookupFile();
    void thumbnailDatabaseRoundTrip();
    void thumbnailDatabaseForeignPayload_data();
    void thumbnailDatabaseForeignPayload();
    void thumbnailDatabaseBadRecordFailsRead();
    void thumbnailDatabaseReadsAlikeFromItsFile();
    void positionMapRoundTrip();
    void positionMapTruncatedFailsRead();
    void processesWritingAtOnceKeepEveryEntry_data();
    void processesWritingAtOnceKeepEveryEntry();
    void openRemovesOrphansButSparesLiveWrites();

private:
    // Root folder of the current test. Assigning a new one in init() deletes the previous folder
    // with its contents.
    std::unique_ptr<QTemporaryDir> m_root;
};

// Runs before each data row too, not just before each test. It also puts the cache variable back
// after a test that changed it, such as unusableRootMakesCacheInvalid(), which leaves it pointing
// at a plain file.
void tst_mastercache::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    testsupport::useCacheDir(m_root->path());
}

void tst_mastercache::cacheRootChoice()
{
    QCOMPARE(cacheRootPath(), QDir(m_root->path()).absolutePath());
    // With the variable gone the choice falls to the program's own surroundings, which the rows of
    // cacheRootFor() cover one by one.
    qunsetenv("VORLANE_CACHE_DIR");
    // The test program runs from the build tree.
    QCOMPARE(cacheRootPath(), QCoreApplication::applicationDirPath());
    testsupport::useCacheDir(m_root->path());
}

void tst_mastercache::cacheRootFor_data()
{
    // The first three columns describe the program's folder, the fourth is the value of the
    // variable (empty for unset), and the last is the expected answer. In rows with an override
    // the expected root is the override itself, so besideProgram is not looked at.
    QTest::addColumn<bool>("buildTree");
    QTest::addColumn<bool>("marker");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("overridden");
    QTest::addColumn<bool>("besideProgram");

    QTest::newRow("build tree") << true << false << true << QString() << true;
    QTest::newRow("portable folder") << false << true << true << QString() << true;
    // Root can write into /usr/bin: writable alone is no reason.
    QTest::newRow("installed, writable folder") << false << false << true << QString() << false;
    QTest::newRow("installed, read-only folder") << false << false << false << QString() << false;
    QTest::newRow("variable overrides build tree") << true << false << true << QStringLiteral("elsewhere") << false;
    QTest::newRow("variable overrides installed") << false << false << true << QStringLiteral("elsewhere") << false;
}

void tst_mastercache::cacheRootFor()
{
    QFETCH(bool, buildTree);
    QFETCH(bool, marker);
    QFETCH(bool, writable);
    QFETCH(QString, overridden);
    QFETCH(bool, besideProgram);

    const QString prefix = m_root->filePath(QStringLiteral("prefix"));
    const QString bin = prefix + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(bin));
    // The build tree is recognised by a file in the parent of the program's folder, while the
    // portable marker lies in the folder itself.
    if (buildTree)
        touch(prefix + QStringLiteral("/CMakeCache.txt"));
    if (marker)
        touch(bin + QLatin1Char('/') + QLatin1String(PortableMarkerName));
    if (!writable)
        QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
    // The row holds just a name, since the temporary folder is not known when the rows are made.
    // QFETCH made a local variable, so changing it leaves the row alone.
    if (!overridden.isEmpty())
        overridden = m_root->filePath(overridden);

    const QString root = cacheRootPathFor(bin, overridden);
    // Write permission comes back before the comparisons because a failing QCOMPARE leaves the
    // function at once, and a read-only folder would hinder the removal of files in it.
    QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!overridden.isEmpty())
        QCOMPARE(root, overridden);
    else
        QCOMPARE(root, besideProgram ? bin : userCachePath());
    QVERIFY(userCachePath().endsWith(QStringLiteral("/Vorlane/VorlaneV4")));
}

// Runs the real command line program twice from the same folder. Between the runs only the marker
// file is added, so the move of the caches from the user's folder to the program's folder can be
// put down to the marker.
void tst_mastercache::installedProgramWritesNothingBesideItself()
{
    // vorlane-cli copied to a folder of its own, as an installation puts it.
    const QString bin = m_root->filePath(QStringLiteral("usr/bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString program = bin + QStringLiteral("/vorlane-cli");
    QVERIFY(QFile::copy(testsupport::binDir() + QStringLiteral("/vorlane-cli"), program));
    const QString photos = m_root->filePath(QStringLiteral("photos"));
    QCOMPARE(testsupport::copyFiles(testsupport::photosDir(), photos).isEmpty(), false);
    const QString userCache = m_root->filePath(QStringLiteral("home-cache"));

    // The child would inherit the override that init() has set, so it is removed to let the
    // program choose its own root. The two XDG variables keep the run away from the real cache and
    // settings of whoever runs the tests.
    const auto run = [&] {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("VORLANE_CACHE_DIR"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), userCache);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root->filePath(QStringLiteral("config")));
        cli.setProcessEnvironment(env);
        cli.start(program, { QStringLiteral("arrange"), photos });
        return cli.waitForFinished(120000) && cli.exitCode() == 0;
    };

    QVERIFY(run());
    // Hidden files and folders are listed too, so even a dot file or an empty cache folder beside
    // the program fails the test.
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("vorlane-cli") });
    for (const char *name : { "thumbscache", "sortcache", "convertedrawfiles" })
        QVERIFY2(QFileInfo(userCache + QStringLiteral("/Vorlane/VorlaneV4/") + QLatin1String(name)).isDir(), name);

    // The marker makes it a portable folder.
    touch(bin + QLatin1Char('/') + QLatin1String(PortableMarkerName));
    QVERIFY(run());
    QVERIFY(QFileInfo(bin + QStringLiteral("/thumbscache")).isDir());
    QVERIFY(QFileInfo(bin + QStringLiteral("/sortcache")).isDir());
}

void tst_mastercache::fileNumbers()
{
    // The classic generator seeded with 1 starts 41, 18467, 6334.
    fileNumberGenerator numbers(1);
    QCOMPARE(numbers.next(), 41);
    QCOMPARE(numbers.next(), 18467);
    QCOMPARE(numbers.next(), 6334);
    QCOMPARE(fileNumberGenerator::toFileNumber(0), 0u);
    // The 15-bit generator values are spread over the whole 32-bit range. The step is slightly
    // more than 131076: 32767 * 131076 is 4294967292, three short of the top, so the check for
    // 32767 rules out a plain multiplication by 131076.
    QCOMPARE(fileNumberGenerator::toFileNumber(1), 131076u);
    QCOMPARE(fileNumberGenerator::toFileNumber(32767), 4294967295u);
}

void tst_mastercache::openCreatesFolderAndNamesFiles()
{
    masterCache thumbs;
    masterCache raw;
    QVERIFY(thumbs.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    // This cache has different extensions for data and index files, so a mix-up of the two
    // arguments shows in the names checked below.
    QVERIFY(raw.open(QStringLiteral("convertedrawfiles"), QStringLiteral("ppm"), QStringLiteral("index")));
    QVERIFY(thumbs.isValid());
    // The folder path ends in a slash; other tests append file names to it directly.
    QCOMPARE(thumbs.dirPath(), m_root->path() + QStringLiteral("/thumbscache/"));
    QVERIFY(QFileInfo(thumbs.dirPath()).isDir());
    // File numbers appear as lower-case hex, padded to eight digits, so 255 becomes 000000ff and
    // the largest 32-bit number just fits.
    QCOMPARE(thumbs.dataFileName(255), QStringLiteral("cs000000ff.vlt"));
    QCOMPARE(thumbs.dataFileName(4294967295u), QStringLiteral("csffffffff.vlt"));
    QCOMPARE(thumbs.indexFilePath(), thumbs.dirPath() + QStringLiteral("mastercache.vlt"));
    QCOMPARE(raw.dataFileName(0), QStringLiteral("cs00000000.ppm"));
    QCOMPARE(raw.indexFilePath(), m_root->path() + QStringLiteral("/convertedrawfiles/mastercache.index"));
    QCOMPARE(thumbs.count(), 0);
}

void tst_mastercache::writeReadAndReopen()
{
    const positionMap positions { { QStringLiteral("/p/a.jpg"), { 1, 2, false } } };
    {
        // The inner block destroys the first cache before the second one opens, so the second can
        // know the entry only from the files.
        masterCache cache;
        QVERIFY(cache.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls")));
        QVERIFY(cache.write(QStringLiteral("/p"), positions));
        QVERIFY(cache.contains(QStringLiteral("/p")));
        QVERIFY(!cache.contains(QStringLiteral("/q")));
        QString name;
        QVERIFY(cache.lookupFile(QStringLiteral("/p"), name));
        QVERIFY(QRegularExpression(QStringLiteral("^cs[0-9a-f]{8}\\.vls$")).match(name).hasMatch());
        // The index file is already there while the cache object is still alive: it is stored with
        // the write, not on destruction.
        QCOMPARE(visibleFiles(cache.dirPath()), (QStringList { name, QStringLiteral("mastercache.vls") }));
    }
    masterCache reopened;
    QVERIFY(reopened.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls")));
    QCOMPARE(reopened.count(), 1);
    positionMap read;
    QVERIFY(reopened.read(QStringLiteral("/p"), read));
    QCOMPARE(read.value(QStringLiteral("/p/a.jpg")).y, 2u);
    QVERIFY(!reopened.read(QStringLiteral("/q"), read));
}

// Data file names are bare numbers, so without the index nothing tells which key a file belongs
// to. Opening therefore deletes the visible files and starts empty instead of failing.
void tst_mastercache::lostIndexEmptiesFolder()
{
    QString dirPath;
    {
        masterCache cache;
        cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
        cache.write(QStringLiteral("/a"), thumbnailDatabase());
        cache.write(QStringLiteral("/b"), thumbnailDatabase());
        dirPath = cache.dirPath();
        // Two data files and the index.
        QCOMPARE(visibleFiles(dirPath).size(), 3);
        // The index goes while the cache object still exists, so the test also requires that
        // destroying the object does not write it back.
        QVERIFY(QFile::remove(cache.indexFilePath()));
    }
    QFile hidden(dirPath + QStringLiteral(".keep"));
    QVERIFY(hidden.open(QIODevice::WriteOnly));
    hidden.close();

    masterCache cache;
    QVERIFY(cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    QCOMPARE(cache.count(), 0);
    // An empty cache has no index file either; it comes with the first write, which is why one
    // write below leads to two files.
    QVERIFY(visibleFiles(dirPath).isEmpty());
    QVERIFY(hidden.exists());
    // It fills again as folders are loaded.
    QVERIFY(cache.write(QStringLiteral("/a"), thumbnailDatabase()));
    QCOMPARE(visibleFiles(dirPath).size(), 2);
}

void tst_mastercache::damagedIndexEmptiesFolder()
{
    QString indexPath;
    {
        masterCache cache;
        cache.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls"));
        cache.write(QStringLiteral("/a"), positionMap());
        indexPath = cache.indexFilePath();
    }
    // A list count of four billion must neither allocate nor loop for long.
    QByteArray damaged;
    {
        QDataStream out(&damaged, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        // The layout is that of a real index, the hash of entries and then the list of used file
        // numbers. The hash is empty but valid, so reading gets as far as the list, which
        // announces 0xFFFFFFFF numbers and holds one.
        out << QHash<QString, masterCache::cacheEntry>() << quint32(0xFFFFFFFF) << quint32(1);
    }
    QFile index(indexPath);
    // WriteOnly cuts the good index to zero length first, so none of its old bytes follow the
    // damaged ones.
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write(damaged);
    index.close();

    masterCache cache;
    QVERIFY(cache.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls")));
    QCOMPARE(cache.count(), 0);
    QVERIFY(visibleFiles(cache.dirPath()).isEmpty());
}

void tst_mastercache::vanishedDataFileIsDropped()
{
    masterCache cache;
    cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    cache.write(QStringLiteral("/a"), thumbnailDatabase());
    cache.write(QStringLiteral("/b"), thumbnailDatabase());
    QString name;
    QVERIFY(cache.lookupFile(QStringLiteral("/a"), name));
    QVERIFY(QFile::remove(cache.dirPath() + name));

    thumbnailDatabase database;
    // Reading is what discovers the missing file: the call fails and drops that entry, while the
    // entry for /b stays.
    QVERIFY(!cache.read(QStringLiteral("/a"), database));
    QVERIFY(!cache.contains(QStringLiteral("/a")));
    QCOMPARE(cache.count(), 1);
    QVERIFY(cache.contains(QStringLiteral("/b")));

    // Entries whose file vanished while the program was not running are
    // dropped on opening.
    QVERIFY(cache.lookupFile(QStringLiteral("/b"), name));
    QVERIFY(QFile::remove(cache.dirPath() + name));
    // This write stores the index again, and the file of /c is deleted only afterwards. The index
    // on disk therefore still names /c when the cache is reopened, and opening has to notice that
    // its file is gone.
    cache.write(QStringLiteral("/c"), thumbnailDatabase());
    QVERIFY(cache.lookupFile(QStringLiteral("/c"), name));
    QVERIFY(QFile::remove(cache.dirPath() + name));
    masterCache reopened;
    reopened.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    QCOMPARE(reopened.count(), 0);
    QVERIFY(visibleFiles(reopened.dirPath()).isEmpty());
}

void tst_mastercache::removeAndClear()
{
    masterCache cache;
    cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    cache.write(QStringLiteral("/a"), thumbnailDatabase());
    cache.write(QStringLiteral("/b"), thumbnailDatabase());
    QString name;
    // The name must be fetched before remove(), as the entry that holds it is gone afterwards.
    cache.lookupFile(QStringLiteral("/a"), name);
    QVERIFY(cache.remove(QStringLiteral("/a")));
    QVERIFY(!QFile::exists(cache.dirPath() + name));
    QVERIFY(!cache.remove(QStringLiteral("/a")));
    QCOMPARE(cache.count(), 1);

    cache.clear();
    QCOMPARE(cache.count(), 0);
    // Clearing deletes the index file along with the data files.
    QVERIFY(visibleFiles(cache.dirPath()).isEmpty());
    QVERIFY(!cache.contains(QStringLiteral("/b")));
}

void tst_mastercache::failedWriteKeepsEarlierFile()
{
    masterCache cache;
    cache.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls"));
    // Some bytes are written before the stream is marked as failed, so there is a partial payload
    // to get rid of. writeWith() has to look at the stream's status after the callback, since the
    // callback returns nothing.
    const auto failing = [](QDataStream &out) {
        out << quint32(1);
        out.setStatus(QDataStream::WriteFailed);
    };
    QVERIFY(!cache.writeWith(QStringLiteral("/a"), failing));
    QCOMPARE(cache.count(), 0);
    QVERIFY(visibleFiles(cache.dirPath()).isEmpty()); // nothing left: the cache was cleared

    positionMap earlier;
    earlier.insert(QStringLiteral("/b/x.jpg"), gridPos { 3, 4, false });
    QVERIFY(cache.write(QStringLiteral("/b"), earlier));
    const QStringList filesBefore = visibleFiles(cache.dirPath());
    // The key now has a good file, so the new payload must not touch that file until it is
    // complete.
    QVERIFY(!cache.writeWith(QStringLiteral("/b"), failing));
    // The key keeps its earlier, complete file; no partial file is left.
    QVERIFY(cache.contains(QStringLiteral("/b")));
    positionMap read;
    QVERIFY(cache.read(QStringLiteral("/b"), read));
    QCOMPARE(read.value(QStringLiteral("/b/x.jpg")).y, 4u);
    QCOMPARE(visibleFiles(cache.dirPath()), filesBefore);

    // Reopened, the cache still has it.
    masterCache again;
    again.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls"));
    QVERIFY(again.read(QStringLiteral("/b"), read));
}

void tst_mastercache::unfinishedWritesAreRemovedAtOpen()
{
    masterCache cache;
    cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    QVERIFY(cache.write(QStringLiteral("/a"), positionMap()));
    QString name;
    QVERIFY(cache.lookupFile(QStringLiteral("/a"), name));
    // What a write that was killed half-way leaves behind.
    for (const QString &leftover : { name + QStringLiteral(".aB3xYz"), QStringLiteral("mastercache.vlt.Qw12Er") }) {
        // The leftover names are a final file name plus a dot and six random characters, the
        // pattern QSaveFile uses for its temporary files. One stands for a data file and one for
        // the index, and neither may be taken for the real file.
        QFile f(cache.dirPath() + leftover);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("half");
    }
    masterCache reopened;
    reopened.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    QVERIFY(reopened.contains(QStringLiteral("/a")));
    QCOMPARE(visibleFiles(reopened.dirPath()), QStringList({ name, QStringLiteral("mastercache.vlt") }));
}

void tst_mastercache::purgesTwentyOldest()
{
    // A full cache as an earlier run left it: 254 entries written a minute apart.
    const QString dirPath = m_root->path() + QStringLiteral("/thumbscache/");
    QVERIFY(QDir().mkpath(dirPath));
    // Index and data files are made by hand because entries written through the cache would all
    // carry the present time.
    QHash<QString, masterCache::cacheEntry> index;
    QList<quint32> used;
    const QDateTime start(QDate(2020, 1, 1), QTime(12, 0));
    for (int i = 0; i < masterCache::MaxEntries; ++i) {
        masterCache::cacheEntry entry;
        entry.fileNumber = quint32(i) * 1000u + 7u;
        // Written in a shuffled order so that hash order cannot pass for age.
        entry.lastWrite = start.addSecs(60 * ((i * 37) % masterCache::MaxEntries));
        index.insert(QStringLiteral("/folder%1").arg(i), entry);
        used.append(entry.fileNumber);
        // Must match dataFileName(): i = 1 has number 1007, which is 3ef in hex, so the file is
        // cs000003ef.vlt. The files may be empty but must exist, since opening drops entries
        // without one.
        QFile data(dirPath + QStringLiteral("cs%1.vlt").arg(entry.fileNumber, 8, 16, QLatin1Char('0')));
        QVERIFY(data.open(QIODevice::WriteOnly));
    }
    QFile indexFile(dirPath + QStringLiteral("mastercache.vlt"));
    QVERIFY(indexFile.open(QIODevice::WriteOnly));
    QDataStream out(&indexFile);
    out.setVersion(QDataStream::Qt_6_0);
    out << index << used;
    // Closing flushes the buffered bytes; the cache would otherwise open a partly written index.
    indexFile.close();

    masterCache cache;
    QVERIFY(cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    QCOMPARE(cache.count(), masterCache::MaxEntries);

    QStringList oldest;
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        // The offsets are distinct and start at 0, so those below PurgeCount minutes pick exactly
        // PurgeCount keys, whatever the hash order.
        if (it->lastWrite < start.addSecs(60 * masterCache::PurgeCount))
            oldest << it.key();
    }
    QCOMPARE(oldest.size(), masterCache::PurgeCount);
    // Reading does not make an entry younger.
    const auto ignore = [](QDataStream &) {};
    // The entry read here is one of the oldest and must still be purged below, so reading may not
    // update its time.
    QVERIFY(cache.readWith(oldest.first(), ignore));
    // Nor does rewriting an existing one make room.
    QVERIFY(cache.write(QStringLiteral("/folder5"), thumbnailDatabase()));
    QCOMPARE(cache.count(), masterCache::MaxEntries);

    QVERIFY(cache.write(QStringLiteral("/new"), thumbnailDatabase()));
    // The purge comes first and the new entry is added after it: 254 - 20 + 1 = 235 entries. The
    // folder then holds 236 files, counting the index.
    QCOMPARE(cache.count(), masterCache::MaxEntries - masterCache::PurgeCount + 1);
    for (const QString &key : std::as_const(oldest)) {
        QVERIFY2(!cache.contains(key), qPrintable(key));
        // The number comes from the test's own copy of the index, because the cache no longer
        // knows the purged key.
        const quint32 number = index.value(key).fileNumber;
        QVERIFY(!QFile::exists(dirPath + cache.dataFileName(number)));
    }
    QVERIFY(cache.contains(QStringLiteral("/new")));
    QVERIFY(cache.contains(QStringLiteral("/folder5")));
    QCOMPARE(visibleFiles(dirPath).size(), masterCache::MaxEntries - masterCache::PurgeCount + 2);

    masterCache reopened;
    reopened.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    QCOMPARE(reopened.count(), masterCache::MaxEntries - masterCache::PurgeCount + 1);
}

void tst_mastercache::unusableRootMakesCacheInvalid()
{
    // A plain file where the cache root should be: nothing can be created there.
    const QString blocker = m_root->filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("VORLANE_CACHE_DIR", QFile::encodeName(blocker));

    masterCache cache;
    QVERIFY(!cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    QVERIFY(!cache.isValid());
    // After a failed open each operation must report failure without touching the disk, and
    // clear() must simply return.
    QVERIFY(!cache.write(QStringLiteral("/a"), thumbnailDatabase()));
    thumbnailDatabase database;
    QVERIFY(!cache.read(QStringLiteral("/a"), database));
    QVERIFY(!cache.contains(QStringLiteral("/a")));
    QVERIFY(!cache.remove(QStringLiteral("/a")));
    cache.clear();
    // Starts with text in it to show that a failed call empties the output name, so no caller goes
    // on with an old one.
    QString name = QStringLiteral("stale");
    QVERIFY(!cache.reserveFile(QStringLiteral("/a"), name));
    QVERIFY(name.isEmpty());
    QVERIFY(!cache.lookupFile(QStringLiteral("/a"), name));
    QCOMPARE(cache.count(), 0);
    QVERIFY(QFileInfo(blocker).isFile());
}

void tst_mastercache::reserveAndLookupFile()
{
    masterCache cache;
    cache.open(QStringLiteral("convertedrawfiles"), QStringLiteral("ppm"), QStringLiteral("index"));
    QString reserved;
    // Reserving only assigns a name and records it in the index; creating the file is left to the
    // caller, done here with an empty file.
    QVERIFY(cache.reserveFile(QStringLiteral("/raw/IMG.CR2-a -h"), reserved));
    QVERIFY(reserved.endsWith(QStringLiteral(".ppm")));
    QVERIFY(QFile::exists(cache.indexFilePath()));

    QFile converted(cache.dirPath() + reserved);
    QVERIFY(converted.open(QIODevice::WriteOnly));
    converted.close();
    QString found;
    QVERIFY(cache.lookupFile(QStringLiteral("/raw/IMG.CR2-a -h"), found));
    QCOMPARE(found, reserved);
    QString again;
    // A key that already has an entry gets the same name again, so a repeated conversion replaces
    // its file and does not add another.
    QVERIFY(cache.reserveFile(QStringLiteral("/raw/IMG.CR2-a -h"), again));
    QCOMPARE(again, reserved);
    QVERIFY(!cache.lookupFile(QStringLiteral("/raw/other"), found));
    QVERIFY(found.isEmpty());
}

void tst_mastercache::thumbnailDatabaseRoundTrip()
{
    thumbnailDatabase database;
    database.records.insert(QStringLiteral("/p/a.jpgThu Jan 1 00:00:00 2020123"),
        record(1, thumbnail::Present | thumbnail::Selected | thumbnail::FeaturesValid));
    addInternetAndFailedRecords(database, 2);

    masterCache cache;
    cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    QVERIFY(cache.write(QStringLiteral("/p"), database));
    QString name;
    cache.lookupFile(QStringLiteral("/p"), name);
    const QByteArray stored = fileBytes(cache.dirPath() + name);
    // The header is three big-endian 32-bit numbers: the magic 1234567 (0x0012d687), the format
    // version 2 and the record count 3.
    QCOMPARE(stored.left(12),
        QByteArray::fromHex("0012d687"
                            "00000002"
                            "00000003"));

    thumbnailDatabase read;
    QVERIFY(cache.read(QStringLiteral("/p"), read));
    QCOMPARE(read.records.size(), 3);
    const thumbnail a = read.records.value(QStringLiteral("/p/a.jpgThu Jan 1 00:00:00 2020123"));
    // The record was written with Present and Selected set as well. Those two do not survive
    // storage; the flag that says the features are usable does.
    QCOMPARE(a.flags, quint32(thumbnail::FeaturesValid));
    QCOMPARE(a.picture().size(), QSize(17, 12));
    QCOMPARE(a.features[23], 1 + 2.3);
    QCOMPARE(read.records.value(QStringLiteral("internet")).yahooResult.Url, QStringLiteral("http://pics/x.jpg"));
    QVERIFY(read.records.value(QStringLiteral("failed")).picture().isNull());

    // Written back unchanged, the file keeps its bytes: the stored JPEGs are reused.
    QVERIFY(cache.write(QStringLiteral("/p"), read));
    // The same name is used after the second write, so rewriting a key must keep its data file.
    // JPEG is lossy and encoding the decoded picture again could change it, hence the comparison
    // of the stored bytes per record below.
    QCOMPARE(fileBytes(cache.dirPath() + name).size(), stored.size());
    thumbnailDatabase again;
    QVERIFY(cache.read(QStringLiteral("/p"), again));
    for (auto it = read.records.cbegin(); it != read.records.cend(); ++it)
        QCOMPARE(again.records.value(it.key()).jpegData, it->jpegData);
}

void tst_mastercache::thumbnailDatabaseForeignPayload_data()
{
    QTest::addColumn<quint32>("magic");
    QTest::addColumn<quint32>("formatVersion");
    // Each row spoils one header field. Version 3 is one above the version that the round trip
    // test finds in a stored file.
    QTest::newRow("other magic") << 7654321u << 1u;
    QTest::newRow("format version 0") << 1234567u << 0u;
    QTest::newRow("format version 3") << 1234567u << 3u;
}

void tst_mastercache::thumbnailDatabaseForeignPayload()
{
    QFETCH(quint32, magic);
    QFETCH(quint32, formatVersion);
    masterCache cache;
    cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    // The body after the header is a well-formed record, so only the header can be the reason for
    // an empty result. The records are streamed in the Qt 4.2 format, which is why the version
    // changes after the header.
    QVERIFY(cache.writeWith(QStringLiteral("/p"), [&](QDataStream &out) {
        out << magic << formatVersion;
        out.setVersion(QDataStream::Qt_4_2);
        out << quint32(1) << QStringLiteral("key") << record(1, 0);
    }));
    thumbnailDatabase read;
    read.records.insert(QStringLiteral("stale"), thumbnail());
    // A foreign header counts as a successful read of an empty database, unlike a damaged record,
    // which fails the read. The record put in beforehand must be gone in either case.
    QVERIFY(cache.read(QStringLiteral("/p"), read));
    QVERIFY(read.records.isEmpty());
}

void tst_mastercache::thumbnailDatabaseBadRecordFailsRead()
{
    masterCache cache;
    cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    QVERIFY(cache.writeWith(QStringLiteral("/p"), [](QDataStream &out) {
        out << thumbnailDatabase::Magic << thumbnailDatabase::FormatVersion;
        out.setVersion(QDataStream::Qt_4_2);
        // Announces two records, but the second ends after its key and four bytes. The good record
        // read before it must be discarded too, so a caller never gets half a database.
        out << quint32(2) << QStringLiteral("good") << record(1, 0) << QStringLiteral("bad") << quint32(4);
    }));
    thumbnailDatabase read;
    QVERIFY(!cache.read(QStringLiteral("/p"), read));
    QVERIFY(read.records.isEmpty());

    // A count beyond the records present ends at the end of the file.
    QVERIFY(cache.writeWith(QStringLiteral("/p"), [](QDataStream &out) {
        out << thumbnailDatabase::Magic << thumbnailDatabase::FormatVersion;
        out.setVersion(QDataStream::Qt_4_2);
        // Reading has to stop at the first failure of the stream; going by the count alone would
        // mean four billion rounds.
        out << quint32(0xFFFFFFFF) << QStringLiteral("good") << record(1, 0);
    }));
    QVERIFY(!cache.read(QStringLiteral("/p"), read));
    QVERIFY(read.records.isEmpty());
}

// A database whose records keep their bytes in its file reads as one read
// into memory would: the same records and bytes, or the same failure, at
// every length the file may be cut to and with a damaged picture length.
void tst_mastercache::thumbnailDatabaseReadsAlikeFromItsFile()
{
    thumbnailDatabase database;
    for (int seed = 1; seed <= 3; ++seed)
        database.records.insert(QStringLiteral("/p/%1.jpg").arg(seed), record(seed, thumbnail::FeaturesValid));
    addInternetAndFailedRecords(database, 4);

    masterCache cache;
    cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    QVERIFY(cache.write(QStringLiteral("/p"), database));
    QString name;
    QVERIFY(cache.lookupFile(QStringLiteral("/p"), name));
    const QString path = cache.dirPath() + name;
    const QByteArray whole = fileBytes(path);

    // The first picture's length, damaged: far more bytes than the file has.
    QByteArray damaged = whole;
    // ffd8 is the marker a JPEG starts with, and QDataStream puts a four-byte length before the
    // bytes of a QByteArray, so the length begins four bytes earlier. If the marker were missing,
    // indexOf() would give -1 and the result -5, which the next check catches.
    const qsizetype firstPicture = damaged.indexOf(QByteArray::fromHex("ffd8")) - 4;
    QVERIFY(firstPicture > 0);
    // 0x7ffffff0 is still positive as a signed 32-bit number, so it cannot be turned away merely
    // for being negative.
    damaged.replace(firstPicture, 4, QByteArray::fromHex("7ffffff0"));

    QList<QByteArray> contents { whole, damaged };
    // Cuts the file at 0, 7, 14 and so on. As 7 is odd, the cuts fall at all four positions within
    // a four-byte field, with far fewer reads than cutting at each byte.
    for (qsizetype length = 0; length < whole.size(); length += 7)
        contents << whole.left(length);
    for (const QByteArray &content : std::as_const(contents)) {
        // The data file is replaced behind the cache's back; its index entry and name stay the
        // same, so both ways of reading open the same bytes.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
        file.close();

        thumbnailDatabase inMemory;
        const bool readInMemory = cache.read(QStringLiteral("/p"), inMemory);
        thumbnailDatabase inFile;
        // The in-memory read sets the expected result, success or failure, so the test needs no
        // list of which cuts are harmful.
        QCOMPARE(inFile.readFrom(cache, QStringLiteral("/p")), readInMemory);
        QCOMPARE(inFile.formatVersion, inMemory.formatVersion);
        QCOMPARE(inFile.records.keys(), inMemory.records.keys());
        for (auto it = inMemory.records.cbegin(); it != inMemory.records.cend(); ++it) {
            const thumbnail &fromFile = inFile.records.value(it.key());
            // Records read this way leave jpegData empty and fetch the bytes through jpegBytes()
            // when asked. A record without a picture, such as the failed one, must not claim to
            // have bytes in the file.
            QVERIFY(fromFile.jpegData.isEmpty());
            QCOMPARE(fromFile.keepsBytesInFile(), !it->jpegData.isEmpty());
            QCOMPARE(fromFile.jpegBytes(), it->jpegData);
            QCOMPARE(fromFile.flags, it->flags);
            QCOMPARE(fromFile.yahooResult.Url, it->yahooResult.Url);
        }
        // Keeps the comparison from passing merely because both ways fail alike: the undamaged
        // file must give all 3 + 2 records.
        if (content == whole)
            QCOMPARE(inFile.records.size(), 5);
    }
}

void tst_mastercache::positionMapRoundTrip()
{
    positionMap positions;
    positions.insert(QStringLiteral("/p/a.jpg"), { 3, 4, true });
    positions.insert(QStringLiteral("/p/b.jpg"), { 0, 4294967295u, false });
    masterCache cache;
    cache.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls"));
    QVERIFY(cache.write(QStringLiteral("/p"), positions));

    QString name;
    cache.lookupFile(QStringLiteral("/p"), name);
    const QByteArray stored = fileBytes(cache.dirPath() + name);
    // Count, then per entry the path, x, y and a zero flag byte.
    QCOMPARE(stored.size(), 4 + 2 * (4 + 2 * 8 + 4 + 4 + 1));
    QCOMPARE(stored.left(4), QByteArray::fromHex("00000002"));
    // Offset 32 is the flag byte of whichever entry comes first, and the last byte of the file is
    // that of the other. Both are zero although a.jpg was written with its flag set, so the flag
    // is not kept on disk and reads back as false.
    QCOMPARE(stored.at(4 + 4 + 16 + 8), '\0');
    QCOMPARE(stored.back(), '\0');

    positionMap read;
    QVERIFY(cache.read(QStringLiteral("/p"), read));
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.value(QStringLiteral("/p/a.jpg")).x, 3u);
    QCOMPARE(read.value(QStringLiteral("/p/a.jpg")).y, 4u);
    QVERIFY(!read.value(QStringLiteral("/p/a.jpg")).flag);
    QCOMPARE(read.value(QStringLiteral("/p/b.jpg")).y, 4294967295u);
}

void tst_mastercache::positionMapTruncatedFailsRead()
{
    masterCache cache;
    cache.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls"));
    QVERIFY(cache.writeWith(QStringLiteral("/p"), [](QDataStream &out) {
        // Announces three entries but ends after the key of the second. The first is complete and
        // must be dropped all the same, as must the entry the map held before the read.
        out << quint32(3) << QStringLiteral("/p/a.jpg") << gridPos { 1, 1, false } << QStringLiteral("/p/b.jpg");
    }));
    positionMap read { { QStringLiteral("stale"), gridPos() } };
    QVERIFY(!cache.read(QStringLiteral("/p"), read));
    QVERIFY(read.isEmpty());
}

// The class is defined in this source file, so moc's output has to be included here. The tests
// defined further down need nothing more, since moc works from the class declaration.
QTEST_MAIN(tst_mastercache)
#include "tst_mastercache.moc"

void tst_mastercache::processesWritingAtOnceKeepEveryEntry_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // The first row shows whether one process overwrites the index entry of the other, the second
    // whether two data files are left for one key.
    QTest::newRow("different folders") << QStringLiteral("/photos/a") << QStringLiteral("/photos/b");
    QTest::newRow("one folder") << QStringLiteral("/photos/a") << QStringLiteral("/photos/a");
}

void tst_mastercache::processesWritingAtOnceKeepEveryEntry()
{
    QFETCH(QString, first);
    QFETCH(QString, second);

    // Both open the cache while it is empty and write at the same time.
    cacheWriter a;
    cacheWriter b;
    a.start(first);
    b.start(second);
    // Neither helper is told to go on until both have reported being in mid-write, which makes
    // sure that the writes overlap. The second to finish opened the cache before the first had
    // stored its entry, and must still keep that entry.
    QVERIFY(a.waitFor("writing"));
    QVERIFY(b.waitFor("writing"));
    QVERIFY(a.finish());
    QVERIFY(b.finish());

    masterCache cache;
    QVERIFY(cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    // The set merges equal keys, so the row with one folder expects one entry and two files, and
    // the other row two entries and three files.
    const QSet<QString> keys { first, second };
    QCOMPARE(cache.count(), keys.size());
    for (const QString &key : keys) {
        QString stored;
        QVERIFY2(cache.read(key, stored), qPrintable(key));
    }
    // One data file per entry, nothing else.
    QCOMPARE(visibleFiles(cache.dirPath()).size(), keys.size() + 1);
}

void tst_mastercache::openRemovesOrphansButSparesLiveWrites()
{
    masterCache first;
    QVERIFY(first.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    QVERIFY(first.write(QStringLiteral("/kept"), QStringLiteral("kept")));
    const QString dirPath = first.dirPath();

    // Another process is in the middle of writing its entry.
    cacheWriter writer;
    writer.start(QStringLiteral("/busy"));
    QVERIFY(writer.waitFor("writing"));

    // Left by processes that ended: a data file no entry names and a payload
    // one was writing; and a payload of the writer, which still runs.
    const QStringList leftovers { QStringLiteral("cs00abcdef.vlt"),
        QStringLiteral("writing-%1-aB3xYz.part").arg(endedProcessId()) };
    // The test makes this file itself under the id of the waiting helper, so the helper neither
    // knows of it nor removes it.
    const QString live = QStringLiteral("writing-%1-Qw12Er.part").arg(writer.process.processId());
    for (const QString &name : leftovers + QStringList { live })
        touch(dirPath + name);

    masterCache opened;
    QVERIFY(opened.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    for (const QString &name : leftovers)
        QVERIFY2(!QFile::exists(dirPath + name), qPrintable(name));
    QVERIFY(QFile::exists(dirPath + live));
    QVERIFY(opened.contains(QStringLiteral("/kept")));
    // Clearing spares it too.
    opened.clear();
    QVERIFY(QFile::exists(dirPath + live));
    QVERIFY(!opened.contains(QStringLiteral("/kept")));
    // Nothing else would remove the planted file before the final count of files.
    QVERIFY(QFile::remove(dirPath + live));

    QVERIFY(writer.finish());
    masterCache after;
    QVERIFY(after.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    QString busy;
    QVERIFY(after.read(QStringLiteral("/busy"), busy));
    QCOMPARE(busy, QStringLiteral("/busy"));
    // This object cleared the cache earlier and was not reopened since, so it has to pick up the
    // entry another process has added to the index on disk.
    QVERIFY(opened.contains(QStringLiteral("/busy")));
    // The data file of /busy and the index; the helper has left no .part file behind.
    QCOMPARE(visibleFiles(dirPath).size(), 2);
}
