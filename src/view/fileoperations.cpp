/*
 * Gathers the selected records and runs one action over their files, one at a time. deleteFiles()
 * and transfer() differ only in the action and the removal flag they hand to apply(), which counts
 * results, marks records and collects the folders that lost files. Those folders can then be given
 * to rescanFolders(). The list mutex is held while records are gathered or marked, but not during
 * the file work.
 */
#include "view/fileoperations.h"

#include "collection/imagefilelist.h"
#include "collection/workingset.h"

#include <QDir>
#include <QMutexLocker>

fileOperations::fileOperations(workingSet &set, imageFileList &files)
    : m_set(set)
    , m_files(files)
{
}

QList<thumbnail *> fileOperations::selectedRecords() const
{
    QMutexLocker lock(&m_set.listMutex);
    QList<thumbnail *> records;
    for (thumbnail &t : m_set.allThumbs) {
        if (t.testFlag(thumbnail::Selected))
            records << &t;
    }
    return records;
}

bool fileOperations::isLoadedFolder(const QString &destination) const
{
    const QMap<QString, QFileInfoList> &folders = m_files.folders();
    const QString clean = QDir::cleanPath(QDir(destination).absolutePath());
    // canonicalFilePath() is empty for a path that does not exist; the isEmpty() tests below keep
    // two missing folders from matching each other through empty strings.
    const QString canonical = QFileInfo(destination).canonicalFilePath();
    for (auto it = folders.keyBegin(); it != folders.keyEnd(); ++it) {
        const QString folder = QDir::cleanPath(*it);
        if (folder == clean || (!canonical.isEmpty() && folder == canonical)
            || (!canonical.isEmpty() && QFileInfo(folder).canonicalFilePath() == canonical))
            return true;
    }
    return false;
}

fileOperations::runResult fileOperations::apply(
    const QList<thumbnail *> &records, bool removesFiles, const fileAction &act, const progressStep &step)
{
    runResult result;
    for (thumbnail *t : records) {
        if (!step(result.attempted))
            break;
        // Counted before the action, so failures are attempted minus done: five files tried with
        // one refused give 5 and 4.
        ++result.attempted;
        // The worker is idle: nothing else writes the record now.
        const QFileInfo file = t->fileInfo;
        // A name that is not valid UTF-8 spells another file's name.
        if (!imageFileList::isUsablePath(file.absoluteFilePath()) || !act(file))
            continue;
        ++result.done;
        if (removesFiles) {
            // Locked for each record and not around the loop, so a slow copy or delete does not
            // hold the list.
            QMutexLocker lock(&m_set.listMutex);
            t->markRemoved();
            result.sourceFolders.insert(file.absolutePath());
        }
    }
    return result;
}

fileOperations::runResult fileOperations::deleteFiles(const QList<thumbnail *> &records, const progressStep &step)
{
    return apply(
        records, true, [](const QFileInfo &file) { return QDir(file.absolutePath()).remove(file.fileName()); }, step);
}

fileOperations::runResult fileOperations::transfer(
    fileTransfer::batch &batch, const QList<thumbnail *> &records, const progressStep &step)
{
    const bool removesFiles = batch.kind() == fileTransfer::batch::mode::Move;
    return apply(
        records, removesFiles, [&batch](const QFileInfo &file) { return batch.transfer(file); }, step);
}

void fileOperations::rescanFolders(const QSet<QString> &folders, const std::function<void(const QString &)> &rescanned)
{
    for (const QString &folder : folders) {
        m_files.rescanFolder(folder);
        rescanned(folder);
    }
}
