/*
 * Shows a message line and a status icon that starts hidden. setStatus picks the picture and tool
 * tip, while setText changes the message alone, so the two can be set in any order.
 */
#include "statuswidget.h"

#include <QIcon>

#include "kxicons.h"
#include "ui_statuswidget.h"

const char* const StatusWidget::ErrorToolTip = "Error - see log (F3) for details";
const char* const StatusWidget::WarningToolTip = "Warning - see log (F3) for details";

namespace {

// Made on first use and kept for the whole run.
const QIcon& errorIcon()
{
    // The pointer is never deleted, so no QIcon destructor runs during static destruction, after
    // the application object is gone.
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
    : QWidget(nullptr), ui(std::make_unique<Ui::StatusWidget>())
{
    kxInitIcons();
    ui->setupUi(this);
    ui->icon->hide();
    ui->message->setText(QString());
}

// Defined here because unique_ptr needs the complete Ui::StatusWidget to delete it, and the header
// only forward-declares that type.
StatusWidget::~StatusWidget() = default;

void StatusWidget::setText(const QString& text)
{
    ui->message->setText(text);
}

void StatusWidget::setStatus(int status)
{
    switch (status) {
    case 0:
        ui->icon->hide();
        break;
    case 2:
        ui->icon->setIcon(errorIcon());
        ui->icon->setToolTip(QString::fromLatin1(ErrorToolTip));
        ui->icon->show();
        break;
    case 4:
        ui->icon->setIcon(warningIcon());
        ui->icon->setToolTip(QString::fromLatin1(WarningToolTip));
        ui->icon->show();
        break;
    default:
        break;
    }
}

#include "moc_statuswidget.cpp"
