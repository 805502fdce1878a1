#pragma once
// A message box with a check box whose state the caller keeps, to remember the user's
// answer ("Do not show this warning again" and the like). Clicking the check box only
// toggles it; it never closes the box.
//
//     CheckedMsgBox box(QMessageBox::Question, title, text, tr("Remember my decision"), 1, false);
//     const int answer = box.ask();          // through the prompt layer
//     if (box.isChecked()) ... store answer ...

#include <QMessageBox>

class QCheckBox;

class CheckedMsgBox : public QMessageBox {
public:
    // buttons: 1 Yes and No; 2 OK (also the escape button); other values no standard button.
    CheckedMsgBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                  const QString& checkText, int buttons, bool checked);
    ~CheckedMsgBox() override;

    bool isChecked() const;
    QCheckBox* checkBox() const { return m_check; }

    // Runs the box modally through the prompt layer (so that scripts can answer it):
    // the standard button pressed.
    int ask();

private:
    QCheckBox* m_check = nullptr;
};
