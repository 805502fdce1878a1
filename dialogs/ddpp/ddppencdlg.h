#pragma once
// The Dolby Digital Plus encoder's advanced settings dialog. It edits its own copy of
// the encoder's settings block; the block leaves the dialog only through getSettings.

#include <QDialog>

#include <memory>

#include "dolbyrouting.h"
#include "kxblocks/ddplus_a_settings.h"

class QComboBox;
class QListWidget;
namespace Ui {
class DdppEncDlgClass;
}

class DdppEncDlg : public QDialog {
    Q_OBJECT
public:
    explicit DdppEncDlg(QWidget* parent = nullptr);
    ~DdppEncDlg() override;

    // Loads the 127 bytes and fills every control.
    void setSettings(const void* block);
    // Stores the controls into the block copy and copies all 127 bytes out.
    void getSettings(void* out);

    Ui::DdppEncDlgClass* form() const { return m_ui.get(); }
    kxdolby::ChannelRouting& routing() { return m_routing; }

    void fillOutputTypes();
    void selectOutputType(int type);
    void showSampleRate(uint8_t fscod, uint8_t doubleSampleRate);
    void selectDefaultBitrate();
    void enableForConfiguration(int configurationItem);
    void showControls();

public slots:
    void oncomboType(int index);
    void oncomboOutSetup(int index);
    void oncomboRouting(int index);
    void onContext();
    void onA1();
    void onA2();
    void onA3();
    void onA4();
    void onA5();
    void onA6();
    void onSliderDialnorm(int value);
    void onSliderMix(int value);

private:
    ddplus_a_settings m_s;
    QComboBox* m_comboType = nullptr;
    QComboBox* m_comboBitrate = nullptr;
    QComboBox* m_comboOutSetup = nullptr;
    QComboBox* m_comboRouting = nullptr;
    QListWidget* m_listOut = nullptr;
    QListWidget* m_listIn = nullptr;
    kxdolby::ChannelRouting m_routing;
    std::unique_ptr<Ui::DdppEncDlgClass> m_ui;
};
