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

} // namespace mp4test
