/*
 * Drives the three dialogs for dcraw settings without anyone at the screen: a test builds a dialog
 * from the current setting, puts in a text or file, calls accept() or reject() directly, and reads
 * the outcome and the resulting value. The options and extensions tests also check which error box
 * appeared. Such a box has to be closed while accept() is still running, so a messageBoxCloser
 * must exist before that call. The table-driven tests take their rows from the matching _data()
 * slot, which Qt Test pairs with them by name.
 */
#include "app/rawfileextsdialog.h"
#include "app/rawloaderoptionsdialog.h"
#include "app/rawloaderpathdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Lets the enum travel through QVariant, which addColumn() and QFETCH need. It has to stand at
// global scope, ahead of the first use in a test table.
Q_DECLARE_METATYPE(rawLoaderOutcome)

namespace
{

// Closes every message box that opens while it lives, as a user pressing OK
// would, and notes what it said.
class messageBoxCloser : public QObject
{
public:
    // A copy of what the box showed, because the box may be gone by the time a test looks. The
    // parent is kept for comparing addresses only.
    struct seenBox {
        QString title;
        QString text;
        QWidget *parent;
        QMessageBox::StandardButtons buttons;
    };

    // Polls every 10 ms. The timer fires only while an event loop runs, which here is the loop of
    // the open message box itself, inside accept().
    messageBoxCloser()
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, &messageBoxCloser::closeBoxes);
        timer.start();
    }

    QList<seenBox> seen;

private:
    void closeBoxes()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            // Top-level widgets include hidden ones and the test's own window and dialog. The
            // visibility test also keeps a box that is closed but not yet destroyed from being
            // counted twice.
            auto *box = qobject_cast<QMessageBox *>(window);
            if (!box || !box->isVisible())
                continue;
            // Noted before the click, since closing the box may end its life.
            seen.append({ box->windowTitle(), box->text(), box->parentWidget(), box->standardButtons() });
            // button() gives null when the box has no OK button. Rejecting it then keeps the test
            // from hanging, and the recorded buttons still let the comparison fail.
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        }
    }

    QTimer timer;
};

} // namespace

class tst_rawloaderdialogs : public QObject
{
    Q_OBJECT
private slots:
    void optionsDialogProposesCurrentOptions();
    void options_data();
    void options();
    void optionsCancelled();

    void extensionsDialogProposesCurrentExtensions();
    void extensions_data();
    void extensions();
    void extensionsCancelled();

    void executablePath_data();
    void executablePath();
};

// The list is shown joined by single blanks. Before accept() or reject() the outcome is Open, so a
// caller can tell an unanswered dialog from a cancelled one.
void tst_rawloaderdialogs::optionsDialogProposesCurrentOptions()
{
    QWidget window;
    RawLoaderOptionsDialog dialog({ QStringLiteral("-a"), QStringLiteral("-h") }, &window);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Set dcraw options"));
    QCOMPARE(dialog.labelText(), QStringLiteral("dcraw options (for experienced users only)"));
    QCOMPARE(dialog.textEchoMode(), QLineEdit::Normal);
    QCOMPARE(dialog.textValue(), QStringLiteral("-a -h"));
    QCOMPARE(dialog.outcome(), rawLoaderOutcome::Open);
}

// The "options" column is compared only in rows that expect Changed. In the others "none" is a
// mere filler, but in the lone dash row it is the expected empty list.
void tst_rawloaderdialogs::options_data()
{
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QString>("text");
    QTest::addColumn<rawLoaderOutcome>("outcome");
    QTest::addColumn<QStringList>("options");

    const QStringList none;
    const QStringList ah { "-a", "-h" };
    const auto changed = rawLoaderOutcome::Changed;
    const auto unchanged = rawLoaderOutcome::Unchanged;
    const auto malformed = rawLoaderOutcome::Malformed;

    QTest::newRow("'-a -h' gives two options") << none << "-a -h" << changed << ah;
    QTest::newRow("'-a-h' gives the same") << none << "-a-h" << changed << ah;
    // Blanks next to a dash drop out: the parts after the two dashes are "a" and "h", giving -a
    // and -h.
    QTest::newRow("blanks around dashes are separators") << none << "  -  a -   h" << changed << ah;
    QTest::newRow("text before the first dash is an option") << none << "a -h" << changed << ah;
    QTest::newRow("'a h' is refused") << none << "a h" << malformed << none;
    // White space left inside a part makes the whole text malformed: "b 1.5" cannot be one option,
    // and nothing is split off as an argument.
    QTest::newRow("'-b 1.5' is refused: no separate arguments") << ah << "-b 1.5" << malformed << none;
    QTest::newRow("one bad part refuses all") << none << "-a -b 1.5 -h" << malformed << none;
    QTest::newRow("a tab inside an option is refused") << none << "-a\tb" << malformed << none;
    QTest::newRow("same as current changes nothing") << QStringList { "-w" } << "-w" << unchanged << none;
    // The comparison is between parsed lists, not texts: "-a-h" becomes -a, -h, which equals the
    // current list.
    QTest::newRow("same options, other spacing") << ah << "-a-h" << unchanged << none;
    QTest::newRow("order counts") << ah << "-h -a" << changed << QStringList { "-h", "-a" };
    // Empty text and a lone dash differ on purpose: the first leaves -a -h in force, the second
    // replaces them with an empty list.
    QTest::newRow("empty text never clears") << ah << "" << unchanged << none;
    QTest::newRow("a lone dash leaves no options") << ah << "-" << changed << none;
    QTest::newRow("options with digits") << none << "-q3 -4" << changed << QStringList { "-q3", "-4" };
}

void tst_rawloaderdialogs::options()
{
    QFETCH(QStringList, current);
    QFETCH(QString, text);
    QFETCH(rawLoaderOutcome, outcome);
    QFETCH(QStringList, options);

    // Declared before the dialog so that it outlives it; a parent destroyed first would delete a
    // dialog that lives on the stack.
    QWidget window;
    messageBoxCloser closer;
    RawLoaderOptionsDialog dialog(current, &window);
    dialog.setTextValue(text);
    dialog.accept();

    QCOMPARE(dialog.outcome(), outcome);
    // Holds for malformed text too: the dialog closes as accepted, so callers must ask outcome(),
    // not result(), whether there is something to apply.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    if (outcome == rawLoaderOutcome::Changed)
        QCOMPARE(dialog.options(), options);
    if (outcome == rawLoaderOutcome::Malformed) {
        QCOMPARE(closer.seen.size(), 1);
        QCOMPARE(closer.seen.at(0).title, QStringLiteral("Bad formatted dcraw options"));
        QCOMPARE(closer.seen.at(0).text, QStringLiteral("Use '-opt [-opt2 ...]'"));
        // The box hangs on the dialog's parent window, not on the dialog.
        QCOMPARE(closer.seen.at(0).parent, &window);
        QCOMPARE(closer.seen.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    } else {
        QCOMPARE(closer.seen.size(), 0);
    }
}

// "a h" would be malformed if accepted, so the empty list of boxes shows that cancelling skips the
// format check.
void tst_rawloaderdialogs::optionsCancelled()
{
    messageBoxCloser closer;
    RawLoaderOptionsDialog dialog({ QStringLiteral("-w") });
    dialog.setTextValue(QStringLiteral("a h"));
    dialog.reject();
    QCOMPARE(dialog.outcome(), rawLoaderOutcome::Cancelled);
    QCOMPARE(closer.seen.size(), 0);
}

// The "*." in front of each pattern is left out of the text the user edits, and an empty list
// gives empty text.
void tst_rawloaderdialogs::extensionsDialogProposesCurrentExtensions()
{
    RawFileExtsDialog dialog({ QStringLiteral("*.CR2"), QStringLiteral("*.nef") });
    QCOMPARE(dialog.windowTitle(), QStringLiteral("dcraw file extensions"));
    QCOMPARE(dialog.labelText(), QStringLiteral("Set dcraw file extensions"));
    QCOMPARE(dialog.textEchoMode(), QLineEdit::Normal);
    QCOMPARE(dialog.textValue(), QStringLiteral("CR2 nef"));

    RawFileExtsDialog empty({});
    QCOMPARE(empty.textValue(), QString());
}

// Accepted words come back with "*." in front, so "CR2  nef" yields *.CR2 and *.nef. A dot typed
// by the user is refused wherever it stands.
void tst_rawloaderdialogs::extensions_data()
{
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QString>("text");
    QTest::addColumn<rawLoaderOutcome>("outcome");
    QTest::addColumn<QStringList>("patterns");

    const QStringList none;
    const QStringList cr2 { "*.CR2" };
    const auto changed = rawLoaderOutcome::Changed;
    const auto unchanged = rawLoaderOutcome::Unchanged;
    const auto malformed = rawLoaderOutcome::Malformed;

    QTest::newRow("'CR2  nef' gives two patterns") << none << "CR2  nef" << changed << QStringList { "*.CR2", "*.nef" };
    QTest::newRow("any white space separates") << none << "\tCR2\nNEF " << changed << QStringList { "*.CR2", "*.NEF" };
    // Patterns are compared with case, so cr2 against *.CR2 counts as a change.
    QTest::newRow("case is kept") << cr2 << "cr2" << changed << QStringList { "*.cr2" };
    QTest::newRow("'.CR2' is refused") << cr2 << ".CR2" << malformed << none;
    QTest::newRow("'CR2.bak' is refused") << cr2 << "CR2.bak" << malformed << none;
    QTest::newRow("one bad part refuses all") << cr2 << "nef .CR2" << malformed << none;
    // Unlike the options dialog, empty or blank text here clears the list. It is Unchanged only if
    // the list was empty already.
    QTest::newRow("empty text removes all extensions") << cr2 << "" << changed << none;
    QTest::newRow("blank text removes all extensions") << cr2 << "   " << changed << none;
    QTest::newRow("empty text with none set changes nothing") << none << "" << unchanged << none;
    QTest::newRow("same as current changes nothing")
        << QStringList { "*.CR2", "*.nef" } << "CR2 nef" << unchanged << none;
}

void tst_rawloaderdialogs::extensions()
{
    QFETCH(QStringList, current);
    QFETCH(QString, text);
    QFETCH(rawLoaderOutcome, outcome);
    QFETCH(QStringList, patterns);

    QWidget window;
    messageBoxCloser closer;
    RawFileExtsDialog dialog(current, &window);
    dialog.setTextValue(text);
    dialog.accept();

    QCOMPARE(dialog.outcome(), outcome);
    // patterns() is checked only for Changed; the other rows promise nothing about it.
    if (outcome == rawLoaderOutcome::Changed)
        QCOMPARE(dialog.patterns(), patterns);
    if (outcome == rawLoaderOutcome::Malformed) {
        QCOMPARE(closer.seen.size(), 1);
        QCOMPARE(closer.seen.at(0).title, QStringLiteral("Bad formatted dcraw file extensions"));
        QCOMPARE(closer.seen.at(0).text, QStringLiteral("Use 'ext1 [ext2 ...]'"));
        QCOMPARE(closer.seen.at(0).parent, &window);
        QCOMPARE(closer.seen.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    } else {
        QCOMPARE(closer.seen.size(), 0);
    }
}

// Empty text would clear the extensions on accept, so this tells cancelling apart from clearing.
void tst_rawloaderdialogs::extensionsCancelled()
{
    messageBoxCloser closer;
    RawFileExtsDialog dialog({ QStringLiteral("*.CR2") });
    dialog.setTextValue(QString());
    dialog.reject();
    QCOMPARE(dialog.outcome(), rawLoaderOutcome::Cancelled);
    QCOMPARE(closer.seen.size(), 0);
}

void tst_rawloaderdialogs::executablePath_data()
{
    QTest::addColumn<QString>("choose"); // file name in the folder; empty: cancel
    QTest::addColumn<rawLoaderOutcome>("outcome");

    QTest::newRow("another executable") << "dcraw-new" << rawLoaderOutcome::Changed;
    QTest::newRow("the same executable again") << "dcraw" << rawLoaderOutcome::Unchanged;
    QTest::newRow("cancelled") << "" << rawLoaderOutcome::Cancelled;
}

// Uses real files, as the dialog is in ExistingFile mode and the choice must be found on disk. The
// file in use is "dcraw"; each row then picks a name in the same folder or cancels.
void tst_rawloaderdialogs::executablePath()
{
    QFETCH(QString, choose);
    QFETCH(rawLoaderOutcome, outcome);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : { "dcraw", "dcraw-new" }) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    const QString current = dir.filePath(QStringLiteral("dcraw"));

    QWidget window;
    RawLoaderPathDialog dialog(current, &window);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select the dcraw executable to use"));
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
    // The dialog starts at the executable in use.
    QCOMPARE(dialog.directory().absolutePath(), QDir(dir.path()).absolutePath());
    // value(0) gives an empty string if nothing is selected, so the test fails instead of
    // asserting.
    QCOMPARE(dialog.selectedFiles().value(0), current);

    if (choose.isEmpty()) {
        dialog.reject();
    } else {
        dialog.selectFile(dir.filePath(choose));
        dialog.accept();
    }
    QCOMPARE(dialog.outcome(), outcome);
    // path() is filled only for Changed. Choosing the current file again gives an empty path, just
    // as cancelling does.
    QCOMPARE(dialog.path(), outcome == rawLoaderOutcome::Changed ? dir.filePath(choose) : QString());
}

// Supplies a main() with a QApplication, which widgets need. The moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_rawloaderdialogs)
#include "tst_rawloaderdialogs.moc"
