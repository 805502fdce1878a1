/*
 * Recomputes one side of a picture when the other changes while the ratio is kept. The combo's
 * text picks the ratio, and the page receives the new size with the state. Without a kept ratio
 * the other side's current value is sent.
 */
#include "kxdlg/keepaspect.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include "kxdlg/configpage.h"

const char* const kKxAspectRatios[4] = {"Custom", "1:1", "4:3", "16:9"};

namespace {

// The ratio width : height the combo asks for; false for a free ratio.
bool keptRatio(const QComboBox* ratio, int& num, int& den)
{
    const QString text = ratio->currentText();
    if (text == QLatin1String(kKxAspectRatios[2])) {
        num = 4;
        den = 3;
        return true;
    }
    if (text == QLatin1String(kKxAspectRatios[3])) {
        num = 16;
        den = 9;
        return true;
    }
    return false;
}

} // namespace

void kxKeepAspect(KxConfigPage* page, const QCheckBox* keep, const QComboBox* ratio, int value,
                  bool widthChanged, QSpinBox* other, ConfigState& state)
{
    if (!keep->isChecked())
        return;
    int num = 1, den = 1;
    int size = other->value();
    // Multiplies in 64 bits, then truncates: width 1000 at 16:9 gives 9000 / 16 = 562.
    if (keptRatio(ratio, num, den))
        size = widthChanged ? int(qint64(value) * den / num) : int(qint64(value) * num / den);
    size = std::clamp(size, other->minimum(), other->maximum());
    page->setAlong(other, size, state);
}
