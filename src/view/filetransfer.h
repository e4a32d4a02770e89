#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// Copying and moving image files into another folder without ever replacing
// a file that is there already. No widgets; the view's operations use it.
namespace fileTransfer
{

enum class outcome {
    Done,
    Exists, // the destination name is taken (perhaps since the free-name check)
    Failed // reading, writing or removing failed; nothing was left behind
};

// What one transfer did, with the system's reason when it did not succeed.
struct result {
    outcome state = outcome::Failed;
    QString error;
};

// The name the file gets in folder: its own name when free, else
// base_2.suffix .. base_99.suffix; empty when all of them are taken.
QString freeName(const QFileInfo &file, const QDir &folder);

// Copies source to destination, creating destination only if it does not
// exist. A failed copy leaves no file at destination.
result copyFile(const QString &source, const QString &destination);

// Moves source to destination without replacing anything. Across file
// systems the file is copied, checked and only then removed at the source;
// a failure leaves the source as it was and nothing at destination.
result moveFile(const QString &source, const QString &destination);

// The cross-file-system path of moveFile on its own.
result copyThenRemove(const QString &source, const QString &destination);

// Copies or moves files one at a time into one folder under free names and
// keeps what a report of the whole run needs.
class batch
{
public:
    enum class mode { Copy, Move };

    batch(mode how, const QString &destination);

    // Transfers one file; true when it arrived.
    bool transfer(const QFileInfo &file);

    mode kind() const { return m_mode; }
    unsigned done() const { return m_done; }
    unsigned failed() const { return m_failed; }
    // Files that arrived under a name other than their own (base_2...).
    unsigned renamed() const { return m_renamed; }
    QString firstNewName() const { return m_firstNewName; }
    // The first file that did not arrive, and the system's reason.
    QString firstFailedFile() const { return m_firstFailedFile; }
    QString firstError() const { return m_firstError; }

private:
    void fail(const QFileInfo &file, const QString &error);

    mode m_mode;
    QDir m_destination;
    unsigned m_done = 0;
    unsigned m_failed = 0;
    unsigned m_renamed = 0;
    QString m_firstNewName;
    QString m_firstFailedFile;
    QString m_firstError;
};

} // namespace fileTransfer
