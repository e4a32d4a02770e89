/*
 * Turns the closing of a file dialog into an outcome: a path other than the current one is
 * Changed, the same path or none is Unchanged.
 */
#include "app/rawloaderpathdialog.h"

RawLoaderPathDialog::RawLoaderPathDialog(const QString &currentPath, QWidget *parent)
    : QFileDialog(parent, tr("Select the dcraw executable to use"), currentPath)
    , currentPath(currentPath)
{
    setFileMode(QFileDialog::ExistingFile);
}

void RawLoaderPathDialog::done(int result)
{
    QFileDialog::done(result);
    if (result != QDialog::Accepted) {
        state = rawLoaderOutcome::Cancelled;
        return;
    }
    // value(0) gives an empty string when nothing is selected.
    const QString chosen = selectedFiles().value(0);
    if (chosen.isEmpty() || chosen == currentPath) {
        state = rawLoaderOutcome::Unchanged;
        return;
    }
    newPath = chosen;
    state = rawLoaderOutcome::Changed;
}
