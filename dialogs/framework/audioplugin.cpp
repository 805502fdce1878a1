/*
 * Supplies what audio encoder plug-ins share: the audio type table and its exchange with a dialog
 * state, the edit run of a codec, library binding and the loading of settings files. In an edit
 * run readTypeAndRate copies type and sample rate from the codec into the parameter set, and
 * writeTypeAndRate later hands them back; an AudioEdit on the stack of kxEditAudioCodec links the
 * two. Settings files are read row by row into offsets that the plug-in descriptor gives.
 */
#include "kxdlg/audioplugin.h"

#include <cstring>
#include <exception>
#include <vector>

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include "kxdlg/configfile.h"
#include "kxdlg/mplextype.h"
#include "kxdlg/statemapping.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"

// The code is what the settings hold, not the row's position; the names are translated only when
// kxAudioTypeTable runs.
const KxAudioTypeRow kKxAudioTypes[] = {
    {QT_TRANSLATE_NOOP("KxAudioTypes", "AVC HD"), 44},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-1"), 0},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-1 DVD"), 13},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-1 DVD-VR"), 15},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-1 VideoCD"), 1},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2"), 2},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 ATSC"), 11},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 ATSC high"), 12},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 Blu-ray Disc"), 27},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 CableLabs"), 24},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 D10"), 23},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 DVB"), 8},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 DVD"), 4},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 DVD-VR"), 14},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 DVHS"), 10},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 HD DVD"), 25},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 HDV HD1"), 18},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 HDV HD2"), 19},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 MICROMV"), 9},
    {QT_TRANSLATE_NOOP("KxAudioTypes", "MPEG-2 SuperVCD"), 3},
};
const size_t kKxAudioTypeCount = sizeof kKxAudioTypes / sizeof kKxAudioTypes[0];

QMap<QString, int> kxAudioTypeTable(const char* context)
{
    QMap<QString, int> table;
    // Names that translate to the same text share one key, and the code of the later row wins.
    for (const KxAudioTypeRow& row : kKxAudioTypes)
        table.insert(QCoreApplication::translate(context, row.name), row.code);
    return table;
}

int kxShownAudioType(const QMap<QString, int>& table, int code)
{
    // Iterating over a QMap visits its values, here the codes. A code without a name in the table
    // goes through the preset mapping instead.
    for (int known : table) {
        if (known == code)
            return code;
    }
    return mplexTypeFromPresetId(code);
}

void kxSendAudioType(int32_t& type, const QMap<QString, int>& table, unsigned flags, ConfigState& state)
{
    // The mapped code is written back to the caller's field, so the stored type and the shown name
    // agree. For a code still not in the table key() gives an empty text.
    type = kxShownAudioType(table, type);
    state.insert(QStringLiteral("Audio Type"), table.key(type), !(flags & KX_DLG_LOCK_TYPE));
}

bool kxReceiveAudioType(int32_t& type, const QMap<QString, int>& table, const ConfigState& state)
{
    // "Restore Preset" is looked at first and wins when the state holds both fields. With neither,
    // type stays as it was.
    for (const QString& field : {QStringLiteral("Restore Preset"), QStringLiteral("Audio Type")}) {
        if (state.contains(field)) {
            // A name the table lacks becomes 0, the code of MPEG-1.
            type = table.value(state.fieldValue(field).toString(), 0);
            // Only "Restore Preset" starts with R, so true tells the caller that a preset is to be
            // restored and not just a type chosen.
            return field.startsWith(QLatin1Char('R'));
        }
    }
    return false;
}

QStringList kxTranslatedTexts(const char* context, const char* const* sources)
{
    QStringList out;
    for (const char* const* s = sources; s && *s; ++s)
        out << QCoreApplication::translate(context, *s);
    return out;
}

namespace {

// A codec parameter as an int, or def when it cannot be read as a number.
int intParamOr(KxCodec* codec, const char* name, int def)
{
    try {
        Any v;
        codec->getParam(name, v);
        return v.isNumber() ? v.asInt() : def;
    } catch (const std::exception&) {
        return def;
    }
}

void setIntParam(KxCodec* codec, const char* name, int value)
{
    try {
        codec->setParam(name, Any(value));
    } catch (const std::exception&) {
        // The engine's refusal is not looked at, as its result is not.
    }
}

// Lives for one edit run. type keeps the codec's value from before the dialog, so a change can be
// recognized; paramSet is borrowed and stays null until readTypeAndRate has run.
struct AudioEdit {
    int defaultRate = 0;
    int type = 0;
    const unsigned char* paramSet = nullptr;
};

void readTypeAndRate(void* context, KxCodec* codec, void* paramSet)
{
    auto* e = static_cast<AudioEdit*>(context);
    e->type = intParamOr(codec, "type", 0);
    auto* set = static_cast<unsigned char*>(paramSet);
    kxSetBlockInt(set, kKxAudioTypeOffset, e->type);
    kxSetBlockInt(set, kKxAudioRateOffset, intParamOr(codec, "samplerate", e->defaultRate));
    e->paramSet = set;
}

// Before "settings" goes back: the type when it changed, then the sample rate.
int writeTypeAndRate(void* context, KxCodec* codec, unsigned char*, int, QWidget*)
{
    const auto* e = static_cast<const AudioEdit*>(context);
    const int type = kxBlockInt(e->paramSet, kKxAudioTypeOffset);
    // An unchanged type is not sent again, while the sample rate goes back every time.
    if (type != e->type)
        setIntParam(codec, "type", type);
    setIntParam(codec, "samplerate", kxBlockInt(e->paramSet, kKxAudioRateOffset));
    return 0;
}

QString libraryName(const LibraryHolder* holder)
{
    // A path ending in "libabc.so" has the base name "libabc" and gives "abc".
    QString name = QFileInfo(holder->path).completeBaseName();
    return name.startsWith(QLatin1String("lib")) ? name.mid(3) : name;
}

void reportLibrary(const char* dialogName, const LibraryHolder* holder)
{
    qDebug().noquote() << QStringLiteral("%1 uses %2.dll").arg(QLatin1String(dialogName), libraryName(holder));
}

} // namespace

int kxEditAudioCodec(KxCodec* codec, KxApiDispatcher dispatcher, const KxPluginDescriptor& d,
                     int defaultRate)
{
    AudioEdit edit;
    edit.defaultRate = defaultRate;
    KxEditHooks hooks;
    hooks.prepare = &readTypeAndRate;
    hooks.accepted = &writeTypeAndRate;
    // The context points to a local variable, so the hooks can use it only until
    // kxEditCodecSettings returns.
    hooks.context = &edit;
    return kxEditCodecSettings(codec, dispatcher, d.settingsSize, d.paramSetSize, d.editFlags, hooks,
                               nullptr);
}

int kxBindAudioLibraries(const KxPluginDescriptor& d, KxEncoderBinding& b, const char* dialogName)
{
    kxUnbindEncoderLibrary(b);
    std::vector<QString> names;
    for (const char* const* n = d.encoderLibraries; n && *n; ++n)
        names.push_back(QString::fromLatin1(*n));
    void* defaults = nullptr;
    void* check = nullptr;
    // The entry points arrive in local variables and reach the binding only when the library was
    // bound.
    if (kxBindLibrary(b.encoder, names, {{d.defaultsEntry, &defaults}, {d.checkEntry, &check}})) {
        b.defaults = defaults;
        b.check = check;
        reportLibrary(dialogName, b.encoder.holder);
    } else {
        qDebug("%s uses local functionality.\n", dialogName);
    }
    bindImportLibrary(&b.import);
    if (b.import.holder && b.import.holder->loaded)
        reportLibrary(dialogName, b.import.holder);
    // Working without the encoder library is no error: the result is 0 in that case too.
    return 0;
}

KxLoadKind kxLoadKindOf(const char* path, const char* const* streamSuffixes)
{
    if (!path)
        return KX_LOAD_REFUSED;
    const QString name = QString::fromUtf8(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return KX_LOAD_REFUSED;
    // The path's suffix is lowered but the listed ones are not, so streamSuffixes has to hold
    // lower-case entries with their dot: ".ABC" in a path matches ".abc" in the list.
    const QString suffix = name.mid(dot).toLower();
    if (suffix == QLatin1String(".cfg") || suffix == QLatin1String(".ini"))
        return KX_LOAD_SETTINGS_FILE;
    for (const char* const* s = streamSuffixes; s && *s; ++s) {
        if (suffix == QLatin1String(*s))
            return KX_LOAD_STREAM;
    }
    return KX_LOAD_REFUSED;
}

int kxDescriptorLoadSettingsFile(const KxPluginDescriptor& d, void* paramSet, const char* path)
{
    if (!paramSet || !path)
        return 1;
    ConfigNode* list = readConfigFile(path);
    // A missing or empty file reads as its one opening line.
    const bool holdsSettings = list && list->next;
    if (holdsSettings) {
        auto* base = static_cast<unsigned char*>(paramSet);
        for (size_t i = 0; i < d.iniRowCount; ++i) {
            const ConfigTableEntry& row = d.iniRows[i];
            // transferConfigValue overwrites the count with the number of elements read, so it
            // gets a copy and the shared row stays unchanged.
            int n = row.count;
            // The result is not looked at: a key missing from the file leaves its field as it was,
            // and the remaining rows are still read.
            transferConfigValue(list, "load", d.iniSection, row.key, row.type, base + row.offset,
                                row.count > 0 ? &n : nullptr);
        }
    }
    freeConfigList(list);
    return holdsSettings ? 0 : 1;
}
