#pragma once
// The first-run dialog: asks for the preferred output mode.

#include <QDialog>

#include "ui_initialsetup.h"

class InitialPreferencesSetup : public QDialog, public Ui::InitialSetup {
    Q_OBJECT

public:
    explicit InitialPreferencesSetup(QWidget* parent);
    ~InitialPreferencesSetup() override;

    // Stores "misc/mode": 1 when PAL is checked, else 0.
    void apply();
};
