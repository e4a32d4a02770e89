#pragma once

#include <QFrame>

class QLabel;

// Folder, image, selection and hidden counts of the working set, as texts the
// map view composes.
class VLStatusWidget : public QFrame
{
    Q_OBJECT
public:
    explicit VLStatusWidget(QWidget *parent = nullptr, Qt::WindowFlags f = {});

    QString foldersText() const;
    QString imagesText() const;
    QString selectedText() const;
    QString hiddenText() const;
    QString groupsText() const;
    QString duplicatesText() const;

public slots:
    void setStatusWidget(const QString &strNumDirs, const QString &strNumFiles);
    void showNumIgnored(const QString &str);
    void setNumSelected(const QString &str);
    // The groups of near-duplicates, and the duplicates with their bytes; the
    // rows show only while groups are shown (the texts are not empty).
    void showDuplicates(const QString &groups, const QString &duplicates);

protected:
    virtual void createLayout();

private:
    QLabel *foldersValue = nullptr;
    QLabel *imagesValue = nullptr;
    QLabel *selectedValue = nullptr;
    QLabel *hiddenValue = nullptr;
    QLabel *groupsValue = nullptr;
    QLabel *duplicatesValue = nullptr;
};
