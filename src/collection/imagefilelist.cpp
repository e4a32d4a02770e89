#include "collection/imagefilelist.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <dirent.h>

namespace
{

struct resolvedFolder {
    QString path;
    bool linked = false;
};

// A link stands for its target when the target exists.
resolvedFolder resolveFolder(const QString &path)
{
    const QFileInfo info(path);
    resolvedFolder folder { QDir::cleanPath(info.absoluteFilePath()), false };
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty() && QFileInfo::exists(target)) {
            folder.path = QDir::cleanPath(target);
            folder.linked = true;
        }
    }
    return folder;
}

enum class entryKind { Directory, File, Special };

// Most file systems tell the kind in the entry itself, which spares a stat
// per file in large folders. Links are followed.
entryKind kindOf(const dirent *entry, const QString &path)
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
    default:
        break;
    }
    const QFileInfo info(path);
    if (info.isDir())
        return entryKind::Directory;
    // A dangling link still counts as a file: it fails to load and says so.
    if (info.exists() && !info.isFile())
        return entryKind::Special;
    return entryKind::File;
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
    entries.clear();
    const QFileInfo directoryInfo(directory);
    if (!directoryInfo.isDir())
        return true;
    QString base = QDir::cleanPath(directoryInfo.absoluteFilePath());
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');

    QStringList endings;
    if (!directoriesOnly) {
        for (QString ending : patterns) {
            ending.remove(QLatin1Char('*'));
            if (!ending.isEmpty())
                endings.append(ending);
        }
    }

    DIR *dir = ::opendir(QFile::encodeName(base).constData());
    if (!dir)
        return true;

    QFileInfoList found;
    bool first = true;
    bool complete = false;
    bool aborted = false;
    for (;;) {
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

        const char *rawName = entry->d_name;
        if (qstrcmp(rawName, ".") == 0 || qstrcmp(rawName, "..") == 0)
            continue;
        const QString name = QFile::decodeName(rawName);
        const QString path = base + name;
        const entryKind kind = kindOf(entry, path);
        if (directoriesOnly) {
            if (kind == entryKind::Directory)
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
        if (keep)
            found.append(QFileInfo(path));
    }
    ::closedir(dir);

    if (!complete)
        return !aborted;
    entries = found;
    return true;
}

imageFileList::imageFileList()
    : m_nameFilters(builtInNameFilters())
    , m_allPatterns(m_nameFilters)
{
}

QStringList imageFileList::builtInNameFilters()
{
    static const char *const extensions[] = { "jpg", "jpeg", "png", "gif", "bmp", "pbm", "pgm", "ppm", "xbm", "xpm",
        "tif", "tiff", "svg", "webp", "heic", "heif", "hif", "avif", "jxl" };
    // Phones and cameras write these in any case ("IMG_0001.Heic"): every mix
    // of upper and lower case matches, after the plain lower and upper forms.
    static const char *const anyCase[] = { "webp", "heic", "heif", "hif", "avif", "jxl" };
    QStringList lower;
    QStringList upper;
    for (const char *extension : extensions) {
        lower.append(QStringLiteral("*.") + QLatin1String(extension));
        upper.append(QStringLiteral("*.") + QString::fromLatin1(extension).toUpper());
    }
    QStringList mixed;
    for (const char *extension : anyCase) {
        const QString name = QString::fromLatin1(extension);
        const unsigned variants = 1u << name.size();
        // Bit i set: letter i in upper case. All-lower and all-upper are listed already.
        for (unsigned mask = 1; mask + 1 < variants; ++mask) {
            QString variant = name;
            for (int i = 0; i < name.size(); ++i) {
                if (mask & (1u << i))
                    variant[i] = variant.at(i).toUpper();
            }
            mixed.append(QStringLiteral("*.") + variant);
        }
    }
    const QStringList plain = lower + upper + mixed;
    QStringList filters = plain;
    for (const QString &pattern : plain)
        filters.append(pattern + QStringLiteral(".lnk"));
    return filters;
}

void imageFileList::setRawPatterns(const QStringList &patterns)
{
    m_rawPatterns = patterns;
    m_allPatterns = m_nameFilters + m_rawPatterns;
}

bool imageFileList::isRawSuffix(const QString &suffix) const
{
    return m_rawPatterns.contains(QStringLiteral("*.") + suffix, Qt::CaseSensitive);
}

bool imageFileList::addFolder(
    const QString &path, bool withSubfolders, bool isRoot, const bool *abortFlag, QMutex *mutex)
{
    if (!QFileInfo(path).isDir())
        return true;
    const resolvedFolder folder = resolveFolder(path);
    // Also ends cycles through links.
    if (m_folders.contains(folder.path))
        return true;
    if (!QFileInfo(folder.path).isDir())
        return true;

    QFileInfoList files;
    if (!listDirectory(folder.path, m_allPatterns, false, files, abortFlag, mutex))
        return false;
    m_fileCount += int(files.size());
    m_folders.insert(folder.path, files);
    if (folder.linked)
        m_linkedFolders.insert(folder.path, path);
    m_keyDirty = true;

    if (withSubfolders) {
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
    if (!QFileInfo(path).isDir())
        return;
    const resolvedFolder folder = resolveFolder(path);
    const auto it = m_folders.find(folder.path);
    if (it == m_folders.end())
        return;
    m_fileCount -= int(it->size());
    m_folders.erase(it);
    m_linkedFolders.remove(folder.path);
    m_keyDirty = true;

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
    m_fileCount -= int(it->size());
    QFileInfoList files;
    listDirectory(folder.path, m_allPatterns, false, files);
    m_fileCount += int(files.size());
    *it = files;
}

QString imageFileList::folderKey() const
{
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
    return m_folders.isEmpty() ? QString() : m_folders.firstKey();
}

QString imageFileList::pathAsAdded(const QString &path) const
{
    return m_linkedFolders.value(path, path);
}

bool imageFileList::differsFromLoaded() const
{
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
    if (differsFromLoaded())
        return false;
    for (const QString &folder : m_loadedFolders) {
        if (m_linkedFolders.contains(folder))
            return true;
    }
    return false;
}
