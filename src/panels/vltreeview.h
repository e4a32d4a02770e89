#pragma once

#include <QFileInfo>
#include <QItemSelection>
#include <QTreeView>

// The folder tree of the explorer. Folders are selected as in any tree with
// extended selection; a click on a file only reports the file (for the
// preview) and never selects it.
class VLTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit VLTreeView(QWidget *parent = nullptr);

signals:
    void selectionChangedSignal(const QItemSelection &selected, const QItemSelection &deselected);
    // A file was clicked; an empty info when the preview should be cleared.
    void fileClicked(const QFileInfo &fileInfo);

protected slots:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex &index, const QEvent *event = nullptr) const override;

private:
    QFileInfo fileInfoAt(const QModelIndex &index) const;

    // The last report through fileClicked named a file. Changed from the
    // const selectionCommand, hence mutable.
    mutable bool showingFile = false;
};
