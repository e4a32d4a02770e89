#include "app/startup.h"
#include "app/vorlanemainwindow.h"
#include "panels/previewcanvas.h"
#include "view/vllayer.h"

#include "testsupport.h"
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
    QFile f(testsupport::dataFile(QStringLiteral("app/vorlane_de.qm")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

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

private:
    QTemporaryDir m_home;
};

void tst_startup::largePicturesLoadAfterStartUp()
{
    // 8000 x 6000: 192 MB decoded, above Qt's default limit of 128 MB.
    QImage big(8000, 6000, QImage::Format_RGB32);
    big.fill(QColor(30, 90, 150));
    {
        QPainter painter(&big);
        painter.fillRect(0, 0, 4000, 3000, QColor(200, 180, 40));
    }
    const QString path = m_home.filePath(QStringLiteral("big.jpg"));
    QVERIFY(big.save(path, "JPEG", 40));
    big = QImage();

    const int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(128);
    QVERIFY2(QImageReader(path).read().isNull(), "the fault this start-up step mends");

    startup::liftImageAllocationLimit();
    QCOMPARE(QImageReader::allocationLimit(), startup::imageAllocationLimitMB());
    QCOMPARE(QImageReader(path).read().size(), QSize(8000, 6000));

    PreviewCanvas preview;
    imageInfo shown;
    connect(&preview, &PreviewCanvas::showImageInfo, this, [&](const imageInfo &info) { shown = info; });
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
    QCOMPARE(layer.pictureLabel()->pixmap().size(), QSize(666, 500));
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
    QTest::newRow("two valid") << QStringList { "vorlane_de.qm", "vorlane_fr.qm" } << QStringList() << false;
    QTest::newRow("one invalid") << QStringList() << QStringList { "broken.qm" } << false;
}

void tst_startup::translation()
{
    QFETCH(QStringList, validFiles);
    QFETCH(QStringList, invalidFiles);
    QFETCH(bool, installed);

    QTemporaryDir dir;
    for (const QString &name : validFiles)
        writeFile(dir.filePath(name), germanTranslation());
    for (const QString &name : invalidFiles)
        writeFile(dir.filePath(name), "this is not a translation");
    // A folder named like a translation is not a candidate.
    QDir(dir.path()).mkdir(QStringLiteral("folder.qm"));

    QTranslator translator;
    QCOMPARE(startup::installTranslation(*qApp, translator, dir.path()), installed);
    QCOMPARE(QCoreApplication::translate("vorlaneMainWindow", "Exit"),
        installed ? QStringLiteral("Beenden") : QStringLiteral("Exit"));
    QCoreApplication::removeTranslator(&translator);
}

void tst_startup::styleSheetRestylesExistingWindow_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::newRow("beside the program") << QStringLiteral("bin/styles/style.qss");
    QTest::newRow("installed data folder") << QStringLiteral("share/vorlane/styles/style.qss");
}

void tst_startup::styleSheetRestylesExistingWindow()
{
    QFETCH(QString, sheet);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("bin"));
    writeFile(dir.filePath(sheet), "QMenuBar { background-color: rgb(10, 200, 30); }");

    vorlaneMainWindow window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A spot of the menu bar right of its last entry.
    const QPoint probe(window.menuBar()->width() - 5, window.menuBar()->height() / 2);
    const QColor before = window.menuBar()->grab().toImage().pixelColor(probe);

    QVERIFY(startup::applyStyleSheet(*static_cast<QApplication *>(qApp), dir.filePath(QStringLiteral("bin"))));
    const QColor after = window.menuBar()->grab().toImage().pixelColor(probe);
    qApp->setStyleSheet(QString());

    QVERIFY(before != QColor(10, 200, 30));
    QCOMPARE(after, QColor(10, 200, 30));
}

void tst_startup::missingStyleSheetIsIgnored()
{
    QTemporaryDir dir;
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
    env.insert(QStringLiteral("VORLANE_CACHE_DIR"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), home.path());

    QProcess vorlane;
    vorlane.setProcessEnvironment(env);
    vorlane.start(testsupport::binDir() + QStringLiteral("/vorlane"), {});
    QVERIFY(vorlane.waitForStarted());

    const QString window = x.waitForWindow(QStringLiteral("Vorlane v4.0 Beta"));
    if (window.isEmpty()) {
        const bool ended = vorlane.waitForFinished(500);
        const QString stacks = ended ? QStringLiteral("(program ended)") : XvfbSession::stacks(vorlane.processId());
        QFAIL(qPrintable(QString::fromLocal8Bit(vorlane.readAllStandardError()) + stacks.right(6000)));
    }

    QVERIFY(x.sendKey(window, QStringLiteral("ctrl+q")));
    QVERIFY(vorlane.waitForFinished(20000));
    QCOMPARE(vorlane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vorlane.exitCode(), 0);
}

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
