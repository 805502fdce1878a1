#include "kxdlg/importbinding.h"

void unbindImportLibrary(ImportBinding* binding)
{
    if (!binding)
        return;
    if (binding->holder) {
        libraryHolderDestroy(binding->holder);
        delete binding->holder;
    }
    *binding = ImportBinding();
}

void bindImportLibrary(ImportBinding* binding)
{
    if (!binding)
        return;
    unbindImportLibrary(binding);
    binding->holder = new LibraryHolder;
    for (const char* name : {"kx_mfimport", "kx_mpegin"}) {
        if (!libraryHolderLoad(binding->holder, QString::fromLatin1(name)))
            continue;
        auto init = reinterpret_cast<MpegInInfoInitFn>(libraryHolderResolve(binding->holder, "mpegInInfoInit"));
        auto get = reinterpret_cast<MpegInGetInfoFn>(libraryHolderResolve(binding->holder, "mpegInGetInfo"));
        if (init && get) {
            binding->mpegInInfoInit = init;
            binding->mpegInGetInfo = get;
        }
        return;
    }
}
