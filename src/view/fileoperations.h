#pragma once

#include "record/thumbnail.h"
#include "view/filetransfer.h"

#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class imageFileList;
class workingSet;

// Copying, moving and deleting the files of selected images, and listing
// again the folders files left. No widgets: the view asks the user first and
// shows the progress, the failures and the note; a run calls it back before
// each file so that it can show how far it is and stop it. Use it only while
// the worker is idle: it reads the records' files and the folder list and
// marks records Removed.
class fileOperations
{
public:
    // What a run did.
    struct runResult {
        unsigned attempted = 0;
        unsigned done = 0;
        QSet<QString> sourceFolders; // where files left, when the run removes them
    };
    // Called before each file with the number of files tried so far; false stops the run there.
    using progressStep = std::function<bool(unsigned attempted)>;
    // The work on one file; true when it succeeded.
    using fileAction = std::function<bool(const QFileInfo &)>;

    fileOperations(workingSet &set, imageFileList &files);

    // The selected records, in list order.
    QList<thumbnail *> selectedRecords() const;
    // Whether destination is one of the folders in the collection, however it is spelt.
    bool isLoadedFolder(const QString &destination) const;

    // Applies act to the file of each record in turn. A path that does not
    // name its own file (not valid UTF-8) is never acted on and counts as a
    // failure. When the run takes files away from their folders, every record
    // whose act succeeded is marked Removed and its folder remembered.
    runResult apply(
        const QList<thumbnail *> &records, bool removesFiles, const fileAction &act, const progressStep &step);
    // Deletes the records' files (no trash).
    runResult deleteFiles(const QList<thumbnail *> &records, const progressStep &step);
    // Copies or moves the records' files into the batch's folder under free
    // names; the batch keeps the renamed count and the first failure.
    runResult transfer(fileTransfer::batch &batch, const QList<thumbnail *> &records, const progressStep &step);

    // Lists the folders' image files again; rescanned is told each folder once it is done.
    void rescanFolders(const QSet<QString> &folders, const std::function<void(const QString &)> &rescanned);

private:
    workingSet &m_set;
    imageFileList &m_files;
};
