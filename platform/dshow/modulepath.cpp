#include <dlfcn.h>

#include "kxdshow/factory.h"

std::string kxModuleFileName(HINSTANCE module)
{
    Dl_info info{};
    if (!module || dladdr(module, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}
