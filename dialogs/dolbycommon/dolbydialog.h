#pragma once
// What the Dolby Digital dialogs do alike: the routing slots (routing choice, connect menu
// and its six actions), the two level sliders with their labels, and the loading and
// re-routing steps around the channel configuration. Each dialog derives from DolbyDialog,
// builds its form, then hands the shared widgets and its block's routing bytes to
// attachControls once; the block itself stays the dialog's.

#include <QDialog>

#include <cstdint>

#include "dolbyrouting.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QSlider;

namespace kxdolby {

// The form widgets the shared code works on (object names as in both forms).
struct DialogControls {
    QComboBox* comboOutSetup = nullptr;
    QComboBox* comboOutChannelRouting = nullptr;
    QListWidget* listOutChannels = nullptr;
    QListWidget* listInChannels = nullptr;
    QSlider* slideDialnorm = nullptr;
    QLabel* labelDialnorm = nullptr;
    QSlider* slideMix = nullptr;
    QLabel* labelMix = nullptr;
};

class DolbyDialog : public QDialog {
    Q_OBJECT
public:
    ChannelRouting& routing() { return m_routing; }

public slots:
    // Routing list changed: the input list restarts from the default assignment of the
    // new item; the output list is enabled exactly for "Custom".
    void oncomboRouting(int index);
    // Right click on the output list: the connect menu, with the facing input checked.
    void onContext();
    void onA1();
    void onA2();
    void onA3();
    void onA4();
    void onA5();
    void onA6();
    void onSliderDialnorm(int value);
    void onSliderMix(int value);

protected:
    // Texts of the routing rows and menu are translated in `translationContext`.
    DolbyDialog(QWidget* parent, const char* translationContext);
    ~DolbyDialog() override;

    // Once, after the form is built: keeps the widgets, connects the shared slots and
    // disables both channel lists. `inputChannels` and `channelMap` point into the
    // dialog's own block copy and stay valid as long as the dialog.
    void attachControls(const DialogControls& controls, const uint8_t* inputChannels,
                        const uint8_t* channelMap);

    // Loading, before the bit rate: fills the configuration list and selects acmod/lfeon
    // (an unknown pair keeps the first item), fills the routing list with the presets
    // offered for acmod/lfeon and selects `routingCode` (no current item outside the list
    // when `noneOutsideList`, else the list keeps its item).
    void loadConfigurationAndRouting(uint8_t acmod, uint8_t lfeon, uint8_t routingCode,
                                     bool noneOutsideList);
    // Loading, after the bit rate: the output rows of acmod/lfeon, the input rows of the
    // stored map for the selected routing, and the connect menu for the input channels.
    void loadChannelLists(uint8_t acmod, uint8_t lfeon);
    // A new configuration was chosen: output rows for it, routing availability, "Custom"
    // when the input has another channel count than the rows, else "Default", and the
    // default assignment in the input list.
    void routeForConfiguration();

    int inputChannels() const { return m_inputChannels ? *m_inputChannels : 0; }

private:
    ChannelRouting m_routing;
    DialogControls m_c;
    const uint8_t* m_inputChannels = nullptr;
    const uint8_t* m_channelMap = nullptr;
};

// ---- block codes shown in and read from plain controls ---------------------------------

// Selects item `code` when the list has it; another code leaves the list as it is.
void selectCode(QComboBox* combo, int code);
// Selects item `code` when the list has it; another code leaves no current item.
void selectCodeOrNone(QComboBox* combo, int code);
// The current item + offset, in one byte (no current item gives offset - 1).
uint8_t codeOf(const QComboBox* combo, int offset = 0);
// Checked exactly for the byte value 1.
void showFlag(QCheckBox* box, uint8_t value);
uint8_t flagOf(const QCheckBox* box);
// Stores the box's flag in `field` as 0 or 1; a box showing the one value the engine writes
// (kxdlg/unwrittenwidgets.h) leaves the block's own flag (on for the byte 1 only).
void storeFlag(const QCheckBox* box, uint8_t& field);

} // namespace kxdolby
