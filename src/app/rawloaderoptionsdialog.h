#pragma once

#include "app/rawloaderoutcome.h"

#include <QInputDialog>
#include <QStringList>

// Asks for the dcraw command-line options, one dash per option, no arguments.
class RawLoaderOptionsDialog : public QInputDialog
{
    Q_OBJECT
public:
    explicit RawLoaderOptionsDialog(const QStringList &currentOptions, QWidget *parent = nullptr);

    rawLoaderOutcome outcome() const { return state; }
    // The new options when the outcome is Changed.
    QStringList options() const { return newOptions; }

    // "-a -h" and "-a-h" both give "-a", "-h": every dash with the white space
    // around it separates. False when a part still holds white space ("-b 1.5").
    static bool parseOptions(const QString &text, QStringList *options);

    // On acceptance the text is checked; a malformed one is refused with a warning.
    void done(int result) override;

private:
    QStringList currentOptions;
    QStringList newOptions;
    rawLoaderOutcome state = rawLoaderOutcome::Open;
};
