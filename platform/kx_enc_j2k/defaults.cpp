// Preset profiles of the JPEG 2000 encoder settings.

#include "kx_enc_j2k.h"

#include <cstring>

#include "kxblocks/j2k_v_settings.h"

namespace {

// D-Cinema: 250 Mbit/s at 24 frames per second, as bytes per frame.
constexpr double kDciBytesPerFrame = 250000000.0 / 8.0 / 24.0;

void setRates(j2k_v_settings& s, const double* rates, int count)
{
    // Slots past count get -1.0, so rates left by commonDefaults or by the caller's block do not
    // survive a later call.
    for (int i = 0; i < 6; ++i)
        s.layer_rates[i] = i < count ? rates[i] : -1.0;
}

// Runs before the profile switch, so a case there states only what differs, and an unknown profile
// is left with exactly these values.
void commonDefaults(j2k_v_settings& s)
{
    s.codeblock_width_exp = s.codeblock_height_exp = 6;
    s.precinct_width_exp = s.precinct_height_exp = 15;
    s.num_layers = 1;
    s.max_bit_depth = 16;
    s.dwt_levels = 5;
    s.cprl_subsampling = 0;
    s.flags = J2K_FLAG_JPC | J2K_FLAG_LRCP | J2K_FLAG_WAVELET_97;
    s.acceleration = 2;
    const double rate[] = {2000.0}; // 20 %, relative rates are percent x 100
    setRates(s, rate, 1);
}

} // namespace

extern "C" int kxj2k_profile_defaults(void* block, int32_t profile, int32_t reserved)
{
    (void)reserved;
    if (!block)
        return -1;
    // The caller's buffer need not be aligned: work on a copy.
    j2k_v_settings s;
    // Taking in the caller's bytes first lets the copy back at the end return untouched fields
    // unchanged.
    std::memcpy(&s, block, sizeof s);
    commonDefaults(s);
    int rc = 0;
    switch (profile) {
    case KXPROFILE_DEFAULT:
        break;
    case KXPROFILE_JP2K_LOSSLESS: {
        // The flags are assigned, not added, which drops the 9-7 wavelet that commonDefaults
        // chose.
        s.flags = J2K_FLAG_JPC | J2K_FLAG_LRCP | J2K_FLAG_WAVELET_53 | J2K_FLAG_LOSSLESS;
        s.acceleration = 0;
        const double rate[] = {20000.0}; // 200 %
        setRates(s, rate, 1);
        break;
    }
    case KXPROFILE_JP2K_LOSSY: {
        s.num_layers = 3;
        // Relative rates, rising by layer: 5, 10 and 20 per cent.
        const double rates[] = {500.0, 1000.0, 2000.0};
        setRates(s, rates, 3);
        break;
    }
    case KXPROFILE_JP2K_DCI_2K:
    case KXPROFILE_JP2K_DCI_4K: {
        const bool is2k = profile == KXPROFILE_JP2K_DCI_2K;
        s.codeblock_width_exp = s.codeblock_height_exp = 5;
        s.precinct_width_exp = s.precinct_height_exp = 8;
        s.max_bit_depth = 12;
        s.dwt_levels = is2k ? 5 : 6;
        // J2K_FLAG_ABSOLUTE_RATES changes the unit of layer_rates: the one rate below is in bytes
        // per frame, 250000000 / 8 / 24 or about 1302083, not in hundredths of a per cent.
        s.flags = J2K_FLAG_JPC | J2K_FLAG_CPRL | J2K_FLAG_WAVELET_97 | J2K_FLAG_ABSOLUTE_RATES |
                  J2K_FLAG_CBR | J2K_FLAG_XYZ | (is2k ? J2K_FLAG_DCI_2K : J2K_FLAG_DCI_4K);
        const double rate[] = {kDciBytesPerFrame};
        setRates(s, rate, 1);
        break;
    }
    default:
        rc = -1;
        break;
    }
    std::memcpy(block, &s, sizeof s);
    return rc;
}
