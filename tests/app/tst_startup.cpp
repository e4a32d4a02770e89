/*
 * Checks the steps from a command line to a usable window: the image size limit, translation,
 * style sheet, plugin paths, argument parsing and the opening of named folders. Many tests call
 * the startup functions inside the test's own QApplication, while others launch the built programs
 * as separate processes and judge them by window, output and exit code. The in-process steps
 * change state that belongs to all of Qt, so those tests put the limit, translator, style sheet or
 * library paths back for the functions that follow.
 */
#include "app/startup.h"
#include "app/vorlanemainwindow.h"
#include "panels/previewcanvas.h"
#include "view/vllayer.h"
#include "view/vorlanewidget.h"

#include "testsupport.h"
#include "windowfixture.h"
#include "xvfbsession.h"

#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QTranslator>
#include <QtTest>

namespace
{

// A real translation (made by lrelease from vorlane_de.ts beside it): "Exit" -> "Beenden".
QByteArray germanTranslation()
{
    // A file that cannot be opened gives an empty array, which then fails the "one valid" row of
    // translation().
    QFile f(testsupport::dataFile(QStringLiteral("app/vorlane_de.qm")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folders as well, so callers can pass nested paths such as
    // "share/vorlane/styles/style.qss".
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed QVERIFY leaves just this helper. The failure is recorded, but the calling test
    // carries on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Qt Test runs the slots in the order declared here, whatever the order of the definitions below,
// with initTestCase() ahead of them all.
class tst_startup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void translation_data();
    void translation();
    void styleSheetRestylesExistingWindow_data();
    void styleSheetRestylesExistingWindow();
    void missingStyleSheetIsIgnored();
    void pluginPathKeepsQtsOwn();
    void largePicturesLoadAfterStartUp();
    void realProgramOpensAndClosesUnderXvfb();
    void commandLine_data();
    void commandLine();
    void versionAndHelpNeedNoDisplay_data();
    void versionAndHelpNeedNoDisplay();
    void windowOpensCommandLineFolders();

private:
    QTemporaryDir m_home;
};

void tst_startup::largePicturesLoadAfterStartUp()
{
    // 8000 x 6000: 192 MB decoded, above Qt's default limit of 128 MB.
    QImage big(8000, 6000, QImage::Format_RGB32);
    big.fill(QColor(30, 90, 150));
    {
        // The block ends the painter before the image is saved and released.
        QPainter painter(&big);
        painter.fillRect(0, 0, 4000, 3000, QColor(200, 180, 40));
    }
    const QString path = m_home.filePath(QStringLiteral("big.jpg"));
    QVERIFY(big.save(path, "JPEG", 40));
    // Frees the decoded picture before it is read from the file again several times.
    big = QImage();

    const int before = QImageReader::allocationLimit();
    // Set explicitly, so that the failing read below does not depend on the limit in force when
    // the test starts.
    QImageReader::setAllocationLimit(128);
    QVERIFY2(QImageReader(path).read().isNull(), "the fault this start-up step mends");

    startup::liftImageAllocationLimit();
    QCOMPARE(QImageReader::allocationLimit(), startup::imageAllocationLimitMB());
    QCOMPARE(QImageReader(path).read().size(), QSize(8000, 6000));

    PreviewCanvas preview;
    imageInfo shown;
    connect(&preview, &PreviewCanvas::showImageInfo, this, [&](const imageInfo &info) { shown = info; });
    // The signal has to arrive before showFile() returns, because the test reads the result
    // without waiting.
    preview.showFile(QFileInfo(path));
    QVERIFY(!preview.lastLoadFailed());
    QCOMPARE(shown.width, 8000);
    QCOMPARE(shown.height, 6000);

    QWidget window;
    window.resize(800, 600);
    VLLayer layer(&window);
    layer.setFixedSize(800, 600);
    layer.showPicture(path);
    QVERIFY(!layer.pictureLabel()->pixmap().isNull());
    // The height is held to 500 in a layer 600 high; the width follows as 500 * 8000 / 6000 =
    // 666.67, cut to 666.
    QCOMPARE(layer.pictureLabel()->pixmap().size(), QSize(666, 500));
    // The limit is shared by the whole process.
    QImageReader::setAllocationLimit(before);
}

void tst_startup::initTestCase()
{
    // The windows built here keep their settings and caches out of the user's.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_home.isValid());
    testsupport::useCacheDir(m_home.filePath(QStringLiteral("cache")));
}

void tst_startup::translation_data()
{
    QTest::addColumn<QStringList>("validFiles");
    QTest::addColumn<QStringList>("invalidFiles");
    QTest::addColumn<bool>("installed");

    QTest::newRow("none") << QStringList() << QStringList() << false;
    QTest::newRow("one valid") << QStringList { "vorlane_de.qm" } << QStringList() << true;
    // With two candidates neither is chosen, so the text stays English.
    QTest::newRow("two valid") << QStringList { "vorlane_de.qm", "vorlane_fr.qm" } << QStringList() << false;
    QTest::newRow("one invalid") << QStringList() << QStringList { "broken.qm" } << false;
}

void tst_startup::translation()
{
    QFETCH(QStringList, validFiles);
    QFETCH(QStringList, invalidFiles);
    QFETCH(bool, installed);

    QTemporaryDir dir;
    // Each name gets the same German content, even vorlane_fr.qm, so the rows differ in the number
    // of candidates and not in what they hold.
    for (const QString &name : validFiles)
        writeFile(dir.filePath(name), germanTranslation());
    for (const QString &name : invalidFiles)
        writeFile(dir.filePath(name), "this is not a translation");
    // A folder named like a translation is not a candidate.
    QDir(dir.path()).mkdir(QStringLiteral("folder.qm"));

    QTranslator translator;
    QCOMPARE(startup::installTranslation(*qApp, translator, dir.path()), installed);
    // Looks the text up through the application, which shows that the translator is in use and not
    // merely loaded.
    QCOMPARE(QCoreApplication::translate("vorlaneMainWindow", "Exit"),
        installed ? QStringLiteral("Beenden") : QStringLiteral("Exit"));
    // Also runs in the rows where nothing was installed; removeTranslator() then just returns
    // false.
    QCoreApplication::removeTranslator(&translator);
}

void tst_startup::styleSheetRestylesExistingWindow_data()
{
    QTest::addColumn<QString>("sheet");
    // Both paths are relative to a folder whose "bin" plays the program's folder: the sheet lies
    // either below it or in "share" next to it.
    QTest::newRow("beside the program") << QStringLiteral("bin/styles/style.qss");
    QTest::newRow("installed data folder") << QStringLiteral("share/vorlane/styles/style.qss");
}

void tst_startup::styleSheetRestylesExistingWindow()
{
    QFETCH(QString, sheet);
    QTemporaryDir dir;
    // In the second row writeFile() does not create "bin", but it is still passed as the program's
    // folder.
    QDir(dir.path()).mkdir(QStringLiteral("bin"));
    writeFile(dir.filePath(sheet), "QMenuBar { background-color: rgb(10, 200, 30); }");

    vorlaneMainWindow window;
    window.resize(400, 300);
    window.show();
    // The probe point is derived from the menu bar's size, which is settled once the window is
    // laid out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A spot of the menu bar right of its last entry.
    const QPoint probe(window.menuBar()->width() - 5, window.menuBar()->height() / 2);
    const QColor before = window.menuBar()->grab().toImage().pixelColor(probe);

    QVERIFY(startup::applyStyleSheet(*static_cast<QApplication *>(qApp), dir.filePath(QStringLiteral("bin"))));
    const QColor after = window.menuBar()->grab().toImage().pixelColor(probe);
    // Reset ahead of the checks, so that a failure here leaves no sheet behind for
    // missingStyleSheetIsIgnored(), which expects none.
    qApp->setStyleSheet(QString());

    // Rules out that the menu bar had the sheet's colour from the start.
    QVERIFY(before != QColor(10, 200, 30));
    QCOMPARE(after, QColor(10, 200, 30));
}

void tst_startup::missingStyleSheetIsIgnored()
{
    QTemporaryDir dir;
    // The folder exists but is empty, so it is the file that is missing.
    QDir(dir.path()).mkdir(QStringLiteral("styles"));
    QVERIFY(!startup::applyStyleSheet(*static_cast<QApplication *>(qApp), dir.path()));
    QVERIFY(qApp->styleSheet().isEmpty());
}

void tst_startup::pluginPathKeepsQtsOwn()
{
    const QStringList before = QCoreApplication::libraryPaths();
    QTemporaryDir dir;
    startup::setPluginPaths(dir.path());
    const QStringList after = QCoreApplication::libraryPaths();
    // The given folder goes to the front, and the loop below checks that no earlier path was lost.
    QCOMPARE(after.first(), dir.path());
    for (const QString &path : before)
        QVERIFY2(after.contains(path), qPrintable(path));
    QCoreApplication::setLibraryPaths(before);
}

void tst_startup::realProgramOpensAndClosesUnderXvfb()
{
    XvfbSession x;
    if (!x.start())
        QFAIL(qPrintable(x.error()));

    QTemporaryDir home;
    QProcessEnvironment env = x.environment();
    // Test mode of QStandardPaths holds for this process alone, so the child is kept out of the
    // user's files through its environment.
    env.insert(QStringLiteral("VORLANE_CACHE_DIR"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), home.path());

    // If a check fails early, the QProcess destructor kills the program.
    QProcess vorlane;
    vorlane.setProcessEnvironment(env);
    vorlane.start(testsupport::binDir() + QStringLiteral("/vorlane"), {});
    QVERIFY(vorlane.waitForStarted());

    const QString window = x.waitForWindow(QStringLiteral("Vorlane v4.0 Beta"));
    if (window.isEmpty()) {
        // Tells a program that has ended from one that hangs. For a hanging one its stacks are
        // added to the message, cut to the last 6000 characters.
        const bool ended = vorlane.waitForFinished(500);
        const QString stacks = ended ? QStringLiteral("(program ended)") : XvfbSession::stacks(vorlane.processId());
        QFAIL(qPrintable(QString::fromLocal8Bit(vorlane.readAllStandardError()) + stacks.right(6000)));
    }

    QVERIFY(x.sendKey(window, QStringLiteral("ctrl+q")));
    QVERIFY(vorlane.waitForFinished(20000));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(vorlane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vorlane.exitCode(), 0);
}

void tst_startup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("image");
    // Counts the arguments that could not be used; the usable ones must still be in the folders.
    QTest::addColumn<int>("problems");
    QTest::addColumn<bool>("unknownOption");

    const QString photos = testsupport::photosDir();
    const QString kay = photos + QStringLiteral("/kay.jpg");
    const QString raw = testsupport::rawDir();
    QTest::newRow("nothing: the stored folders") << QStringList() << QStringList() << QString() << 0 << false;
    QTest::newRow("two folders, in order")
        << QStringList { raw, photos } << QStringList { raw, photos } << QString() << 0 << false;
    // Two spellings of one folder count once, in the form without the slash.
    QTest::newRow("a folder twice, once with a slash")
        << QStringList { photos, photos + QStringLiteral("/") } << QStringList { photos } << QString() << 0 << false;
    // The folder comes from the image's path, and the image itself is kept so that it can be
    // selected.
    QTest::newRow("an image opens its folder") << QStringList { kay } << QStringList { photos } << kay << 0 << false;
    QTest::newRow("missing names are reported, the rest opens") << QStringList { QStringLiteral("/no/such/folder"),
        photos } << QStringList { photos } << QString() << 1 << false;
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--frobnicate"), photos } << QStringList { photos }
                                    << QString() << 1 << true;
    // After "--" the text is a name and not an option. It does not exist, so it is one problem,
    // but unknownOption stays false.
    QTest::newRow("after --, a name") << QStringList { QStringLiteral("--"), QStringLiteral("--frobnicate") }
                                      << QStringList() << QString() << 1 << false;
}

void tst_startup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, folders);
    QFETCH(QString, image);
    QFETCH(int, problems);
    QFETCH(bool, unknownOption);
    // The first entry is the program's name, as in argv; the rows leave it out.
    const startup::commandLine request
        = startup::parseCommandLine(QStringList { QStringLiteral("vorlane") } + arguments);
    QCOMPARE(request.folders, folders);
    QCOMPARE(request.image, image);
    QCOMPARE(request.problems.size(), problems);
    QCOMPARE(request.unknownOption, unknownOption);
}

void tst_startup::versionAndHelpNeedNoDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("vorlane --version") << "vorlane"
                                       << "--version"
                                       << "vorlane 4.0";
    QTest::newRow("vorlane -v") << "vorlane"
                                << "-v"
                                << "vorlane 4.0";
    QTest::newRow("vorlane --help") << "vorlane"
                                    << "--help"
                                    << "Usage: vorlane [OPTION]... [FOLDER | IMAGE]...";
    QTest::newRow("vorlane -h") << "vorlane"
                                << "-h"
                                << "Usage: vorlane [OPTION]... [FOLDER | IMAGE]...";
    QTest::newRow("vorlane-cli --version") << "vorlane-cli"
                                           << "--version"
                                           << "vorlane-cli 4.0";
}

void tst_startup::versionAndHelpNeedNoDisplay()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, firstLine);
    // QT_QPA_PLATFORM goes too, since a value inherited from the test run could provide a platform
    // that needs no display. A Qt GUI application aborts when it finds no platform to start on, so
    // a normal exit shows that the answer came without one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing to show a window on: the answer must not need one.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(testsupport::binDir() + QLatin1Char('/') + program, { option });
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    // Compares the first line and leaves the rest of the help text free to change.
    QCOMPARE(QString::fromLocal8Bit(run.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0), firstLine);
}

void tst_startup::windowOpensCommandLineFolders()
{
    // initTestCase() does not redirect QSettings, and this test writes some. The redirection must
    // come before clearSettings(), which would otherwise empty the settings in their usual place.
    windowfixture::isolate(m_home);
    windowfixture::clearSettings();
    const QString first = m_home.filePath(QStringLiteral("opened/first"));
    const QString second = m_home.filePath(QStringLiteral("opened/second"));
    const QStringList images = windowfixture::makeImages(first, 6);
    // The offset gives hues 120, 167 and 214, which differ from the 0, 47, 94, 141, 188 and 235 of
    // the first folder.
    windowfixture::makeImages(second, 3, 120);
    // A stored folder that the command line replaces.
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("Vorlane"));
        settings.setValue(QStringLiteral("numFolders"), 1);
        settings.setValue(QStringLiteral("folder0"), testsupport::photosDir());
    }

    // images.at(2) lies in the first folder, so the request names both folders in order and
    // carries that image.
    const startup::commandLine request = startup::parseCommandLine({ QStringLiteral("vorlane"), images.at(2), second });
    vorlaneMainWindow window(request.folders, request.image);
    window.show();
    vorlaneWidget *view = windowfixture::view(window);
    // Loaded and arranged as a choice in the explorer would be, with the named image selected.
    QTRY_COMPARE_WITH_TIMEOUT(windowfixture::thumbCount(view), size_t(9), 60000);
    // The count alone is not enough: the view must also rest and have its one selected image
    // before the flags are read.
    QTRY_VERIFY_WITH_TIMEOUT(view->viewState() == stateReady && view->numSelected() == 1, 60000);
    // The stored photos folder must not appear. The extra parentheses keep the comma in the list
    // from splitting the macro's arguments.
    QCOMPARE(windowfixture::workerFolders(view), (QStringList { first, second }));
    {
        // Held for the whole walk through the list; a QCOMPARE that fails returns from the
        // function, and the locker still unlocks.
        QMutexLocker lock(&view->collection().listMutex);
        for (const thumbnail &t : view->collection().allThumbs)
            QCOMPARE(t.testFlag(thumbnail::Selected), t.fileInfo.absoluteFilePath() == images.at(2));
    }
    // A selection by path selects the name column.
    QStringList selected;
    const QModelIndexList indexes = windowfixture::explorer(window)->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : indexes)
        selected << windowfixture::dirModel(window)->filePath(index);
    // The order of selected indexes is not fixed, so the paths are sorted before comparing.
    selected.sort();
    QCOMPARE(selected, (QStringList { first, second }));
}

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
