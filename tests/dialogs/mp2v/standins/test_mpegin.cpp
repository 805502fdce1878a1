// A media-import library for the import tests: the "stream" it is asked about holds the
// record image itself (77,400 bytes), which it copies into the record behind the name
// pointer. Any other file size gives 1.
#include <cstdio>
#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr size_t kRecordSize = 77400;
}

TEST_EXPORT void mpegInInfoInit(void* record)
{
    std::memset(record, 0, kRecordSize);
}

TEST_EXPORT int mpegInGetInfo(void* record)
{
    const char* name = nullptr;
    std::memcpy(&name, record, sizeof name);
    if (!name)
        return 1;
    FILE* f = std::fopen(name, "rb");
    if (!f)
        return 1;
    static unsigned char image[kRecordSize + 1];
    const size_t n = std::fread(image, 1, sizeof image, f);
    std::fclose(f);
    if (n != kRecordSize)
        return 1;
    std::memcpy(static_cast<unsigned char*>(record) + sizeof name, image + sizeof name, kRecordSize - sizeof name);
    return 0;
}
