// The searches' overlays: the disk-search dialog and the answers a search
// gives; the session decides when, and its slots take the buttons.

#include "view/vorlanewidget.h"

#include "view/vlmsgwidget.h"
#include "view/vlprogressbar.h"

#include <QPushButton>

// Serves both steps of the disk search: without offerSearch there is only "Stop"; with it, "Search
// images" comes first.
void vorlaneWidget::showSearchDialog(const QString &text, bool offerSearch)
{
    // Buttons are added anew on each call, so those of the previous message have to go first.
    m_msgWidget->clear();
    m_msgWidget->setText(text);
    if (offerSearch) {
        QPushButton *search = m_msgWidget->addButton(tr("Search images"));
        search->setMinimumWidth(150);
        // Lifts any upper limit on the width, so that a longer translated caption has room.
        search->setMaximumWidth(QWIDGETSIZE_MAX);
        connect(search, &QPushButton::clicked, &m_session, &collectionSession::searchFolder);
    }
    connect(m_msgWidget->addButton(tr("Stop")), &QPushButton::clicked, &m_session, &collectionSession::stopDiskSearch);
    m_msgWidget->show();
}

// Shows an answer with a single button. What the button does depends on whether the session has to
// learn of it.
void vorlaneWidget::showSearchAnswer(searchAnswer answer, const QString &text)
{
    // "No images found !" replaces the progress and whatever message is up.
    if (answer == searchAnswer::DiskFoundNothing || answer == searchAnswer::InternetFoundNothing) {
        m_progressBar->hide();
        m_msgStart->hide();
    }
    m_msgWidget->clear();
    m_msgWidget->setText(text);
    switch (answer) {
    case searchAnswer::KeywordMissing:
        // Nothing to report to the session here: the button only hides the overlays, as it does
        // for InternetNotices.
        connect(m_msgWidget->addButton(tr("Stop")), &QPushButton::clicked, this, &vorlaneWidget::hideMsgWidgets);
        break;
    case searchAnswer::DiskFoundNothing:
        // The session takes this click, as it does for InternetFoundNothing, because the search
        // state is its own.
        connect(
            m_msgWidget->addButton(tr("OK")), &QPushButton::clicked, &m_session, &collectionSession::closeDiskSearch);
        break;
    case searchAnswer::InternetFoundNothing:
        connect(m_msgWidget->addButton(tr("OK")), &QPushButton::clicked, &m_session,
            &collectionSession::dismissInternetFoundNothing);
        break;
    case searchAnswer::InternetNotices:
        connect(m_msgWidget->addButton(tr("OK")), &QPushButton::clicked, this, &vorlaneWidget::hideMsgWidgets);
        break;
    }
    m_msgWidget->show();
}
