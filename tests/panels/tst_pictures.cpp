/*
 * Loads pictures and icons from the program's resources by name and checks that each one decodes,
 * has the expected size where one is given, and can serve as an icon. The names come as data rows,
 * so a missing resource fails only its own row.
 */
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QtTest>

// Every picture and icon the program asks for by resource name.
class tst_pictures : public QObject
{
    Q_OBJECT
private slots:
    void pictureLoads_data();
    void pictureLoads();
};

void tst_pictures::pictureLoads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size"); // empty: any size

    // Pictures drawn at their own size.
    QTest::newRow("splash") << "splash" << QSize();
    QTest::newRow("loadFailureImage") << "loadFailureImage" << QSize();
    QTest::newRow("crossRed") << "crossRed" << QSize(16, 16);
    QTest::newRow("cross") << "cross" << QSize(16, 16);
    QTest::newRow("about3") << "about3" << QSize(616, 345);
    QTest::newRow("colorChooser1") << "colorChooser1" << QSize();
    QTest::newRow("colorChooser2") << "colorChooser2" << QSize();
    // Icons of the actions, the window and the search sources.
    const char *icons[] = { "backgroundColorIcon", "sphereIcon", "planeIcon", "sortByNameIcon", "sortBySizeIcon",
        "sortByDateIcon", "sortByColorIcon", "sortBySimilarityIcon", "zoomOrigSizeIcon", "zoomInIcon", "zoomOutIcon",
        "fullscreen", "vorlanerIcon", "hardDiskIcon", "yahooSearchIcon", "flickrSearchIcon" };
    for (const char *icon : icons)
        QTest::newRow(icon) << QString::fromLatin1(icon) << QSize();
}

void tst_pictures::pictureLoads()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);

    // The names have no suffix, so the image format has to be recognised from the data.
    const QString path = QStringLiteral(":/") + name;
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(QImageReader(path).errorString()));
    // A default QSize is empty and skips the check.
    if (!size.isEmpty())
        QCOMPARE(image.size(), size);
    // Not blank: something is drawn.
    bool drawn = false;
    // Stops at the first pixel that is not fully transparent. An image without an alpha channel
    // passes at once, since its pixels count as opaque.
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) != 0;
    QVERIFY(drawn);

    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    // Icons are drawn from pixmaps, which need the GUI application created by QTEST_MAIN.
    const QPixmap pixmap = icon.pixmap(QSize(24, 24));
    QVERIFY(!pixmap.isNull());
}

QTEST_MAIN(tst_pictures)
#include "tst_pictures.moc"
