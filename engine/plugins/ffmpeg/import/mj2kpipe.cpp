// "mj2kdec": Motion JPEG 2000 files.

#include "avpipe_p.h"

namespace kxff {

int Mj2kPipe::checkFile()
{
    // The codec name of the first video stream decides, so a file without any video is refused
    // too.
    const StreamEntry* e = stream(KX_STREAM_VIDEO, 0);
    if (!e || e->info.get("videoCodec").asString() != "jpeg2000")
        return _setErr(-1, "\"%s\" is not a Motion JPEG 2000 file", filename().c_str());
    return 0;
}

} // namespace kxff
