#include "kxdlg/exports.h"

#include <cstring>

// Searches a null-terminated name list, case-sensitively, giving 0 for a match, otherwise -1.
int kxMatchModuleName(const char* const* names, const char* name)
{
    if (!names || !name)
        return -1;
    for (; *names; ++names) {
        if (std::strcmp(*names, name) == 0)
            return 0;
    }
    return -1;
}
