/*
 * Passes arguments to vorlane-cli through one helper, run, and compares the exit status, standard
 * output and error text with what each test expects. The first step copies the sample photos into
 * a temporary folder, which also holds the caches, the settings and the files the program writes.
 * Runs share one cache folder unless a test names another, so results stored by one run are there
 * for the next, and some tests count on that. Tests with several cases take their rows from the
 * matching _data function.
 */
#include "clirun.h"

#include <QImage>
#include <QImageWriter>
#include <QSettings>
#include <QtTest>

// vorlane-cli, run as a user would run it.
class tst_cli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void arrangeTwiceGivesSamePositionsFromCache();
    void featuresPrintsOneLinePerFile();
    void errors_data();
    void errors();
    void unreadableFilesAreMarkedAndCounted();
    void everyCommandAnswersHelp_data();
    void everyCommandAnswersHelp();
    void controlCharactersInNamesAreEscaped_data();
    void controlCharactersInNamesAreEscaped();
    void onlyItsOwnMessages();
    void picturesAboveQtsDefaultLimitLoad();
    void rawFilesConvertAsInTheProgram_data();
    void rawFilesConvertAsInTheProgram();

private:
    using result = testsupport::cliResult;
    // Runs given the same cacheName see each other's stored results; pass a new name for a cold
    // start.
    result run(const QStringList &arguments, const QString &cacheName = QStringLiteral("cache"));

    // Deleted with its contents when the test object is destroyed.
    QTemporaryDir m_tmp;
    QString m_photos;
};

void tst_cli::initTestCase()
{
    m_photos = m_tmp.filePath(QStringLiteral("photos"));
    // QtTest skips the tests if this check fails, so a short photo set is reported here and not as
    // odd counts later on.
    QVERIFY(testsupport::copyFiles(testsupport::photosDir(), m_photos).size() >= 30);
}

// The config folder is the same for every call, whatever the cache, so a settings file written
// there stays in force for later runs until a test removes it.
tst_cli::result tst_cli::run(const QStringList &arguments, const QString &cacheName)
{
    return testsupport::runCli(arguments, m_tmp.filePath(cacheName), m_tmp.filePath(QStringLiteral("config")));
}

void tst_cli::arrangeTwiceGivesSamePositionsFromCache()
{
    const QString png = m_tmp.filePath(QStringLiteral("sheet.png"));
    const result first = run({ QStringLiteral("arrange"), QStringLiteral("--png"), png, m_photos });
    QVERIFY2(first.status == 0, first.err.constData());
    // A final newline would make split add an empty last element, so it is trimmed first.
    const QList<QByteArray> lines = first.out.trimmed().split('\n');
    QCOMPARE(lines.size(), QDir(m_photos).entryList(QDir::Files).size());
    // Three leading columns, the path first, then the 24 features: 27 in all.
    QCOMPARE(lines.first().split('\t').size(), 3 + 24);
    QVERIFY(first.err.contains("arrangement computed"));
    QVERIFY(!QImage(png).isNull());

    // No --png this time: the rows must match the first run byte for byte although the arrangement
    // now comes from the cache.
    const result second = run({ QStringLiteral("arrange"), m_photos });
    QVERIFY2(second.status == 0, second.err.constData());
    QCOMPARE(second.out, first.out);
    // The space before the 0 keeps a count such as "10 decoded" from matching.
    QVERIFY2(second.err.contains(" 0 decoded") && second.err.contains("restored from the sort cache"),
        second.err.constData());
}

void tst_cli::featuresPrintsOneLinePerFile()
{
    const QString kite = m_photos + QStringLiteral("/kite.jpg");
    const QString grey = m_photos + QStringLiteral("/grey.jpg");
    const result r = run({ QStringLiteral("features"), kite, grey });
    QVERIFY2(r.status == 0, r.err.constData());
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QList<QByteArray> columns = lines.first().split('\t');
    QCOMPARE(columns.size(), 3 + 24);
    QCOMPARE(QString::fromUtf8(columns[0]), kite);
    // toInt gives 0 for text that is not a number, so two malformed columns fail here as well.
    QVERIFY(std::max(columns[1].toInt(), columns[2].toInt()) >= 128);
}

void tst_cli::errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    // In these rows status 2 goes with a missing folder or a wrong or absent command, and status 1
    // with a file that could not be loaded.
    QTest::newRow("missing folder") << QStringList { "arrange", "/no/such/folder" } << 2
                                    << QByteArray("no such folder: /no/such/folder");
    QTest::newRow("missing file") << QStringList { "features", "/no/such/file.jpg" } << 1
                                  << QByteArray("vorlane-cli: cannot load /no/such/file.jpg: no such file\n");
    // The root folder exists but is no regular file, so it must get another message than a missing
    // path.
    QTest::newRow("folder") << QStringList { "features", "/" } << 1
                            << QByteArray("vorlane-cli: cannot load /: not a regular file\n");
    const QString text = testsupport::dataFile(QStringLiteral("README.md"));
    QTest::newRow("not a picture") << QStringList { "features", text } << 1
                                   << ("vorlane-cli: cannot load " + text + ": not a picture, or damaged\n").toUtf8();
    QTest::newRow("unknown command") << QStringList { "dance" } << 2 << QByteArray("unknown command dance");
    QTest::newRow("no command") << QStringList() << 2 << QByteArray("Usage:");
}

void tst_cli::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    const result r = run(arguments);
    QCOMPARE(r.status, status);
    // The message may stand among other text, such as a usage listing. Rows that end in a newline
    // also pin where the message stops.
    QVERIFY2(r.err.contains(message), r.err.constData());

    // Help that was asked for goes to standard output with status 0, unlike the usage text of the
    // "no command" row, which is expected on the error stream with status 2.
    const result help = run({ QStringLiteral("--help") });
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.contains("vorlane-cli arrange"));
}

void tst_cli::unreadableFilesAreMarkedAndCounted()
{
    const QString folder = m_tmp.filePath(QStringLiteral("some-broken"));
    // The summaries below rest on this count: 5 good pictures and the broken one make "6 images".
    QCOMPARE(testsupport::copyFiles(
                 testsupport::photosDir(), folder, { QStringLiteral("k*.jpg"), QStringLiteral("coffee.jpg") })
                 .size(),
        5);
    QFile broken(folder + QStringLiteral("/broken.jpg"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("this is no picture");
    broken.close();

    const QString tsv = m_tmp.filePath(QStringLiteral("some-broken.tsv"));
    // Two passes over the same folder and cache. The first decodes the five good files; the second
    // takes them from the cache, but the broken file must be counted as failed again and the
    // status must stay 1.
    for (const char *summary : { "6 images, 5 decoded, 1 failed", "6 images, 0 decoded, 1 failed" }) {
        const result r = run({ QStringLiteral("arrange"), QStringLiteral("--tsv"), tsv, folder });
        // Done, but not everything was read.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(summary), r.err.constData());
        QFile table(tsv);
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = table.readAll().trimmed().split('\n');
        // Both passes write to the same path, so a table that was appended to would have 12 lines
        // after the second.
        QCOMPARE(lines.size(), 6);
        for (const QByteArray &line : lines) {
            const QList<QByteArray> columns = line.split('\t');
            if (columns.first().endsWith("/broken.jpg")) {
                // A failed file keeps its 27 columns and gets one more, so readers that go by
                // column position still find the others in place.
                QCOMPARE(columns.size(), 3 + 24 + 1);
                QCOMPARE(columns.last(), QByteArray("failed"));
            } else {
                QCOMPARE(columns.size(), 3 + 24);
            }
        }
    }
}

void tst_cli::everyCommandAnswersHelp_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("option");
    // Four commands with two spellings each make eight rows, named like "features --help".
    for (const char *command : { "features", "arrange", "search", "internet" }) {
        for (const char *option : { "--help", "-h" }) {
            QTest::addRow("%s %s", command, option) << QString::fromLatin1(command) << QString::fromLatin1(option);
        }
    }
}

void tst_cli::everyCommandAnswersHelp()
{
    QFETCH(QString, command);
    QFETCH(QString, option);
    const result r = run({ command, option });
    QCOMPARE(r.status, 0);
    // Help is a normal answer, so the error stream has to stay empty.
    QVERIFY(r.err.isEmpty());
    QVERIFY2(r.out.startsWith("Usage:") && r.out.contains("vorlane-cli " + command.toLatin1()), r.out.constData());
    if (command == QLatin1String("search")) {
        // What a sketch must be, how names are written and what the exit status says.
        QVERIFY(r.out.contains("at least 8 x 8"));
        QVERIFY(r.out.contains("moon?jpg"));
    }
    if (command != QLatin1String("internet")) {
        QVERIFY(r.out.contains("Exit status:"));
        // Each doubled backslash in this literal is one in the output, so the text looked for is:
        // written as \\, \t, \n and \r.
        QVERIFY(r.out.contains("written as \\\\, \\t, \\n and \\r"));
    }
}

void tst_cli::controlCharactersInNamesAreEscaped_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("columns");
    QTest::newRow("features") << "features" << 3 + 24;
    QTest::newRow("arrange") << "arrange" << 3 + 24;
    // Search prints two columns for a match, without the features.
    QTest::newRow("search") << "search" << 2;
}

void tst_cli::controlCharactersInNamesAreEscaped()
{
    QFETCH(QString, command);
    QFETCH(int, columns);
    const QString folder = m_tmp.filePath(QStringLiteral("odd names"));
    // A real tab, newline and carriage return, and one backslash. The backslash has to be escaped
    // too, or a name holding backslash and t would read the same as one holding a tab.
    const QString odd = QStringLiteral("a\tb\nc\\d\re.jpg");
    // The folder stays between rows, and QFile::copy returns false when the target exists, so it
    // is filled just once.
    if (!QFile::exists(folder)) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(m_photos + QStringLiteral("/kay.jpg"), folder + QLatin1Char('/') + odd));
        QVERIFY(QFile::copy(m_photos + QStringLiteral("/kite.jpg"), folder + QStringLiteral("/kite.jpg")));
    }
    QStringList arguments { command };
    if (command == QLatin1String("features"))
        arguments << folder + QLatin1Char('/') + odd << folder + QStringLiteral("/kite.jpg");
    else
        arguments << folder;
    const result r = run(arguments);
    QVERIFY2(r.status == 0, r.err.constData());
    QStringList paths;
    // A raw newline in a name would break one row into two and a raw tab would add a field; the
    // column count or the path comparison below shows either.
    for (const QByteArray &line : r.out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        QCOMPARE(fields.size(), columns);
        paths << QString::fromUtf8(fields.first());
    }
    // The commands need not print in the same order. Sorted, the odd name comes first, since "a"
    // is before "k".
    paths.sort();
    QCOMPARE(paths, (QStringList { folder + QStringLiteral("/a\\tb\\nc\\\\d\\re.jpg"), folder + "/kite.jpg" }));
}

void tst_cli::onlyItsOwnMessages()
{
    // Where cron or a root shell runs it: Qt would complain about the missing variable.
    QProcess cli;
    // The helper run takes just arguments and a cache name, so a process with a variable removed
    // is set up by hand, on the same cache and config folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("VORLANE_CACHE_DIR"), m_tmp.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_tmp.filePath(QStringLiteral("config")));
    cli.setProcessEnvironment(env);
    cli.start(testsupport::binDir() + QStringLiteral("/vorlane-cli"),
        { QStringLiteral("features"), m_photos + QStringLiteral("/kay.jpg"), QStringLiteral("/no/such.jpg") });
    // Four minutes, in place of QProcess's default of 30 seconds.
    QVERIFY(cli.waitForFinished(240000));
    QCOMPARE(cli.exitCode(), 1);
    const QList<QByteArray> messages = cli.readAllStandardError().trimmed().split('\n');
    // The whole list is compared, so one extra line from Qt or a plugin fails the test.
    QCOMPARE(messages, QList<QByteArray> { "vorlane-cli: cannot load /no/such.jpg: no such file" });
}

void tst_cli::picturesAboveQtsDefaultLimitLoad()
{
    // 6000 x 6000 at 32 bits: 144 MB, above Qt's default 128 MB but loaded by
    // the program. Qt's TIFF reader decodes it whole.
    const QString large = m_tmp.filePath(QStringLiteral("large.tif"));
    {
        // The inner block frees the large picture and closes the file before the program reads it.
        QImage picture(6000, 6000, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QImageWriter writer(large, "tiff");
        writer.setCompression(1); // LZW: a small file
        QVERIFY2(writer.write(picture), qPrintable(writer.errorString()));
    }
    const result r = run({ QStringLiteral("features"), large });
    QVERIFY2(r.status == 0, r.err.constData());
    const QList<QByteArray> columns = r.out.trimmed().split('\t');
    QCOMPARE(columns.size(), 3 + 24);
    // The column holds 128 and not 6000, so it does not give the side of the source picture.
    QCOMPARE(columns.at(1), QByteArray("128"));
}

void tst_cli::rawFilesConvertAsInTheProgram_data()
{
    QTest::addColumn<QString>("storedOptions");
    QTest::newRow("nothing stored") << QString();
    QTest::newRow("half size stored") << QStringLiteral("-h");
}

void tst_cli::rawFilesConvertAsInTheProgram()
{
    QFETCH(QString, storedOptions);
    const QString config = m_tmp.filePath(QStringLiteral("config/Vorlane/VorlaneV4.conf"));
    // Clears what an earlier row stored, so that "nothing stored" holds whatever ran before.
    QFile::remove(config);
    if (!storedOptions.isEmpty()) {
        // QSettings writes its changes out at the latest when destroyed, here at the end of the
        // block and so before the program starts.
        QSettings settings(config, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Vorlane/rawLoaderOptions"), QStringList { storedOptions });
    }
    const QString folder = m_tmp.filePath(QStringLiteral("raw"));
    const QStringList raws = testsupport::copyFiles(testsupport::rawDir(), folder);
    QCOMPARE(raws.size(), 4);

    // A cache for each row: conversions made under the other row's options would upset the checks
    // of the index below.
    const QString cache = QStringLiteral("rawcache-") + QString::fromLatin1(QTest::currentDataTag());
    const result features = run(QStringList { QStringLiteral("features") } + raws, cache);
    QCOMPARE(features.status, 0);
    const result arranged = run({ QStringLiteral("arrange"), folder }, cache);
    QCOMPARE(arranged.status, 0);

    // Path to the 24 features, from either command.
    const auto featuresByPath = [](const QByteArray &out, int skip) {
        // Keyed by path, so the order of the lines does not matter. A repeated path would replace
        // its earlier entry and show up as a size below 4.
        QMap<QByteArray, QList<QByteArray>> byPath;
        for (const QByteArray &line : out.trimmed().split('\n')) {
            const QList<QByteArray> columns = line.split('\t');
            byPath.insert(columns.first(), columns.mid(skip));
        }
        return byPath;
    };
    const auto fromFeatures = featuresByPath(features.out, 3);
    QCOMPARE(fromFeatures.size(), 4);
    // Compared as text, so both commands must also print the numbers alike.
    QCOMPARE(featuresByPath(arranged.out, 3), fromFeatures);

    // A raw example of a search converts with the same options: it finds its own file first.
    const QString example = folder + QStringLiteral("/IMG_0001.DNG");
    QVERIFY(raws.contains(example));
    // With one result asked for, the first field of the output is the path of the best match.
    const result searched = run({ QStringLiteral("search"), QStringLiteral("--example"), example,
                                    QStringLiteral("--results"), QStringLiteral("1"), folder },
        cache);
    QVERIFY2(searched.status == 0, searched.err.constData());
    QCOMPARE(searched.out.split('\t').first(), QFile::encodeName(example));

    // The stored options reached the converter: its cache key ends with them.
    QFile index(m_tmp.filePath(cache + QStringLiteral("/convertedrawfiles/mastercache.index")));
    QVERIFY(index.open(QIODevice::ReadOnly));
    const QString key = QStringLiteral("/IMG_0001.DNG-h");
    QByteArray utf16; // keys are stored big-endian UTF-16
    // High byte first: "/" is U+002F and becomes 00 2F. The low byte is wrapped in a QByteArray
    // because adding two chars would give an integer sum.
    for (QChar c : key)
        utf16 += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xff));
    const QByteArray entries = index.readAll();
    // The key must be there with "-h" stored and must be absent with nothing stored.
    QCOMPARE(entries.contains(utf16), !storedOptions.isEmpty());
    // One conversion of it in all: features, arrange and search shared it.
    QByteArray name;
    for (QChar c : QStringLiteral("/IMG_0001.DNG"))
        name += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xff));
    // The name is searched without the options, so it matches the key in both rows, and a second
    // conversion under other options would raise the count to 2.
    QCOMPARE(entries.count(name), 1);
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here.
QTEST_MAIN(tst_cli)
#include "tst_cli.moc"
