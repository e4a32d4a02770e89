/*
 * Sets up the map view with its overlays, and handles zoom, order, background and size changes.
 * The view keeps no collection of its own: m_session owns it together with the worker, and the
 * load and search switches are passed straight on to the session. Zoom and projection live in
 * m_geometry, so a change there becomes visible only with a repaint. A change of order or size
 * also needs the layout rebuilt before that repaint. The overloads without a redraw flag call the
 * others with true.
 */
#include "view/vorlanewidget.h"

#include "view/vlmsgwidget.h"
#include "view/vlnotice.h"
#include "view/vlprogressbar.h"

#include <QMutexLocker>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

vorlaneWidget::vorlaneWidget(QWidget *parent)
    : QFrame(parent)
    , m_set(m_session.collection())
    , m_worker(m_session.worker())
{
    setPalette(QPalette(m_backgroundColor));
    m_splash.load(QStringLiteral(":/splash"));
    setAutoFillBackground(true);
    setMouseTracking(true);
    m_pressModifiers = Qt::NoModifier;
    m_geometry.setZoomAnchor(QPoint(0, 0));
    m_pressPos = QPoint(-1, -1);
    m_geometry.setShowOverview(true);
    createContextMenu();

    // The argument makes no difference: this overload ignores it and schedules a repaint either
    // way.
    resetVisualization(false);
    m_splashOn = true;
    m_splashTimer.setSingleShot(true);
    m_splashTimer.setInterval(1000);
    connect(&m_splashTimer, &QTimer::timeout, this, &vorlaneWidget::splashWindowShown);
    m_rubberBand = QRect(0, 0, 0, 0);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::WheelFocus);

    m_progressBar = new VLProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    connect(m_progressBar, &VLProgressBar::clickedCancel, this, &vorlaneWidget::abortLoadOrSort);

    m_msgWidget = new VLMsgWidget(this);
    m_msgWidget->setObjectName(QStringLiteral("msgWidget"));

    m_msgStart = new VLMsgWidget(this);
    m_msgStart->setObjectName(QStringLiteral("msgStart"));
    QPushButton *loadButton = m_msgStart->addButton(tr("Load and sort images"));
    // addButton() limits a button to 75 by 25 pixels, so the wider limit has to be set after it
    // returns.
    loadButton->setMaximumSize(140, 40);
    connect(loadButton, &QPushButton::clicked, this, &vorlaneWidget::loadImgages);

    const QRect place = viewGeometry::overlayRect(size());
    for (QFrame *overlay : { static_cast<QFrame *>(m_progressBar), static_cast<QFrame *>(m_msgWidget),
             static_cast<QFrame *>(m_msgStart) }) {
        overlay->setGeometry(place);
        // Qt shows child widgets together with their parent unless they were hidden explicitly, so
        // without this all three would appear with the view.
        overlay->hide();
    }
    m_notice = new VLNotice(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    applyOverlayBackdrop();
    // Connected last, so that a session report finds the overlays already created.
    connectSession();
}

vorlaneWidget::~vorlaneWidget()
{
    // The worker may still report; nothing it sends reaches a view half torn down.
    m_session.disconnect(this);
    // Stopped here in the body, while the members are still alive; they are destroyed only after
    // it returns.
    m_session.stop();
}

QSize vorlaneWidget::minimumSizeHint() const
{
    return QSize(50, 50);
}

// --- zoom, projection, order ---

void vorlaneWidget::zoomIn()
{
    zoomIn(true);
}

void vorlaneWidget::zoomIn(bool bForceRedraw)
{
    // The zoom changes even without a redraw; a caller passing false has to see to the repaint
    // itself.
    m_geometry.zoomIn();
    if (bForceRedraw)
        update();
}

void vorlaneWidget::zoomOut()
{
    zoomOut(true);
}

void vorlaneWidget::zoomOut(bool bForceRedraw)
{
    m_geometry.zoomOut();
    if (bForceRedraw)
        update();
}

void vorlaneWidget::resetZoom()
{
    resetZoom(true);
}

void vorlaneWidget::resetZoom(bool bForceRedraw)
{
    m_geometry.resetZoom();
    m_wheelRemainder = 0;
    if (bForceRedraw)
        update();
}

void vorlaneWidget::enableSphere(bool bEnable, bool bForceRedraw)
{
    m_geometry.setSphereEnabled(bEnable);
    if (bForceRedraw)
        update();
}

void vorlaneWidget::setBackgroundColor(const QColor &color)
{
    if (color == m_backgroundColor)
        return;
    // Stored before the calls below, which work from the new colour.
    m_backgroundColor = color;
    applyOverlayBackdrop();
    // The overview picture is filled with the background colour.
    if (!m_overviewPixmap.isNull())
        redrawOverviewPixmap();
    update();
}

void vorlaneWidget::resetVisualization()
{
    resetVisualization(true);
}

void vorlaneWidget::resetVisualization(bool)
{
    m_geometry.resetVisualization();
    m_wheelRemainder = 0;
    update();
    setCursor(Qt::ArrowCursor);
}

void vorlaneWidget::setSortMode(::sortMode mode)
{
    setSortMode(mode, true);
}

void vorlaneWidget::setSortMode(::sortMode mode, bool bForceRedraw)
{
    // Any order chosen leaves the duplicate groups.
    if (m_duplicatesShown) {
        // This takes back the order shown before the groups, so m_sortMode may differ from here
        // on. If the groups were opened from sortByName and sortByName is chosen now, the modes
        // match: the map is laid out again and repainted even when bForceRedraw is false. Another
        // mode goes on to the change below.
        forgetDuplicates(false);
        if (mode == m_sortMode) {
            placeMap();
            rebuildGeometry(false);
            update();
            return;
        }
    }
    if (mode != m_sortMode) {
        // Set before the signal, so that a slot reading sortMode() gets the new order.
        m_sortMode = mode;
        emit sortModeChanged();
        // The colour positions are out of date here, so placeMap() is left out and the arrangement
        // is requested instead. bForceRedraw is not consulted on this path.
        if (mode == sortByColor && m_colorSortPending) {
            rebuildGeometry(true);
            postColorSort();
            return;
        }
        // Comes before the rebuild, which lays out the view from what is placed here.
        placeMap();
        rebuildGeometry(false);
        if (bForceRedraw)
            update();
        return;
    }
    // Choosing the colour order again while its arrangement is still pending requests it once
    // more; otherwise the same mode costs at most a repaint.
    if (mode == sortByColor && m_colorSortPending)
        postColorSort();
    else if (bForceRedraw)
        update();
}

// --- switches ---

void vorlaneWidget::enablePreviewOnMouseOver(bool bEnable)
{
    m_previewOnMouseOver = bEnable;
}

void vorlaneWidget::enableResortOnHideMoveDelete(bool bEnable)
{
    m_resortOnHideMoveDelete = bEnable;
}

void vorlaneWidget::enableRecursiveLoad(bool bEnable)
{
    m_session.enableRecursiveLoad(bEnable);
}

void vorlaneWidget::enableAutoLoad(bool b)
{
    m_session.enableAutoLoad(b);
}

void vorlaneWidget::disableWarnings(bool b)
{
    m_warningsDisabled = b;
}

void vorlaneWidget::setInetSearchService(int i)
{
    m_session.setInetSearchService(i);
}

void vorlaneWidget::setSearchOptions(const QString &query, uint nQueries, uint nSimilarQueries, uint nShowSimilars)
{
    m_session.setSearchOptions(query, nQueries, nSimilarQueries, nShowSimilars);
}

void vorlaneWidget::setRawFileExts(const QStringList &exts)
{
    // Handed over before the signal, so that a slot calling rawFileExts() reads the new patterns.
    m_session.setRawFileExts(exts);
    emit newRawFileExts();
}

void vorlaneWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The overlays are placed on every resize event, before the size check that may end the
    // function early.
    const QRect place = viewGeometry::overlayRect(size());
    m_progressBar->setGeometry(place);
    m_msgWidget->setGeometry(place);
    m_msgStart->setGeometry(place);
    m_notice->place(size());
    // Rendering a hidden view sends a resize event each time; only a new size
    // makes the overview picture worth redrawing.
    if (size() == m_layoutSize)
        return;
    // Remembered so that the next event of the same size stops at the check above.
    m_layoutSize = size();
    m_geometry.clearPendingPan();
    rebuildGeometry(false);
    update();
}
