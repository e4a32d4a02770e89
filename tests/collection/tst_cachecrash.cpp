#include "collection/mastercache.h"
#include "collection/thumbnaildatabase.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

// vorlane-cli killed at random moments while it fills its caches, and caches
// that cannot be written: the next run must recover every time.
class tst_cachecrash : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedRunsLeaveUsableCaches();
    void failingCacheWritesKeepTheEarlierCache();

private:
    struct result {
        int status;
        QByteArray out;
        QByteArray err;
    };
    QStringList arrangeArguments() const;
    QProcess *start(const QString &cache, const QString &fileSizeLimit = QString());
    result run(const QString &cache, const QString &fileSizeLimit = QString());
    int storedRecords(const QString &cache);
    QString cachePath(const QString &name) const { return m_tmp.filePath(name); }

    QTemporaryDir m_tmp;
    QStringList m_folders;
    int m_images = 0;
    QByteArray m_reference;
    qint64 m_coldMs = 0;
    qint64 m_sortMs = 0;
};

namespace
{

constexpr int Kills = 50;

void removeCacheFolder(const QString &cache, const char *name)
{
    QDir(cache + QLatin1Char('/') + QLatin1String(name)).removeRecursively();
}

} // namespace

void tst_cachecrash::initTestCase()
{
    // Four folders, so that a killed cold load can have stored some of them.
    const QStringList photos = QDir(testsupport::photosDir()).entryList(QDir::Files, QDir::Name);
    for (int i = 0; i < photos.size(); ++i) {
        const QString folder = m_tmp.filePath(QStringLiteral("photos/part%1").arg(i % 4));
        QVERIFY(!testsupport::copyFiles(testsupport::photosDir(), folder, { photos.at(i) }).isEmpty());
        if (!m_folders.contains(folder))
            m_folders << folder;
    }
    m_images = int(photos.size());

    // The uninterrupted runs: a cold one, then one that only arranges.
    QElapsedTimer timer;
    timer.start();
    const result cold = run(cachePath(QStringLiteral("reference")));
    m_coldMs = timer.elapsed();
    QCOMPARE(cold.status, 0);
    QVERIFY2(cold.err.contains(QByteArray::number(m_images) + " images, " + QByteArray::number(m_images) + " decoded"),
        cold.err.constData());
    m_reference = cold.out;
    QCOMPARE(m_reference.count('\n'), m_images);

    removeCacheFolder(cachePath(QStringLiteral("reference")), "sortcache");
    timer.restart();
    const result sortOnly = run(cachePath(QStringLiteral("reference")));
    m_sortMs = timer.elapsed();
    QCOMPARE(sortOnly.status, 0);
    QCOMPARE(sortOnly.out, m_reference);
}

QStringList tst_cachecrash::arrangeArguments() const
{
    return QStringList { QStringLiteral("arrange") } + m_folders;
}

QProcess *tst_cachecrash::start(const QString &cache, const QString &fileSizeLimit)
{
    auto *cli = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLANE_CACHE_DIR"), cache);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_tmp.filePath(QStringLiteral("config")));
    cli->setProcessEnvironment(env);
    const QString program = testsupport::binDir() + QStringLiteral("/vorlane-cli");
    if (fileSizeLimit.isEmpty()) {
        cli->start(program, arrangeArguments());
    } else {
        // bash counts the limit in blocks of 1024 bytes.
        cli->start(QStringLiteral("/bin/bash"),
            QStringList {
                QStringLiteral("-c"), QStringLiteral("ulimit -f %1; exec \"$0\" \"$@\"").arg(fileSizeLimit), program }
                + arrangeArguments());
    }
    return cli;
}

tst_cachecrash::result tst_cachecrash::run(const QString &cache, const QString &fileSizeLimit)
{
    std::unique_ptr<QProcess> cli(start(cache, fileSizeLimit));
    if (!cli->waitForFinished(240000))
        return { -1, {}, "did not finish" };
    return { cli->exitStatus() == QProcess::NormalExit ? cli->exitCode() : -1, cli->readAllStandardOutput(),
        cli->readAllStandardError() };
}

// The records a run can take from the thumbnail database, read as the
// program reads them.
int tst_cachecrash::storedRecords(const QString &cache)
{
    qputenv("VORLANE_CACHE_DIR", QFile::encodeName(cache));
    masterCache thumbs;
    if (!thumbs.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")))
        return 0;
    int stored = 0;
    for (const QString &folder : std::as_const(m_folders)) {
        thumbnailDatabase database;
        if (thumbs.read(folder, database))
            stored += int(database.records.size());
    }
    return stored;
}

void tst_cachecrash::killedRunsLeaveUsableCaches()
{
    const QString cache = cachePath(QStringLiteral("crashing"));
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);

    int kills = 0;
    for (int round = 0; kills < Kills && round < 4 * Kills; ++round) {
        // Cold loads, loads from the database that arrange and save, and
        // arrangements alone with their sort-cache write.
        const int mode = round % 3;
        if (mode == 0) {
            QDir(cache).removeRecursively();
        } else if (mode == 1) {
            removeCacheFolder(cache, "thumbscache");
        } else {
            removeCacheFolder(cache, "sortcache");
        }
        const qint64 span = mode == 2 ? m_sortMs : m_coldMs;
        const int delay = int(random.bounded(qint64(span * 11 / 10) + 1));

        std::unique_ptr<QProcess> cli(start(cache));
        QVERIFY(cli->waitForStarted());
        // The moment of the kill; nothing here waits for an outcome.
        if (!cli->waitForFinished(delay)) {
            cli->kill();
            QVERIFY(cli->waitForFinished());
            ++kills;
        }

        const int stored = storedRecords(cache);
        const result next = run(cache);
        const QByteArray context
            = "round " + QByteArray::number(round) + ", killed after " + QByteArray::number(delay) + " ms: " + next.err;
        QVERIFY2(next.status == 0, context.constData());
        // Only what was not stored is decoded, and the stored records are sound:
        // the table matches the uninterrupted run byte for byte.
        const QByteArray summary
            = QByteArray::number(m_images) + " images, " + QByteArray::number(m_images - stored) + " decoded, 0 failed";
        QVERIFY2(next.err.contains(summary), context.constData());
        QVERIFY2(next.out == m_reference, context.constData());
    }
    QCOMPARE(kills, Kills);
}

void tst_cachecrash::failingCacheWritesKeepTheEarlierCache()
{
    const QString cache = cachePath(QStringLiteral("full-disk"));
    QCOMPARE(run(cache).status, 0);

    // A new modification time gives one image a new database key: its
    // folder's database and the arrangement are written again.
    const QString changed
        = m_folders.first() + QLatin1Char('/') + QDir(m_folders.first()).entryList(QDir::Files).first();
    QFile file(changed);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    file.close();

    // The data files byte for byte, the index by its entries (a rewritten
    // index may list the same entries in another order).
    const auto snapshot = [&cache] {
        QMap<QString, QByteArray> files;
        const QDir thumbs(cache + QStringLiteral("/thumbscache"));
        for (const QString &name : thumbs.entryList(QDir::Files | QDir::Hidden)) {
            QFile f(thumbs.filePath(name));
            f.open(QIODevice::ReadOnly);
            if (!name.startsWith(QLatin1String("mastercache."))) {
                files.insert(name, f.readAll());
                continue;
            }
            QDataStream in(&f);
            QHash<QString, masterCache::cacheEntry> index;
            QList<quint32> numbers;
            masterCache::parseIndex(in, index, numbers);
            QStringList entries;
            for (auto it = index.cbegin(); it != index.cend(); ++it)
                entries << it.key() + QLatin1Char(' ') + QString::number(it->fileNumber);
            entries.sort();
            files.insert(name, entries.join(QLatin1Char('\n')).toUtf8());
        }
        return files;
    };
    const QMap<QString, QByteArray> before = snapshot();

    // No file may grow beyond 1 KiB: every data file write fails.
    const result limited = run(cache, QStringLiteral("1"));
    QVERIFY2(limited.status == 0, limited.err.constData());
    QCOMPARE(limited.out, m_reference);
    QCOMPARE(snapshot(), before);

    // The earlier cache is intact: only the changed image is decoded.
    const result after = run(cache);
    QCOMPARE(after.status, 0);
    QVERIFY2(after.err.contains(QByteArray::number(m_images) + " images, 1 decoded, 0 failed"), after.err.constData());
    QCOMPARE(after.out, m_reference);
}

QTEST_GUILESS_MAIN(tst_cachecrash)
#include "tst_cachecrash.moc"
