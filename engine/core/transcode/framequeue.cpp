// How many frames the queues between the stages of a pass hold.

#include "framequeue.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kxtl {

size_t frameBytes(const KxFrame& frame)
{
    const AVFrame* f = frame.avframe();
    size_t bytes = 0;
    if (f)
        for (const AVBufferRef* b : f->buf)
            bytes += b ? b->size : 0;
    return bytes;
}

} // namespace kxtl
