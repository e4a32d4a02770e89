#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

// A file whose bytes records read again later: the thumbnail database as it
// was when it was loaded. The descriptor stays open for as long as a record
// needs it, so that another process replacing the database (by renaming a
// new file over it) or removing it changes nothing for the records read.
class pictureFile
{
public:
    // Takes over the descriptor; null for a negative one.
    static std::shared_ptr<const pictureFile> adopt(int descriptor);
    // A new file without a name in `folder`, for bytes written once and read
    // back later; gone with its last user (or with the process). Null when
    // it cannot be made.
    static std::shared_ptr<pictureFile> scratch(const QString &folder);
    ~pictureFile();

    // Writes the bytes after the last ones written; their offset, or -1 when
    // the write fails. One thread writes; any may read what was written.
    qint64 append(const QByteArray &bytes);

    pictureFile(const pictureFile &) = delete;
    pictureFile &operator=(const pictureFile &) = delete;

    // Exactly `length` bytes from `offset`, safe from any thread; empty when
    // the file cannot give them all (a file cut short under us).
    QByteArray read(qint64 offset, qint32 length) const;

private:
    explicit pictureFile(int descriptor);
    int m_descriptor = -1;
    qint64 m_end = 0;
};

// Where in a pictureFile the JPEG bytes of one record are.
struct storedPicture {
    std::shared_ptr<const pictureFile> file;
    qint64 offset = 0;
    qint32 length = 0;

    bool isValid() const { return file && length > 0; }
    // The bytes, read now; empty when they cannot be read.
    QByteArray read() const { return isValid() ? file->read(offset, length) : QByteArray(); }
};
