#pragma once
// The first-run dialog: asks for the preferred output mode.

#include <QDialog>

#include <memory>

namespace Ui {
class InitialSetup;
}

class InitialPreferencesSetup : public QDialog {
    Q_OBJECT

public:
    explicit InitialPreferencesSetup(QWidget* parent);
    ~InitialPreferencesSetup() override;

    const Ui::InitialSetup& form() const { return *ui; }

    // Stores "misc/mode": 1 when PAL is checked, else 0.
    void apply();

private:
    std::unique_ptr<Ui::InitialSetup> ui;
};
