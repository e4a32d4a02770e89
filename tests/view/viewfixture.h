#pragma once

// A map view with a real folder loaded through the worker, shown on the
// offscreen screen, and helpers to find its thumbnails and drive the mouse.

#include "view/vorlanewidget.h"

#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace viewfixture
{

constexpr int longWait = 180000;

// The map's context-menu entry `text`, or null.
inline QAction *menuAction(vorlaneWidget &view, const QString &text)
{
    const QList<QAction *> actions = view.contextMenu()->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Runs a context-menu entry as the user would: the menu sets its enabled states first.
inline bool trigger(vorlaneWidget &view, const QString &text)
{
    view.updateContextMenu();
    QAction *action = menuAction(view, text);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

inline std::unique_ptr<vorlaneWidget> makeView(QSize size = QSize(600, 400))
{
    auto view = std::make_unique<vorlaneWidget>();
    view->resize(size);
    QMetaObject::invokeMethod(view.get(), "splashWindowShown");
    return view;
}

// Ready, with the worker idle and no worker signal still on its way.
inline bool settle(vorlaneWidget &view)
{
    for (int i = 0; i < 3; ++i) {
        if (!QTest::qWaitFor([&] { return view.viewState() == stateReady && view.worker()->isIdle(); }, longWait))
            return false;
        QCoreApplication::processEvents();
    }
    return view.viewState() == stateReady && view.worker()->isIdle();
}

// Loads the folder, arranges it on the colour map, shows the view and paints
// it once, so that every thumbnail has its screen rectangle.
inline bool loadFolder(vorlaneWidget &view, const QString &folder)
{
    view.changeDirs({}, QSet<QString> { folder });
    if (!QTest::qWaitFor([&] { return view.viewState() == stateAwaitingLoad; }, longWait))
        return false;
    if (!view.load())
        return false;
    if (!settle(view))
        return false;
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    view.repaint();
    return true;
}

inline thumbnail *thumbNamed(vorlaneWidget &view, const QString &name)
{
    workingSet &set = view.collection();
    QMutexLocker lock(&set.listMutex);
    for (thumbnail &t : set.allThumbs) {
        if (t.fileInfo.fileName() == name)
            return &t;
    }
    return nullptr;
}

inline QPoint centreOf(vorlaneWidget &view, const thumbnail *t)
{
    QMutexLocker lock(&view.collection().listMutex);
    return t->screenRect.center();
}

inline QStringList namesWith(vorlaneWidget &view, thumbnail::Flag flag)
{
    workingSet &set = view.collection();
    QMutexLocker lock(&set.listMutex);
    QStringList names;
    for (const thumbnail &t : set.allThumbs) {
        if (t.testFlag(flag))
            names << t.fileInfo.fileName();
    }
    names.sort();
    return names;
}

inline QStringList namesOf(vorlaneWidget &view, const QList<thumbnail *> &order)
{
    QMutexLocker lock(&view.collection().listMutex);
    QStringList names;
    for (const thumbnail *t : order)
        names << t->fileInfo.fileName();
    return names;
}

// A point of the window where no thumbnail is hit.
inline QPoint emptyPoint(vorlaneWidget &view)
{
    workingSet &set = view.collection();
    QMutexLocker lock(&set.listMutex);
    for (int y = 20; y < view.height() - 20; y += 3) {
        for (int x = 20; x < view.width() - 20; x += 3) {
            if (!viewGeometry::hitTest(set.allThumbs, QPoint(x, y)))
                return QPoint(x, y);
        }
    }
    return QPoint(-1, -1);
}

// A mouse move with buttons held (QTest's move carries no buttons).
inline void moveTo(QWidget &widget, QPoint position, Qt::MouseButtons buttons = Qt::LeftButton,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(
        QEvent::MouseMove, QPointF(position), QPointF(widget.mapToGlobal(position)), Qt::NoButton, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

inline void mouse(QWidget &widget, QEvent::Type type, QPoint position, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(
        type, QPointF(position), QPointF(widget.mapToGlobal(position)), Qt::LeftButton, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

// Answers every message box that comes up while it lives and keeps what it said.
class boxAnswerer : public QObject
{
public:
    explicit boxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Yes)
        : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box == m_last)
                return;
            m_last = box;
            titles << box->windowTitle();
            texts << box->text();
            QAbstractButton *button = box->button(m_answer);
            if (!button)
                button = box->buttons().value(0);
            button->click();
        });
        m_timer.start(10);
    }
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }

    QStringList titles;
    QStringList texts;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

} // namespace viewfixture
