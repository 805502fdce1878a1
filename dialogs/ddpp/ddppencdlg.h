#pragma once
// The Dolby Digital Plus encoder's advanced settings dialog. It edits its own copy of
// the encoder's settings block; the block leaves the dialog only through getSettings.

#include <memory>

#include "dolbydialog.h"
#include "kxblocks/ddplus_a_settings.h"

namespace Ui {
class DdppEncDlgClass;
}

// The routing slots, the connect menu and the level sliders come with kxdolby::DolbyDialog.
class DdppEncDlg : public kxdolby::DolbyDialog {
    Q_OBJECT
public:
    explicit DdppEncDlg(QWidget* parent = nullptr);
    ~DdppEncDlg() override;

    // Loads the 127 bytes and fills every control.
    void setSettings(const void* block);
    // Stores the controls into the block copy and copies all 127 bytes out.
    void getSettings(void* out);

    Ui::DdppEncDlgClass* form() const { return ui.get(); }

    void fillOutputTypes();
    void selectOutputType(int type);
    void showSampleRate(uint8_t fscod, uint8_t doubleSampleRate);
    void selectDefaultBitrate();
    void enableForConfiguration(int configurationItem);
    void showControls();

public slots:
    void oncomboType(int index);
    void oncomboOutSetup(int index);

private:
    ddplus_a_settings m_s;
    std::unique_ptr<Ui::DdppEncDlgClass> ui;
};
