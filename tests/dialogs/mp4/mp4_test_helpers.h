#pragma once
// Driving the MP4 multiplexer settings dialog offscreen, as a user would, while edit() runs it modally.

#include <cstring>
#include <string>
#include <vector>

#include "../common/kx_dialog_test_helpers.h"
#include "kxblocks/mp4mux_settings.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"

namespace mp4test {

using namespace kxdlgtest;

inline mp4mux_set_struct blockOf(const Any& v) { return blockAs<mp4mux_set_struct>(v); }

// A codec handing out fixed "settings", "profile" and "title" values and recording every
// write.
class FakeCodec : public KxCodec {
public:
    explicit FakeCodec(Any s) : settings(std::move(s)) {}
    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override
    {
        if (std::strcmp(name, "settings") == 0) v = settings;
        else if (std::strcmp(name, "profile") == 0) v = profile;
        else if (std::strcmp(name, "title") == 0 && hasTitle) v = title;
        else v.clear();
    }
    int setParam(const char* name, const Any& v) override
    {
        if (std::strcmp(name, "title") == 0 && !hasTitle)
            KxParamException::raise("unknown parameter '%s'", name);
        writes.push_back(name);
        if (std::strcmp(name, "settings") == 0) settings = v;
        if (std::strcmp(name, "title") == 0) title = v;
        return 0;
    }
    const char* name() const override { return "mp4mux"; }
    Any settings;
    Any profile;
    Any title;
    bool hasTitle = true;
    std::vector<std::string> writes;
};

} // namespace mp4test
