/*
 * Moves single fields between a raw settings block and the named values of a ConfigState, guided
 * by table rows that give kind, offset and choices. kxSendField goes from block to state and
 * kxReceiveField goes back, so a change to one kind's conversion has to be made in both. The
 * mapping context supplies the lock flags, the name tables and a place to remember a frame rate
 * the table lacks, so both directions need the same context for such a rate to survive.
 */
#include "kxdlg/statemapping.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <QStringList>

const KxFieldRow* KxFieldTable::find(const QString& name) const
{
    for (size_t i = 0; i < count; ++i) {
        if (name == QLatin1String(rows[i].name))
            return &rows[i];
    }
    return nullptr;
}

QStringList kxChoiceTexts(const KxChoice* choices, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        // Choices with an empty text are left out, so a position in this list can differ from the
        // index in the table.
        if (choices[i].text[0])
            texts << QString::fromLatin1(choices[i].text);
    }
    return texts;
}

QStringList kxRateTexts(const KxRateChoice* rates, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QString::fromLatin1(rates[i].text);
    return texts;
}

QString kxChoiceText(const KxChoice* choices, int count, int value)
{
    for (int i = 0; i < count; ++i) {
        if (choices[i].value == value)
            return QString::fromLatin1(choices[i].text);
    }
    return QString();
}

// Copying bytes avoids an unaligned or wrongly typed read, since the offset may be any position in
// the block.
int kxBlockInt(const void* block, size_t offset)
{
    int32_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(block) + offset, sizeof v);
    return v;
}

void kxSetBlockInt(void* block, size_t offset, int value)
{
    const int32_t v = value;
    std::memcpy(static_cast<unsigned char*>(block) + offset, &v, sizeof v);
}

double kxBlockDouble(const void* block, size_t offset)
{
    double v;
    std::memcpy(&v, static_cast<const unsigned char*>(block) + offset, sizeof v);
    return v;
}

void kxSetBlockDouble(void* block, size_t offset, double value)
{
    std::memcpy(static_cast<unsigned char*>(block) + offset, &value, sizeof value);
}

int kxNameId(const QMap<QString, int>* table, const QString& name, int def)
{
    return table ? table->value(name, def) : def;
}

QString kxNameOf(const QMap<QString, int>* table, int id)
{
    if (!table)
        return QString();
    // Searches by value, so the cost grows with the table; if several names share an id, the first
    // in key order is returned.
    for (auto it = table->cbegin(); it != table->cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return QString();
}

namespace {

const char* choiceText(const KxFieldRow& row, int value)
{
    for (int i = 0; i < row.choiceCount; ++i) {
        if (row.choices[i].value == value)
            return row.choices[i].text;
    }
    return nullptr;
}

const KxChoice* choiceOf(const KxFieldRow& row, const QString& text)
{
    for (int i = 0; i < row.choiceCount; ++i) {
        if (text == QLatin1String(row.choices[i].text))
            return &row.choices[i];
    }
    return nullptr;
}

constexpr double kRateTolerance = 0.0001;

const KxRateChoice* rateRowOf(const KxFieldRow& row, double rate)
{
    for (int i = 0; i < row.rateCount; ++i) {
        const KxRateChoice& r = row.rates[i];
        // Tolerant rows accept a rate less than 0.0001 away, for example 29.97003 for a row of
        // 29.97; other rows need the exact double. The first matching row wins.
        if (r.tolerant ? std::fabs(rate - r.value) < kRateTolerance : rate == r.value)
            return &r;
    }
    return nullptr;
}

// A field is locked as soon as one bit of its lock mask is set in the context flags; a zero mask
// never locks.
bool enabledOf(const KxFieldRow& row, const KxMappingContext& ctx)
{
    return !row.lock || !(ctx.flags & row.lock);
}

} // namespace

// Returns false, with nothing put into the state, when a choice has no text to show.
bool kxSendField(const KxFieldRow& row, const void* block, const KxMappingContext& ctx,
                 ConfigState& state, bool* outsideTable)
{
    const QString name = QString::fromLatin1(row.name);
    const bool enabled = enabledOf(row, ctx);
    switch (row.kind) {
    case KxFieldKind::Int:
    case KxFieldKind::Flag:
    case KxFieldKind::Element:
        // The bias turns a stored number into a control value: with a bias of 1, a stored 3 is
        // sent as 2, and kxReceiveField adds the 1 again.
        state.insert(name, kxBlockInt(block, row.offset) - row.bias, enabled);
        return true;
    case KxFieldKind::Choice: {
        const char* text = choiceText(row, kxBlockInt(block, row.offset));
        // A stored value outside the table is shown as the row's substitute choice, if it has one;
        // the block itself is not changed here.
        if (!text && row.sendOther != kKxNoValue)
            text = choiceText(row, row.sendOther);
        if (!text)
            return false;
        state.insert(name, QString::fromLatin1(text), enabled);
        return true;
    }
    case KxFieldKind::Name:
        state.insert(name, kxNameOf(ctx.names[row.names], kxBlockInt(block, row.offset)), enabled);
        return true;
    case KxFieldKind::FrameRate: {
        const double rate = kxBlockDouble(block, row.offset);
        if (const KxRateChoice* r = rateRowOf(row, rate)) {
            state.insert(name, QString::fromLatin1(r->text), enabled);
            return true;
        }
        // Fifteen digits can lose the end of the double: 24000/1001 becomes 23.976023976024. The
        // exact value is therefore kept beside the text, and kxReceiveField recognises the text
        // and restores that value.
        const QString text = QString::number(rate, 'g', 15);
        if (ctx.customRate) {
            ctx.customRate->text = text;
            ctx.customRate->value = rate;
        }
        if (outsideTable)
            *outsideTable = true;
        // A rate outside the table is sent as enabled, whatever the row's lock says.
        state.insert(name, text, true);
        return true;
    }
    }
    return false;
}

// Returns false with the block untouched when the state lacks the field or its text cannot be
// mapped, so the earlier value stays.
bool kxReceiveField(const KxFieldRow& row, const ConfigState& state, const KxMappingContext& ctx,
                    void* block)
{
    const QString name = QString::fromLatin1(row.name);
    if (!state.contains(name))
        return false;
    const QVariant value = state.fieldValue(name);
    switch (row.kind) {
    case KxFieldKind::Int:
    case KxFieldKind::Flag:
    case KxFieldKind::Element:
        kxSetBlockInt(block, row.offset, value.toInt() + row.bias);
        return true;
    case KxFieldKind::Choice: {
        if (const KxChoice* c = choiceOf(row, value.toString())) {
            kxSetBlockInt(block, row.offset, c->value);
            return true;
        }
        // Without a substitute an unknown text is refused; with one, the substitute value is
        // stored.
        if (row.receiveOther == kKxNoValue)
            return false;
        kxSetBlockInt(block, row.offset, row.receiveOther);
        return true;
    }
    case KxFieldKind::Name: {
        const QMap<QString, int>* table = ctx.names[row.names];
        const QString text = value.toString();
        if (table && table->contains(text)) {
            kxSetBlockInt(block, row.offset, table->value(text));
            return true;
        }
        if (row.receiveOther == kKxNoValue)
            return false;
        kxSetBlockInt(block, row.offset, row.receiveOther);
        return true;
    }
    case KxFieldKind::FrameRate: {
        const QString text = value.toString();
        // Texts are compared, not numbers, and the table's own value is stored. A rate accepted by
        // tolerance on sending therefore comes back as the exact table rate.
        for (int i = 0; i < row.rateCount; ++i) {
            if (text == QLatin1String(row.rates[i].text)) {
                kxSetBlockDouble(block, row.offset, row.rates[i].value);
                return true;
            }
        }
        // The empty test keeps a blank control from matching a custom rate that was never set.
        if (ctx.customRate && !ctx.customRate->text.isEmpty() && text == ctx.customRate->text) {
            kxSetBlockDouble(block, row.offset, ctx.customRate->value);
            return true;
        }
        return false;
    }
    }
    return false;
}
