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
    QString duplicatesText() const;

public slots:
    void setStatusWidget(const QString &strNumDirs, const QString &strNumFiles);
    void showNumIgnored(const QString &str);
    void setNumSelected(const QString &str);
    // Groups, duplicates and their bytes; the row shows only while groups are shown.
    void showDuplicates(const QString &summary);

protected:
    virtual void createLayout();

private:
    QLabel *foldersValue = nullptr;
    QLabel *imagesValue = nullptr;
    QLabel *selectedValue = nullptr;
    QLabel *hiddenValue = nullptr;
    QLabel *duplicatesValue = nullptr;
};
