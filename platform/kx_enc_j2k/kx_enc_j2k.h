#pragma once
// kx_enc_j2k: the JPEG 2000 encoder library, as far as the settings dialog uses it.
//
// Plain C interface. The number in a comment is the entry number by which the dialog
// plug-in binds the function; on Linux every entry is exported by name.

#include <stdint.h>

#if defined(__GNUC__)
#define KXJ2K_API __attribute__((visibility("default")))
#else
#define KXJ2K_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Preset profile codes.
#define KXPROFILE_DEFAULT 0
#define KXPROFILE_JP2K_LOSSLESS 0x7000
#define KXPROFILE_JP2K_LOSSY 0x7001
#define KXPROFILE_JP2K_DCI_2K 0x7100
#define KXPROFILE_JP2K_DCI_4K 0x7101

// Entry 6: fills the 4,096-byte j2k_v_settings block with the defaults of a preset
// profile. Only the fields the library defines are written; other bytes keep their
// values. `reserved` must be 0. Returns 0, or -1 for a null block or an unknown profile
// (the block is then filled with the defaults of KXPROFILE_DEFAULT, or left alone when
// null).
KXJ2K_API int kxj2k_profile_defaults(void* block, int32_t profile, int32_t reserved);

#ifdef __cplusplus
}
#endif
