#pragma once

#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

class QMutex;

// Lists the entries of a directory straight from the operating system, in
// its order and hidden ones included. For files, keeps those whose name ends
// (case-sensitively) in one of the patterns with every "*" removed, or every
// file when no pattern leaves an ending; for directories, every directory.
// Links stand for their targets; a link to a file listed beside it is left
// out. A name that is not valid UTF-8 keeps its odd bytes as lone surrogates
// (see imageFileList::isUsablePath); such a folder is left out, such a file
// listed. When abortFlag and mutex are both given,
// the flag is read under the mutex before each entry after the first; an
// abort returns false with an empty list. Anything else that stops the
// listing early (or a missing directory) gives an empty list and true.
bool listDirectory(const QString &directory, const QStringList &patterns, bool directoriesOnly, QFileInfoList &entries,
    const bool *abortFlag = nullptr, QMutex *mutex = nullptr);

// The selected folders with the image files found directly in each, the name
// patterns that make a file an image, and the key of the whole selection.
// A copyable value.
class imageFileList
{
public:
    imageFileList();

    // Whether a path names exactly the file it came from: false for a name
    // that is not valid UTF-8, which must never be opened, copied, moved or
    // deleted (its encoded form is another file's name).
    static bool isUsablePath(const QString &path);
    // The path with the bytes that are not valid UTF-8 shown as \xFF.
    static QString displayPath(const QString &path);

    // The 52 built-in patterns: 13 extensions in lower and upper case, then
    // the same as shortcuts ("*.jpg.lnk").
    static QStringList builtInNameFilters();

    const QStringList &nameFilters() const { return m_nameFilters; }
    const QStringList &rawPatterns() const { return m_rawPatterns; }
    const QStringList &allPatterns() const { return m_allPatterns; }
    // Raw patterns ("*.CR2") match exactly as given: no case or shortcut variants.
    void setRawPatterns(const QStringList &patterns);
    // Whether "*." + suffix is a raw pattern (case-sensitive).
    bool isRawSuffix(const QString &suffix) const;

    // Adds the folder (under its canonical path, so once however it is
    // reached) with its image files and, when asked, every sub-folder below
    // it. False only when aborted, in which case this folder was left out.
    bool addFolder(const QString &path, bool withSubfolders, bool isRoot, const bool *abortFlag = nullptr,
        QMutex *mutex = nullptr);
    // Removes the folder and, if it was added with its sub-folders, those
    // found on disk now. A folder no longer on disk stays.
    void removeFolder(const QString &path);
    // Lists a folder's image files again.
    void rescanFolder(const QString &path);

    // All folder paths concatenated in path order: the same for the same
    // folders whatever order they were selected in.
    QString folderKey() const;
    int fileCount() const { return m_fileCount; }
    bool isEmpty() const { return m_folders.isEmpty(); }
    QString firstFolder() const;
    bool hasFolder(const QString &path) const { return m_folders.contains(path); }
    // For a linked folder the path it was added by, else the path itself.
    QString pathAsAdded(const QString &path) const;

    // Folder path to its image files, in path order.
    const QMap<QString, QFileInfoList> &folders() const { return m_folders; }
    const QStringList &recursiveRoots() const { return m_recursiveRoots; }
    const QStringList &recursiveSubfolders() const { return m_recursiveSubfolders; }
    // Resolved folder path to the path the caller passed.
    const QMap<QString, QString> &linkedFolders() const { return m_linkedFolders; }

    // The folders whose images are in the collection.
    const QSet<QString> &loadedFolders() const { return m_loadedFolders; }
    bool differsFromLoaded() const;
    void clearLoaded() { m_loadedFolders.clear(); }
    void markLoaded(const QString &path) { m_loadedFolders.insert(path); }
    void unmarkLoaded(const QString &path) { m_loadedFolders.remove(path); }
    bool anyLoadedThroughLink() const;

private:
    QStringList m_nameFilters;
    QStringList m_rawPatterns;
    QStringList m_allPatterns;
    mutable bool m_keyDirty = true;
    mutable QString m_folderKey;
    QMap<QString, QFileInfoList> m_folders;
    QStringList m_recursiveRoots;
    QStringList m_recursiveSubfolders;
    QMap<QString, QString> m_linkedFolders;
    QSet<QString> m_loadedFolders;
    int m_fileCount = 0;
};
