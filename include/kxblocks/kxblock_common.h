#pragma once
// Common helpers of the settings blocks shared by the engine's encoders and multiplexers
// and the settings-dialog plug-ins.
//
// Every block is a plain byte image, little-endian, with the exact size and field offsets
// the encoders, dialogs and settings files agree on. The structs below are packed (their
// alignment is 1), so one may overlay any buffer of the right size; fields that do not sit
// on their natural alignment are read and written through kxb_get()/kxb_set() (memcpy)
// whenever code works on a raw byte buffer rather than on a struct member.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
#define KXB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KXB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define KXB_PACKED_BEGIN _Pragma("pack(push, 1)")
#define KXB_PACKED_END _Pragma("pack(pop)")

#define KXB_CHECK_SIZE(type, size) KXB_STATIC_ASSERT(sizeof(type) == (size), #type " size")
#define KXB_CHECK_OFFSET(type, field, off) \
    KXB_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")
// A named code keeps the value the blocks store: files written before read the same.
#define KXB_CHECK_CODE(name, value) KXB_STATIC_ASSERT((name) == (value), #name " is stored as " #value)

// The Dolby blocks' Lt/Rt and Lo/Ro surround mix levels: a code as the encoder writes it
// (3 -1.5 dB, 4 -3 dB, 5 -4.5 dB, 6 -6 dB, 7 -inf); any other code is written as -6 dB.
static inline uint8_t kxb_surround_mix_code(uint8_t code)
{
    return code >= 3 && code <= 7 ? code : 6;
}

#ifdef __cplusplus
// One "type" a video encoder of the engine offers and the preset of the encoder library it
// stands for (the block's video_type): the output page's profile list and the preset list
// of the settings dialog name it alike.
struct KxbEngineType {
    int32_t type;
    int32_t preset;
    const char* name;
};

// The name of the engine type standing for `preset` among `types`; null when none does.
template <size_t N>
inline const char* kxb_engine_type_name(const KxbEngineType (&types)[N], int32_t preset)
{
    for (const KxbEngineType& t : types)
        if (t.preset == preset)
            return t.name;
    return nullptr;
}

// Reads a value of type T at byte `offset` of a raw block (no alignment assumed).
template <class T>
inline T kxb_get(const void* block, size_t offset)
{
    T v;
    memcpy(&v, static_cast<const unsigned char*>(block) + offset, sizeof(T));
    return v;
}
// Writes a value of type T at byte `offset` of a raw block (no alignment assumed).
template <class T>
inline void kxb_set(void* block, size_t offset, T v)
{
    memcpy(static_cast<unsigned char*>(block) + offset, &v, sizeof(T));
}
#endif
