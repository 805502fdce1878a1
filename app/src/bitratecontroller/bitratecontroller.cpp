/*
 * Maps an encoder's "bitrate" setting onto combos and spin boxes, and edits of those widgets back
 * onto the encoder. The kind and mode of the current range decide in updateView which widgets are
 * shown, and current reads the setting back from whichever are shown, so the two must stay in
 * step. User edits enter through the on... slots, which write to the encoder and then emit
 * valueChanged. The m_busy flag makes those slots return at once while widgets are changed by
 * code, and it stays set until setCodec has read an encoder completely.
 */
#include "bitratecontroller.h"

#include <QComboBox>
#include <QLabel>

#include <climits>
#include <cstdint>

#include "discretespinbox.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"

namespace {

// Mode texts and tool tips, by mode number.
struct ModeRow {
    const char* text;
    const char* tip;
};
// The position in this table is the mode number, so rows cannot be reordered. QT_TRANSLATE_NOOP
// only marks the texts for translation; tr() looks them up when setCodec fills the combo.
const ModeRow kModes[] = {
    {QT_TRANSLATE_NOOP("BitrateController", "Constant"), QT_TRANSLATE_NOOP("BitrateController", "Constant bitrate")},
    {QT_TRANSLATE_NOOP("BitrateController", "Variable"), QT_TRANSLATE_NOOP("BitrateController", "Variable bitrate")},
    {QT_TRANSLATE_NOOP("BitrateController", "Constant quantizer"),
     QT_TRANSLATE_NOOP("BitrateController", "Constant quantization")},
    {QT_TRANSLATE_NOOP("BitrateController", "Strict CQT"),
     QT_TRANSLATE_NOOP("BitrateController", "Strict constant quantization")},
    {QT_TRANSLATE_NOOP("BitrateController", "Constant quality"),
     QT_TRANSLATE_NOOP("BitrateController", "Constant quality")},
};
constexpr int kModeCount = static_cast<int>(sizeof kModes / sizeof kModes[0]);

// In Variable mode with a pair range this value hides the maximum.
constexpr int kNoMaximum = 255;

const KxBitrate kDisabled(KxBitrate::Disabled, 0, 0, 0, 0);

// Covers missing and differently typed entries alike, so callers pass a fallback that suits them,
// such as -1 for a "type".
int intOr(const Any& v, int fallback)
{
    return v.type() == Any::Int32 ? v.asInt() : fallback;
}

// The pair's ends; (0, 0) for anything else.
std::pair<int, int> pairOf(const Any& range)
{
    return range.type() == Any::Pair ? range.asPair() : std::pair<int, int>(0, 0);
}

// A 64-bit rate brought into the pair's maximum and into 32 bits.
int32_t capRate(int64_t rate, int rangeMax)
{
    // The pair's minimum is not applied. A rate of 8750000 with a maximum of 8000000 becomes
    // 8000000; the limits below then make the cast lossless.
    if (rate > rangeMax)
        rate = rangeMax;
    if (rate > INT32_MAX)
        rate = INT32_MAX;
    if (rate < INT32_MIN)
        rate = INT32_MIN;
    return static_cast<int32_t>(rate);
}

void setShown(QWidget* w, bool shown)
{
    if (w)
        w->setVisible(shown);
}

// Tests isHidden rather than isVisible, because a child of a page that is not on screen is not
// visible although nobody hid it. With isVisible, current would skip the controls of such a page.
bool isShown(const QWidget* w)
{
    return w && !w->isHidden();
}

} // namespace

int rangeKind(const Any& range)
{
    if (range.type() == Any::Pair)
        return 2;
    if (range.type() != Any::Vector)
        return 0;
    // An empty vector counts as kind 3, so kind 1 guarantees at least one element. switchedSetting
    // relies on this when it takes the middle rate.
    const AnyVector& v = range.asVector();
    return !v.empty() && v[0].type() == Any::Int32 ? 1 : 3;
}

Any rangeForMode(const AnyVector& bitrateRange, int mode)
{
    for (const Any& e : bitrateRange) {
        if (e.type() != Any::Dict)
            continue;
        if (intOr(e.asDict().get("type"), -1) == mode)
            return e.asDict().get("range");
    }
    kxAssertFail("src\\bitratecontroller(286)", nullptr);
    return Any(AnyDict());
}

BitrateController::BitrateController(QComboBox* modeCombo, QLabel* valueLabel, QComboBox* valueCombo,
                                     DiscreteSpinbox* targetSpin, QLabel* maxLabel, DiscreteSpinbox* maxSpin,
                                     QObject* parent)
    : QObject(parent),
      m_modeCombo(modeCombo),
      m_valueLabel(valueLabel),
      m_valueCombo(valueCombo),
      m_maxLabel(maxLabel),
      m_targetSpin(targetSpin),
      m_maxSpin(maxSpin)
{
    for (KxBitrate& s : m_saved)
        s = kDisabled;
    // QComboBox sends activated only for a user's choice, so filling the combos from code does not
    // reach these slots. Both combos are used without a null check and must exist; the labels and
    // spin boxes may be null.
    connect(m_modeCombo, QOverload<int>::of(&QComboBox::activated), this, &BitrateController::onType);
    connect(m_valueCombo, QOverload<int>::of(&QComboBox::activated), this, &BitrateController::onValueCb);
    if (m_targetSpin) {
        m_targetSpin->setAccelerated(true);
        m_targetSpin->setValueCheck(true);
        m_targetSpin->show();
        connect(m_targetSpin, &QAbstractSpinBox::editingFinished, this, &BitrateController::onValueS);
    }
    m_valueCombo->hide();
    if (m_maxSpin) {
        m_maxSpin->setAccelerated(true);
        m_maxSpin->setValueCheck(true);
        connect(m_maxSpin, &QAbstractSpinBox::editingFinished, this, &BitrateController::onMaxS);
    }
    // Keeps every slot inert until setCodec has succeeded.
    m_busy = true;
}

// Every mode but Constant and Variable, Disabled included, falls into the shared quality slot. A
// stored setting whose mode is Disabled counts as an empty slot in switchedSetting.
int BitrateController::savedSlot(int mode)
{
    if (mode == KxBitrate::Constant)
        return SavedConstant;
    if (mode == KxBitrate::Variable)
        return SavedVariable;
    return SavedQuality;
}

// The flag separates an encoder without a readable "bitrate" from one whose setting really is
// Disabled, since both return a Disabled value.
KxBitrate BitrateController::encoderBitrate(bool* ok) const
{
    const Any v = m_encoder ? m_encoder->getParam("bitrate") : Any();
    if (ok)
        *ok = v.type() == Any::Bitrate;
    return v.type() == Any::Bitrate ? v.asBitrate() : kDisabled;
}

void BitrateController::setCodec(KxCodec* encoder)
{
    // Set first and cleared only on the last line, so each early return leaves the slots inert.
    // The encoder is kept as a plain pointer and not owned: bind another or null before it goes
    // away.
    m_busy = true;
    for (KxBitrate& s : m_saved)
        s = kDisabled;
    m_encoder = encoder;
    m_range = Any();
    if (!encoder)
        return;
    const Any modes = encoder->getParam("bitrateRange");
    bool ok = false;
    const KxBitrate b = encoderBitrate(&ok);
    if (modes.type() != Any::Vector || !ok)
        return;
    m_modeCombo->clear();
    for (const Any& e : modes.asVector()) {
        const AnyDict& entry = e.type() == Any::Dict ? e.asDict() : AnyDict::null();
        const int type = intOr(entry.get("type"), -1);
        // The type indexes kModes, so an entry without a type (-1) or with one beyond the table
        // ends the setup here.
        if (type < 0 || type >= kModeCount)
            return;
        // The mode number travels as item data because an encoder may offer only some modes, so
        // the combo index need not equal it. onType and current read it back.
        m_modeCombo->addItem(tr(kModes[type].text), type);
        m_modeCombo->setItemData(m_modeCombo->count() - 1, tr(kModes[type].tip), Qt::ToolTipRole);
        if (type == b.mode) {
            m_modeCombo->setCurrentIndex(m_modeCombo->count() - 1);
            // The range must belong to the encoder's present mode before updateView runs, since
            // the widgets are chosen from it.
            m_range = entry.get("range");
        }
    }
    updateView();
    m_busy = false;
}

// Takes the untranslated text; callers mark it with QT_TRANSLATE_NOOP and the lookup happens here.
void BitrateController::setLabel(const char* text)
{
    if (m_valueLabel)
        m_valueLabel->setText(tr(text));
}

void BitrateController::showMax(bool shown)
{
    setShown(m_maxSpin, shown);
    setShown(m_maxLabel, shown);
    if (shown && m_maxLabel)
        m_maxLabel->setEnabled(true);
}

void BitrateController::showRateList(const KxBitrate& b)
{
    setShown(m_targetSpin, false);
    showMax(false);
    setLabel(QT_TRANSLATE_NOOP("BitrateController", "Rate:"));
    m_valueCombo->show();
    m_valueCombo->clear();
    for (const Any& r : vectorOf(m_range)) {
        if (r.type() != Any::Int32)
            continue;
        const int rate = r.asInt();
        // 128000 reads "128kbps" and 1411200 reads "1411.20kbps". The exact rate in bit/s is
        // stored as item data, so the rounding of the text never reaches the encoder.
        const QString text = rate % 1000 == 0 ? QString::asprintf("%dkbps", rate / 1000)
                                              : QString::asprintf("%5.2fkbps", rate / 1000.0);
        m_valueCombo->addItem(text, rate);
        if (rate == b.target)
            m_valueCombo->setCurrentIndex(m_valueCombo->count() - 1);
    }
}

void BitrateController::showTargetSpin(const KxBitrate& b)
{
    if (!m_targetSpin)
        return;
    m_targetSpin->show();
    // The range is in bit/s and the spin box in whole kbit/s. For (64000, 320000) the limits are
    // 64 and 320 and the step is 256 / 100 = 2. A range that is no pair gives 0 to 0, which leaves
    // the box disabled.
    const auto [minimum, maximum] = pairOf(m_range);
    const int lo = minimum / 1000;
    const int hi = maximum / 1000;
    m_targetSpin->setSingleStep((hi - lo) / 100);
    m_targetSpin->setRange(lo, hi);
    m_targetSpin->setValue(b.target / 1000);
    m_targetSpin->setEnabled(lo < hi);
}

void BitrateController::showRateSpin(const KxBitrate& b)
{
    showMax(false);
    m_valueCombo->hide();
    setLabel(QT_TRANSLATE_NOOP("BitrateController", "Rate:"));
    showTargetSpin(b);
}

void BitrateController::showNamedEntries(const KxBitrate& b, const char* label)
{
    setShown(m_targetSpin, false);
    showMax(false);
    setLabel(label);
    m_valueCombo->show();
    m_valueCombo->clear();
    for (const Any& e : vectorOf(m_range)) {
        if (e.type() != Any::Dict)
            continue;
        // The number is what current writes back as the value; the name is only for display. An
        // entry with val 23 and no text name is listed as "23".
        const int val = intOr(e.asDict().get("val"), 0);
        const Any& name = e.asDict().get("name");
        m_valueCombo->addItem(name.isText() ? QString::fromStdString(name.asString()) : QString::number(val), val);
        if (val == b.value)
            m_valueCombo->setCurrentIndex(m_valueCombo->count() - 1);
    }
}

void BitrateController::showVariableSpins(const KxBitrate& b)
{
    // With the maximum hidden, current leaves max at 0 and carries the mark over from the encoder.
    showMax(b.value != kNoMaximum);
    m_valueCombo->hide();
    setLabel(QT_TRANSLATE_NOOP("BitrateController", "Target:"));
    showTargetSpin(b);
    if (m_maxLabel)
        m_maxLabel->setText(tr(QT_TRANSLATE_NOOP("BitrateController", "Max:")));
    if (!m_maxSpin)
        return;
    const auto [minimum, maximum] = pairOf(m_range);
    const int lo = minimum / 1000;
    const int hi = maximum / 1000;
    m_maxSpin->setSingleStep((hi - lo) / 100);
    // A range without width leaves no choice, but the encoder's own maximum should still be
    // readable. With (0, 0) and a max of 6000000 the box is pinned to 6000 and disabled below.
    if (lo == hi && b.max != 0)
        m_maxSpin->setRange(b.max / 1000, b.max / 1000);
    else
        m_maxSpin->setRange(lo, hi);
    m_maxSpin->setValue(b.max / 1000);
    m_maxSpin->setEnabled(lo < hi);
}

// Only reads from the encoder, and changes nothing when its "bitrate" is unreadable. It relies on
// m_range matching the encoder's mode, so callers that change the mode set m_range first.
void BitrateController::updateView()
{
    bool ok = false;
    const KxBitrate b = encoderBitrate(&ok);
    if (!ok)
        return;
    const int kind = rangeKind(m_range);
    switch (b.mode) {
    case KxBitrate::Constant:
        if (kind == 1)
            showRateList(b);
        else if (kind == 2)
            showRateSpin(b);
        break;
    case KxBitrate::Variable:
        if (kind == 3)
            showNamedEntries(b, QT_TRANSLATE_NOOP("BitrateController", "Mode:"));
        else
            showVariableSpins(b);
        break;
    case KxBitrate::ConstantQuantizer:
    case KxBitrate::StrictCQT:
    case KxBitrate::ConstantQuality:
        showNamedEntries(b, QT_TRANSLATE_NOOP("BitrateController", "Quality:"));
        break;
    default:
        break;
    }
    if (b == kDisabled) {
        m_modeCombo->setEnabled(false);
        m_valueCombo->setEnabled(false);
        for (QWidget* w : {static_cast<QWidget*>(m_targetSpin), static_cast<QWidget*>(m_maxLabel),
                           static_cast<QWidget*>(m_maxSpin)})
            if (w)
                w->setEnabled(false);
        // No value control is left to show for a disabled rate control.
        for (QWidget* w : {static_cast<QWidget*>(m_valueLabel), static_cast<QWidget*>(m_valueCombo),
                           static_cast<QWidget*>(m_targetSpin), static_cast<QWidget*>(m_maxLabel),
                           static_cast<QWidget*>(m_maxSpin)})
            setShown(w, false);
    } else if (m_valueLabel) {
        // Undoes the hiding done for a disabled setting.
        m_valueLabel->show();
    }
    // A single entry offers no choice, so the combo is greyed out.
    m_modeCombo->setEnabled(m_modeCombo->count() > 1);
    if (isShown(m_valueCombo))
        m_valueCombo->setEnabled(m_valueCombo->count() > 1);
}

// Picks the setting for a newly chosen mode: the one saved for it if there is one, otherwise a
// default from the range. It changes nothing itself; onType saves the old setting before calling
// it.
KxBitrate BitrateController::switchedSetting(int m, const Any& range, const KxBitrate& old) const
{
    KxBitrate b(m, 0, 0, 0, 0);
    const int kind = rangeKind(range);
    const AnyVector& list = vectorOf(range);
    const auto [lo, hi] = pairOf(range);
    if (m == KxBitrate::Constant) {
        if (m_saved[SavedConstant].mode != KxBitrate::Disabled)
            return m_saved[SavedConstant];
        // Takes the middle entry: of 96000, 128000, 192000 and 256000 that is index 2, so 192000.
        // For a pair, a previous variable target is carried over; otherwise (64000, 320000) gives
        // its midpoint, 192000.
        if (kind == 1)
            b.target = intOr(list[list.size() / 2], 0);
        else if (kind == 2)
            b.target = old.mode == KxBitrate::Variable ? old.target
                                                       : capRate((int64_t(lo) + hi) / 2, hi);
        return b;
    }
    if (m != KxBitrate::Variable || kind == 3) {
        const KxBitrate& saved = m_saved[savedSlot(m)];
        if (saved.mode != KxBitrate::Disabled) {
            b = saved;
            // The quality modes share one slot, so the saved setting may carry another mode's
            // number and must be given this one.
            b.mode = m;
        } else if (!list.empty() && list[list.size() / 2].type() == Any::Dict) {
            b.value = intOr(list[list.size() / 2].asDict().get("val"), 0);
        }
        return b;
    }
    if (m_saved[SavedVariable].mode != KxBitrate::Disabled)
        return m_saved[SavedVariable];
    if (kind != 2)
        return b;
    // In 64 bits: a third of the range's sum and its five quarters pass 32 bits long
    // before the ranges encoders give do.
    const int64_t target = old.mode != KxBitrate::Constant ? (int64_t(lo) + hi) / 3 : int64_t(old.target);
    // From a mode other than Constant, (1000000, 8000000) gives a target of 3000000 and a maximum
    // of 3750000. Coming from Constant at 7000000, the target stays and the maximum of 8750000 is
    // cut to 8000000.
    b.target = capRate(target, INT32_MAX);
    b.max = capRate(target * 5 / 4, hi);
    return b;
}

void BitrateController::write(const KxBitrate& b)
{
    // A negative result means refusal, so the widgets go back to the encoder's setting. The flag
    // is held meanwhile because hiding or disabling a spin box can take its focus, and losing
    // focus emits editingFinished.
    if (m_encoder->setParam("bitrate", Any(b)) < 0) {
        const bool busy = m_busy;
        m_busy = true;
        updateView();
        m_busy = busy;
    }
}

void BitrateController::onType()
{
    if (m_busy || !m_encoder)
        return;
    m_busy = true;
    bool ok = false;
    const KxBitrate old = encoderBitrate(&ok);
    // Saved before switchedSetting runs, so picking the current mode again returns the setting
    // just stored instead of a default.
    if (ok)
        m_saved[savedSlot(old.mode)] = old;
    const QVariant data = m_modeCombo->currentData();
    const int m = data.isValid() ? data.toInt() : KxBitrate::Disabled;
    const Any modes = m_encoder->getParam("bitrateRange");
    const Any range = rangeForMode(vectorOf(modes), m);
    m_encoder->setParam("bitrate", Any(switchedSetting(m, range, old)));
    // Has to precede updateView, which would otherwise draw the new mode with the old mode's
    // range.
    m_range = range;
    updateView();
    m_busy = false;
    emit valueChanged();
}

void BitrateController::onValueCb()
{
    if (m_busy || !m_encoder)
        return;
    write(current());
    emit valueChanged();
}

void BitrateController::onValueS()
{
    if (m_busy || !m_encoder)
        return;
    // Keeps the maximum at or above the target by moving the other box: a target of 5000 against a
    // maximum of 4000 raises the maximum to 5000. The flag stops that change from re-entering a
    // slot, so both values go out in one write.
    if (m_targetSpin && isShown(m_maxSpin) && m_maxSpin->value() < m_targetSpin->value()) {
        m_busy = true;
        m_maxSpin->setValue(m_targetSpin->value());
        m_busy = false;
    }
    write(current());
    emit valueChanged();
}

void BitrateController::onMaxS()
{
    if (m_busy || !m_encoder || !m_maxSpin)
        return;
    // The mirror case: lowering the maximum below the target pulls the target down with it, so the
    // box just edited wins.
    if (isShown(m_targetSpin) && m_maxSpin->value() < m_targetSpin->value()) {
        m_busy = true;
        m_targetSpin->setValue(m_maxSpin->value());
        m_busy = false;
    }
    write(current());
    emit valueChanged();
}

KxBitrate BitrateController::current() const
{
    KxBitrate b(KxBitrate::Disabled, 0, 0, 0, 0);
    const QVariant mode = m_modeCombo->currentData();
    b.mode = mode.isValid() ? mode.toInt() : KxBitrate::Disabled;
    // The reserved field and, where no widget shows it, the value of the same mode (the
    // "no maximum" mark of a variable rate) are kept as the encoder has them.
    bool ok = false;
    const KxBitrate now = encoderBitrate(&ok);
    if (ok)
        b.reserved = now.reserved;
    // A shown combo holds either a rate or a named entry, and the mode tells which. The spin boxes
    // are not in use then, so their fields stay 0.
    if (isShown(m_valueCombo)) {
        const int v = m_valueCombo->currentData().toInt();
        if (b.mode == KxBitrate::Constant)
            b.target = v;
        else
            b.value = v;
        return b;
    }
    // Kept only within the same mode, since a value left by another mode has a different meaning.
    if (ok && now.mode == b.mode)
        b.value = now.value;
    // Back from kbit/s to bit/s, multiplied in 64 bits: 3000000 kbit/s would overflow 32 bits and
    // is capped at INT32_MAX. Without a spin box the encoder's own target is kept, so writing does
    // not reset it.
    if (m_targetSpin)
        b.target = capRate(int64_t(m_targetSpin->value()) * 1000, INT32_MAX);
    else if (ok && now.mode == b.mode)
        b.target = now.target;
    if (isShown(m_maxSpin))
        b.max = capRate(int64_t(m_maxSpin->value()) * 1000, INT32_MAX);
    return b;
}

#include "moc_bitratecontroller.cpp"
