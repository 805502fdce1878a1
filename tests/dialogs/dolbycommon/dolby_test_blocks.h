#pragma once
// Test blocks for both Dolby dialogs: the fields the two settings blocks share by name get
// the same recognisable values, each inside its list and away from the forms' defaults.

#include <cstdint>
#include <cstring>

namespace dolbytest {

// Zeroes `s`, then sets a 5.1 source routed by default and every shared field.
template <class Block>
void setSharedFields(Block& s)
{
    std::memset(&s, 0, sizeof s);
    s.acmod = 7;
    s.lfeon = 1;
    s.inputChannels = 6;
    s.routing = 0;
    const uint8_t map[6] = {1, 3, 2, 5, 6, 4}; // what "Default" shows for six inputs
    std::memcpy(s.channelMap, map, 6);
    s.dialnorm = 24;
    s.dcFilter = 1;
    s.lineModeProfile = 1;
    s.rfModeProfile = 2;
    s.fscod = 1;
    s.bandwidthFilter = 1;
    s.phaseShift90 = 1;
    s.dmixmod = 2;
    s.ltrtcmixlev = 3;
    s.ltrtsurmixlev = 4;
    s.lorocmixlev = 5;
    s.lorosurmixlev = 7;
    s.dsurexmod = 2;
    s.dheadphonmod = 1;
    s.adconvtyp = 1;
    s.origbs = 1;
    s.bsmod = 6;
    s.mixlevel = 20;
    s.roomtyp = 2;
    s.dsurmod = 1;
}

// A byte pattern for the bytes a dialog does not own.
inline void fillPattern(uint8_t* bytes, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
}

} // namespace dolbytest
