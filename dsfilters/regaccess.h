#pragma once
// The filters' registry access below HKEY_CURRENT_USER. Failures never reach the caller as
// errors: numbers fall back to their defaults, writes that fail are ignored.

#include <cstddef>

namespace kxds {

int readNumber(const char* keyPath, const char* name, int def);
void writeNumber(const char* keyPath, const char* name, int value);
// A key that cannot be opened fails and leaves `buf` alone; a missing value copies `def`
// (cut to the capacity) or fails without one; a present value succeeds only when it is a
// text that fits `capacity` with its terminator.
bool readText(const char* keyPath, const char* name, char* buf, size_t capacity, const char* def);
void writeText(const char* keyPath, const char* name, const char* text);

} // namespace kxds
