/*
 * Saves the registry's module overrides to the settings file without overwriting a file that
 * cannot be read. The overrides are collected first, an existing file is tried and moved away if
 * unreadable, and only then is the new one written. Each failure and each move is reported in one
 * message box.
 */
#include "moduleoverrides.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "halvexapp.h"
#include "helpers.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"

namespace {

QString trText(const char* text)
{
    // A free function has no tr() of its own, so the translation context is named here.
    return QCoreApplication::translate("ModuleOverrides", text);
}

} // namespace

int storeModuleOverrides(QWidget* parent)
{
    AnyDict overrides;
    kx_registry()->getModuleOverrides(overrides);

    const QString path = KxHalvexApp::moduleSettingsFile();
    const QString title = trText("Module settings");
    QString aside; // where a file that could not be read was moved
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone; the second test catches
    // that case.
    if (info.exists() || info.isSymLink()) {
        AnyDict previous;
        // Loaded only to learn whether the file can be read; the content is not merged into the
        // new one.
        if (KxHalvexApp::loadModuleSettings(previous) != 0) {
            aside = freeAsideName(path);
            // Stopping here, before the write below, leaves the unreadable file where it is.
            if (aside.isEmpty() || !QFile::rename(path, aside)) {
                KxPrompt::warning(parent, title,
                                  trText("The module settings file %1 could not be read, and it could not be "
                                         "kept aside either. The module settings were not stored; the "
                                         "changes stay in effect until the program ends.")
                                      .arg(QDir::toNativeSeparators(path)));
                return -1;
            }
        }
    }

    const int rc = KxHalvexApp::storeModuleSettings(overrides);
    if (!aside.isEmpty() && rc == 0) {
        KxPrompt::warning(parent, title,
                          trText("The module settings file %1 could not be read. It was kept as %2, and "
                                 "the current module settings were written to a new file.")
                              .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside)));
    } else if (!aside.isEmpty()) {
        KxPrompt::warning(parent, title,
                          trText("The module settings file %1 could not be read; it was kept as %2. The "
                                 "module settings could not be stored; the changes stay in effect until "
                                 "the program ends.")
                              .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside)));
    } else if (rc != 0) {
        KxPrompt::warning(parent, title,
                          trText("The module settings could not be stored to %1. The changes stay in "
                                 "effect until the program ends.")
                              .arg(QDir::toNativeSeparators(path)));
    }
    // Whatever code the write returned, callers see just 0 or -1.
    return rc == 0 ? 0 : -1;
}
