/*
 * Wraps a one-field form in a modal-style dialog whose text stays readable after it closes, until
 * the caller deletes it.
 */
#include "filternamepicker.h"

#include "ui_filternamepicker.h"

FilternamePicker::FilternamePicker(const QString& proposal, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::FilternamePickerClass>())
{
    ui->setupUi(this);
    ui->presetName->setText(proposal);
    ui->presetName->selectAll();
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowTitle(QStringLiteral("Enter filter preset name"));
}

// Defined here because unique_ptr needs the complete form type to delete it.
FilternamePicker::~FilternamePicker() = default;

QString FilternamePicker::presetName() const
{
    return ui->presetName->text();
}

#include "moc_filternamepicker.cpp"
