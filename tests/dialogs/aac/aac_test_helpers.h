#pragma once
// Driving the AAC settings dialog offscreen, as a user would, while edit() runs it modally.

#include <cstring>
#include <string>
#include <vector>

#include "../common/kx_dialog_test_helpers.h"
#include "kxblocks/aac_a_settings.h"
#include "kxplugcore/codec.h"

namespace aactest {

using namespace kxdlgtest;

inline aac_a_settings blockOf(const Any& v) { return blockAs<aac_a_settings>(v); }

// A codec handing out a fixed "settings" value and recording every write; "profile" and
// "samplerate" answer what the test sets.
class FakeCodec : public KxCodec {
public:
    explicit FakeCodec(Any s) : settings(std::move(s)) {}
    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override
    {
        if (std::strcmp(name, "settings") == 0) v = settings;
        else if (std::strcmp(name, "profile") == 0) v = profile;
        else if (std::strcmp(name, "samplerate") == 0) v = samplerate;
        else v.clear();
    }
    int setParam(const char* name, const Any& v) override
    {
        writes.push_back(name);
        if (std::strcmp(name, "settings") == 0) settings = v;
        return 0;
    }
    const char* name() const override { return "aacaenc"; }
    Any settings;
    Any profile;
    Any samplerate;
    std::vector<std::string> writes;
};

} // namespace aactest
