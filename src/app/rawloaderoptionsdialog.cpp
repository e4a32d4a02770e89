/*
 * Offers the current options as one line of text and splits that line into single options when the
 * dialog closes. done() sorts the result into an outcome: cancelling and empty text end it early,
 * and other text goes through parseOptions(). A caller runs exec(), then reads outcome() and, on
 * Changed, options().
 */
#include "app/rawloaderoptionsdialog.h"

#include <QMessageBox>
#include <QRegularExpression>

RawLoaderOptionsDialog::RawLoaderOptionsDialog(const QStringList &currentOptions, QWidget *parent)
    : QInputDialog(parent)
    , currentOptions(currentOptions)
{
    setInputMode(QInputDialog::TextInput);
    setWindowTitle(tr("Set dcraw options"));
    setLabelText(tr("dcraw options (for experienced users only)"));
    setTextEchoMode(QLineEdit::Normal);
    setTextValue(currentOptions.join(QLatin1Char(' ')));
}

bool RawLoaderOptionsDialog::parseOptions(const QString &text, QStringList *options)
{
    static const QRegularExpression separator(QStringLiteral("\\s*-\\s*"));
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    QStringList parsed;
    // "-a -h" starts with a separator, so the split yields an empty part, "a" and "h"; the empty
    // one is skipped. "-b 1.5" leaves "b 1.5", which the blank gives away as an argument.
    const QStringList parts = text.split(separator, Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // A tab would reach dcraw inside the option just like a blank.
        if (part.contains(whiteSpace))
            return false;
        parsed << QLatin1Char('-') + part;
    }
    *options = parsed;
    return true;
}

void RawLoaderOptionsDialog::done(int result)
{
    QInputDialog::done(result);
    if (result != QDialog::Accepted) {
        state = rawLoaderOutcome::Cancelled;
        return;
    }
    // An empty text never clears the options.
    const QString text = textValue();
    if (text.isEmpty()) {
        state = rawLoaderOutcome::Unchanged;
        return;
    }
    QStringList parsed;
    if (!parseOptions(text, &parsed)) {
        state = rawLoaderOutcome::Malformed;
        QMessageBox::warning(
            parentWidget(), tr("Bad formatted dcraw options"), tr("Use '-opt [-opt2 ...]'"), QMessageBox::Ok);
        return;
    }
    newOptions = parsed;
    // Options in another order count as Changed, since the lists are compared item by item.
    state = parsed == currentOptions ? rawLoaderOutcome::Unchanged : rawLoaderOutcome::Changed;
}
