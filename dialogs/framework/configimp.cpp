#include "kxdlg/configimp.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <QCoreApplication>

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/log.h"

namespace {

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
    void* target = paramSet ? paramSet : (buffer ? buffer : block);
    return m_save(target, path) == 0 ? 0 : -1;
}

int kxEditCodecSettings(KxCodec* codec, KxApiDispatcher dispatcher, int settingsSize,
                        int paramSetSize, unsigned flags, KxAcceptFixup fixup)
{
    if (!codec || settingsSize <= 0 || paramSetSize < settingsSize)
        return -1;
    Any settings;
    codec->getParam("settings", settings);
    if (settings.type() != Any::Block || settings.size() != settingsSize)
        return -1;

    auto* block = static_cast<unsigned char*>(settings.asGeneric());
    std::vector<unsigned char> before(block, block + settingsSize);
    std::vector<unsigned char> paramSet(static_cast<size_t>(paramSetSize), 0);
    std::memcpy(paramSet.data(), block, static_cast<size_t>(settingsSize));

    KxShowPagesFn show = dispatcher ? functionFor<KxShowPagesFn>(dispatcher, KX_API_SHOW_PAGES)
                                    : nullptr;
    if (!show)
        return 0;

    const int result = show(paramSet.data(), flags, QCoreApplication::instance());
    if (result == KX_SHOW_ACCEPTED) {
        std::memcpy(block, paramSet.data(), static_cast<size_t>(settingsSize));
        if (fixup)
            fixup(before.data(), block, settingsSize);
        codec->setParam("settings", settings);
    }
    return 0;
}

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
