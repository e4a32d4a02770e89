#pragma once

#include "record/searchoptions.h"

#include <QFrame>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class VLFilterColor;
class VLFilterImages;
class VLFilterSketch;

// The content of the "Image Search" dock: where to search, a file name or
// keywords, the file filters and a visual example. It searches nothing
// itself; a click or Return emits one request.
class VLSearchWidget : public QFrame
{
    Q_OBJECT
public:
    explicit VLSearchWidget(QWidget *parent = nullptr, Qt::WindowFlags f = {});
    explicit VLSearchWidget(const QString &title, QWidget *parent = nullptr, Qt::WindowFlags f = {});

    // The drop area shows the map's background colour.
    void setBackgroundColor(const QColor &color);

    // The request the panel's widgets describe now.
    searchOptions currentOptions() const;

    QComboBox *sourceSelector() const { return sourceBox; }
    QLineEdit *queryLine() const { return queryEdit; }
    QLabel *queryTitle() const { return queryLabel; }
    QComboBox *fileTypeSelector() const { return fileTypeBox; }
    QComboBox *sizeSelector() const { return sizeBox; }
    QComboBox *colorSelector() const { return colorBox; }
    QComboBox *orientationSelector() const { return orientationBox; }
    QTabWidget *visualFilterTabs() const { return visualTabs; }
    VLFilterImages *imagesFilterPanel() const { return imagesFilter; }
    VLFilterSketch *sketchFilterPanel() const { return sketchFilter; }
    VLFilterColor *colorFilter() const { return colorFilterPanel; }

signals:
    void search(const searchOptions &options);

public slots:
    void openExampleImages();

private slots:
    void searchSourceChanged(int index);
    void searchClicked();
    void clearFilter();
    void clearVFilter();

protected:
    virtual void createLayout();

private:
    // Yahoo narrows to the types it knows; the disk search to all.
    void offerInternetTypesOnly(bool internetOnly);
    QPushButton *makeClearButton();
    // The file name rule of a disk search, for the tool tip and the warning.
    static QString fileNameRule();

    QString titleText;
    QComboBox *sourceBox = nullptr;
    QLineEdit *queryEdit = nullptr;
    QLabel *queryLabel = nullptr;
    QComboBox *fileTypeBox = nullptr;
    QComboBox *colorBox = nullptr;
    QComboBox *sizeBox = nullptr;
    QComboBox *orientationBox = nullptr;
    QTabWidget *visualTabs = nullptr;
    VLFilterImages *imagesFilter = nullptr;
    VLFilterSketch *sketchFilter = nullptr;
    VLFilterColor *colorFilterPanel = nullptr;
};
