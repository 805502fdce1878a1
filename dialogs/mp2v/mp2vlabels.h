#pragma once
// The value label lists of the MPEG-1/2 dialog. An enumerated setting travels between the
// pages and the dialog as the text of its entry ("label text"), while a page's combo box
// shows the same entries translated in the page's own context ("combo item text"). A
// list's entries are ordered: an entry's position is its combo item's index. Each list
// ends with a null entry.

#include <QString>
#include <QStringList>

#include "kxblocks/mpeg_v_settings.h"

class QComboBox;

extern const char* const aspectRatioLabels[];
extern const char* const frameRateLabels[];
extern const char* const telecineLabels[];
extern const char* const picStructLabels[];
extern const char* const fieldOrderLabels[];
extern const char* const leadingBLabels[];
extern const char* const autoGOPLabels[];
extern const char* const brModeLabels[];
extern const char* const chromaFormatLabels[];
extern const char* const dcPrecisionLabels[];
extern const char* const predictionDCTLabels[];
extern const char* const quantScaleLabels[];
extern const char* const vlcFormatLabels[];
extern const char* const scanOrderLabels[];
extern const char* const searchModeLabels[];
extern const char* const subPelModeLabels[];

// Number of entries of a list.
int mp2vLabelCount(const char* const* list);

// The label text of entry index of list: the entry translated once, in the context
// "QObject", when the plug-in was loaded (search modes are translated on demand). Empty
// for an index outside the list or a list that is not one of the above.
QString mp2vLabel(const char* const* list, int index);
// All label texts of a list, in order.
QStringList mp2vLabels(const char* const* list);
// The index of a label text in a list, -1 when none matches exactly.
int mp2vLabelIndex(const char* const* list, const QString& label);

// The label text of a rate-control mode (constant_bitrate, kxb_mp2v_rate_mode): its entry
// of brModeLabels. Empty for a code of no mode.
QString mp2vBrModeLabel(int mode);
// The rate-control mode whose entry of brModeLabels has the label text label; -1 when none.
int mp2vBrModeOf(const QString& label);

// Clears combo and appends every entry of list translated in context, no icon or data.
void mp2vFillCombo(QComboBox* combo, const char* const* list, const char* context);
