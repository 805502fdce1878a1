/*
 * Puts a check box into the button row of a message box. The constructor adds it and cuts its
 * signals before the standard buttons go in; ask() then runs the box through KxPrompt, and
 * isChecked() can still be read afterwards, as the check box lives as long as the box.
 */
#include "checkedmsgbox.h"

#include <QCheckBox>
#include <QPushButton>

#include "kxprompt.h"

CheckedMsgBox::CheckedMsgBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                             const QString& checkText, int buttons, bool checked)
    : QMessageBox(icon, title, text, QMessageBox::NoButton, nullptr,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    m_check = new QCheckBox(checkText, this);
    // Must come before the disconnect below, which drops every connection made from the check box
    // so far; callers connect to it after construction.
    addButton(m_check, QMessageBox::YesRole);
    // The box would close on any click of one of its buttons: the check box only toggles.
    QObject::disconnect(m_check, nullptr, nullptr, nullptr);
    if (checked)
        m_check->setChecked(true);
    if (buttons == 1) {
        addButton(QMessageBox::Yes);
        addButton(QMessageBox::No);
    } else if (buttons == 2) {
        setEscapeButton(addButton(QMessageBox::Ok));
    }
}

CheckedMsgBox::~CheckedMsgBox() = default;

bool CheckedMsgBox::isChecked() const
{
    return m_check && m_check->isChecked();
}

int CheckedMsgBox::ask()
{
    return KxPrompt::execDialog(this, windowTitle());
}
