// What the sources of the input tree widget share: value texts and readers of the rows and
// the override links.
#pragma once

#include <QString>

#include "kxplugcore/any.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/kxtypes.h"

// Takes a frame rate value as it is and builds one from a positive number. When the result is
// false, out keeps what the caller put there, so the result has to be tested first.
inline bool framerateOf(const Any& v, KxFramerate& out)
{
    if (v.type() == Any::Framerate) {
        out = v.asFramerate();
        return true;
    }
    if (v.isNumber() && v.asDouble() > 0) {
        out = KxFramerate(v.asDouble());
        return true;
    }
    return false;
}

inline QString ratioText(const Any& v, int maxDen)
{
    // A value that is neither a number nor a ratio is reduced as 0.
    double x = 0;
    if (v.isNumber())
        x = v.asDouble();
    else if (v.type() == Any::Ratio)
        x = v.asRatio().toDouble();
    int num = 0, den = 0;
    KxUtil::ratio(x, num, den, maxDen, 0.001);
    return QString::asprintf("%d:%d", num, den);
}

inline int intOf(const Any& v, int fallback = 0)
{
    return v.isNumber() ? v.asInt() : fallback;
}

// Codes other than 1 and 2 give N/A; addVideoItem relies on this by passing 0 without a rate.
inline QString fieldDominance(int code, bool afterOverride)
{
    switch (code) {
    case 1: return QStringLiteral("Top first");
    case 2: return afterOverride ? QStringLiteral("Bottom First") : QStringLiteral("Bottom first");
    default: return QStringLiteral("N/A");
    }
}
