/*
 * Moves a codec's "settings" block between the codec and functions that a dispatcher hands out by
 * id. KxConfigImp looks its functions up once, in its constructor, and saves a block through one
 * of them. The free edit functions instead look up the page display on each run, show it a working
 * copy and write the block back only after acceptance, with hooks called around those steps. The
 * remaining helpers store a single number or a module's details in a caller's memory.
 */
#include "kxdlg/configimp.h"

#include <algorithm>
#include <exception>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QCoreApplication>

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/log.h"

namespace {

// The cast is unchecked, so Fn has to match the signature that belongs to id. Callers test the
// result for null before calling it.
template <class Fn>
Fn functionFor(KxApiDispatcher dispatcher, int id)
{
    return reinterpret_cast<Fn>(dispatcher(id));
}

} // namespace

KxConfigImp::KxConfigImp(KxApiDispatcher dispatcher)
    : m_dispatcher(dispatcher)
{
    if (!dispatcher)
        return;
    m_load = functionFor<KxLoadParamSetFn>(dispatcher, KX_API_LOAD_PARAM_SET);
    m_save = functionFor<KxSaveParamSetFn>(dispatcher, KX_API_SAVE_PARAM_SET);
    m_show = functionFor<KxShowPagesFn>(dispatcher, KX_API_SHOW_PAGES);
}

bool KxConfigImp::canExportSettings()
{
    return m_save != nullptr;
}

bool KxConfigImp::canImportSettings()
{
    return false;
}

int KxConfigImp::importSettings(KxCodec*, const char*)
{
    return -1;
}

int KxConfigImp::exportSettings(KxCodec* codec, const char* path)
{
    return saveParamSet(codec, path, nullptr, 0, nullptr);
}

// Returns 0 on success and -1 for any failure, whatever code the save function gave. A non-null
// buffer also receives a copy of the block, but only if the sizes match exactly.
int KxConfigImp::saveParamSet(KxCodec* codec, const char* path, void* buffer, int expectedSize,
                              void* paramSet)
{
    if (!m_save || !codec)
        return -1;
    Any settings;
    codec->getParam("settings", settings);
    if (!settings.isValid())
        return -1;
    void* block = settings.asGeneric();
    if (buffer) {
        if (settings.size() != expectedSize) {
            const char* name = codec->name();
            kx_dbg()->log(KX_DBG_ERROR, "saveParamSet: invalid structure size passed for %s",
                          name ? name : "");
            return -1;
        }
        std::memcpy(buffer, block, static_cast<size_t>(expectedSize));
    }
    // An explicit paramSet wins, then the filled buffer, then the codec's own block.
    // exportSettings passes neither, so it saves the block directly.
    void* target = paramSet ? paramSet : (buffer ? buffer : block);
    return m_save(target, path) == 0 ? 0 : -1;
}

// A null codec, a value of another type or a std::exception all store 0, so out is still written
// in those cases.
void kxStoreInt32Param(KxCodec* codec, const char* name, void* out)
{
    int32_t value = 0;
    try {
        Any v;
        if (codec)
            codec->getParam(name, v);
        if (v.type() == Any::Int32)
            value = v.asInt();
    } catch (const std::exception&) {
        value = 0;
    }
    // Copying bytes lets out point at an unaligned field inside a larger structure.
    std::memcpy(out, &value, sizeof value);
}

int kxEditCodecSettings(KxCodec* codec, KxApiDispatcher dispatcher, int settingsSize,
                        int paramSetSize, unsigned flags, const KxEditHooks& hooks,
                        QWidget* parent)
{
    if (!codec || settingsSize <= 0 || paramSetSize < settingsSize)
        return -1;
    Any settings;
    try {
        codec->getParam("settings", settings);
    } catch (const std::exception&) {
        return -1; // an engine that cannot answer is a codec without settings
    }
    if (settings.type() != Any::Block || settings.size() != settingsSize)
        return -1;

    auto* block = static_cast<unsigned char*>(settings.asGeneric());
    // The parameter set may be longer than the settings. With sizes 100 and 120, the first 100
    // bytes come from the block and the last 20 stay zero unless the prepare hook fills them.
    std::vector<unsigned char> paramSet(static_cast<size_t>(paramSetSize), 0);
    std::memcpy(paramSet.data(), block, static_cast<size_t>(settingsSize));
    if (hooks.prepare)
        hooks.prepare(hooks.context, codec, paramSet.data());

    KxShowPagesFn show = dispatcher ? functionFor<KxShowPagesFn>(dispatcher, KX_API_SHOW_PAGES)
                                    : nullptr;
    if (!show)
        return hooks.notAccepted;
    // The pages work on the copy, so a run that is not accepted leaves the block as it was.
    if (show(paramSet.data(), flags, QCoreApplication::instance()) != KX_SHOW_ACCEPTED)
        return hooks.notAccepted;

    std::memcpy(block, paramSet.data(), static_cast<size_t>(settingsSize));
    // The hook gets the block with the new values already in it and may still adjust them. A
    // nonzero result skips setParam and the written hook.
    if (hooks.accepted && hooks.accepted(hooks.context, codec, block, settingsSize, parent) != 0)
        return -1;
    codec->setParam("settings", settings);
    if (hooks.written)
        hooks.written(hooks.context, codec);
    return 0;
}

namespace {

// The plain edit's fix-up sees the block as it was before the run.
struct FixupContext {
    std::vector<unsigned char> before;
    KxAcceptFixup fixup = nullptr;
};

// Runs as the prepare hook, before the pages can change anything. The copy length is that of
// before, which equals settingsSize and so fits in the parameter set.
void keepBefore(void* context, KxCodec*, void* paramSet)
{
    auto* c = static_cast<FixupContext*>(context);
    auto* p = static_cast<const unsigned char*>(paramSet);
    std::copy(p, p + c->before.size(), c->before.begin());
}

int applyFixup(void* context, KxCodec*, unsigned char* block, int size, QWidget*)
{
    auto* c = static_cast<FixupContext*>(context);
    if (c->fixup)
        c->fixup(c->before.data(), block, size);
    return 0;
}

} // namespace

int kxEditCodecSettings(KxCodec* codec, KxApiDispatcher dispatcher, int settingsSize,
                        int paramSetSize, unsigned flags, KxAcceptFixup fixup)
{
    // Checked here as well because a negative size cast to size_t would ask the vector for a huge
    // allocation.
    if (settingsSize <= 0)
        return -1;
    FixupContext context;
    context.before.assign(static_cast<size_t>(settingsSize), 0);
    context.fixup = fixup;
    KxEditHooks hooks;
    hooks.prepare = &keepBefore;
    hooks.accepted = &applyFixup;
    // The context can live on the stack, as the hooks run only during the call below.
    hooks.context = &context;
    return kxEditCodecSettings(codec, dispatcher, settingsSize, paramSetSize, flags, hooks, nullptr);
}

// Returns 0 when what is known and 1 for a null out or an unknown what. A null text also returns 0
// and leaves out untouched.
int kxModuleInfoAnswer(const KxModuleInfo& info, int what, void* out)
{
    if (!out)
        return 1;
    auto text = [out](const char* s) {
        if (s)
            std::memcpy(out, s, std::strlen(s));
        return 0;
    };
    auto number = [out](int v) {
        const int32_t n = v;
        std::memcpy(out, &n, sizeof(n));
        return 0;
    };
    switch (what) {
    case 1: return text(info.description);
    case 2: return number(info.value2);
    case 3: return number(info.value3);
    case 4: return text(info.version);
    case 5: return text(info.platform);
    default: return 1;
    }
}
