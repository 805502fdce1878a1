/*
 * Loads an encoder library from the program's own folder and fills a caller's function pointers
 * from it. A bind tries the candidate names in turn through a LibraryHolder, which pairs the
 * dlopen handle with the path and the error text, then looks up the requested symbols; it ends
 * with the holder owned by the KxBinding, or with everything undone and a message left. Paths are
 * built from the folder override or, without one, from where this code itself was loaded. The
 * override is the state shared between calls, and a mutex guards it.
 */
#include "kxdlg/librarybinding.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include "kxplugcore/log.h"

namespace {

QMutex g_folderLock;
QString g_folderOverride;

QString loaderError()
{
    const char* e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QString();
}

// Keeps a name from leading out of the library folder: separators and ".." are refused, and so is
// a zero character, at which dlopen would see the path end.
bool safeName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

} // namespace

// Forgets the handle without closing it, so a holder that still has a library loaded must go
// through libraryHolderUnload first.
int libraryHolderInit(LibraryHolder* holder)
{
    if (!holder)
        return 0;
    holder->handle = nullptr;
    holder->loaded = 0;
    holder->path.clear();
    holder->lastError = 0;
    holder->errorText.clear();
    return 1;
}

int libraryHolderLoadPath(LibraryHolder* holder, const QString& fullPath)
{
    if (!holder)
        return 0;
    libraryHolderInit(holder);
    holder->path = fullPath;
    // A bare file name would make dlopen search the system's library folders, so only full paths
    // reach it.
    if (fullPath.isEmpty() || !QFileInfo(fullPath).isAbsolute()) {
        holder->errorText = QStringLiteral("not a full path: \"%1\"").arg(fullPath);
        return 0;
    }
    dlerror();
    // RTLD_NOW makes unresolved references fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded after it.
    void* h = dlopen(QFile::encodeName(fullPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        holder->errorText = loaderError();
        if (holder->errorText.isEmpty())
            holder->errorText = QStringLiteral("cannot load \"%1\"").arg(fullPath);
        return 0;
    }
    holder->handle = h;
    holder->loaded = 1;
    return 1;
}

int libraryHolderLoad(LibraryHolder* holder, const QString& name, const QString& extension)
{
    if (!holder)
        return 0;
    libraryHolderInit(holder);
    const QString ext = extension.isEmpty() ? QStringLiteral("so") : extension;
    if (!safeName(name) || !safeName(ext)) {
        holder->path = name;
        holder->errorText = QStringLiteral("refused library name \"%1\"").arg(name);
        return 0;
    }
    const QString folder = kxLibraryFolder();
    if (folder.isEmpty()) {
        holder->path = name;
        holder->errorText = QStringLiteral("the program folder is unknown");
        return 0;
    }
    // With the folder /opt/app, the name enc and no extension, this opens /opt/app/libenc.so.
    return libraryHolderLoadPath(holder, folder + QStringLiteral("/lib") + name + QLatin1Char('.') + ext);
}

void* libraryHolderResolve(LibraryHolder* holder, const char* symbol)
{
    if (!holder || !symbol)
        return nullptr;
    if (!holder->loaded || !holder->handle) {
        holder->lastError = 1;
        holder->errorText = QStringLiteral("no library loaded");
        return nullptr;
    }
    dlerror();
    void* p = dlsym(holder->handle, symbol);
    if (!p) {
        holder->lastError = 1;
        holder->errorText = loaderError();
        if (holder->errorText.isEmpty())
            holder->errorText = QStringLiteral("entry point \"%1\" is null").arg(QString::fromUtf8(symbol));
    }
    return p;
}

int libraryHolderUnload(LibraryHolder* holder)
{
    if (!holder)
        return 1;
    if (holder->loaded && holder->handle)
        dlclose(holder->handle);
    holder->handle = nullptr;
    holder->loaded = 0;
    return 1;
}

void libraryHolderDestroy(LibraryHolder* holder)
{
    libraryHolderUnload(holder);
    libraryHolderInit(holder);
}

// /opt/app/plugins/libx.so and /opt/app/libx.so both give /opt/app: one trailing plugins folder is
// dropped.
QString kxProgramFolderFor(const QString& objectPath)
{
    if (objectPath.isEmpty())
        return QString();
    // Plain path arithmetic: the folders need not exist for the rule.
    QString folder = QFileInfo(QDir::cleanPath(QFileInfo(objectPath).absoluteFilePath())).path();
    if (QFileInfo(folder).fileName() == QLatin1String("plugins"))
        folder = QFileInfo(folder).path();
    return folder;
}

QString kxLibraryFolder()
{
    {
        QMutexLocker lock(&g_folderLock);
        if (!g_folderOverride.isEmpty())
            return g_folderOverride;
    }
    Dl_info info{};
    // Asking for this function's own address names the shared object that contains it, or the main
    // program when it is linked in there.
    if (!dladdr(reinterpret_cast<void*>(&kxLibraryFolder), &info) || !info.dli_fname)
        return QString();
    QString object = QFile::decodeName(info.dli_fname);
    // The main program may be named as it was started; its real file is exact.
    if (!QFileInfo(object).isAbsolute())
        object = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return kxProgramFolderFor(object);
}

void kxSetLibraryFolder(const QString& folder)
{
    QMutexLocker lock(&g_folderLock);
    g_folderOverride = folder;
}

bool kxBindLibrary(KxBinding& b, std::initializer_list<const char*> names,
                   std::initializer_list<std::pair<const char*, void**>> symbols)
{
    std::vector<QString> list;
    for (const char* name : names)
        list.push_back(QString::fromUtf8(name));
    return kxBindLibrary(b, list, symbols);
}

// Accepts letters, digits and underscores up to a terminator within room bytes, and writes name
// only for a valid field. With room 4, "ab1" plus its zero is valid, while "abcd" fills the field
// and is invalid.
KxLibraryNameField kxLibraryNameFromField(const char* field, size_t room, QString* name)
{
    if (!field || room == 0 || field[0] == '\0')
        return KX_LIBNAME_EMPTY;
    QString out;
    for (size_t i = 0; i < room; ++i) {
        const char c = field[i];
        if (c == '\0') {
            if (name)
                *name = out;
            return KX_LIBNAME_VALID;
        }
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return KX_LIBNAME_INVALID;
        out += QLatin1Char(c);
    }
    return KX_LIBNAME_INVALID; // no terminator within the field
}

bool kxBindLibrary(KxBinding& b, const std::vector<QString>& names,
                   std::initializer_list<std::pair<const char*, void**>> symbols)
{
    // The old library goes first, so a failed bind leaves b without a holder and the listed
    // pointers null.
    kxUnbindLibrary(b);
    for (const auto& s : symbols) {
        if (s.second)
            *s.second = nullptr;
    }
    auto* holder = new LibraryHolder;
    QStringList tried;
    for (const QString& name : names) {
        // The first library that loads is final: if it lacks a symbol, the remaining names are not
        // tried.
        if (libraryHolderLoad(holder, name))
            break;
        tried << QStringLiteral("%1 (%2)").arg(holder->path, holder->errorText);
    }
    if (!holder->loaded) {
        b.message = QStringLiteral("The encoder library is not available; tried: %1")
                        .arg(tried.join(QStringLiteral("; ")));
        kx_dbg()->log(KX_DBG_WARNING, "%s", b.message.toUtf8().constData());
        libraryHolderDestroy(holder);
        delete holder;
        return false;
    }
    QStringList missing;
    for (const auto& s : symbols) {
        void* p = libraryHolderResolve(holder, s.first);
        if (s.second)
            *s.second = p;
        if (!p)
            missing << QString::fromUtf8(s.first);
    }
    if (!missing.isEmpty()) {
        for (const auto& s : symbols) {
            if (s.second)
                *s.second = nullptr;
        }
        // The message needs holder->path, which the destroy below clears.
        b.message = QStringLiteral("The library %1 lacks the entry point(s) %2")
                        .arg(holder->path, missing.join(QStringLiteral(", ")));
        kx_dbg()->log(KX_DBG_WARNING, "%s", b.message.toUtf8().constData());
        libraryHolderDestroy(holder);
        delete holder;
        return false;
    }
    b.holder = holder;
    b.message.clear();
    return true;
}

// Function pointers filled by the bind are not reset here; they lead into the closed library and
// must not be called after this.
void kxUnbindLibrary(KxBinding& b)
{
    if (b.holder) {
        libraryHolderDestroy(b.holder);
        delete b.holder;
        b.holder = nullptr;
    }
}
