#pragma once
// The conversion between a video encoder's settings block and the named fields of its
// pages, described by one table per plug-in: each row ties a field name to its place in
// the block, its encoding, the dialog flag that locks it and the page (batch) that shows
// it. A plug-in's dialog adds only the rules a table cannot say (its hooks, see
// KxEncoderDialog).

#include <cstddef>

#include <QMap>
#include <QString>

#include "kxdlg/configstate.h"

// How a field is held in the block and travels in a state.
enum class KxFieldKind {
    Int,       // int32 at the offset, sent as an int; received with toInt() (0 when no number)
    Flag,      // int32 on/off, sent as an int; a received bool or int is stored as toInt()
    Element,   // int32 element of an array (the offset names the element), as Int
    Choice,    // int32 sent as the text of its value in the row's choices
    Name,      // int32 id sent as its name in one of the dialog's name tables
    FrameRate, // double frames per second sent as the text of the row's rate table
};

// One value of a Choice field and its text (the text that fills the page's combo).
struct KxChoice {
    int value;
    const char* text;
};

// One rate of a FrameRate field: the value, its text, and whether a rate within 0.0001
// of it (strictly less) counts as it when sending (the 1001 fractions); other rows match
// only exactly.
struct KxRateChoice {
    double value;
    const char* text;
    bool tolerant;
};

// The name tables a Name field refers to.
enum KxNameTable { KX_NAMES_VIDEO_TYPES,
                   KX_NAMES_PROFILES,
                   KX_NAMES_LEVELS };

// Which page's applyState receives a field.
enum KxFieldBatch : char {
    KX_BATCH_NONE = 0,     // received only
    KX_BATCH_DIALOG = 'D', // the dialog's own preset list
    KX_BATCH_BASIC = 'B',
    KX_BATCH_ADVANCED = 'A',
};

constexpr int kKxNoValue = -1000000;

struct KxFieldRow {
    const char* name;
    size_t offset;
    KxFieldKind kind;
    KxFieldBatch batch;
    unsigned lock = 0;                 // dialog flag that sends the field disabled (0: none)
    const KxChoice* choices = nullptr; // Choice: the values and texts
    int choiceCount = 0;
    KxNameTable names = KX_NAMES_VIDEO_TYPES; // Name: which table
    const KxRateChoice* rates = nullptr;      // FrameRate: the table
    int rateCount = 0;
    // Choice/Name: a value without a text is sent as the text of sendOther (kKxNoValue:
    // not sent; Name sends the empty text); a received text without a value stores
    // receiveOther (kKxNoValue: the field keeps its setting).
    int sendOther = kKxNoValue;
    int receiveOther = kKxNoValue;
    int bias = 0; // Int: sent as setting - bias, received value + bias
};

// Builders of the rows of a plug-in's field table.
inline KxFieldRow kxIntRow(const char* name, size_t offset, KxFieldBatch batch, unsigned lock = 0)
{
    return {name, offset, KxFieldKind::Int, batch, lock};
}

inline KxFieldRow kxChoiceRow(const char* name, size_t offset, KxFieldBatch batch, const KxChoice* choices,
                              int count, int sendOther = kKxNoValue, int receiveOther = kKxNoValue)
{
    KxFieldRow r{name, offset, KxFieldKind::Choice, batch};
    r.choices = choices;
    r.choiceCount = count;
    r.sendOther = sendOther;
    r.receiveOther = receiveOther;
    return r;
}

inline KxFieldRow kxNameRow(const char* name, size_t offset, KxNameTable table, KxFieldBatch batch,
                            unsigned lock, int receiveOther)
{
    KxFieldRow r{name, offset, KxFieldKind::Name, batch, lock};
    r.names = table;
    r.receiveOther = receiveOther;
    return r;
}

inline KxFieldRow kxRateRow(const char* name, size_t offset, KxFieldBatch batch, unsigned lock,
                            const KxRateChoice* rates, int count)
{
    KxFieldRow r{name, offset, KxFieldKind::FrameRate, batch, lock};
    r.rates = rates;
    r.rateCount = count;
    return r;
}

// An on/off field, and element `element` of an int32 array at offset.
inline KxFieldRow kxFlagRow(const char* name, size_t offset, KxFieldBatch batch)
{
    return {name, offset, KxFieldKind::Flag, batch};
}

inline KxFieldRow kxElementRow(const char* name, size_t offset, int element, KxFieldBatch batch)
{
    return {name, offset + size_t(element) * 4, KxFieldKind::Element, batch};
}

// The same row held as another kind or with a bias.
inline KxFieldRow kxWithKind(KxFieldRow r, KxFieldKind kind)
{
    r.kind = kind;
    return r;
}

inline KxFieldRow kxWithBias(KxFieldRow r, int bias)
{
    r.bias = bias;
    return r;
}

// The number of elements of a plug-in's fixed table.
#define KX_COUNT(a) int(sizeof(a) / sizeof((a)[0]))

struct KxFieldTable {
    const KxFieldRow* rows;
    size_t count;
    const KxFieldRow* find(const QString& name) const;
};

// The text of value in a choice list; the empty text when the list has no such value.
QString kxChoiceText(const KxChoice* choices, int count, int value);

// The texts of a choice list in order, for filling a combo (empty texts left out).
QStringList kxChoiceTexts(const KxChoice* choices, int count);
QStringList kxRateTexts(const KxRateChoice* rates, int count);

// Raw access to the int32 and double fields of a block.
int kxBlockInt(const void* block, size_t offset);
void kxSetBlockInt(void* block, size_t offset, int value);
double kxBlockDouble(const void* block, size_t offset);
void kxSetBlockDouble(void* block, size_t offset, double value);

// A frame rate that no row of a rate table names: its text (general notation, 15
// significant digits) and the exact value, kept so that choosing the text again gives
// the value back.
struct KxCustomRate {
    QString text;
    double value = 0.0;
};

// What the engine needs besides the block: the flag word, the name tables and the custom
// rate (updated when a rate outside the table is sent).
struct KxMappingContext {
    unsigned flags = 0;
    const QMap<QString, int>* names[3] = {nullptr, nullptr, nullptr};
    KxCustomRate* customRate = nullptr;
};

// Sends one row into state from block. Gives false when the row sent nothing. A frame
// rate outside the table sets *outsideTable (and the context's custom rate).
bool kxSendField(const KxFieldRow& row, const void* block, const KxMappingContext& ctx,
                 ConfigState& state, bool* outsideTable = nullptr);
// Stores the row's entry of state (when present) into block. Gives false when the state
// lacks the field or its text matched nothing and the row has no fallback.
bool kxReceiveField(const KxFieldRow& row, const ConfigState& state, const KxMappingContext& ctx,
                    void* block);

// The id of name in a table, or def.
int kxNameId(const QMap<QString, int>* table, const QString& name, int def);
// The first name of id in a table, or the empty text.
QString kxNameOf(const QMap<QString, int>* table, int id);
