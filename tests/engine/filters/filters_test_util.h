#pragma once
// Helpers of the filter tests: frames and PCM made in memory, filters from the registry.

#include <memory>
#include <string>
#include <vector>

#include "kxplugcore/filters.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/process.h"
#include "kxplugcore/registry.h"

namespace kxtest {

// An I420 picture whose luma row y holds (base + y) & 0xff, chroma 128.
KxFrame rampFrame(int w, int h, int base = 16);
// An I420 picture of one luma value.
KxFrame flatFrame(int w, int h, int luma);
// Luma row y of a frame.
std::vector<uint8_t> lumaRow(const KxFrame& f, int y);
double meanLuma(const KxFrame& f);
// Rows whose luma differs between two frames of the same size.
std::vector<int> changedRows(const KxFrame& a, const KxFrame& b);
// True when every plane of two frames holds the same bytes.
bool samePicture(const KxFrame& a, const KxFrame& b);

// A filter of that module, owned by the caller.
std::unique_ptr<KxFilter> makeFilter(const char* name);
// Opens, pushes one frame and gives a copy of the output (invalid when none).
KxFrame runOnce(KxFilter& f, const KxFrame& in);

// Interleaved stereo sine of `seconds` at `rate`, amplitude `amp` (0..1), 16-bit (bps 2)
// or float (bps 4).
KxPcm sine(double seconds, int rate, double amp, int bps, double freq = 1000.0);
// Sample n of channel c as a value in -1..1.
double sampleOf(const KxPcm& p, int n, int c);
double rms(const KxPcm& p);
// Runs a filter over `in` in chunks of `chunk` samples, then drains it.
KxPcm runAudio(KxFilter& f, const KxPcm& in, int chunk);

// A folder of its own for files made by a test, inside the program's temporary folder
// (removed when the program ends).
std::string tempDir();
// Runs a command line; true on exit code 0.
bool run(const std::string& cmd);

} // namespace kxtest
