// The transport-stream library's elementary-stream parser: any file as video (first
// byte even) or audio (odd).

#include "kx_fuzz.h"
#include "mux_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no kind to read, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    // A first byte of 0x30 is even and gives 1, 0x31 gives 2.
    const int kind = (data[0] & 1) ? 2 : 1;
    const std::string& path =
        kxfuzz::writeFile(std::string(reinterpret_cast<const char*>(data + 1), size - 1), ".es");
    std::vector<kxmp2::AccessUnit> units;
    kxmp2::Codec codec = kxmp2::Codec::Unknown;
    std::string error;
    if (kxmp2::parseElementaryFile(path, kind, units, codec, error))
        for (const kxmp2::AccessUnit& u : units)
            if (codec == kxmp2::Codec::Mpeg1Video || codec == kxmp2::Codec::Mpeg2Video)
                kxmp2::mpegPictureType(u.data.data(), u.data.size());
    // Runs on refused input too, over the same bytes the file received.
    kxmp2::detectCodec(kind, data + 1, size - 1, 0);
    return 0;
}
