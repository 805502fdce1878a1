#pragma once
// The About box: the product picture beside the product name, full version and legal
// notices, and an OK button.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class AboutClass;
}

class About : public QDialog {
    Q_OBJECT

public:
    explicit About(QWidget* parent);
    ~About() override;

    const Ui::AboutClass& form() const { return *ui; }

private:
    std::unique_ptr<Ui::AboutClass> ui;
};

// The program-wide version text of the About box (rich text), made once.
const QString& aboutVersionText();

// The main window's "&About...": a fresh box with parent as its parent, run modally
// (through the prompt layer) and deleted. The dialog's result.
int showAboutBox(QWidget* parent);
