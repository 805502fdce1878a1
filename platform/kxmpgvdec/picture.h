#pragma once
// Writes a decoded picture into an output description, converting to its FourCC, at full
// or half size, from the frame or from one field.

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <vector>

#include "kxavhandles.h"
#include "kxmpgvdec.h"

namespace kxmpgv {

class PictureWriter {
public:
    // False when the description is empty or its FourCC unknown.
    bool write(const AVFrame* frame, const KxVideoOutput& out, uint32_t halfWord);

private:
    kxav::Scaler m_sws;
    std::vector<uint8_t> m_scratch; // a picture before its described part is copied
};

} // namespace kxmpgv
