/*
 * Connects the MPEG-1/2 settings dialog to its host. The host's edit call goes to the shared
 * framework together with getApiFunc, through which module information, loading, saving and the
 * dialog itself are reached by id. Parameter sets cross that boundary as untyped pointers and are
 * cast back to mp2v_param_set here. After an accepted dialog, mp2vKeepAspectRatio compares the old
 * and new blocks and may put the old aspect ratio back.
 */
#include "mp2vplugin.h"

#include <cstddef>
#include <cstring>

#include <QtGlobal>

#include "kxdlg/modalrunner.h"
#include "kxversion.h"
#include "mp2vbinding.h"
#include "mp2vimport.h"
#include "mp2vini.h"
#include "mpeg2videoencoderdlg.h"

namespace {

// The entry functions take the set as void*, so the signature a caller must use after the
// dispatcher's cast names no type of this plug-in. The pointer must really be an mp2v_param_set.
int saveParamSetEntry(void* set, const char* path)
{
    return saveConfigFile(static_cast<mp2v_param_set*>(set), path);
}

int loadParamSetEntry(void* set, const char* path)
{
    return loadParamSet(static_cast<mp2v_param_set*>(set), path);
}

int showPagesEntry(void* set, unsigned flags, void* appOrWindow)
{
    return showPages(static_cast<mp2v_param_set*>(set), flags, appOrWindow);
}

// Goes through memcpy because offsets in the packed block need not be aligned for an int32_t.
int32_t readInt(const unsigned char* block, size_t offset)
{
    int32_t v;
    std::memcpy(&v, block + offset, sizeof(v));
    return v;
}

void writeInt(unsigned char* block, size_t offset, int32_t v)
{
    std::memcpy(block + offset, &v, sizeof(v));
}

// Both lists end with a null pointer, since the descriptor gets no count for them.
const char* const kCodecs[] = {"mpegvenc", nullptr};
const char* const kLibraries[] = {"kx_enc_mp2v", "kx_mpgvout", nullptr};

} // namespace

// The values are matched to members by position, so their order must follow KxPluginDescriptor;
// swapping two neighbours of the same type would still compile.
const KxPluginDescriptor kMp2vDescriptor{
    kCodecs,
    {"Corvanta MPEG-1/2 Video Encoder Configuration Module", 0, 1, KX_VERSION_FULL, "KXPLATFORM_IA32"},
    static_cast<int>(sizeof(mpeg_v_settings)),
    static_cast<int>(sizeof(mp2v_param_set)),
    kMp2vEditFlags,
    "MP2V Settings",
    kMp2vIniRows,
    kMp2vIniRowCount,
    offsetof(mpeg_v_settings, frame_rate),
    KX_SUFFIX_ANY_CASE,
    KX_SUFFIX_ANY_CASE,
    kKxNoOffset,
    kLibraries,
    "mpegOutVideoDefaults",
    "mpegOutVideoChkSettings",
    true,
    "kxmp2v_tr_",
    "kxmp2v_lang",
    "MPEG2VideoEncoderDlg",
    QT_TRANSLATE_NOOP("MPEG2VideoEncoderDlg", "Corvanta MPEG-1/2 Video Encoder Dialog"),
    QT_TRANSLATE_NOOP("MPEG2VideoEncoderDlg", "Corvanta MPEG-1/2 Video Encoder"),
    nullptr, // the norm follows the frame-rate code, not a rate
    KX_INFO_HIDDEN_FLAG,
    nullptr, // the show function runs its own dialog
};

void mp2vKeepAspectRatio(const unsigned char* before, unsigned char* after, int size)
{
    if (!before || !after || size < static_cast<int>(sizeof(mpeg_v_settings)))
        return;
    constexpr size_t typeAt = offsetof(mpeg_v_settings, video_type);
    constexpr size_t aspectAt = offsetof(mpeg_v_settings, aspectratio);
    // The type comes from the new block, so a type changed in the dialog decides by its new value.
    // For type 0, a chosen 3 with 12 before is put back to 12, while a chosen 8 stays.
    const int32_t type = readInt(after, typeAt);
    const int32_t previous = readInt(before, aspectAt);
    const int32_t chosen = readInt(after, aspectAt);
    if (type == 1 || type == 3)
        writeInt(after, aspectAt, previous);
    else if (type == 0 && chosen != 1 && chosen != 8 && chosen != 12)
        writeInt(after, aspectAt, previous);
}

int MP2VSettings::edit(KxCodec* codec, QWidget*)
{
    const KxPluginDescriptor& d = kMp2vDescriptor;
    return kxEditCodecSettings(codec, getApiFunc, d.settingsSize, d.paramSetSize, d.editFlags,
                               mp2vKeepAspectRatio);
}

KxApiFunc getApiFunc(int id)
{
    // The casts drop the signatures, so a caller must cast the pointer back to the exact type of
    // the function behind the id before calling it.
    switch (id) {
    case KX_API_MODULE_INFO: return reinterpret_cast<KxApiFunc>(&moduleInfo);
    case KX_API_LOAD_PARAM_SET: return reinterpret_cast<KxApiFunc>(&loadParamSetEntry);
    case KX_API_SAVE_PARAM_SET: return reinterpret_cast<KxApiFunc>(&saveParamSetEntry);
    case KX_API_SHOW_PAGES: return reinterpret_cast<KxApiFunc>(&showPagesEntry);
    default: return nullptr;
    }
}

int showPages(mp2v_param_set* set, unsigned flags, void* appOrWindow)
{
    if (!set)
        return KX_SHOW_NOT_SHOWN;
    return kxRunSettingsDialog<MPEG2VideoEncoderDlg, mp2v_param_set>(set, flags, appOrWindow, mp2vRunnerHooks());
}

int moduleInfo(int what, void* out)
{
    return kxModuleInfoAnswer(kMp2vDescriptor.moduleInfo, what, out);
}
