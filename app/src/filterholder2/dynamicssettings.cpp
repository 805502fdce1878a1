/*
 * Moves the dynamics settings between the record and the engine filter's parameters by way of a
 * single table, kFields. toParams and load walk the same rows, so a field listed there is both
 * written and read, and a field left out of it is neither.
 */
#include "dynamicssettings.h"

#include <algorithm>
#include <cfloat>

namespace {

// One engine parameter and its field: a switch or a value.
struct Field {
    const char* param;
    bool DynamicsSettings::*flag;
    float DynamicsSettings::*value;
};

// The member's name is turned into the parameter's name, so renaming a member of the record also
// changes which engine parameter is written and read.
#define KX_DYN_FLAG(f) \
    Field { #f, &DynamicsSettings::f, nullptr }
#define KX_DYN_VALUE(f) \
    Field { #f, nullptr, &DynamicsSettings::f }

const Field kFields[] = {
    KX_DYN_FLAG(limiterActive),
    KX_DYN_VALUE(limiterLevel),
    KX_DYN_VALUE(limiterAttack),
    KX_DYN_VALUE(limiterRelease),
    KX_DYN_FLAG(compressorActive),
    KX_DYN_VALUE(compressorLevel),
    KX_DYN_VALUE(compressorRatio),
    KX_DYN_VALUE(compressorAttack),
    KX_DYN_VALUE(compressorRelease),
    KX_DYN_FLAG(expanderActive),
    KX_DYN_VALUE(expanderLevel),
    KX_DYN_VALUE(expanderRatio),
    KX_DYN_VALUE(expanderAttack),
    KX_DYN_VALUE(expanderRelease),
    KX_DYN_FLAG(noisegateActive),
    KX_DYN_VALUE(noisegateLevel),
    KX_DYN_VALUE(noisegateAttack),
    KX_DYN_VALUE(noisegateRelease),
};

#undef KX_DYN_FLAG
#undef KX_DYN_VALUE

} // namespace

AnyDict DynamicsSettings::toParams() const
{
    AnyDict params;
    for (const Field& f : kFields) {
        if (f.flag)
            params.set(f.param, Any(this->*f.flag ? 1 : 0));
        else
            params.set(f.param, Any(static_cast<double>(this->*f.value)));
    }
    return params;
}

void DynamicsSettings::load(const AnyDict& params)
{
    for (const Field& f : kFields) {
        const Any& v = params.get(f.param);
        if (!v.isNumber())
            continue;
        // Clamped first because converting a double outside float's range is undefined in C++:
        // 1e300 is stored as FLT_MAX.
        if (f.flag)
            this->*f.flag = v.asBool();
        else
            this->*f.value = static_cast<float>(std::clamp(v.asDouble(), -double(FLT_MAX), double(FLT_MAX)));
    }
}
