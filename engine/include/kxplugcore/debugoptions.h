#pragma once
// The user's debug switches: section "debug" of "kxhvxint.ini" in the home folder.

#include "kxplugcore/any.h"

// Each of "ft_5657", "ft_5658" and "log_progress" that the file sets, and "logfile"; empty
// when the file is missing or has no sections.
AnyDict kxReadDebugOptions();
