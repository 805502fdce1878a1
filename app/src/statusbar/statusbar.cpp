/*
 * Forwards the status bar's text and status calls to one StatusWidget, which holds all the state,
 * so text() reads back what showMessage last set.
 */
#include "statusbar.h"

#include <QPushButton>

#include "halvexapp/eventmapper.h"
#include "statuswidget.h"
#include "ui_statuswidget.h"

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent), m_statusWidget(new StatusWidget())
{
    m_statusWidget->setObjectName(QStringLiteral("statusWidget"));
    addWidget(m_statusWidget, 0);
    // The qualified call reaches the base class: QStatusBar hides widgets added with addWidget
    // while a temporary message shows. The unqualified name would only empty the message line.
    QStatusBar::clearMessage();
    // A click on the icon opens or closes the log window (the main window answers).
    if (EventMapper* hub = eventMapper())
        connect(m_statusWidget->form().icon, &QPushButton::clicked, hub, &EventMapper::toggleLogWindow);
}

QString StatusBar::text() const
{
    return m_statusWidget->form().message->text();
}

void StatusBar::clearMessage()
{
    m_statusWidget->setText(QString());
}

void StatusBar::showMessage(const QString& text, int /*timeout*/)
{
    m_statusWidget->setText(text);
}

void StatusBar::showMessage(const QString& text)
{
    m_statusWidget->setText(text);
}

void StatusBar::setStatus(int status)
{
    m_statusWidget->setStatus(status);
}

#include "moc_statusbar.cpp"
