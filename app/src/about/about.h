#pragma once
// The About box: the product picture beside the product name, full version and legal
// notices, and an OK button.

#include <QDialog>
#include <QString>

#include "ui_about.h"

class About : public QDialog, public Ui::AboutClass {
    Q_OBJECT

public:
    explicit About(QWidget* parent);
    ~About() override;
};

// The program-wide version text of the About box (rich text), made once.
const QString& aboutVersionText();

// The main window's "&About...": a fresh box with parent as its parent, run modally
// (through the prompt layer) and deleted. The dialog's result.
int showAboutBox(QWidget* parent);
