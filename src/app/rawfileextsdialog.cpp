/*
 * Shows the current patterns as bare extensions in one text field and turns the text back into
 * patterns when the dialog closes. The constructor strips "*." and joins with blanks, and done()
 * uses parseExtensions() for the way back. A caller runs exec(), reads outcome() and takes
 * patterns() on Changed.
 */
#include "app/rawfileextsdialog.h"

#include <QMessageBox>
#include <QRegularExpression>

RawFileExtsDialog::RawFileExtsDialog(const QStringList &currentPatterns, QWidget *parent)
    : QInputDialog(parent)
    , currentPatterns(currentPatterns)
{
    setInputMode(QInputDialog::TextInput);
    setWindowTitle(tr("dcraw file extensions"));
    setLabelText(tr("Set dcraw file extensions"));
    setTextEchoMode(QLineEdit::Normal);
    QStringList extensions;
    for (QString pattern : currentPatterns)
        extensions << pattern.remove(QLatin1String("*."));
    setTextValue(extensions.join(QLatin1Char(' ')));
}

bool RawFileExtsDialog::parseExtensions(const QString &text, QStringList *patterns)
{
    static const QRegularExpression separator(QStringLiteral("\\s+"));
    QStringList parsed;
    const QStringList parts = text.split(separator, Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part.contains(QLatin1Char('.')))
            return false;
        parsed << QLatin1String("*.") + part;
    }
    *patterns = parsed;
    return true;
}

void RawFileExtsDialog::done(int result)
{
    // The base class closes the dialog and emits its signals first, so a slot on finished() still
    // finds the state Open. exec() returns after this function has ended, with the state set.
    QInputDialog::done(result);
    if (result != QDialog::Accepted) {
        state = rawLoaderOutcome::Cancelled;
        return;
    }
    // An empty text is a valid answer: no raw extensions at all.
    QStringList parsed;
    if (!parseExtensions(textValue(), &parsed)) {
        state = rawLoaderOutcome::Malformed;
        QMessageBox::warning(
            parentWidget(), tr("Bad formatted dcraw file extensions"), tr("Use 'ext1 [ext2 ...]'"), QMessageBox::Ok);
        return;
    }
    newPatterns = parsed;
    // The lists are compared with order and case: "*.CR2", "*.nef" retyped as "nef CR2" counts as
    // Changed.
    state = parsed == currentPatterns ? rawLoaderOutcome::Unchanged : rawLoaderOutcome::Changed;
}
