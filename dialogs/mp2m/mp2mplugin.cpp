/*
 * Runs the multiplexer dialog on a codec's two parameter blocks, and offers the same run plus
 * loading and saving of settings through a dispatcher keyed by function id. edit gathers both
 * blocks into one zeroed set, shows the pages on it and writes back only a result that passes its
 * guards. showPages gives the shared runner the descriptor and the bind and unbind hooks; the
 * defaults and check functions come from that binding, else from local ones. The binding and the
 * list of unapplied fields are shared state, and the list is filled only while edit shows its
 * dialog.
 */
#include "mp2mplugin.h"

#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include "kxdlg/dlgmessages.h"
#include "kxdlg/modalrunner.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxprompt.h"
#include "mp2mini.h"
#include "mpeg2muxerdlg.h"

namespace {

const char* const kCodecs[] = {"mpegpsmux", "mpegtsmux", "mptsmux", nullptr};
// The closing null stops the loop in bindEncoderLibrary; without it the loop would run past the
// array.
const char* const kLibraries[] = {"kx_mux_mp2", "kx_mpgmux", nullptr};

QString tr(const char* text)
{
    return QCoreApplication::translate("MP2MSettings", text);
}

// The local pair while no multiplexer library is bound.
mp2muxer_set_struct* localDefaults(mp2muxer_set_struct* settings, int)
{
    // The requested type is ignored, so mplex_type is 0 afterwards as well.
    if (settings)
        std::memset(static_cast<void*>(settings), 0, sizeof *settings);
    return settings;
}

int localCheck(void* (*)(const char*), const mp2muxer_set_struct*, int, int)
{
    return 0;
}

const KxRunnerHooks& runnerHooks()
{
    // Built on the first call, because it reads kMp2mDescriptor, which is defined further down.
    static const KxRunnerHooks hooks{&bindEncoderLibrary, &unbindEncoderLibrary,
                                     kMp2mDescriptor.translationPrefix,
                                     kMp2mDescriptor.localisationLibrary};
    return hooks;
}

// Like saveEntry and showEntry, an adapter with an untyped set for getApiFunc to hand out; the
// caller must pass an mp2m_param_set.
int loadEntry(void* set, const char* path)
{
    return loadParamSet(static_cast<mp2m_param_set*>(set), path);
}

int saveEntry(void* set, const char* path)
{
    return saveConfigFile(static_cast<mp2m_param_set*>(set), path);
}

int showEntry(void* set, unsigned flags, void* appOrWindow)
{
    return showPages(static_cast<mp2m_param_set*>(set), flags, appOrWindow);
}

// The text from the path's last '.' on, in lower case; empty without one.
QString suffixOf(const char* path)
{
    const QString name = QString::fromUtf8(path);
    // The whole path is searched: "Clip.M2T" gives ".m2t", while "a.b/file" gives ".b/file", which
    // matches no known suffix.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool isBlockOf(const Any& v, size_t size)
{
    // Kind and exact size must both fit, since edit copies that many bytes out of the value with
    // no further test.
    return v.type() == Any::Block && v.size() == static_cast<int>(size);
}

} // namespace

// The initialisers go by position, so they must keep the order of KxPluginDescriptor's members.
// bindEncoderLibrary takes the library and entry names from here, and runnerHooks the translation
// names.
const KxPluginDescriptor kMp2mDescriptor{
    kCodecs,
    {"Corvanta MPEG-1/2 Multiplexer Configuration Module", 0, 1, "2.1.0.3389", "KXPLATFORM_IA32"},
    static_cast<int>(sizeof(mp2muxer_set_struct)),
    static_cast<int>(sizeof(mp2m_param_set)),
    kMp2mEditFlags,
    "MP2M Settings",
    kMp2mIniRows,
    kMp2mIniRowCount,
    kKxNoOffset,
    KX_SUFFIX_ANY_CASE,
    KX_SUFFIX_ANY_CASE,
    kKxNoOffset,
    kLibraries,
    "mpegOutMP2MuxDefaults",
    "mpegOutMP2MuxChkSettings",
    false,
    "kxmp2m_tr_",
    "kxmp2m_lang",
    "MPEG2MuxerDlg",
    QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "Corvanta MPEG-1/2 Multiplexer Dialog"),
    QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "Corvanta MPEG-1/2 Multiplexer"),
    nullptr,
    KX_INFO_HIDDEN_FLAG,
    &kxMakeDialog<MPEG2MuxerDlg, mp2m_param_set>,
};

bool mp2mGuardIsTransportStream(int mplexType)
{
    // Any other type, MPEG_DVB included, falls on the other side of edit's before-and-after
    // comparison.
    return mplexType == MPEG_TS || mplexType == MPEG_AVCHD;
}

namespace {

QStringList& unappliedFields()
{
    // One list serves the whole process, so edit runs must not overlap: the first to end would
    // empty it for the other.
    static QStringList fields;
    return fields;
}

// The multiplexer's list for the time of one edit run.
class UnappliedScope {
public:
    explicit UnappliedScope(KxCodec* codec)
    {
        Any list;
        try {
            codec->getParam("unappliedFields", list);
        } catch (const KxException&) {
            list.clear(); // a multiplexer without the list writes every field
        }
        // A value that is not a vector leaves the list empty, and entries that are not text are
        // skipped.
        if (list.type() == Any::Vector)
            for (const Any& f : list.asVector())
                if (f.isText())
                    unappliedFields().append(QString::fromStdString(f.asString()));
    }
    // Clearing in the destructor also covers edit's early return after a cancelled run, so no
    // names carry over to the next one.
    ~UnappliedScope() { unappliedFields().clear(); }
};

} // namespace

const QStringList& mp2mUnappliedFields()
{
    return unappliedFields();
}

int MP2MSettings::edit(KxCodec* codec, QWidget*)
{
    if (!codec)
        return -1;
    Any settings;
    Any ext;
    codec->getParam("settings", settings);
    if (!isBlockOf(settings, sizeof(mp2muxer_set_struct)))
        return -1;
    codec->getParam("settingsExt", ext);
    if (!isBlockOf(ext, sizeof(mp2muxer_ext_struct)))
        return -1;

    mp2m_param_set set;
    // Also clears the reserved tail, which the two copies below do not reach.
    std::memset(static_cast<void*>(&set), 0, sizeof set);
    std::memcpy(static_cast<void*>(&set.settings), settings.asGeneric(), sizeof set.settings);
    std::memcpy(static_cast<void*>(&set.ext), ext.asGeneric(), sizeof set.ext);
    // Noted before the run, because the dialog edits the set in place.
    const bool wasTransportStream = mp2mGuardIsTransportStream(set.settings.mplex_type);

    {
        // The inner braces limit the list to the dialog's run; it is empty again before the guards
        // below show a message.
        const UnappliedScope scope(codec);
        if (showPages(&set, kMp2mEditFlags, QCoreApplication::instance()) != KX_SHOW_ACCEPTED)
            return 0;
    }
    const int edited = set.settings.mplex_type;
    if (mp2mGuardIsTransportStream(edited) != wasTransportStream) {
        KxPrompt::information(nullptr, tr("Not allowed"),
                              tr("It is not possible to change multiplexing type between PS/TS here. "
                                 "Please do this in main gui."));
        return 0;
    }
    if (edited == MPEG_NONE) {
        KxPrompt::information(nullptr, tr("Not allowed"), tr("MPEG_NONE is not valid multiplex type."));
        return 0;
    }
    // The edited bytes go back into the values they came from, so setParam gets blocks of the same
    // kind and size as getParam gave.
    std::memcpy(settings.asGeneric(), &set.settings, sizeof set.settings);
    std::memcpy(ext.asGeneric(), &set.ext, sizeof set.ext);
    codec->setParam("settings", settings);
    codec->setParam("settingsExt", ext);
    return 0;
}

KxApiFunc getApiFunc(int id)
{
    // Each function leaves as a bare KxApiFunc, so the caller must cast it back to the signature
    // that belongs to the id before calling it.
    switch (id) {
    case KX_API_MODULE_INFO: return reinterpret_cast<KxApiFunc>(&moduleInfo);
    case KX_API_LOAD_PARAM_SET: return reinterpret_cast<KxApiFunc>(&loadEntry);
    case KX_API_SAVE_PARAM_SET: return reinterpret_cast<KxApiFunc>(&saveEntry);
    case KX_API_SHOW_PAGES: return reinterpret_cast<KxApiFunc>(&showEntry);
    default: return nullptr;
    }
}

int moduleInfo(int what, void* out)
{
    return Mp2mEntry::moduleInfo(what, out);
}

int loadParamSet(mp2m_param_set* set, const char* path)
{
    if (!set || !path)
        return 1;
    const QString suffix = suffixOf(path);
    if (suffix == QLatin1String(".cfg") || suffix == QLatin1String(".ini"))
        return loadConfigFile(set, path);
    // A stream fills only the settings block; the extension keeps what it held.
    for (const char* stream : {".m2p", ".m2t", ".mp2", ".mpeg", ".mpg", ".trp", ".ts", ".ifo"})
        if (suffix == QLatin1String(stream))
            return muxSettingsFromStream(&set->settings, path);
    return 1;
}

int loadConfigFile(mp2m_param_set* set, const char* path)
{
    if (!set || !path || !isSettingsFileName(path))
        return 1;
    ConfigNode* list = readConfigFile(path);
    // A missing or empty file reads as its one opening comment.
    const bool holdsSettings = list && list->next;
    if (holdsSettings)
        mp2mIniTable(list, "load", &set->settings);
    // holdsSettings was worked out beforehand because the nodes are gone after this call.
    freeConfigList(list);
    return holdsSettings ? 0 : 1;
}

int saveConfigFile(mp2m_param_set* set, const char* path)
{
    return Mp2mEntry::saveConfigFile(set, path);
}

int showPages(mp2m_param_set* set, unsigned flags, void* appOrWindow)
{
    return kxDescriptorShowPages(kMp2mDescriptor, runnerHooks(), Mp2mEntry::runDialogFactory(), set,
                                 flags, appOrWindow);
}

void unbindEncoderLibrary()
{
    Mp2mEntry::unbindEncoderLibrary();
}

int bindEncoderLibrary(void*)
{
    KxEncoderBinding& b = Mp2mEntry::binding();
    // Drops an earlier binding first, so that a failed search below ends with the local pair and
    // not with entry points of a previous library.
    kxUnbindEncoderLibrary(b);
    const KxPluginDescriptor& d = kMp2mDescriptor;
    std::vector<QString> names;
    for (const char* const* n = d.encoderLibraries; *n; ++n)
        names.push_back(QString::fromLatin1(*n));
    // The entry points land in locals and are stored only after a successful bind, so both are set
    // together or not at all.
    void* defaults = nullptr;
    void* check = nullptr;
    if (kxBindLibrary(b.encoder, names, {{d.defaultsEntry, &defaults}, {d.checkEntry, &check}})) {
        b.defaults = defaults;
        b.check = check;
        // A path ending in "libkx_mux_mp2.so" has the base name "libkx_mux_mp2" and is logged as
        // "kx_mux_mp2.dll".
        QString name = QFileInfo(b.encoder.holder->path).completeBaseName();
        if (name.startsWith(QLatin1String("lib")))
            name = name.mid(3);
        kx_dbg()->log(KX_DBG_VERBOSE, "%s",
                      QStringLiteral("MPEG-1/2 Multiplexer Dialog uses %1.dll").arg(name).toUtf8().constData());
    } else {
        kx_dbg()->log(KX_DBG_VERBOSE, "MPEG-1/2 Multiplexer Dialog uses local functionality.\n");
    }
    return 0;
}

Mp2mDefaultsFn mp2mDefaultsFunction()
{
    // The result is not null in either case. Fetch it anew for each run, since a library's pointer
    // must not be called after the library is unbound.
    void* bound = Mp2mEntry::binding().defaults;
    return bound ? reinterpret_cast<Mp2mDefaultsFn>(bound) : &localDefaults;
}

Mp2mCheckFn mp2mCheckFunction()
{
    void* bound = Mp2mEntry::binding().check;
    return bound ? reinterpret_cast<Mp2mCheckFn>(bound) : &localCheck;
}

bool mp2mLibraryBound()
{
    return Mp2mEntry::binding().defaults && Mp2mEntry::binding().check;
}
