#pragma once
// Shared set-up of the decode tests: the engine's plug-ins loaded once.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/registry.h"

namespace kxtest {

using kxfix::loadPlugins;

using PipePtr = std::unique_ptr<KxDecodePipe>;

// Sets a module attribute for the scope of a test (restored also when an assertion
// leaves the test early).
class AttrGuard {
public:
    AttrGuard(KxModule* m, const char* key, const Any& value) : m_module(m), m_key(key)
    {
        m_old = m->getAttr(key);
        m->setAttr(key, value);
    }
    ~AttrGuard() { m_module->setAttr(m_key.c_str(), m_old); }
    AttrGuard(const AttrGuard&) = delete;
    AttrGuard& operator=(const AttrGuard&) = delete;

private:
    KxModule* m_module;
    std::string m_key;
    Any m_old;
};

inline PipePtr open(const std::string& file)
{
    loadPlugins();
    return PipePtr(KxDecFactory::decodePipe(Any(file)));
}

// The bytes of every plane of a picture, line by line (padding left out).
inline std::vector<uint8_t> pictureBytes(const KxFrame& f)
{
    std::vector<uint8_t> out;
    for (int p = 0; p < f.nrPlanes(); ++p) {
        const uint8_t* d = f.plane(p);
        int bytes = f.width(p);
        if (p == 0 && f.four_cc() != KX_FOURCC_I420 && f.four_cc() != KX_FOURCC_YV12)
            bytes = f.stride(0) > 0 ? std::min(f.stride(0), f.width(0) * 4) : 0;
        for (int y = 0; y < f.height(p); ++y)
            out.insert(out.end(), d + static_cast<ptrdiff_t>(y) * f.stride(p),
                       d + static_cast<ptrdiff_t>(y) * f.stride(p) + bytes);
    }
    return out;
}

} // namespace kxtest
