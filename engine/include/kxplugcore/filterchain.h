#pragma once
// The order of a stream's filter chain, the same for the preview and for the transcode:
// the flipper, the custom filters that run before the format conversion ("_front", sorted
// by "_position" through KxUtil::getSortedEffects), the cropper, the deinterlacer, the other
// built-in filters in their stored order, then the remaining custom filters. The trimming
// record "startstop" is no filter (the stream's in/out points carry it).
#include <string>
#include <vector>

#include "kxplugcore/filters.h"
#include "kxplugcore/kxdefs.h"

class KxProcessPipe;

struct KXCORE_API KxChainEntry {
    enum Place { Builtin,
                 Front,
                 Back };
    std::string module; // the filter's registry name
    AnyDict state;      // its stored state ("name" set: restore(), else its parameters)
    Place place = Builtin;
};

// The switched-on filters of `state` in the order they run.
KXCORE_API std::vector<KxChainEntry> kxFilterChain(const FiltersState& state);

// A new, open processing pipe ("vprocess" for type 1, "aprocess" otherwise) running the chain
// of `state`; null with `err` when it cannot be made. A filter that is not loaded or refuses
// its state is left out with a warning in the user log. The caller owns the pipe.
KXCORE_API KxProcessPipe* kxMakeProcessPipe(const FiltersState& state, int type, std::string& err);
