#include "workerharness.h"

#include "collection/imagefilelist.h"
#include "collection/imageloader.h"
#include "collection/rawconverter.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSettings>
#include <QtTest>

// Camera raw files through the real dcraw, and through stand-in converters
// that misbehave.
class tst_rawconversion : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void realDcrawConvertsAndCaches();
    void changedOptionsClearTheRawCache();
    void brokenConverter_data();
    void brokenConverter();
    void userFilesStayUntouched_data();
    void userFilesStayUntouched();
    void repeatedConversionsWriteOnlyIntoTheCache();
    void secondProcessLeavesConversionsInFlight();
    void cacheKeepsToItsBudget();
    void picturesReadAsRawFilesOnceStayLoadable();

private:
    QString rawFolder();
    QString writeConverter(const QByteArray &script);
    static void setUp(workerHarness &h);

    // Owns all that a test writes. The _data functions run before init(), so they must not use it.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void tst_rawconversion::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which removes its whole tree.
    m_tmp = std::make_unique<QTemporaryDir>();
    testsupport::useCacheDir(m_tmp->filePath(QStringLiteral("cache")));
}

// Works on copies, so a conversion that wrote beside its input could not spoil the shared samples.
// Two tests count on there being exactly four of them.
QString tst_rawconversion::rawFolder()
{
    const QString folder = m_tmp->filePath(QStringLiteral("raw"));
    testsupport::copyFiles(testsupport::rawDir(), folder);
    return folder;
}

QString tst_rawconversion::writeConverter(const QByteArray &script)
{
    return testsupport::writeScript(m_tmp->filePath(QStringLiteral("converter.sh")), script);
}

namespace
{

// Every file of the folder with a digest of its bytes.
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    // Hidden and system entries are included so that a leftover dot file shows up too. Comparing
    // two of these maps reveals added, removed, renamed and changed files, but subfolders are not
    // entered.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &fi : entries) {
        QFile f(fi.absoluteFilePath());
        f.open(QIODevice::ReadOnly);
        contents.insert(fi.fileName(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return contents;
}

void touch(const QString &path)
{
    // Opening for writing creates the file, and the destructor closes it. An existing file would
    // be emptied.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

QString dcrawOnPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("dcraw"));
}

} // namespace

void tst_rawconversion::setUp(workerHarness &h)
{
    // Both spellings are listed because the samples end in .DNG and the undecodable file of
    // userFilesStayUntouched() ends in .dng. This has to happen before selectFolders(), which
    // scans the folder.
    h.worker.setRawPatterns({ QStringLiteral("*.DNG"), QStringLiteral("*.dng") });
    // As at start-up with no stored options: the file path is dcraw's only argument.
    h.worker.setDcrawOptions({}, true);
}

// Loads the same folder with two harnesses in turn. The first must convert each sample; the second
// must get everything from the cache directory without a single decode.
void tst_rawconversion::realDcrawConvertsAndCaches()
{
    const QString folder = rawFolder();
    const int files = QDir(folder).entryList(QDir::Files).size();
    // Pinned so that a missing sample folder fails here instead of leaving the loops below with
    // nothing to check.
    QCOMPARE(files, 4);
    {
        workerHarness h;
        setUp(h);
        QVERIFY(h.selectFolders({ folder }));
        QCOMPARE(h.worker.files().fileCount(), files);
        QVERIFY(h.loadAll());
        // Declared after the harness, so it is released before the harness that owns the mutex is
        // destroyed. The enclosing block ends both before the second harness starts.
        QMutexLocker lock(&h.set.listMutex);
        QCOMPARE(int(h.set.allThumbs.size()), files);
        for (const thumbnail &record : h.set.allThumbs) {
            const QString name = record.fileInfo.fileName();
            QVERIFY2(!record.testFlag(thumbnail::LoadFailed), qPrintable(name));
            QVERIFY(record.testFlag(thumbnail::RawImage));
            QCOMPARE(std::max(record.picture().width(), record.picture().height()), 128);
            // IMG.0003.DNG has a dot in its base name: dcraw writes IMG.0003.ppm.
            const QString converted = h.worker.convertedFilePath(record.fileInfo.absoluteFilePath());
            QVERIFY2(!converted.isEmpty(), qPrintable(name));
            QVERIFY(!QImage(converted).isNull());
        }
    }
    // dcraw wrote into the cache only, nothing beside the raw files.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), files);

    // A new harness on the same folder and cache directory, so the pictures have to come from what
    // the first one stored.
    workerHarness h;
    setUp(h);
    QVERIFY(h.selectFolders({ folder }));
    // The counter belongs to the class and already includes the first harness's decodes, so only
    // the difference is meaningful.
    const quint64 before = imageLoader::decodeCount();
    QVERIFY(h.loadAll());
    QCOMPARE(imageLoader::decodeCount() - before, quint64(0));
    QMutexLocker lock(&h.set.listMutex);
    for (const thumbnail &record : h.set.allThumbs)
        QVERIFY(record.testFlag(thumbnail::RawImage));
}

void tst_rawconversion::changedOptionsClearTheRawCache()
{
    const QString folder = rawFolder();
    workerHarness h;
    setUp(h);
    QVERIFY(h.selectFolders({ folder }));
    QVERIFY(h.loadAll());
    const QString someRaw = folder + QStringLiteral("/IMG_0001.DNG");
    // The path is fetched while the picture still exists. After the options change the look-up
    // returns an empty string, and there would be no name left to check on disk.
    const QString converted = h.worker.convertedFilePath(someRaw);
    QVERIFY(QFile::exists(converted));

    h.worker.setDcrawOptions({ QStringLiteral("-h") }, false);
    // The disk is examined only after this message, the test's sign that the new options are in
    // force.
    QVERIFY(h.waitFor(QStringLiteral("newRawLoaderOptionsSet")));
    QVERIFY(!QFile::exists(converted));
    QVERIFY(h.worker.convertedFilePath(someRaw).isEmpty());

    // The options are part of the database key, so every raw file converts again.
    const quint64 before = imageLoader::decodeCount();
    QVERIFY(h.loadAll(true));
    // Four decodes, one per sample: no thumbnail stored under the old options is reused.
    QCOMPARE(imageLoader::decodeCount() - before, quint64(4));
    QVERIFY(QFile::exists(h.worker.convertedFilePath(someRaw)));
}

void tst_rawconversion::brokenConverter_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("remembered"); // the failure lies in the raw file: stored until it changes
    QTest::addColumn<int>("expected"); // imageLoader::status of a read through the converter

    const QString dcraw = dcrawOnPath();
    const int Failed = int(imageLoader::status::ConverterFailed);
    const int Rejected = int(imageLoader::status::ConverterRejected);
    QTest::newRow("writes nothing") << QStringLiteral("exit 0\n") << false << Failed;
    QTest::newRow("hangs") << QStringLiteral("exec sleep 600\n") << false << Failed;
    QTest::newRow("writes garbage") << QStringLiteral("echo garbage\n") << false << Failed;
    QTest::newRow("exits non-zero after writing a picture")
        << QStringLiteral("'%1' \"$@\"; exit 3\n").arg(dcraw) << false << Failed;
    QTest::newRow("killed after writing a picture")
        << QStringLiteral("'%1' \"$@\"; kill -9 $$\n").arg(dcraw) << false << Failed;
    QTest::newRow("cannot start") << QString() << false << Failed;
    // The cache's disk is full: the picture is cut short (a file size limit
    // stands in for the full disk: the write fails, the converter goes on).
    QTest::newRow("full disk") << QStringLiteral("trap '' XFSZ; ulimit -f 32; exec '%1' \"$@\"\n").arg(dcraw) << false
                               << Failed;
    // Another program rewrites the raw file in place while dcraw reads it
    // (dcraw sees zeros), ending byte-, size- and time-identical.
    QTest::newRow("raw file rewritten during the conversion")
        << QStringLiteral("for raw; do :; done\n"
                          "cp -p \"$raw\" \"$raw.copy\"\n"
                          "dd if=/dev/zero of=\"$raw\" bs=$(stat -c %s \"$raw\") count=1 conv=notrunc 2>/dev/null\n"
                          "'%1' \"$@\"; status=$?\n"
                          "cat \"$raw.copy\" > \"$raw\"; touch -r \"$raw.copy\" \"$raw\"; rm -f \"$raw.copy\"\n"
                          "exit $status\n")
               .arg(dcraw)
        << false << int(imageLoader::status::Changed);
    // What dcraw says of a file it reads but cannot make sense of.
    QTest::newRow("cannot decode the file")
        << QStringLiteral("for raw; do :; done; echo \"Cannot decode file $raw\" >&2; exit 1\n") << true << Rejected;
    // Damaged data: dcraw goes on with made-up pixels and exits 0.
    QTest::newRow("reports corrupt data, exits 0")
        << QStringLiteral("'%1' \"$@\"; for raw; do :; done; echo \"$raw: Corrupt data near 0x1a2b\" >&2\n").arg(dcraw)
        << true << Rejected;
}

void tst_rawconversion::brokenConverter()
{
    QFETCH(QString, script);
    QFETCH(bool, remembered);
    QFETCH(int, expected);
    const QString converter
        = script.isEmpty() ? m_tmp->filePath(QStringLiteral("no-such-converter")) : writeConverter(script.toUtf8());

    const QString folder = m_tmp->filePath(QStringLiteral("raw"));
    const QString rawPath = folder + QStringLiteral("/IMG_0001.DNG");
    testsupport::copyFiles(testsupport::rawDir(), folder, { QStringLiteral("IMG_0001.DNG") });
    const QDateTime modified = QFileInfo(rawPath).lastModified();
    {
        workerHarness h;
        setUp(h);
        QVERIFY(h.worker.setDcrawPath(converter));
        h.worker.rawConversion().setTimeouts(2000, 1000);
        QVERIFY(h.selectFolders({ folder }));
        QVERIFY(h.loadAll());
        {
            QMutexLocker lock(&h.set.listMutex);
            QCOMPARE(int(h.set.allThumbs.size()), 1);
            QVERIFY(h.set.allThumbs.front().testFlag(thumbnail::LoadFailed));
        }
        // Nothing was cached and nothing is left behind, in the photo folder or the cache.
        QVERIFY(h.worker.convertedFilePath(rawPath).isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("IMG_0001.DNG") });
        const QDir cache(m_tmp->filePath(QStringLiteral("cache/convertedrawfiles")));
        QCOMPARE(cache.entryList({ QStringLiteral("*.ppm"), QStringLiteral("*.part") }, QDir::Files), QStringList());
    }
    QCOMPARE(QFileInfo(rawPath).lastModified(), modified);

    // The loader tells why, in the same terms that decided what the load stored.
    {
        rawConverter raw;
        QVERIFY(raw.openCache());
        raw.setDcrawPath(converter);
        raw.setTimeouts(2000, 1000);
        thumbnail record;
        const imageLoader::status result = imageLoader::loadImage(rawPath, true, 128, raw, record);
        QCOMPARE(imageLoader::describe(result), imageLoader::describe(imageLoader::status(expected)));
        QCOMPARE(imageLoader::outcomeOf(result) == imageLoader::outcome::Rejected, remembered);
        QVERIFY(record.image.isNull());
    }

    // The converter mended: only a failure of the file's own is remembered.
    workerHarness h;
    setUp(h);
    QVERIFY(h.worker.setDcrawPath(dcrawOnPath()));
    QVERIFY(h.selectFolders({ folder }));
    const quint64 before = imageLoader::decodeCount();
    QVERIFY(h.loadAll());
    QMutexLocker lock(&h.set.listMutex);
    QCOMPARE(h.set.allThumbs.front().testFlag(thumbnail::LoadFailed), remembered);
    QCOMPARE(imageLoader::decodeCount() - before, quint64(remembered ? 0 : 1));
}

// With pictures counted as raw files (say "--raw jpg" once), the failures of
// that run belong to the raw reading only: read as pictures again, they load.
void tst_rawconversion::picturesReadAsRawFilesOnceStayLoadable()
{
    const QString folder = m_tmp->filePath(QStringLiteral("photos"));
    testsupport::copyFiles(testsupport::photosDir(), folder, { QStringLiteral("k*.jpg") });
    const int files = QDir(folder).entryList(QDir::Files).size();
    QVERIFY(files > 0);
    {
        workerHarness h;
        h.worker.setRawPatterns({ QStringLiteral("*.jpg") });
        h.worker.setDcrawOptions({}, true);
        QVERIFY(h.selectFolders({ folder }));
        QVERIFY(h.loadAll());
        QMutexLocker lock(&h.set.listMutex);
        QCOMPARE(int(h.set.allThumbs.size()), files);
        for (const thumbnail &record : h.set.allThumbs)
            QVERIFY(record.testFlag(thumbnail::LoadFailed));
    }
    workerHarness h;
    setUp(h);
    QVERIFY(h.selectFolders({ folder }));
    QVERIFY(h.loadAll());
    QMutexLocker lock(&h.set.listMutex);
    QCOMPARE(int(h.set.allThumbs.size()), files);
    for (const thumbnail &record : h.set.allThumbs)
        QVERIFY2(!record.testFlag(thumbnail::LoadFailed), qPrintable(record.fileInfo.fileName()));
}

void tst_rawconversion::userFilesStayUntouched_data()
{
    // The raw file and the user's picture are placed in one folder, with names chosen to collide
    // with what a converter might write or look for there.
    QTest::addColumn<QString>("rawName");
    QTest::addColumn<QByteArray>("rawBytes"); // empty: a copy of the real IMG.0003.DNG
    QTest::addColumn<QString>("userPicture");
    QTest::addColumn<bool>("converts");

    // dcraw fails; the user's picture of the same base name must not become
    // the raw file's picture, nor be moved into the cache and deleted with it.
    QTest::newRow("shot.ppm beside an undecodable shot.dng")
        << QStringLiteral("shot.dng") << QByteArray("not a raw file at all\n") << QStringLiteral("shot.ppm") << false;
    // A stale picture named after the first dot of the raw file's name.
    QTest::newRow("stale IMG.ppm beside IMG.0003.DNG")
        << QStringLiteral("IMG.0003.DNG") << QByteArray() << QStringLiteral("IMG.ppm") << true;
    // dcraw's own output name for this file.
    QTest::newRow("IMG.0003.ppm beside IMG.0003.DNG")
        << QStringLiteral("IMG.0003.DNG") << QByteArray() << QStringLiteral("IMG.0003.ppm") << true;
}

void tst_rawconversion::userFilesStayUntouched()
{
    QFETCH(QString, rawName);
    QFETCH(QByteArray, rawBytes);
    QFETCH(QString, userPicture);
    QFETCH(bool, converts);

    const QString folder = m_tmp->filePath(QStringLiteral("photos"));
    QVERIFY(QDir().mkpath(folder));
    const QString rawPath = folder + QLatin1Char('/') + rawName;
    // Empty bytes in the row mean the sample of that name is copied; otherwise the given bytes
    // become the file.
    if (rawBytes.isEmpty()) {
        QVERIFY(QFile::copy(testsupport::rawDir() + QLatin1Char('/') + rawName, rawPath));
    } else {
        // The block's end closes the file, so its bytes are on disk before the digests are taken.
        QFile raw(rawPath);
        QVERIFY(raw.open(QIODevice::WriteOnly));
        raw.write(rawBytes);
    }
    // The user's own picture: small and red, unlike any converted raw file.
    QImage own(40, 30, QImage::Format_RGB32);
    own.fill(Qt::red);
    // PPM stores pixels without loss, so the checks below can ask for exactly Qt::red.
    QVERIFY(own.save(folder + QLatin1Char('/') + userPicture, "PPM"));
    // Taken once both files are in place and before the harness exists; the load must leave this
    // map unchanged.
    const QMap<QString, QByteArray> before = folderContents(folder);

    workerHarness h;
    setUp(h);
    h.worker.setRawPatterns({ QStringLiteral("*.DNG"), QStringLiteral("*.dng") });
    QVERIFY(h.selectFolders({ folder }));
    QCOMPARE(h.worker.files().fileCount(), 2);
    QVERIFY(h.loadAll());
    QCOMPARE(folderContents(folder), before);

    QMutexLocker lock(&h.set.listMutex);
    QCOMPARE(int(h.set.allThumbs.size()), 2);
    // The order of the records is not assumed: the user's picture is recognised by name, and the
    // other record is the raw file.
    for (const thumbnail &record : h.set.allThumbs) {
        if (record.fileInfo.fileName() == userPicture) {
            QVERIFY(!record.testFlag(thumbnail::LoadFailed));
            QCOMPARE(record.picture().pixelColor(5, 5), QColor(Qt::red));
            continue;
        }
        // For shot.dng converts is false, so LoadFailed must be set and the cached path must be
        // empty. For the other rows both are the other way round.
        QCOMPARE(record.testFlag(thumbnail::LoadFailed), !converts);
        const QString converted = h.worker.convertedFilePath(rawPath);
        QCOMPARE(converted.isEmpty(), !converts);
        if (converts) {
            QVERIFY(record.testFlag(thumbnail::RawImage));
            const QImage picture(converted);
            QVERIFY(!picture.isNull());
            // A size other than 40 x 30 and a colour other than red show that the user's picture
            // was not taken for the converted one.
            QVERIFY(picture.size() != own.size());
            QVERIFY(record.picture().pixelColor(5, 5) != QColor(Qt::red));
        }
    }
}

// Calls rawConverter directly, without a harness: three rounds over four samples make twelve
// conversions, which must end in four cached pictures.
void tst_rawconversion::repeatedConversionsWriteOnlyIntoTheCache()
{
    const QString folder = rawFolder();
    const QMap<QString, QByteArray> before = folderContents(folder);
    rawConverter raw;
    QVERIFY(raw.openCache());
    const QStringList rawFiles = QDir(folder).entryList(QDir::Files);
    QMap<QString, QString> cached;
    for (int round = 0; round < 3; ++round) {
        for (const QString &name : rawFiles) {
            const QString path = folder + QLatin1Char('/') + name;
            thumbnail record;
            QVERIFY2(raw.convert(path, 128, record), qPrintable(name));
            QVERIFY(record.testFlag(thumbnail::RawImage));
            // Converting again replaces the cached picture under the same name.
            const QString converted = raw.convertedFilePath(path);
            // The first round records each cached path; the later rounds must arrive at the same
            // one.
            if (round == 0)
                cached.insert(name, converted);
            QCOMPARE(converted, cached.value(name));
        }
    }
    QCOMPARE(folderContents(folder), before);
    const QDir cache(m_tmp->filePath(QStringLiteral("cache/convertedrawfiles")));
    // With four samples this is five files. Hidden ones are counted too, so a temporary file left
    // by any of the twelve conversions would raise the number.
    QCOMPARE(cache.entryList(QDir::Files | QDir::Hidden).size(), rawFiles.size() + 1); // the pictures and the index

    // A later scan of the folder finds the raw files only.
    imageFileList files;
    files.setRawPatterns({ QStringLiteral("*.DNG"), QStringLiteral("*.dng") });
    QVERIFY(files.addFolder(folder, false, true));
    QCOMPARE(files.fileCount(), rawFiles.size());
}

// Holds one vorlane-cli process in the middle of a conversion while a second one starts, works and
// ends on the same cache. The unfinished .part file must survive that, and the first process must
// then complete normally.
void tst_rawconversion::secondProcessLeavesConversionsInFlight()
{
    // A converter that stops half-way until it is told to go on.
    const QString go = m_tmp->filePath(QStringLiteral("go"));
    // The header announces 2 x 1 pixels with a maximum of 255, which takes 2 * 1 * 3 = 6 bytes,
    // and 'abcdef' supplies exactly those. Until the go file exists the output is therefore a
    // header without pixels.
    const QString converter = writeConverter(QStringLiteral("printf 'P6\\n2 1\\n255\\n'\n"
                                                            "while [ ! -e '%1' ]; do sleep 0.05; done\n"
                                                            "printf 'abcdef'\n")
                                                 .arg(go)
                                                 .toUtf8());
    const QString config = m_tmp->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/Vorlane")));
    {
        // The block matters: the QSettings destructor writes the file, which has to be on disk
        // before a child process reads it.
        QSettings settings(config + QStringLiteral("/Vorlane/VorlaneV4.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Vorlane/rawLoaderAbsPath"), converter);
    }
    const QString folder = m_tmp->filePath(QStringLiteral("raw"));
    testsupport::copyFiles(testsupport::rawDir(), folder, { QStringLiteral("IMG_0001.DNG") });

    // The child inherits this process's environment except for the configuration directory,
    // through which it finds the script. start() does not wait, so the first call returns while
    // its conversion is still running.
    const auto cli = [&](QProcess &process, const QString &file) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        process.setProcessEnvironment(env);
        process.start(testsupport::binDir() + QStringLiteral("/vorlane-cli"),
            { QStringLiteral("features"), QStringLiteral("--raw"), QStringLiteral("DNG"), file });
    };
    QProcess converting;
    cli(converting, folder + QStringLiteral("/IMG_0001.DNG"));
    const QDir cache(m_tmp->filePath(QStringLiteral("cache/convertedrawfiles")));
    // Polls for up to 30 seconds. The second process must not start earlier, or it could open the
    // cache before there is an unfinished file to disturb.
    QTRY_COMPARE_WITH_TIMEOUT(cache.entryList({ QStringLiteral("converting-*.part") }, QDir::Files).size(), 1, 30000);

    // Another process opens the raw cache meanwhile.
    QProcess other;
    // A plain photo instead of a raw file, so this process has no conversion of its own that would
    // wait for the go file.
    cli(other, testsupport::photoFiles(1).constFirst());
    QVERIFY(other.waitForFinished(60000));
    QCOMPARE(other.exitCode(), 0);
    QCOMPARE(cache.entryList({ QStringLiteral("converting-*.part") }, QDir::Files).size(), 1);

    // Lets the script's loop end, so the first process can finish its picture.
    touch(go);
    QVERIFY(converting.waitForFinished(60000));
    QCOMPARE(converting.exitCode(), 0);
    QVERIFY(
        converting.readAllStandardOutput().startsWith(QFile::encodeName(folder + QStringLiteral("/IMG_0001.DNG\t"))));
    // The finished conversion is now in the cache under its final extension.
    QCOMPARE(cache.entryList({ QStringLiteral("*.ppm") }, QDir::Files).size(), 1);
}

// Traces the budget in units of one picture, P. With a limit of 2.5 P, a and b fit at 2 P; adding
// c makes 3 P, so the picture used longest ago goes and 2 P remain.
void tst_rawconversion::cacheKeepsToItsBudget()
{
    // Three raw files that convert to pictures of one size.
    const QString folder = m_tmp->filePath(QStringLiteral("raw"));
    QVERIFY(QDir().mkpath(folder));
    QStringList paths;
    // Three copies of one sample convert to pictures of equal size, which makes the arithmetic
    // below exact.
    for (const char *name : { "a.DNG", "b.DNG", "c.DNG" }) {
        paths << folder + QLatin1Char('/') + QLatin1String(name);
        QVERIFY(QFile::copy(testsupport::rawDir() + QStringLiteral("/IMG_0001.DNG"), paths.last()));
    }
    rawConverter raw;
    raw.setOptions({});
    QVERIFY(raw.openCache());
    thumbnail record;
    QVERIFY(raw.convert(paths.at(0), 128, record));
    const qint64 pictureBytes = QFileInfo(raw.convertedFilePath(paths.at(0))).size();
    // QFileInfo reports 0 for a missing file, so this also catches a failed conversion or look-up
    // before the budget is derived from it.
    QVERIFY(pictureBytes > 0);
    // Room for two and a half pictures.
    raw.setCacheBudget(pictureBytes * 5 / 2);

    QVERIFY(raw.convert(paths.at(1), 128, record));
    // a is shown again: b is now the one used longest ago.
    QVERIFY(!raw.convertedFilePath(paths.at(0)).isEmpty());
    // The look-up just before counted as a use of a. Without it a would be the oldest and would be
    // dropped instead of b.
    QVERIFY(raw.convert(paths.at(2), 128, record));
    QVERIFY(!raw.convertedFilePath(paths.at(0)).isEmpty());
    QVERIFY(raw.convertedFilePath(paths.at(1)).isEmpty());
    QVERIFY(!raw.convertedFilePath(paths.at(2)).isEmpty());
    const QDir cache(m_tmp->filePath(QStringLiteral("cache/convertedrawfiles")));
    QCOMPARE(cache.entryList({ QStringLiteral("*.ppm") }, QDir::Files).size(), 2);

    // A smaller budget takes effect when the cache opens.
    rawConverter later;
    later.setOptions({});
    // Set before openCache(), because it is the opening that must bring the two pictures left by
    // the first converter down to one.
    later.setCacheBudget(pictureBytes);
    QVERIFY(later.openCache());
    QCOMPARE(cache.entryList({ QStringLiteral("*.ppm") }, QDir::Files).size(), 1);
    // A single picture above the budget is still kept: it is the one shown.
    later.setCacheBudget(pictureBytes / 2);
    // The budget is now 0.5 P and b alone takes 1 P. The picture already there has to go, while b
    // stays despite being over the limit.
    QVERIFY(later.convert(paths.at(1), 128, record));
    QCOMPARE(cache.entryList({ QStringLiteral("*.ppm") }, QDir::Files).size(), 1);
    QVERIFY(!later.convertedFilePath(paths.at(1)).isEmpty());
}

QTEST_MAIN(tst_rawconversion)
#include "tst_rawconversion.moc"
