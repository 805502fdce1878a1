#include "watchdialog.h"

#include <QCloseEvent>

WatchDialog::WatchDialog(const QString& folder, const AnyDict& taskTemplate, QWidget* parent)
    : QDialog(parent), m_folder(folder), m_template(taskTemplate)
{
    setWindowTitle(tr("Watch Folder %1").arg(folder));
}

WatchDialog::~WatchDialog() = default;

void WatchDialog::closeEvent(QCloseEvent* event)
{
    emit imDone(this);
    QDialog::closeEvent(event);
}
