#pragma once

#include "app/rawloaderoutcome.h"

#include <QFileDialog>

// Asks for the dcraw executable, starting at the one in use.
class RawLoaderPathDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit RawLoaderPathDialog(const QString &currentPath, QWidget *parent = nullptr);

    rawLoaderOutcome outcome() const { return state; }
    // The chosen executable when it differs from the current one.
    QString path() const { return newPath; }

    // Public so that a caller can choose a file with selectFile() and accept it.
    using QFileDialog::accept;

protected:
    void done(int result) override;

private:
    QString currentPath;
    QString newPath;
    rawLoaderOutcome state = rawLoaderOutcome::Open;
};
