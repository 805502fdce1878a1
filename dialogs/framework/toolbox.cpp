/*
 * Builds a scrolling column of sections, each with a toggle button and a bold title above an
 * optional page. Buttons, titles and pages share one grid inside the scroll area, and the box
 * reports a minimum width at which the sections fit without sideways scrolling.
 */
#include "kxdlg/toolbox.h"

#include <algorithm>

#include <QEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

ToolBox::ToolBox(QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // The new policy replaces the scroll area's own, so its height-for-width flag has to be
    // carried over.
    policy.setHeightForWidth(m_scroll->sizePolicy().hasHeightForWidth());
    m_scroll->setSizePolicy(policy);
    m_scroll->setWidgetResizable(true);
    m_inner = new QFrame(this);
    m_grid = new QGridLayout(m_inner);
    m_grid->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_inner);
    m_layout->addWidget(m_scroll, 0);
    // Lets eventFilter see when the sections' layout changes.
    m_inner->installEventFilter(this);
}

QSize ToolBox::minimumSizeHint() const
{
    const QSize own = QFrame::minimumSizeHint();
    // Adds up the inner frame, the vertical scroll bar and both frames' left and right borders.
    // The bar counts even while hidden, so its appearance does not squeeze the sections.
    const int sections = m_inner->minimumSizeHint().width() + m_scroll->verticalScrollBar()->sizeHint().width() +
                         2 * m_scroll->frameWidth() + 2 * frameWidth();
    return QSize(std::max(own.width(), sections), own.height());
}

bool ToolBox::eventFilter(QObject* watched, QEvent* event)
{
    // The minimum width depends on the inner frame, so the outer layout has to ask for it again.
    // The event still goes on to its receiver.
    if (watched == m_inner && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QFrame::eventFilter(watched, event);
}

void ToolBox::addItem(QWidget* page, const QString& title, const QString& iconOn,
                      const QString& iconOff)
{
    // rowCount() is at least 1 on an empty grid; an empty grid starts at row 0.
    const int row = m_grid->count() == 0 ? 0 : m_grid->rowCount();

    auto* button = new QToolButton(m_inner);
    button->setCheckable(true);
    // Sections start open; the signal is connected only later, so this call does not touch the
    // page.
    button->setChecked(true);
    QIcon icon;
    icon.addFile(iconOn, QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(iconOff, QSize(), QIcon::Normal, QIcon::Off);
    button->setIcon(icon);
    m_grid->addWidget(button, row, 0);

    auto* label = new QLabel(title, m_inner);
    QFont font = label->font();
    font.setWeight(QFont::Bold); // weight 75 in the old 0..99 scale
    label->setFont(font);
    m_grid->addWidget(label, row, 1);

    if (page) {
        // The page spans both columns below its title. A first section with a page fills rows 0
        // and 1, and the next starts at row 2.
        m_grid->addWidget(page, row + 1, 0, 1, 2);
        connect(button, &QToolButton::toggled, page, &QWidget::setVisible);
    }
}
