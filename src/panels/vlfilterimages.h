#pragma once

#include "record/thumbnail.h"

#include <QFrame>
#include <QStringList>

#include <list>

// The "Example Images" drop area: collects thumbnails dragged out of the map
// and shows them in a grid that arranges itself; a click removes one.
class VLFilterImages : public QFrame
{
    Q_OBJECT
public:
    explicit VLFilterImages(QWidget *parent = nullptr);

    // The dropped records in drop order; screenRect is each one's place here.
    const std::list<thumbnail> &examples() const { return exampleList; }
    void clearExamples();

    int columns() const { return gridColumns; }
    int rows() const { return gridRows; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void layoutExamples();
    const thumbnail *exampleAt(const QPoint &pos) const;

    std::list<thumbnail> exampleList;
    const thumbnail *hoverExample = nullptr;
    // The key of each record (its full path for a file), in list order: the
    // same picture is taken once, two files of the same name both.
    QStringList exampleKeys;
    int gridColumns = 0;
    int gridRows = 0;
    double cellWidth = 0.0;
    double cellHeight = 0.0;
};
