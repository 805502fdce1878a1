#pragma once
// The small dialog that asks for the name of a new filter preset.

#include <QDialog>

#include <memory>

namespace Ui {
class FilternamePickerClass;
}

class FilternamePicker : public QDialog {
    Q_OBJECT

public:
    // Proposes `proposal`, all of it selected.
    explicit FilternamePicker(const QString& proposal, QWidget* parent = nullptr);
    ~FilternamePicker() override;

    QString presetName() const;

private:
    std::unique_ptr<Ui::FilternamePickerClass> ui;
};
