/*
 * Holds the value lists of the dialog and converts between list positions, label texts and
 * rate-control modes. Most lists are translated once into g_labels while the library loads, and
 * lookups go through that store by the address of the list. Search modes are left out of it and
 * translated at each request. Combo boxes are filled from the raw entries in a context of the
 * caller's choice, so their text may differ from the label text while the positions agree.
 */
#include "mp2vlabels.h"

#include <iterator>

#include <QComboBox>
#include <QCoreApplication>
#include <QHash>

const char* const aspectRatioLabels[] = {"Custom", "1:1", "4:3", "16:9", nullptr};
// The extra drop-frame entry shifts the positions against the frame rate codes: 29.97 is at index
// 3 with code 4, but 30.00 is at index 5 with code 5.
const char* const frameRateLabels[] = {"23.98", "24.00", "25.00", "29.97", "29.97 (DF)",
                                       "30.00", "50.00", "59.94", "60.00", nullptr};
const char* const telecineLabels[] = {"Off", "2:3", "3:2", "2:2", nullptr};
const char* const picStructLabels[] = {"Progressive Frame", "Interlaced Frame", nullptr};
const char* const fieldOrderLabels[] = {"Bot Field First", "Top Field First", nullptr};
const char* const leadingBLabels[] = {"Always", "Never", "Not at start", "Only at start", nullptr};
const char* const autoGOPLabels[] = {"Off", "SCD Fast", "SCD Refined", "SCD Regular", nullptr};
const char* const brModeLabels[] = {"Constant Bitrate", "Variable Bitrate", "Constant Quantizer",
                                    "Constant Quantizer (strict)", nullptr};
const char* const chromaFormatLabels[] = {"4:2:0", "4:2:2", nullptr};
const char* const dcPrecisionLabels[] = {"8 bit", "9 bit", "10 bit", nullptr};
const char* const predictionDCTLabels[] = {"field based", "frame based", nullptr};
const char* const quantScaleLabels[] = {"linear", "non linear", nullptr};
const char* const vlcFormatLabels[] = {"B.14", "B.15", nullptr};
const char* const scanOrderLabels[] = {"zigzag", "alternate", nullptr};
const char* const searchModeLabels[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                        "10", "11", "12", "13", "14", "15", nullptr};
const char* const subPelModeLabels[] = {"full", "half", nullptr};

namespace {

// The rate-control mode of each entry of brModeLabels, in the list's order.
const kxb_mp2v_rate_mode kBrModes[] = {MP2V_RATE_CONSTANT, MP2V_RATE_VARIABLE, MP2V_RATE_CONST_QUANTIZER,
                                       MP2V_RATE_CONST_QUANTIZER_STRICT};
// The extra one is the closing null of the label list. A label without a mode would make
// mp2vBrModeOf read past kBrModes.
static_assert(std::size(kBrModes) + 1 == std::size(brModeLabels), "one mode per rate-control entry");

QStringList translateAll(const char* const* list)
{
    QStringList out;
    for (const char* const* e = list; *e; ++e)
        out.append(QCoreApplication::translate("QObject", *e));
    return out;
}

// The label texts, made once while the library loads. Each entry keeps its own text,
// also where two lists hold the same word ("Off").
struct LabelTexts {
    // Keyed by pointer, not by content: a copy of a list with the same entries is not found.
    QHash<const char* const*, QStringList> lists;
    LabelTexts()
    {
        for (const char* const* list :
             {aspectRatioLabels, frameRateLabels, telecineLabels, picStructLabels, fieldOrderLabels,
              leadingBLabels, autoGOPLabels, brModeLabels, chromaFormatLabels, dcPrecisionLabels,
              predictionDCTLabels, quantScaleLabels, vlcFormatLabels, scanOrderLabels,
              subPelModeLabels})
            lists.insert(list, translateAll(list));
    }
};

// Built during static initialization, so a translator installed after loading does not change
// these texts.
const LabelTexts g_labels;

} // namespace

// A null list counts as empty.
int mp2vLabelCount(const char* const* list)
{
    int n = 0;
    while (list && list[n])
        ++n;
    return n;
}

// A list that is not in the store gives an empty result, which makes mp2vLabelIndex return -1.
QStringList mp2vLabels(const char* const* list)
{
    if (list == searchModeLabels)
        return translateAll(list);
    return g_labels.lists.value(list);
}

QString mp2vLabel(const char* const* list, int index)
{
    // Also protects the direct access to list[index] below.
    if (index < 0 || index >= mp2vLabelCount(list))
        return QString();
    if (list == searchModeLabels)
        return QCoreApplication::translate("QObject", list[index]);
    return g_labels.lists.value(list).value(index);
}

// Compares the translated text, so the label must come from the same translation. If two entries
// read the same, the lower index wins.
int mp2vLabelIndex(const char* const* list, const QString& label)
{
    return mp2vLabels(list).indexOf(label);
}

QString mp2vBrModeLabel(int mode)
{
    for (int i = 0; i < int(std::size(kBrModes)); ++i) {
        if (kBrModes[i] == mode)
            return mp2vLabel(brModeLabels, i);
    }
    return QString();
}

// Reverses mp2vBrModeLabel; -1 stands for an unknown text and must not be stored as a mode.
int mp2vBrModeOf(const QString& label)
{
    const int index = mp2vLabelIndex(brModeLabels, label);
    return index >= 0 ? kBrModes[index] : -1;
}

// Clearing a filled combo box and adding its first item both change the current index, so
// connected slots can run during the refill. A null list just leaves the box empty.
void mp2vFillCombo(QComboBox* combo, const char* const* list, const char* context)
{
    if (!combo)
        return;
    combo->clear();
    for (const char* const* e = list; e && *e; ++e)
        combo->addItem(QCoreApplication::translate(context, *e));
}
