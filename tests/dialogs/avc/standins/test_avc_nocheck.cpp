// An AVC encoder library that lacks its settings check: binding it must fail as a whole.
#include "kxblocks/h264_v_settings.h"

extern "C" __attribute__((visibility("default"))) int h264OutVideoDefaults(h264_v_settings*, int, int)
{
    return 0;
}
