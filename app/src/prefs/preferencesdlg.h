#pragma once
// The preferences dialog: preferred output mode, default output name, what the output is
// matched to, four switches and the remembered answers of the input panel.

#include <QDialog>

#include "ui_preferences.h"

class AppSettings;
class QButtonGroup;

class PreferencesDlg : public QDialog, public Ui::Preferences {
    Q_OBJECT

public:
    explicit PreferencesDlg(QWidget* parent);
    ~PreferencesDlg() override;

public slots:
    // Stores the controls, then closes the dialog as accepted.
    void accept() override;

private:
    void load();
    void store();

    AppSettings* m_settings;
    QButtonGroup* m_p2Group;
    QButtonGroup* m_ifoGroup;
    QButtonGroup* m_refsGroup;
};
