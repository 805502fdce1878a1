#pragma once
// The Dolby Digital Professional (AC-3) encoder's advanced settings dialog. It edits its
// own copy of the encoder's 75-byte settings block; the block leaves the dialog only
// through getSettings. The bit rate is stored as an AC-3 rate index (3..18), never in
// kbit/s. Codes outside their lists open without a current item and are written back as
// that (255; 2 for a surround mix level); bytes the dialog does not own pass through.

#include <memory>

#include "dolbydialog.h"
#include "kxblocks/ddpro_a_settings.h"

namespace Ui {
class DdpEncDlgClass;
}

// The routing slots, the connect menu and the level sliders come with kxdolby::DolbyDialog.
class DdpEncDlg : public kxdolby::DolbyDialog {
    Q_OBJECT
public:
    explicit DdpEncDlg(QWidget* parent = nullptr);
    ~DdpEncDlg() override;

    // Copies 75 bytes from `block` and shows them.
    void setSettings(const void* block);
    // Stores the controls into the block copy and copies all 75 bytes to `out`.
    void getSettings(void* out);

    Ui::DdpEncDlgClass* form() const { return ui.get(); }

    // The bitrate item of an AC-3 rate index; 0..2 and anything above 18 select 384 kbit/s.
    void selectRateIndex(int rateIndex);
    // The AC-3 rate index of the selected item; 14 (384 kbit/s) for a rate AC-3 does not
    // define between 56 and 640 kbit/s, and without a current item.
    uint8_t bitrateToRateIndex() const;
    // Enables the controls that make sense for a configuration item; the extended
    // bit-stream ones only while "Extended bitstream parameters" is checked. An item
    // outside 0..11 changes nothing.
    void updateChannelControls(int configurationItem);

public slots:
    void oncomboOutSetup(int index);
    void onPIEnable(int state);
    void onExtendedBitstream(bool on);

private:
    void settingsToControls();

    ddpro_a_settings m_s;
    std::unique_ptr<Ui::DdpEncDlgClass> ui;
};
