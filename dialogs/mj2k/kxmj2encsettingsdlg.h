#pragma once
// The settings dialog of the Motion JPEG 2000 encoder: edits a copy of a j2k_v_settings
// block and can fill it with a preset profile's defaults.

#include <QDialog>

#include <memory>

#include "kxblocks/j2k_v_settings.h"

class QLabel;
class QLineEdit;
namespace Ui {
class test_qt_appClass;
}

class KXMJ2EncSettingsDlg : public QDialog {
    Q_OBJECT
public:
    // Result codes.
    enum { Accepted = 0,
           Cancelled = 1 };

    // `block` is the caller's 4,096-byte block (copied); `profile` the preset profile code
    // shown; `flags` the dialog-entry flags (0x1 locks the profile choice).
    KXMJ2EncSettingsDlg(const void* block, int profile, int reserved, unsigned flags,
                        QWidget* parent = nullptr);
    ~KXMJ2EncSettingsDlg() override;

    // Shows the working copy in the controls, putting values the controls cannot show
    // right first (see the .cpp).
    void setSettings(int profile, unsigned flags);

    // 0 after an OK that passed the checks, 1 otherwise (also after a refused OK while the
    // dialog stays open).
    int resultCode() const { return m_result; }
    // The working copy (4,096 bytes).
    const j2k_v_settings& settings() const { return m_s; }

    // The combo box's text slot of the form, which has nothing to do.
    void on_comboBox_Progression_textChanged(const QString&) {}

    // Profile code of an index of the profile combo box, and back (-1: not a profile).
    static int profileCode(int index);
    static int profileIndex(int code);

public slots:
    // Closing the window (or Escape) ends like Cancel.
    void reject() override;

private slots:
    void on_comboBox_Progression_currentIndexChanged(int index);
    void on_pushButton_Set_clicked();
    void on_comboBox_DWTType_currentIndexChanged(int index);
    void on_comboBox_PresetProfile_currentIndexChanged(int index);
    void on_comboBox_BitRateType_currentIndexChanged(int index);
    void on_spinBox_NumLayers_valueChanged(int count);
    void on_pushButton_Cancel_clicked();
    void on_pushButton_OK_clicked();

private:
    QLineEdit* rateEdit(int layer) const;
    QLabel* layerLabel(int layer) const;
    void showRates(int count);
    void setDefaultRates();
    void setProgressionEnabled(bool enabled);

    j2k_v_settings m_s;
    int m_result = Cancelled;
    std::unique_ptr<Ui::test_qt_appClass> ui;
};
