/*
 * Loads a media-import library for one stream query and releases it afterwards. Binding first
 * drops any earlier binding, then stores both entry points or neither. The query calls them only
 * when both are set.
 */
#include "kxdlg/importbinding.h"

#include <cstring>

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

void bindImportLibrary(ImportBinding* binding, const char* initEntry, const char* infoEntry)
{
    if (!binding)
        return;
    unbindImportLibrary(binding);
    binding->holder = new LibraryHolder;
    for (const char* name : {"kx_mfimport", "kx_mpegin"}) {
        if (!libraryHolderLoad(binding->holder, QString::fromLatin1(name)))
            continue;
        auto init = reinterpret_cast<MpegInInfoInitFn>(libraryHolderResolve(binding->holder, initEntry));
        auto get = reinterpret_cast<MpegInGetInfoFn>(libraryHolderResolve(binding->holder, infoEntry));
        if (init && get) {
            binding->mpegInInfoInit = init;
            binding->mpegInGetInfo = get;
        }
        // The first library that loads ends the search, even without both entry points; the
        // pointers then stay null and the read gives false.
        return;
    }
}

bool kxReadStreamInfo(const char* path, void* record)
{
    if (!path || !record)
        return false;
    ImportBinding binding;
    bindImportLibrary(&binding);
    bool read = false;
    if (binding.mpegInInfoInit && binding.mpegInGetInfo) {
        std::memset(record, 0, kStreamInfoRecordSize);
        binding.mpegInInfoInit(record);
        // Stores the pointer, not the text, and only after the init call, which receives the whole
        // record and could overwrite it.
        std::memcpy(record, &path, sizeof path);
        read = binding.mpegInGetInfo(record) == 0;
    }
    unbindImportLibrary(&binding);
    return read;
}
