#pragma once
// Bitrate, channel-configuration and routing rules shared by the Dolby Digital dialogs.
//
// The lists work on QComboBoxEx combo boxes (items are made unavailable, never removed)
// and on the pair of channel lists: one row per coded output channel, and facing it the
// input channel that feeds it. The block fields involved are acmod, lfeon, bitrate,
// inputChannels, routing and the six channelMap bytes (A/52 order L, C, R, Ls, Rs, LFE).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QComboBox;
class QListWidget;

namespace kxdolby {

// ---- the Dolby bitrate list -----------------------------------------------------------

inline constexpr int kBitrateCount = 62;
// Rates in kbit/s in item order; items 38 and up (704 kbit/s and more) are Dolby Digital
// Plus only.
extern const int kBitratesKbps[kBitrateCount];
// The item text: the rate in bit/s with "." between thousands, padded with one leading
// space below 100 kbit/s (" 32.000", "104.000", "1.008.000").
QString bitrateText(int kbps);
// The item of the largest list rate not above kbps (taken as unsigned 16-bit): the first
// item below 40, the last from 3024 up.
int bitrateItem(int kbps);
// The last item below the minimum rate of acmod (2: 96, 3-4: 128, 5-6: 160, 7: 192
// kbit/s); -1 for acmod 1 and any other value (no minimum).
int bitrateMinimumLastItem(int acmod);

// Output type 1 (Dolby Digital): the type whose rules the Dolby Digital Professional dialog
// always applies.
inline constexpr uint8_t kOutputTypeDolbyDigital = 1;
// The item selected when the output type or configuration changes: 192 or 768 kbit/s for
// the Dolby Digital Plus types 0 and 2, 256 or 448 kbit/s for the others, the lower rate
// for configuration items 0 and 1 (up to two channels).
int defaultBitrateItem(int outputType, int configurationItem);

// ---- channel configurations ------------------------------------------------------------

struct ChannelConfiguration {
    const char* text;
    uint8_t acmod;
    uint8_t lfeon;
};
inline constexpr int kConfigurationCount = 12;
extern const ChannelConfiguration kConfigurations[kConfigurationCount];

// The configuration item that (acmod, lfeon) selects, or -1 to leave the selection:
// acmod 1 and 2 ignore lfeon; acmod 3..7 need lfeon 0 or 1.
int configurationItem(int acmod, int lfeon);
// acmod of a configuration item, -1 outside 0..11.
int acmodOfConfiguration(int item);
// Output row names (untranslated) in row order L, R, C, Ls, Rs, LFE: of acmod 1..7 (LFE
// only from acmod 3 up with lfeon non-zero), or of a configuration item. Empty when
// out of range.
QStringList outputRowNames(int acmod, int lfeon);
QStringList outputRowNamesOfConfiguration(int item);
// Index of an output row name in the A/52 channel order (L 0, C 1, R 2, Ls 3, Rs 4,
// LFE 5); -1 for any other text.
int channelIndex(const QString& rowName);

// Which channel-dependent controls a configuration item makes sense for; all false for an
// item outside 0..11.
struct ConfigurationControls {
    bool lfe = false;         // LFE low-pass filter
    bool surround = false;    // surround processing and surround mix levels
    bool threeFront = false;  // centre mix levels
    bool downmix = false;     // preferred downmix (more than two channels)
    bool twoSurround = false; // Dolby Surround EX
    bool stereoOnly = false;  // Dolby Headphone and Dolby Surround mode (2/0)
};
ConfigurationControls controlsOfConfiguration(int item);

// "48000", "44100" or "32000" for fscod 0, 1, 2; empty for any other code.
QString sampleRateText(int fscod);

// ---- routing ---------------------------------------------------------------------------

inline constexpr int kRoutingCount = 8;
inline constexpr int kRoutingDefault = 0;
inline constexpr int kRoutingCustom = 1;
// Untranslated routing item texts.
extern const char* const kRoutingTexts[kRoutingCount];
// Input channel numbers (1..6), one per output row in row order, that "Default" gives
// for rows output rows and inputs input channels; empty when either is outside 1..6.
std::vector<int> defaultAssignment(int rows, int inputs);
// Input channel numbers for the six output rows (L, R, C, Ls, Rs, LFE) of routing item
// 2..7; empty for any other item.
std::vector<int> presetAssignment(int routingItem);

// ---- level labels ----------------------------------------------------------------------

// "<value> dB (default)" at the default value, "<value> dB" otherwise.
QString levelLabelText(int value, int defaultValue);

// ---- operations on the lists ------------------------------------------------------------

// Stores the flag under kxItemDisabledRole of the item.
void setComboItemDisabled(QComboBox* combo, int index, bool disabled);
// Makes items first..last unavailable; last below first means up to the last item, last
// is cut to the last item, nothing happens when first lies past the last item.
void disableComboRange(QComboBox* combo, unsigned first, unsigned last);
void enableAllItems(QComboBox* combo);

void fillBitrates(QComboBox* combo);
void selectBitrate(QComboBox* combo, int kbps);
// Every output type other than 0 and 2 keeps only the 16 Dolby Digital rates up to
// 640 kbit/s; then the minimum rate of acmod applies to every output type.
void updateBitrateAvailability(QComboBox* combo, uint8_t acmod, uint8_t outputType);
void updateBitrateAvailabilityForConfiguration(QComboBox* combo, int configurationItem,
                                               uint8_t outputType);

void fillChannelConfigurations(QComboBox* combo);
void selectChannelConfiguration(QComboBox* combo, uint8_t acmod, uint8_t lfeon);
// acmod of the selected configuration; the value is left alone without a valid selection.
void acmodFromConfiguration(const QComboBox* combo, uint8_t* acmod);
// 1 for the configuration items with LFE (3, 5, 7, 9, 11), 0 otherwise.
uint8_t lfeonOfConfiguration(int item);

void fillRoutingPresets(QComboBox* combo, const char* translationContext);
// On load: the presets only for 3/2 with LFE; an acmod outside 1..7 disables nothing.
void updateRoutingAvailabilityForAcmod(QComboBox* combo, uint8_t acmod, uint8_t lfeon);
// On a configuration change: "Default" only when the input has as many channels as there
// are output rows, the presets only for six input channels and 3/2 with LFE.
void updateRoutingAvailability(QComboBox* combo, int inputChannels, int outputRows,
                               int configurationItem);

} // namespace kxdolby
