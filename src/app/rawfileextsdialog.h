#pragma once

#include "app/rawloaderoutcome.h"

#include <QInputDialog>
#include <QStringList>

// Asks for the file extensions that dcraw converts, as "CR2 nef ...".
class RawFileExtsDialog : public QInputDialog
{
    Q_OBJECT
public:
    explicit RawFileExtsDialog(const QStringList &currentPatterns, QWidget *parent = nullptr);

    rawLoaderOutcome outcome() const { return state; }
    // The new patterns ("*.CR2", ...) when the outcome is Changed; may be empty.
    QStringList patterns() const { return newPatterns; }

    // "CR2  nef" gives "*.CR2", "*.nef"; false when an extension holds a dot.
    static bool parseExtensions(const QString &text, QStringList *patterns);

    // On acceptance the text is checked; a malformed one is refused with a warning.
    void done(int result) override;

private:
    QStringList currentPatterns;
    QStringList newPatterns;
    rawLoaderOutcome state = rawLoaderOutcome::Open;
};
