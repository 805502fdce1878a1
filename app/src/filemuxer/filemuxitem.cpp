/*
 * Shows one elementary stream as a row with its description, an on/off choice and an editable PID.
 */
#include "filemuxitem.h"

#include "ui_filemuxitem.h"

FileMuxItem::FileMuxItem(const QString& description, int pid, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::FileMuxItemClass>())
{
    ui->setupUi(this);
    ui->description->setText(description);
    ui->pid->setText(QString::number(pid));
}

FileMuxItem::~FileMuxItem() = default;

bool FileMuxItem::isOn() const
{
    return ui->isOn->isChecked();
}

int FileMuxItem::pid() const
{
    bool ok = false;
    const int v = ui->pid->text().toInt(&ok, 10);
    // Empty or non-numeric text gives 0.
    return ok ? v : 0;
}

#include "moc_filemuxitem.cpp"
