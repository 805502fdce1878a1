#pragma once
// The preferences dialog: preferred output mode, default output name, what the output is
// matched to, four switches and the remembered answers of the input panel.

#include <QDialog>

#include <memory>

class AppSettings;
class QButtonGroup;

namespace Ui {
class Preferences;
}

class PreferencesDlg : public QDialog {
    Q_OBJECT

public:
    explicit PreferencesDlg(QWidget* parent);
    ~PreferencesDlg() override;

    const Ui::Preferences& form() const { return *ui; }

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
    std::unique_ptr<Ui::Preferences> ui;
};
