/*
 * Finds settings dialogs for engine modules in plug-in libraries. scan() keeps every library that
 * exports codec_supported in m_libraries, keyed by path, and find() later asks them one by one
 * whether they serve a module. createDialog() and configApi() then look up their own entry point
 * in the library found. The raw mux dialog is built in and is handled before any plug-in is asked.
 */
#include "dialogpluginregistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <cstring>
#include <new>

#include "kxdlg/dlgapi.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "rawmuxsettings.h"

namespace {

constexpr const char* RawMuxName = "rawmux";
// The plug-in file pattern ("*_dlg.*" and the platform's library suffix).
const QString PluginPattern = QStringLiteral("*_dlg.*") + QStringLiteral("so");

bool isRawMux(const char* moduleName)
{
    return moduleName && std::strcmp(moduleName, RawMuxName) == 0;
}

} // namespace

DialogPluginRegistry::DialogPluginRegistry() = default;

DialogPluginRegistry::~DialogPluginRegistry()
{
    for (QLibrary* lib : std::as_const(m_libraries)) {
        // Deleting a QLibrary object does not unload its library, so that is done explicitly.
        lib->unload();
        delete lib;
    }
    m_libraries.clear();
}

int DialogPluginRegistry::scan(const QString& folder)
{
    kx_dbg()->log(KX_DBG_VERBOSE, "Scanning folder %s for dialog plugins...", folder.toLatin1().constData());
    const QStringList entries = QDir(folder).entryList(QStringList{PluginPattern}, QDir::AllEntries | QDir::System,
                                                       QDir::Name | QDir::IgnoreCase);
    kx_dbg()->log(KX_DBG_VERBOSE, "%d files found.", static_cast<int>(entries.size()));
    for (const QString& entry : entries) {
        if (entry.contains(QLatin1String("_d.")))
            continue;
        const QByteArray name = entry.toLocal8Bit();
        const QString path = folder + QLatin1Char('/') + entry;
        QLibrary* lib = new (std::nothrow) QLibrary(path);
        if (!lib) {
            kx_dbg()->log(KX_DBG_ERROR, "Failed to load %s\n", name.constData());
            continue;
        }
        // resolve() loads the library on demand, so a file that cannot be loaded and one without
        // the symbol both fail here; isLoaded() below tells them apart.
        if (!lib->resolve("codec_supported")) {
            kx_dbg()->log(KX_DBG_ERROR, "Failed to load %s - no reference to symbol\n", name.constData());
            if (lib->isLoaded())
                lib->unload();
            delete lib;
            continue;
        }
        // Reached when a folder is scanned again, as the path is the key. The library itself stays
        // loaded when the old object is deleted.
        if (QLibrary* old = m_libraries.value(path)) {
            // The same file again: the new object takes its place.
            delete old;
        }
        m_libraries.insert(path, lib);
        kx_dbg()->log(KX_DBG_VERBOSE, "Loaded settings dialog from %s", name.constData());
    }
    return 0;
}

QLibrary* DialogPluginRegistry::find(const char* moduleName) const
{
    // A name unknown to the engine registry is turned down before any plug-in is called.
    if (!moduleName || !kx_registry()->module(moduleName))
        return nullptr;
    for (auto it = m_libraries.cbegin(); it != m_libraries.cend(); ++it) {
        auto supported = reinterpret_cast<KxCodecSupportedFn>(it.value()->resolve("codec_supported"));
        // Plug-ins answer 0 for yes, and the first one to do so is used.
        if (supported && supported(moduleName) == 0)
            return it.value();
    }
    return nullptr;
}

bool DialogPluginRegistry::hasDialog(const char* moduleName) const
{
    return isRawMux(moduleName) || find(moduleName) != nullptr;
}

SettingsDlg* DialogPluginRegistry::createDialog(const char* moduleName, QWidget* parent) const
{
    if (isRawMux(moduleName))
        return new RawMuxSettings;
    QLibrary* lib = find(moduleName);
    if (!lib) {
        KxPrompt::critical(parent, QObject::tr("No advanced dialog"),
                           QObject::tr("No advanced dialog for codec '%1'").arg(QString::fromLocal8Bit(moduleName)),
                           QMessageBox::Ok);
        // On both error paths the user has already been told, so a caller need not report those
        // again.
        return nullptr;
    }
    // scan() checked only codec_supported, so this entry point may still be absent.
    auto create = reinterpret_cast<KxCreateDlgFn>(lib->resolve("create_dlg"));
    if (!create) {
        KxPrompt::critical(parent, QObject::tr("Invalid dll"),
                           QObject::tr("Invalid dialog dll: '%1'").arg(lib->fileName()), QMessageBox::Ok);
        return nullptr;
    }
    return create(parent);
}

KxConfigApi* DialogPluginRegistry::configApi(const char* moduleName) const
{
    if (isRawMux(moduleName))
        return nullptr;
    QLibrary* lib = find(moduleName);
    if (!lib)
        return nullptr;
    auto get = reinterpret_cast<KxGetConfigApiFn>(lib->resolve("get_config_api"));
    // This entry point is optional: without it the result is null and no message appears, unlike
    // in createDialog().
    return get ? get() : nullptr;
}

DialogPluginRegistry* dialogPluginRegistry()
{
    // Built on the first call and destroyed at program exit, when the plug-ins are unloaded.
    // Dialogs they created run code from those libraries and must be gone by then.
    static DialogPluginRegistry registry;
    return &registry;
}
