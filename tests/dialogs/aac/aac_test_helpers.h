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

} // namespace aactest
