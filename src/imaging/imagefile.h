#pragma once

#include <QByteArray>
#include <QString>

// What stat(2) says about a file: enough to tell the file apart from another
// one and to notice that it was written.
struct fileState {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0; // since the epoch
    // Moves with every write and every change of the times, also with one
    // that puts the modification time back.
    qint64 changedNs = 0;

    bool isValid() const { return size >= 0; }
    // Rounded down, as QFileInfo gives it (also before 1970).
    qint64 modifiedMs() const { return (modifiedNs - ((modifiedNs % 1000000) + 1000000) % 1000000) / 1000000; }
    bool operator==(const fileState &other) const;
    bool operator!=(const fileState &other) const { return !(*this == other); }
};

// Image files are opened so that opening never blocks: a FIFO, socket or
// device found where an image stood when the folder was scanned is refused at
// once instead of being waited on. A file that changes while it is read is
// noticed, so that nothing is remembered about bytes the file never held as a whole.
namespace imageFile
{

enum class status {
    Ok,
    Missing, // no file by that name
    NotRegular, // a FIFO, socket, device or folder
    OpenFailed,
    ReadFailed,
    TooLarge, // larger than MaxBytes
    Changed, // written, moved or replaced while it was read
};

// Files are read whole; a larger one is no picture this program can use.
constexpr qint64 MaxBytes = qint64(1) << 30;

// A descriptor of the regular file at path, opened read-only and close-on-exec
// without blocking in open(); reads from it block as usual (a regular file
// never waits for a writer). -1 for anything else, with the reason in `why`.
int openRegular(const char *path, status *why = nullptr);

// The state of an open file; invalid when fstat fails.
fileState stateOf(int fd);

// What lstat(2) says of path itself: its state, or only that it is a
// symbolic link (then `state` stays invalid). False when lstat fails.
bool stateOfEntry(const QString &path, fileState &state, bool &isLink);

// The state of the regular file at path, taken through openRegular.
status probe(const QString &path, fileState &state);

// The whole file at path; `state` is its state after the read, checked to be
// the state it had while it was read (for TooLarge, the state found too large;
// otherwise invalid). A file that changes while it is read is read again a
// few times before the answer is Changed.
status readAll(const QString &path, QByteArray &bytes, fileState &state);

// Tests only: called by readAll once the file is open, before it is read
// (`beforeRead` set), and again after the read, before the file is checked
// for changes: a test can change the file at exactly those moments.
using readObserver = void (*)(const QString &path, bool beforeRead);
void setReadObserver(readObserver observer);

} // namespace imageFile
