#pragma once
// Outside libraries of a settings-dialog plug-in (encoder libraries, localisation
// libraries) are loaded by name at run time, always by full path from the program's own
// folder, never through the system's library search path. A missing library is not an
// error by itself: the plug-in falls back to built-in functions where it has them.

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include <QString>

// The record through which one outside library is loaded.
struct LibraryHolder {
    void* handle = nullptr; // null when nothing is loaded
    int loaded = 0;         // 1 after a successful load
    QString path;           // the full file name that was loaded (or tried last)
    int lastError = 0;      // 1 after a failed entry-point lookup, else 0
    QString errorText;      // the loader's text for the last failure, empty when none
};

// Resets the holder (no handle, not loaded, empty path, no error). Does not unload. 1.
int libraryHolderInit(LibraryHolder* holder);

// Resets the holder and loads kxLibraryFolder() + "/lib" + name + "." + extension
// ("so" when extension is null/empty). Names with a path separator or "..", and empty
// names, are refused. 1 loaded (handle, flag and full path kept), 0 not (errorText says
// why).
int libraryHolderLoad(LibraryHolder* holder, const QString& name,
                      const QString& extension = QString());

// Loads a library by an explicit full path (for a library that lives in another folder
// the plug-in was told of, e.g. a localisation folder). Relative paths are refused.
int libraryHolderLoadPath(LibraryHolder* holder, const QString& fullPath);

// The entry point, or null with lastError/errorText set. Null for a holder that has
// nothing loaded.
void* libraryHolderResolve(LibraryHolder* holder, const char* symbol);

// Unloads the library when one is loaded and clears handle and flag. 1.
int libraryHolderUnload(LibraryHolder* holder);

// Unloads and resets the holder before it is freed.
void libraryHolderDestroy(LibraryHolder* holder);

// The program's own folder as the plug-in sees it: the folder of the shared object that
// holds this code, or the folder above it when that folder is named "plugins".
QString kxLibraryFolder();
// The rule behind kxLibraryFolder for a given object file path.
QString kxProgramFolderFor(const QString& objectPath);
// Test seam: a fixed folder (empty restores the automatic one).
void kxSetLibraryFolder(const QString& folder);

// One bound outside library with its entry points.
struct KxBinding {
    LibraryHolder* holder = nullptr; // null when unbound
    QString message;                 // why binding failed (English), empty when bound
};

// Unbinds b, then tries the library names in order (the first that loads is used) and
// resolves every symbol into its slot. All or nothing: when no library loads or one
// entry point is missing, every slot is null, the library is unloaded, b.message names
// what is missing, and the result is false.
bool kxBindLibrary(KxBinding& b, std::initializer_list<const char*> names,
                   std::initializer_list<std::pair<const char*, void**>> symbols);

// The same with a list of names made at run time.
bool kxBindLibrary(KxBinding& b, const std::vector<QString>& names,
                   std::initializer_list<std::pair<const char*, void**>> symbols);

// A library name carried in a fixed text field of `room` bytes (e.g. 64 bytes of a
// parameter set). The field is taken only when it is ended within its room and holds
// nothing but [A-Za-z0-9_], at most room - 1 characters.
enum KxLibraryNameField {
    KX_LIBNAME_EMPTY,   // first byte zero: no name given
    KX_LIBNAME_VALID,   // *name holds it
    KX_LIBNAME_INVALID, // unterminated, or another character: bind nothing
};
KxLibraryNameField kxLibraryNameFromField(const char* field, size_t room, QString* name);

// Unloads and frees b's holder; the caller forgets its entry points.
void kxUnbindLibrary(KxBinding& b);
