/*
 * Holds the tables and rules that decide which bitrates, channel configurations and input routings
 * a dialog can offer, and applies them to combo boxes. The functions work with item indexes that
 * follow the order of the tables, so inserting or moving an entry shifts the fixed item numbers
 * used further down. The availability functions first enable every item and then disable the
 * excluded ones, so a combo box has to be filled before they run. The row, assignment and label
 * functions only compute values and touch no widget.
 */
#include "dolbyrules.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>

#include "qcomboboxex.h"

namespace kxdolby {

// The rates have to stay in ascending order, because bitrateItem keeps the last entry that fits.
const int kBitratesKbps[kBitrateCount] = {
    32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128,
    144, 160, 176, 192, 200, 208, 216, 224, 232, 240, 248, 256, 272,
    288, 304, 320, 336, 352, 368, 384, 400, 448, 512, 576, 640, 704,
    768, 832, 896, 960, 1008, 1024, 1152, 1280, 1408, 1512, 1536, 1664, 1792,
    1920, 2048, 2176, 2304, 2432, 2560, 2688, 2816, 2944, 3024};

// From acmod 3 up the entries come in pairs, without and with LFE, which lets configurationItem
// compute the index.
const ChannelConfiguration kConfigurations[kConfigurationCount] = {
    {"1 = 1/0 (C)", 1, 0},
    {"2 = 2/0 (L, R)", 2, 0},
    {"3 = 3/0 (L, C, R)", 3, 0},
    {"4 = 3/0 + LFE", 3, 1},
    {"3 = 2/1 (L, R, Ls)", 4, 0},
    {"4 = 2/1 + LFE", 4, 1},
    {"4 = 3/1 (L, C, R, Ls)", 5, 0},
    {"5 = 3/1 + LFE", 5, 1},
    {"4 = 2/2 (L, R, Ls, Rs)", 6, 0},
    {"5 = 2/2 + LFE", 6, 1},
    {"5 = 3/2 (L, C, R, Ls, Rs)", 7, 0},
    {"6 = 3/2 + LFE", 7, 1},
};

// Translated in the dialog's own context when the list is filled.
const char* const kRoutingTexts[kRoutingCount] = {
    "Default",
    "Custom",
    "Preset 1: L, R, Ls, Rs, C, LFE",
    "Preset 2: L, C, R, Ls, Rs, LFE",
    "Preset 3: L, Ls, C, Rs, R, LFE",
    "Preset 4: L, R, C, LFE, Ls, Rs",
    "Preset 5: L, C, Rs, R, Ls, LFE",
    "Preset 6: C, L, R, Ls, Rs, LFE",
};

namespace {

// Output rows of acmod 1..7 without LFE, in row order.
const char* const kAcmodRows[8][5] = {
    {},
    {"C"},
    {"L", "R"},
    {"L", "R", "C"},
    {"L", "R", "Ls"},
    {"L", "R", "C", "Ls"},
    {"L", "R", "Ls", "Rs"},
    {"L", "R", "C", "Ls", "Rs"},
};

// "Default": [output rows - 1][input channels - 1], one digit per output row.
const char* const kDefaultAssignment[6][6] = {
    {"1", "1", "1", "1", "1", "1"},
    {"11", "12", "12", "12", "12", "12"},
    {"111", "121", "123", "123", "123", "123"},
    {"1111", "1212", "1231", "1234", "1234", "1234"},
    {"11111", "12112", "12312", "12134", "12345", "12345"},
    {"111111", "121121", "123123", "123444", "123453", "123564"},
};

} // namespace

QString bitrateText(int kbps)
{
    const qint64 bps = qint64(kbps) * 1000;
    QString digits = QString::number(bps);
    // Dots go in from the right, so the positions still to come do not shift: 1008000 becomes
    // 1008.000 and then 1.008.000.
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char('.'));
    if (kbps < 100)
        digits.prepend(QLatin1Char(' '));
    return digits;
}

int bitrateItem(int kbps)
{
    // The cast wraps: -1 becomes 65535 and selects the last item, 65546 becomes 10 and selects the
    // first.
    const int rate = static_cast<uint16_t>(kbps);
    int item = 0;
    for (int i = 0; i < kBitrateCount; ++i) {
        // The loop runs on to the last entry that fits: for 100 that is 96, item 8. Nothing fits
        // below 32, and item stays 0.
        if (kBitratesKbps[i] <= rate)
            item = i;
    }
    return item;
}

int bitrateMinimumLastItem(int acmod)
{
    // The results are indexes into kBitratesKbps: acmod 2 gives 7 (88 kbit/s), so the first rate
    // left is item 8, 96 kbit/s.
    switch (acmod) {
    case 2: return 7;
    case 3:
    case 4: return 11;
    case 5:
    case 6: return 13;
    case 7: return 15;
    default: return -1;
    }
}

int defaultBitrateItem(int outputType, int configurationItem)
{
    // A configuration item of -1 counts as stereo or less too.
    const bool stereoOrLess = configurationItem <= 1;
    if (outputType == 0 || outputType == 2)
        return stereoOrLess ? 16 : 39;
    return stereoOrLess ? 24 : 34;
}

int configurationItem(int acmod, int lfeon)
{
    if (acmod == 1)
        return 0;
    if (acmod == 2)
        return 1;
    // acmod 3 without LFE gives 6 - 4 = 2, and acmod 7 with LFE gives 14 - 4 + 1 = 11, the last
    // entry.
    if (acmod >= 3 && acmod <= 7 && (lfeon == 0 || lfeon == 1))
        return 2 * acmod - 4 + lfeon;
    return -1;
}

int acmodOfConfiguration(int item)
{
    if (item < 0 || item >= kConfigurationCount)
        return -1;
    return kConfigurations[item].acmod;
}

QStringList outputRowNames(int acmod, int lfeon)
{
    QStringList rows;
    if (acmod < 1 || acmod > 7)
        return rows;
    for (const char* name : kAcmodRows[acmod]) {
        // Rows with fewer than five names are padded with null pointers.
        if (name)
            rows << QString::fromLatin1(name);
    }
    if (acmod >= 3 && lfeon != 0)
        rows << QStringLiteral("LFE");
    return rows;
}

QStringList outputRowNamesOfConfiguration(int item)
{
    if (item < 0 || item >= kConfigurationCount)
        return {};
    return outputRowNames(kConfigurations[item].acmod, kConfigurations[item].lfeon);
}

int channelIndex(const QString& rowName)
{
    static const char* const order[6] = {"L", "C", "R", "Ls", "Rs", "LFE"};
    for (int i = 0; i < 6; ++i) {
        // The match is exact and against untranslated names, so a row text that translation has
        // changed gives -1.
        if (rowName == QLatin1String(order[i]))
            return i;
    }
    return -1;
}

ConfigurationControls controlsOfConfiguration(int item)
{
    ConfigurationControls c;
    if (item < 0 || item >= kConfigurationCount)
        return c;
    const int acmod = kConfigurations[item].acmod;
    c.lfe = kConfigurations[item].lfeon == 1;
    c.surround = acmod >= 4;
    c.threeFront = acmod == 3 || acmod == 5 || acmod == 7;
    c.downmix = acmod >= 3;
    c.twoSurround = acmod >= 6;
    c.stereoOnly = acmod == 2;
    return c;
}

QString sampleRateText(int fscod)
{
    static const char* const rates[3] = {"48000", "44100", "32000"};
    return fscod >= 0 && fscod <= 2 ? QString::fromLatin1(rates[fscod]) : QString();
}

std::vector<int> defaultAssignment(int rows, int inputs)
{
    std::vector<int> out;
    if (rows < 1 || rows > 6 || inputs < 1 || inputs > 6)
        return out;
    // Six rows with two inputs read "121121": L, C, Ls and LFE take input 1, R and Rs take input
    // 2.
    for (const char* d = kDefaultAssignment[rows - 1][inputs - 1]; *d; ++d)
        out.push_back(*d - '0');
    return out;
}

std::vector<int> presetAssignment(int routingItem)
{
    std::vector<int> out;
    if (routingItem < 2 || routingItem >= kRoutingCount)
        return out;
    // The preset's text names the source channels in input order after the colon.
    const QString text = QString::fromLatin1(kRoutingTexts[routingItem]);
    // The untranslated text serves as data here, so changing a channel name or its place in
    // kRoutingTexts changes the routing.
    const QStringList named = text.mid(text.indexOf(QLatin1Char(':')) + 1)
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList trimmed;
    for (const QString& n : named)
        trimmed << n.trimmed();
    // Preset 4 lists L, R, C, LFE, Ls, Rs, so the rows L, R, C, Ls, Rs, LFE get 1, 2, 3, 5, 6, 4.
    // A name absent from the text would give 0.
    for (const QString& row : outputRowNames(7, 1))
        out.push_back(int(trimmed.indexOf(row)) + 1);
    return out;
}

QString levelLabelText(int value, int defaultValue)
{
    return QString::number(value) +
           (value == defaultValue ? QStringLiteral(" dB (default)") : QStringLiteral(" dB"));
}

void setComboItemDisabled(QComboBox* combo, int index, bool disabled)
{
    if (combo)
        combo->setItemData(index, QVariant(disabled), kxItemDisabledRole);
}

void disableComboRange(QComboBox* combo, unsigned first, unsigned last)
{
    // An empty combo box has to leave here, since count() - 1 would turn into a huge unsigned
    // number.
    if (!combo || combo->count() == 0)
        return;
    const unsigned lastItem = unsigned(combo->count() - 1);
    if (first > lastItem)
        return;
    // The arguments 38 and 0 thus cover item 38 up to the end of the list.
    if (last < first || last > lastItem)
        last = lastItem;
    for (unsigned i = first; i <= last; ++i)
        setComboItemDisabled(combo, int(i), true);
}

void enableAllItems(QComboBox* combo)
{
    if (!combo)
        return;
    for (int i = 0; i < combo->count(); ++i)
        setComboItemDisabled(combo, i, false);
}

void fillBitrates(QComboBox* combo)
{
    // Clearing also drops the disabled flags, which live in the item data, so availability has to
    // be updated again after a fill.
    combo->clear();
    for (int kbps : kBitratesKbps)
        combo->addItem(bitrateText(kbps), kbps);
}

void selectBitrate(QComboBox* combo, int kbps)
{
    const int item = bitrateItem(kbps);
    if (item < combo->count())
        combo->setCurrentIndex(item);
}

void updateBitrateAvailability(QComboBox* combo, uint8_t acmod, uint8_t outputType)
{
    // The range calls below only add disabled flags; without this reset those of the previous
    // acmod or output type would remain.
    enableAllItems(combo);
    if (outputType != 0 && outputType != 2) {
        // Dolby Digital: nothing above 640 kbit/s and only the rates A/52 defines.
        disableComboRange(combo, 38, 0);
        disableComboRange(combo, 0, 2);
        // Of items 3 to 37 these calls leave 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320,
        // 384, 448, 512, 576 and 640 kbit/s.
        for (unsigned single : {5u, 7u, 9u, 11u, 13u, 15u, 33u})
            disableComboRange(combo, single, single);
        disableComboRange(combo, 17, 19);
        disableComboRange(combo, 21, 23);
        disableComboRange(combo, 25, 27);
        disableComboRange(combo, 29, 31);
    }
    const int lastBelowMinimum = bitrateMinimumLastItem(acmod);
    if (lastBelowMinimum >= 0)
        disableComboRange(combo, 0, unsigned(lastBelowMinimum));
}

void updateBitrateAvailabilityForConfiguration(QComboBox* combo, int item, uint8_t outputType)
{
    const int acmod = acmodOfConfiguration(item);
    // Without a valid configuration acmod 0 is passed, which has no minimum rate, so only the
    // output type limits the list.
    updateBitrateAvailability(combo, uint8_t(acmod < 0 ? 0 : acmod), outputType);
}

void fillChannelConfigurations(QComboBox* combo)
{
    combo->clear();
    for (const ChannelConfiguration& c : kConfigurations)
        combo->addItem(QString::fromLatin1(c.text));
}

void selectChannelConfiguration(QComboBox* combo, uint8_t acmod, uint8_t lfeon)
{
    const int item = configurationItem(acmod, lfeon);
    if (item >= 0 && item < combo->count())
        combo->setCurrentIndex(item);
}

void acmodFromConfiguration(const QComboBox* combo, uint8_t* acmod)
{
    const int a = acmodOfConfiguration(combo->currentIndex());
    if (a > 0)
        *acmod = uint8_t(a);
}

uint8_t lfeonOfConfiguration(int item)
{
    return item >= 0 && item < kConfigurationCount ? kConfigurations[item].lfeon : 0;
}

void fillRoutingPresets(QComboBox* combo, const char* translationContext)
{
    combo->clear();
    for (const char* text : kRoutingTexts)
        combo->addItem(QCoreApplication::translate(translationContext, text));
}

void updateRoutingAvailabilityForAcmod(QComboBox* combo, uint8_t acmod, uint8_t lfeon)
{
    enableAllItems(combo);
    if ((acmod >= 1 && acmod <= 6) || (acmod == 7 && lfeon == 0))
        disableComboRange(combo, 2, 7);
}

void updateRoutingAvailability(QComboBox* combo, int inputChannels, int outputRows,
                               int configurationItem)
{
    enableAllItems(combo);
    if (inputChannels != outputRows)
        setComboItemDisabled(combo, kRoutingDefault, true);
    // Item 11 is 3/2 with LFE, the one layout with the six rows that presetAssignment fills.
    // "Custom" stays available in every case.
    if (!(inputChannels == 6 && configurationItem == 11))
        disableComboRange(combo, 2, 7);
}

} // namespace kxdolby
