#pragma once
// Range checks of the numbers packed in settings blocks: every block handed in (a restored
// preset, a dialog's result) must hold them usable. Shared by the plug-ins that take the
// same blocks, so each refuses a block for the same reasons with the same message.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "kxplugcore/kxdefs.h"

namespace kxblocks {

// A number packed in a settings block: finite and within [min, max], or, for a field of
// codes, one of `codes`. An array field is checked element by element.
struct BlockField {
    enum Kind { F64,
                I32,
                U16,
                U8,
                U32,
                I64 };
    const char* name;
    size_t offset;
    Kind kind;
    int count;
    double min, max;
    std::vector<int> codes;
};

template <class T>
constexpr BlockField::Kind blockKind()
{
    using E = std::remove_extent_t<T>;
    static_assert(std::is_same_v<E, double> || std::is_same_v<E, int32_t> || std::is_same_v<E, uint16_t> ||
                      std::is_same_v<E, uint8_t> || std::is_same_v<E, uint32_t> || std::is_same_v<E, int64_t>,
                  "no check for this field type");
    return std::is_same_v<E, double> ? BlockField::F64 : std::is_same_v<E, int32_t> ? BlockField::I32
                                                     : std::is_same_v<E, uint16_t>  ? BlockField::U16
                                                     : std::is_same_v<E, uint32_t>  ? BlockField::U32
                                                     : std::is_same_v<E, int64_t>   ? BlockField::I64
                                                                                    : BlockField::U8;
}

#define KX_BLOCK_FIELD(S, f, lo, hi) \
    ::kxblocks::BlockField \
    { \
#f, offsetof(S, f), ::kxblocks::blockKind < decltype(S::f)>(), \
            static_cast < int>(std::max <size_t>(1, std::extent_v <decltype(S::f)>)), lo, hi, {} \
    }
// A field that holds one of the codes listed.
#define KX_BLOCK_CODES(S, f, ...) \
    ::kxblocks::BlockField \
    { \
#f, offsetof(S, f), ::kxblocks::blockKind < decltype(S::f)>(), \
            static_cast < int>(std::max <size_t>(1, std::extent_v <decltype(S::f)>)), 0, 0, { __VA_ARGS__ } \
    }

// The first field of `block` (`size` bytes) that is not finite or outside its range, as a
// text naming it and its value; "" when every field fits (or the block is too short for
// them: its size is checked where the block is taken).
KXCORE_API std::string blockFieldFault(const void* block, size_t size, const std::vector<BlockField>& fields);

// The numbers of the MPEG multiplexer blocks (mp2muxer_set_struct, mp2muxer_ext_struct), as
// the settings dialog and the multiplexer library take them. The bit sets (feature_flags,
// the extension's flags) hold no number to check.
KXCORE_API const std::vector<BlockField>& muxSettingsFields();
KXCORE_API const std::vector<BlockField>& muxExtensionFields();

// The fault of a multiplexer block handed in as parameter `name` ("settings" or
// "settingsExt"; `block`, `size` bytes), as muxSettingsFields() and muxExtensionFields()
// judge it; "" when it fits.
KXCORE_API std::string muxBlockFault(const char* name, const void* block, size_t size);

} // namespace kxblocks
