#pragma once
// Blocks shared by the Dolby Digital Professional dialog tests.

#include <cstring>

#include "../common/kx_dialog_test_helpers.h"
#include "../dolbycommon/dolby_test_blocks.h"
#include "kxblocks/ddpro_a_settings.h"

namespace ddptest {

using namespace kxdlgtest;

using Block = std::array<unsigned char, DDPRO_A_SETTINGS_SIZE>;

inline ddpro_a_settings fields(const Block& b) { return fieldsOf<ddpro_a_settings>(b); }
inline Block bytes(const ddpro_a_settings& s) { return bytesOf(s); }

// 5.1 at 448 kbit/s routed by default, every field the dialog shows inside its list and
// away from the form's defaults, and a byte pattern where the dialog edits nothing.
inline ddpro_a_settings baseFields()
{
    ddpro_a_settings s;
    dolbytest::setSharedFields(s);
    s.bitrateIndex = 15;
    s.lfeLowpass = 1;
    s.surroundAttenuation = 1;
    s.extendedBsi = 1;
    s.audprodie = 1;
    s.reserved_12 = 0xA5;
    s.reserved_17[0] = 0x17;
    s.reserved_17[1] = 0x18;
    s.reserved_39[0] = 0x39;
    s.reserved_39[1] = 0x40;
    dolbytest::fillPattern(s.reserved_42, 33);
    return s;
}

inline Block baseBlock() { return bytes(baseFields()); }

} // namespace ddptest
