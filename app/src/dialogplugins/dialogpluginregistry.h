#pragma once
// The settings-dialog plug-ins of the program's plug-in folder, asked by engine module
// name: is there a settings dialog for this module, make one, give the plug-in's
// settings-export interface. The elementary-stream muxer "rawmux" has its dialog built
// in (RawMuxSettings) and no export interface.
//
// A plug-in is a shared library whose name matches "*_dlg.*so" (any case; names holding
// "_d." are passed over) and that exports codec_supported (see kxdlg/dlgapi.h). The
// registry loads only from the folder it is given; libraries stay loaded until the
// registry goes (at process exit for the program's one registry), so dialog objects and
// export interfaces stay usable; the caller deletes every dialog object before that.
// Among several plug-ins serving one module, the one whose full path sorts first by
// UTF-16 code units wins. A module the engine registry does not know has no dialog.
// GUI thread only.

#include <QMap>
#include <QString>

class KxConfigApi;
class QLibrary;
class QWidget;
class SettingsDlg;

class DialogPluginRegistry {
public:
    DialogPluginRegistry();
    ~DialogPluginRegistry();
    DialogPluginRegistry(const DialogPluginRegistry&) = delete;
    DialogPluginRegistry& operator=(const DialogPluginRegistry&) = delete;

    // Loads the dialog plug-ins of folder; files that are no plug-in are logged (debug
    // level 2) and never looked at again. Always 0.
    int scan(const QString& folder);
    // The library serving the module, or null.
    QLibrary* find(const char* moduleName) const;
    bool hasDialog(const char* moduleName) const;
    // A new dialog object (the caller owns it), or null after a critical box told why.
    SettingsDlg* createDialog(const char* moduleName, QWidget* parent) const;
    // The plug-in's export interface (owned by the plug-in), or null.
    KxConfigApi* configApi(const char* moduleName) const;

    // Full paths of the loaded plug-ins, in look-up order.
    QStringList libraries() const { return m_libraries.keys(); }

private:
    QMap<QString, QLibrary*> m_libraries;
};

// The program's one registry, made empty on the first call and dropped at process exit.
DialogPluginRegistry* dialogPluginRegistry();
