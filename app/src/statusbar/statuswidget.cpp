#include "statuswidget.h"

#include <QIcon>

#include "kxicons.h"

const char* const StatusWidget::ErrorToolTip = "Error - see log (F3) for details";
const char* const StatusWidget::WarningToolTip = "Warning - see log (F3) for details";

namespace {

// Made on first use and kept for the whole run.
const QIcon& errorIcon()
{
    static const QIcon* icon = new QIcon(QStringLiteral(":/icons/images/status_error.png"));
    return *icon;
}

const QIcon& warningIcon()
{
    static const QIcon* icon = new QIcon(QStringLiteral(":/icons/images/status_warning.png"));
    return *icon;
}

} // namespace

StatusWidget::StatusWidget()
    : QWidget(nullptr)
{
    kxInitIcons();
    setupUi(this);
    icon->hide();
    message->setText(QString());
}

void StatusWidget::setText(const QString& text)
{
    message->setText(text);
}

void StatusWidget::setStatus(int status)
{
    switch (status) {
    case 0:
        icon->hide();
        break;
    case 2:
        icon->setIcon(errorIcon());
        icon->setToolTip(QString::fromLatin1(ErrorToolTip));
        icon->show();
        break;
    case 4:
        icon->setIcon(warningIcon());
        icon->setToolTip(QString::fromLatin1(WarningToolTip));
        icon->show();
        break;
    default:
        break;
    }
}

#include "moc_statuswidget.cpp"
