/*
 * Lists directories through readdir and keeps the selected folders with their image files.
 * addFolder() resolves a path to its canonical form, lists the files and then descends;
 * removeFolder() and rescanFolder() resolve the path the same way to find the entry again. The
 * file count and the cached key must follow each change of the folder map. Names are handled as
 * raw bytes towards the system and as QString elsewhere, with a round-trip check between the two.
 */
#include "collection/imagefilelist.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

struct resolvedFolder {
    QString path;
    bool linked = false;
};

// Folders are kept under their canonical path: a folder reached through
// links, however many and wherever in the path, is the same folder.
resolvedFolder resolveFolder(const QString &path)
{
    const QFileInfo info(path);
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty when the path does not exist; the cleaned one then stands in and
    // does not count as linked.
    if (canonical.isEmpty())
        return { clean, false };
    return { canonical, canonical != clean };
}

// Decodes a file name as QFile::decodeName does, but keeps every byte that
// is not part of valid UTF-8 as a lone surrogate (U+DC80 to U+DCFF). Such a
// name never encodes back to itself, so nothing can act on it by mistake,
// and two names that differ only in such bytes stay apart.
QString escapedName(const QByteArray &raw)
{
    // The length of a UTF-8 sequence by its first byte; 0 for a byte that cannot start one.
    const auto sequenceLength = [](uchar lead) -> qsizetype {
        if (lead < 0x80)
            return 1;
        if (lead >= 0xC2 && lead <= 0xDF)
            return 2;
        if (lead >= 0xE0 && lead <= 0xEF)
            return 3;
        if (lead >= 0xF0 && lead <= 0xF4)
            return 4;
        return 0;
    };
    QString name;
    qsizetype i = 0;
    while (i < raw.size()) {
        const uchar lead = uchar(raw.at(i));
        const qsizetype length = sequenceLength(lead);
        // A sequence cut off by the end of the name is not decoded; its first byte is escaped
        // below.
        if (length > 0 && i + length <= raw.size()) {
            const QByteArray sequence = raw.mid(i, length);
            const QString decoded = QString::fromUtf8(sequence);
            // An invalid sequence decodes to U+FFFD, which encodes otherwise.
            if (decoded.toUtf8() == sequence) {
                name += decoded;
                i += length;
                continue;
            }
        }
        // Only bytes from 0x80 up get here, as ASCII decodes to itself. A lone 0xE9 becomes
        // U+DCE9, and the scan goes on at the very next byte, so valid text after it is still
        // decoded.
        name += QChar(ushort(0xDC00 + lead));
        ++i;
    }
    return name;
}

enum class entryKind { Directory, File, Special };

// Most file systems tell the kind in the entry itself, which spares a stat
// per file in large folders. Links are followed.
entryKind kindOf(const dirent *entry, const QByteArray &path)
{
    switch (entry->d_type) {
    case DT_DIR:
        return entryKind::Directory;
    case DT_REG:
        return entryKind::File;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        return entryKind::Special;
    // Links and entries of unknown type go on to stat, which follows links.
    default:
        break;
    }
    struct stat info;
    // A dangling link still counts as a file: it fails to load and says so.
    if (::stat(path.constData(), &info) != 0)
        return entryKind::File;
    if (S_ISDIR(info.st_mode))
        return entryKind::Directory;
    return S_ISREG(info.st_mode) ? entryKind::File : entryKind::Special;
}

bool isLink(const dirent *entry, const QByteArray &path)
{
    // Only an unknown type costs an lstat, which looks at the link itself and not at its target.
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_LNK;
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Leaves out links to a file listed beside them: one image, one record.
void dropLinksBesideTargets(const QString &base, QFileInfoList &found, const QSet<qsizetype> &links)
{
    // The targets below are canonical, so the folder they are compared with must be too.
    const QString folder = QFileInfo(base).canonicalFilePath();
    QSet<QString> listed;
    for (qsizetype i = 0; i < found.size(); ++i) {
        // Only real files count as listed, so a link cannot be dropped in favour of another link.
        if (!links.contains(i))
            listed.insert(found.at(i).fileName());
    }
    QFileInfoList kept;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (links.contains(i)) {
            // With a.jpg and b.jpg linking to it, only a.jpg stays. A link stays if its target is
            // in another folder, was not listed, or does not exist.
            const QFileInfo target(found.at(i).canonicalFilePath());
            if (!folder.isEmpty() && target.absolutePath() == folder && listed.contains(target.fileName()))
                continue;
        }
        kept.append(found.at(i));
    }
    found = kept;
}

bool abortRequested(const bool *abortFlag, QMutex *mutex)
{
    if (!abortFlag || !mutex)
        return false;
    QMutexLocker locker(mutex);
    return *abortFlag;
}

} // namespace

bool listDirectory(const QString &directory, const QStringList &patterns, bool directoriesOnly, QFileInfoList &entries,
    const bool *abortFlag, QMutex *mutex)
{
    // Emptied first and filled only after a complete listing, so the early returns leave no
    // partial result.
    entries.clear();
    const QFileInfo directoryInfo(directory);
    if (!directoryInfo.isDir())
        return true;
    QString base = QDir::cleanPath(directoryInfo.absoluteFilePath());
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');

    QStringList endings;
    if (!directoriesOnly) {
        // "*.jpg" becomes the ending ".jpg". A bare "*" leaves nothing and is skipped; if no
        // ending remains, every file is kept.
        for (QString ending : patterns) {
            ending.remove(QLatin1Char('*'));
            if (!ending.isEmpty())
                endings.append(ending);
        }
    }

    const QByteArray encodedBase = QFile::encodeName(base);
    DIR *dir = ::opendir(encodedBase.constData());
    if (!dir)
        return true;

    QFileInfoList found;
    QSet<qsizetype> links;
    bool first = true;
    bool complete = false;
    bool aborted = false;
    for (;;) {
        // readdir returns null both at the end and on failure. Only errno tells them apart, and
        // only if it was zero before the call.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            complete = errno == 0;
            break;
        }
        if (!first && abortRequested(abortFlag, mutex)) {
            aborted = true;
            break;
        }
        first = false;

        const QByteArray rawName(entry->d_name);
        if (rawName == "." || rawName == "..")
            continue;
        // System calls get the raw bytes, because an escaped name does not lead back to the file.
        const QByteArray rawPath = encodedBase + rawName;
        QString name = QFile::decodeName(rawName);
        // Decoding may replace bytes it cannot read; the name is usable only if encoding gives the
        // same bytes again.
        const bool decodable = QFile::encodeName(name) == rawName;
        if (!decodable)
            name = escapedName(rawName);
        const QString path = base + name;
        const entryKind kind = kindOf(entry, rawPath);
        if (directoriesOnly) {
            // A folder whose name cannot be spelled cannot be listed either.
            if (kind == entryKind::Directory && decodable)
                found.append(QFileInfo(path));
            continue;
        }
        // Pipes and devices are never pictures; opening one could block the loader.
        if (kind != entryKind::File)
            continue;
        bool keep = endings.isEmpty();
        for (const QString &ending : std::as_const(endings)) {
            if (name.endsWith(ending, Qt::CaseSensitive)) {
                keep = true;
                break;
            }
        }
        if (!keep)
            continue;
        if (!decodable) {
            qWarning("vorlane: the name of %s is not valid UTF-8; the file is listed as a load failure",
                qPrintable(imageFileList::displayPath(path)));
        }
        // The size before the append is the index this entry is about to get. Names that cannot be
        // decoded are left out, since their path cannot be resolved to a target.
        if (decodable && isLink(entry, rawPath))
            links.insert(found.size());
        found.append(QFileInfo(path));
    }
    ::closedir(dir);

    // Both an abort and a read error arrive here with entries still empty; only the abort returns
    // false.
    if (!complete)
        return !aborted;
    if (!links.isEmpty())
        dropLinksBesideTargets(base, found, links);
    entries = found;
    return true;
}

// m_nameFilters is declared before m_allPatterns and so is ready when it is copied.
imageFileList::imageFileList()
    : m_nameFilters(builtInNameFilters())
    , m_allPatterns(m_nameFilters)
{
}

QStringList imageFileList::builtInNameFilters()
{
    static const char *const extensions[]
        = { "jpg", "jpeg", "png", "gif", "bmp", "pbm", "pgm", "ppm", "xbm", "xpm", "tif", "tiff", "svg" };
    QStringList lower;
    QStringList upper;
    for (const char *extension : extensions) {
        lower.append(QStringLiteral("*.") + QLatin1String(extension));
        upper.append(QStringLiteral("*.") + QString::fromLatin1(extension).toUpper());
    }
    // Matching respects case, so both spellings are listed; a mixed one such as "photo.Jpg" fits
    // neither.
    QStringList filters = lower + upper;
    for (const QString &plain : lower + upper)
        filters.append(plain + QStringLiteral(".lnk"));
    return filters;
}

// Folders already added keep their file lists until rescanFolder() is called.
void imageFileList::setRawPatterns(const QStringList &patterns)
{
    m_rawPatterns = patterns;
    m_allPatterns = m_nameFilters + m_rawPatterns;
}

bool imageFileList::isRawSuffix(const QString &suffix) const
{
    return m_rawPatterns.contains(QStringLiteral("*.") + suffix, Qt::CaseSensitive);
}

bool imageFileList::isUsablePath(const QString &path)
{
    return QFile::decodeName(QFile::encodeName(path)) == path;
}

QString imageFileList::displayPath(const QString &path)
{
    QString shown;
    for (const QChar c : path) {
        // U+DCE9 is shown as \xE9. The range gives 0x80 to 0xFF, so there are two digits each
        // time.
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            shown += QStringLiteral("\\x") + QString::number(c.unicode() - 0xDC00, 16).toUpper();
        else
            shown += c;
    }
    return shown;
}

bool imageFileList::addFolder(
    const QString &path, bool withSubfolders, bool isRoot, const bool *abortFlag, QMutex *mutex)
{
    if (!isUsablePath(path) || !QFileInfo(path).isDir())
        return true;
    const resolvedFolder folder = resolveFolder(path);
    // Also ends cycles through links.
    if (m_folders.contains(folder.path))
        return true;
    if (!QFileInfo(folder.path).isDir())
        return true;

    // Listed before any member changes, so an abort here leaves the selection as it was.
    QFileInfoList files;
    if (!listDirectory(folder.path, m_allPatterns, false, files, abortFlag, mutex))
        return false;
    m_fileCount += int(files.size());
    m_folders.insert(folder.path, files);
    if (folder.linked)
        m_linkedFolders.insert(folder.path, path);
    m_keyDirty = true;

    if (withSubfolders) {
        // The folder itself is in by now. An abort from here on only leaves out sub-folders, and
        // the return value does not show it.
        QFileInfoList subfolders;
        listDirectory(folder.path, QStringList(), true, subfolders, abortFlag, mutex);
        (isRoot ? m_recursiveRoots : m_recursiveSubfolders).append(path);
        for (const QFileInfo &subfolder : std::as_const(subfolders))
            addFolder(subfolder.absoluteFilePath(), true, false, abortFlag, mutex);
    }
    return true;
}

void imageFileList::removeFolder(const QString &path)
{
    // A vanished folder cannot be resolved to its key or searched for sub-folders, so it is left
    // alone.
    if (!QFileInfo(path).isDir())
        return;
    const resolvedFolder folder = resolveFolder(path);
    const auto it = m_folders.find(folder.path);
    if (it == m_folders.end())
        return;
    // Taken off before the erase, which ends the iterator's life.
    m_fileCount -= int(it->size());
    m_folders.erase(it);
    m_linkedFolders.remove(folder.path);
    m_keyDirty = true;

    // These lists hold paths as they were passed to addFolder(), not resolved ones. Sub-folders
    // match because both methods build their paths from the resolved parent. The entry was erased
    // before descending, so a link back up ends at the lookup above.
    if (m_recursiveRoots.contains(path) || m_recursiveSubfolders.contains(path)) {
        QFileInfoList subfolders;
        listDirectory(folder.path, QStringList(), true, subfolders);
        for (const QFileInfo &subfolder : std::as_const(subfolders))
            removeFolder(subfolder.absoluteFilePath());
        m_recursiveRoots.removeAll(path);
        m_recursiveSubfolders.removeAll(path);
    }
}

void imageFileList::rescanFolder(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return;
    // Kept under the resolved path, the key every other operation uses.
    const resolvedFolder folder = resolveFolder(path);
    const auto it = m_folders.find(folder.path);
    if (it == m_folders.end())
        return;
    // The old count goes off before the new one comes on: from 10 files to 8, the total drops by
    // 2. The set of folders is unchanged, so the key stays valid.
    m_fileCount -= int(it->size());
    QFileInfoList files;
    // A listing that fails leaves the folder in the selection with no files.
    listDirectory(folder.path, m_allPatterns, false, files);
    m_fileCount += int(files.size());
    *it = files;
}

QString imageFileList::folderKey() const
{
    // Built on demand and kept until a folder is added or removed; QMap iterates in key order,
    // which makes the result independent of the order of selection.
    if (m_keyDirty) {
        m_folderKey.clear();
        for (auto it = m_folders.keyBegin(); it != m_folders.keyEnd(); ++it)
            m_folderKey += *it;
        m_keyDirty = false;
    }
    return m_folderKey;
}

QString imageFileList::firstFolder() const
{
    // firstKey() must not be called on an empty map.
    return m_folders.isEmpty() ? QString() : m_folders.firstKey();
}

// Expects the resolved path, the key of m_linkedFolders.
QString imageFileList::pathAsAdded(const QString &path) const
{
    return m_linkedFolders.value(path, path);
}

bool imageFileList::differsFromLoaded() const
{
    // With equal sizes, one direction is enough: if each loaded folder is selected, the two sets
    // are the same. Selected {a, b} against loaded {a, c} differs at c.
    if (m_folders.size() != m_loadedFolders.size())
        return true;
    for (const QString &folder : m_loadedFolders) {
        if (!m_folders.contains(folder))
            return true;
    }
    return false;
}

bool imageFileList::anyLoadedThroughLink() const
{
    // Links are recorded for the selection, so they describe the loaded folders only while both
    // sets agree.
    if (differsFromLoaded())
        return false;
    for (const QString &folder : m_loadedFolders) {
        if (m_linkedFolders.contains(folder))
            return true;
    }
    return false;
}
