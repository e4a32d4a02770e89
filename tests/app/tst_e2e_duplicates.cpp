/*
 * Runs the real program under a private X server over five photos, has it search for duplicates,
 * select them and move them to the trash. Progress is followed in two ways: by the state numbers
 * the program reports and by counting pixels in captured screenshots. Digests taken before the
 * start are compared with those at the end, in the photo folder and in a trash directory under the
 * test's temporary home.
 */
#include "duplicateset.h"
#include "programrun.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Just the states this test waits for; the numbers have to match those the program reports.
enum { stateReady = 0, stateSorting = 3, stateSaving = 4, stateFindingDuplicates = 7 };

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Name -> content digest of every file in the folder.
QMap<QString, QByteArray> digests(const QString &folder)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : filesIn(folder)) {
        QFile file(folder + QLatin1Char('/') + name);
        // A file that cannot be opened gets no entry, so the size check on the first map also
        // shows that all five photos were readable.
        if (file.open(QIODevice::ReadOnly))
            out.insert(name, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return out;
}

} // namespace

class tst_e2e_duplicates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void findSelectAndTrash();

private:
    XvfbSession x;
};

void tst_e2e_duplicates::initTestCase()
{
    if (!x.start())
        QFAIL(qPrintable(x.error()));
}

void tst_e2e_duplicates::findSelectAndTrash()
{
    QTemporaryDir home;
    const QString photos = home.filePath(QStringLiteral("photos"));
    testsupport::makeDuplicateSet(photos);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = digests(photos);
    QCOMPARE(before.size(), 5);

    programRun run(x, home.path());
    const QString dataHome = home.filePath(QStringLiteral("data"));
    QProcessEnvironment env = run.process.processEnvironment();
    // The desktop trash lies below XDG_DATA_HOME. Setting it before the start keeps the test's
    // files out of the user's own trash and gives a known path to check.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    run.process.setProcessEnvironment(env);
    {
        // The inner scope destroys the settings object, which writes the file out, before the
        // program is started.
        QSettings settings(run.settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Vorlane/numFolders"), 1);
        settings.setValue(QStringLiteral("Vorlane/folder0"), photos);
    }
    QVERIFY2(run.start(), qPrintable(run.diagnostics()));
    int at = run.waitForStates({ stateSorting, stateSaving, stateReady }, 0, 120000);
    QVERIFY2(at >= 0, qPrintable(run.diagnostics()));

    const QString shots = testsupport::binDir() + QStringLiteral("/../screenshots");
    QVERIFY(QDir().mkpath(shots));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return colourCount(
                                run.capture(shots + QStringLiteral("/duplicates-map.png")), QRect(330, 120, 380, 380))
                         > 5000;
                 },
                 30000),
        "no map of photos on the screen");

    // Find Duplicates: a search on the worker, then the groups.
    QVERIFY(run.key(QStringLiteral("ctrl+shift+d")));
    // Begins one past the position found by the first wait, so the states of the initial load are
    // not looked at again.
    at = run.waitForStates({ stateFindingDuplicates, stateReady }, at + 1, 120000);
    QVERIFY2(at >= 0, qPrintable(run.diagnostics()));
    // The best file of each group is framed in the marking yellow (the
    // window may show the search's progress a moment longer).
    auto markedPixels = [](const QImage &image) {
        // A null image has height 0 and gives 0, so a failed capture just leads to another try.
        qsizetype marked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x0 = 0; x0 < image.width(); ++x0)
                marked += image.pixel(x0, y) == qRgb(255, 200, 0);
        return marked;
    };
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return markedPixels(run.capture(shots + QStringLiteral("/duplicates-grid.png"))) > 200; }, 30000),
        "no best file marked");

    // Select duplicates, then move them to the trash.
    QVERIFY(run.key(QStringLiteral("ctrl+shift+e")));
    QVERIFY(run.key(QStringLiteral("ctrl+shift+Delete")));
    // Five photos less two duplicates leaves three.
    QVERIFY2(QTest::qWaitFor([&] { return filesIn(photos).size() == 3; }, 30000), qPrintable(run.diagnostics()));
    run.capture(shots + QStringLiteral("/duplicates-trashed.png"));

    // Only the duplicates left, into the trash; the rest untouched.
    QCOMPARE(filesIn(photos), (QStringList { "astronaut.jpg", "chelsea.jpg", "coffee.jpg" }));
    const QMap<QString, QByteArray> after = digests(photos);
    // A file that was not there before would be compared with an empty digest and fail.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        QCOMPARE(it.value(), before.value(it.key()));
    const QString trash = dataHome + QStringLiteral("/Trash/files");
    QCOMPARE(filesIn(trash), (QStringList { "chelsea-q40.jpg", "coffee-small.jpg" }));
    QCOMPARE(
        digests(trash).value(QStringLiteral("coffee-small.jpg")), before.value(QStringLiteral("coffee-small.jpg")));
    QCOMPARE(digests(trash).value(QStringLiteral("chelsea-q40.jpg")), before.value(QStringLiteral("chelsea-q40.jpg")));

    QVERIFY2(run.quit(), qPrintable(run.diagnostics()));
}

QTEST_MAIN(tst_e2e_duplicates)
#include "tst_e2e_duplicates.moc"
