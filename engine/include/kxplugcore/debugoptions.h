#pragma once
// The user's debug switches: section "debug" of "kxhvxint.ini" in the home folder.

#include <string>

#include "kxplugcore/any.h"

// The file: "kxhvxint.ini" in the home folder.
std::string kxDebugOptionsFile();

// Each of "ft_5657", "ft_5658" and "log_progress" that the file sets, and "logfile"; empty
// when the file is missing or has no sections.
AnyDict kxReadDebugOptions();
