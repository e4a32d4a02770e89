/*
 * Tests the settings dialog for internet searches, first on its own and then through the main
 * window that opens it. The stand-alone tests move three coupled values, of which the similar
 * count must stay above the other two, and check key handling and text widths. The window tests
 * trigger the menu action, which returns only once the modal dialog is closed, so a callback
 * queued beforehand has to fill in and close the dialog. Both window tests clear the stored
 * settings first, because a new window starts from them.
 */
#include "app/internetsetdialog.h"
#include "windowfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

using namespace windowfixture;

namespace
{

// Runs `act` on the dialog once it is shown modally.
void whenDialogShows(const std::function<void(InternetSetDialog *)> &act)
{
    // Call this before the action is triggered, since the trigger returns only after the dialog
    // closes. QTRY_VERIFY keeps events running until the dialog is active; on a timeout it returns
    // from the lambda, so `act` is not run on a null pointer. `act` itself must close the dialog.
    QTimer::singleShot(0, [act] {
        QTRY_VERIFY(qobject_cast<InternetSetDialog *>(QApplication::activeModalWidget()));
        act(qobject_cast<InternetSetDialog *>(QApplication::activeModalWidget()));
    });
}

} // namespace

// Qt Test runs the private slots in the order of declaration; coupledSliders() runs once for each
// row of its _data() function.
class tst_internetsetdialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void coupledSliders_data();
    void coupledSliders();
    void returnDoesNotClose();
    void everyTextShows();
    void mainWindowAppliesAndKeepsValues();
    void cancelChangesNothing();

private:
    QTemporaryDir root;
};

void tst_internetsetdialog::initTestCase()
{
    isolate(root);
}

void tst_internetsetdialog::coupledSliders_data()
{
    QTest::addColumn<QList<int>>("set"); // img, sim, res in the window's order
    QTest::addColumn<QString>("move"); // then one slider moves: "img", "sim" or "res"
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("expected");

    // An empty `move` moves nothing, so `to` is ignored and the row shows what the three setters
    // alone leave behind.
    QTest::newRow("stored values stay") << QList<int> { 150, 450, 50 } << QString() << 0 << QList<int> { 150, 450, 50 };
    // Similar is set after the images, so the images give way: 450 - 1 = 449.
    QTest::newRow("images above similar ones")
        << QList<int> { 500, 450, 50 } << QString() << 0 << QList<int> { 449, 450, 50 };
    // Both others lie above 10, so both drop to 10 - 1 = 9.
    QTest::newRow("similar down to 10 pulls both down")
        << QList<int> { 150, 450, 50 } << "sim" << 10 << QList<int> { 9, 10, 9 };
    // Similar cannot go above 1000, so the coupling takes the images back below it.
    QTest::newRow("images to 1000 clamps similar")
        << QList<int> { 150, 450, 50 } << "img" << 1000 << QList<int> { 999, 1000, 50 };
    // The others cannot go below 1, so the coupling lifts similar above them.
    QTest::newRow("similar to 1 lifts it above the others")
        << QList<int> { 150, 450, 50 } << "sim" << 1 << QList<int> { 1, 2, 1 };
    // Results at 600 need similar at 600 + 1 = 601; the images at 150 already fit and stay.
    QTest::newRow("results above similar push it up")
        << QList<int> { 150, 450, 50 } << "res" << 600 << QList<int> { 150, 601, 600 };
    QTest::newRow("spin box moves its slider")
        << QList<int> { 150, 450, 50 } << "resSpin" << 700 << QList<int> { 150, 701, 700 };
}

void tst_internetsetdialog::coupledSliders()
{
    QFETCH(QList<int>, set);
    QFETCH(QString, move);
    QFETCH(int, to);
    QFETCH(QList<int>, expected);
    InternetSetDialog dialog;
    // The order matters: a later setter can shift a value set earlier, as the row with images at
    // 500 shows.
    dialog.setImgValue(set.at(0));
    dialog.setSimValue(set.at(1));
    dialog.setResValue(set.at(2));
    if (move == QLatin1String("img"))
        dialog.imgSlider->setValue(to);
    else if (move == QLatin1String("sim"))
        dialog.simSlider->setValue(to);
    else if (move == QLatin1String("res"))
        dialog.resSlider->setValue(to);
    else if (move == QLatin1String("resSpin"))
        dialog.resSpin->setValue(to);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    QCOMPARE((QList<int> { dialog.imgValue(), dialog.simValue(), dialog.resValue() }), expected);
    QCOMPARE((QList<int> { dialog.imgSpin->value(), dialog.simSpin->value(), dialog.resSpin->value() }), expected);
}

void tst_internetsetdialog::returnDoesNotClose()
{
    InternetSetDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.imgSpin->setFocus();
    // QDialog passes an unhandled Return on to its default button, which could close the dialog
    // while a number is only being confirmed.
    QTest::keyClick(dialog.imgSpin, Qt::Key_Return);
    QLineEdit *key = dialog.findChild<QLineEdit *>(QStringLiteral("flickrKey"));
    QVERIFY(key);
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QTest::keyClick(key, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    // 0 is also the code of a rejected dialog, so isVisible() above is what proves that it is
    // still open.
    QCOMPARE(dialog.result(), 0);
}

void tst_internetsetdialog::everyTextShows()
{
    InternetSetDialog dialog;
    // These are the largest values the coupling allows, 999 below 1000, and so give the widest
    // numbers.
    dialog.setImgValue(999);
    dialog.setSimValue(1000);
    dialog.setResValue(999);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    QVERIFY(labels.size() >= 9);
    for (const QLabel *label : labels)
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    const QList<QSpinBox *> spins = dialog.findChildren<QSpinBox *>();
    QCOMPARE(spins.size(), 3);
    for (const QSpinBox *spin : spins) {
        // The inner line edit is measured too, because the arrow buttons take part of the spin
        // box's width.
        QVERIFY(spin->width() >= spin->sizeHint().width());
        const QLineEdit *text = spin->findChild<QLineEdit *>();
        QVERIFY(text->width() >= text->fontMetrics().horizontalAdvance(QStringLiteral("1000")));
    }
    for (const QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->isVisible())
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
    }
}

void tst_internetsetdialog::mainWindowAppliesAndKeepsValues()
{
    clearSettings();
    internetServices typed;
    typed.flickrApiEndpoint = QStringLiteral("http://127.0.0.1:9/flickr");
    typed.flickrPictureServer = QStringLiteral(".static.example");
    typed.flickrSiteAddress = QStringLiteral("https://www.example");
    typed.flickrApiKey = QStringLiteral("typed-key");
    typed.yahooApiEndpoint = QStringLiteral("http://127.0.0.1:9/yahoo");
    typed.yahooAppId = QStringLiteral("typed-id");
    {
        // The inner scope destroys this window before `again` is built, so the second window can
        // only know the values from the stored settings.
        vorlaneMainWindow window;
        vorlaneWidget *v = view(window);
        QCOMPARE(v->worker()->internetServicesInUse(), internetServices());
        whenDialogShows([&typed](InternetSetDialog *dialog) {
            QCOMPARE((QList<int> { dialog->imgValue(), dialog->simValue(), dialog->resValue() }),
                (QList<int> { 150, 450, 50 }));
            // In this order no step breaks the coupling: 100 < 450, then 300 > 100, then 20 < 300.
            // The values arrive unshifted.
            dialog->imgSlider->setValue(100);
            dialog->simSlider->setValue(300);
            dialog->resSlider->setValue(20);
            dialog->setServices(typed);
            dialog->accept();
        });
        action(window, QStringLiteral("Internet Search Options"))->trigger();
        QCOMPARE(v->nQueries(), 100u);
        QCOMPARE(v->nSimilarQueries(), 300u);
        QCOMPARE(v->nShowSimilars(), 20u);
        QCOMPARE(v->worker()->internetServicesInUse(), typed);
        window.close();
    }
    // Written at the close, readable by the owner alone (the key is in it), read at the next start.
    QCOMPARE(QFile::permissions(settingsFile()) & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    vorlaneMainWindow again;
    QCOMPARE(view(again)->worker()->internetServicesInUse(), typed);
    QCOMPARE(view(again)->nQueries(), 100u);
}

void tst_internetsetdialog::cancelChangesNothing()
{
    clearSettings();
    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    whenDialogShows([](InternetSetDialog *dialog) {
        // Both edits are made before reject(), so there is something to discard.
        dialog->imgSlider->setValue(900);
        QLineEdit *key = dialog->findChild<QLineEdit *>(QStringLiteral("flickrKey"));
        key->setText(QStringLiteral("not-taken"));
        dialog->reject();
    });
    action(window, QStringLiteral("Internet Search Options"))->trigger();
    QCOMPARE(v->nQueries(), 150u);
    QCOMPARE(v->worker()->internetServicesInUse().flickrApiKey, QString());
}

QTEST_MAIN(tst_internetsetdialog)
#include "tst_internetsetdialog.moc"
