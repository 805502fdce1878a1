/*
 * Drives a plug-in from the data in its descriptor: library and entry names, INI rows, field
 * offsets and titles. Parameter sets come in as untyped memory, and fields in them are reached by
 * the descriptor's offsets, where kKxNoOffset means that there is no such field. Binding, loading
 * and saving return 0 for success and 1 for a refusal.
 */
#include "kxdlg/pluginentry.h"

#include <vector>

// The three rates are exact in binary, so plain equality works; 24.999 or 29.97 gives 0.
int kxPalFromFrameRate(double frameRate)
{
    return frameRate == 12.5 || frameRate == 25.0 || frameRate == 50.0 ? 1 : 0;
}

void kxUnbindEncoderLibrary(KxEncoderBinding& b)
{
    unbindImportLibrary(&b.import);
    kxUnbindLibrary(b.encoder);
    b.defaults = nullptr;
    b.check = nullptr;
}

int kxBindEncoderLibrary(const KxPluginDescriptor& d, KxEncoderBinding& b, const void* paramSet)
{
    // Drops the old binding first, so that each failing return below leaves defaults and check
    // null and not pointing into a library already released.
    kxUnbindEncoderLibrary(b);
    std::vector<QString> names;
    QString given;
    const auto field = d.libraryNameOffset == kKxNoOffset || !paramSet
                           ? KX_LIBNAME_EMPTY
                           : kxLibraryNameFromField(static_cast<const char*>(paramSet) + d.libraryNameOffset,
                                                    kKxLibraryNameRoom, &given);
    switch (field) {
    case KX_LIBNAME_INVALID:
        return 1;
    case KX_LIBNAME_VALID:
        names.push_back(given); // that library and no other
        break;
    case KX_LIBNAME_EMPTY:
        // The list ends at a null pointer; a null list gives no names.
        for (const char* const* n = d.encoderLibraries; n && *n; ++n)
            names.push_back(QString::fromLatin1(*n));
        break;
    }
    void* defaults = nullptr;
    void* check = nullptr;
    // The entries arrive in locals and reach the binding only once the whole bind has succeeded.
    if (!kxBindLibrary(b.encoder, names, {{d.defaultsEntry, &defaults}, {d.checkEntry, &check}}))
        return 1;
    b.defaults = defaults;
    b.check = check;
    if (d.importLibrary)
        bindImportLibrary(&b.import, d.importInitEntry, d.importInfoEntry);
    return 0;
}

int kxDescriptorIniTable(const KxPluginDescriptor& d, const char* operation, const char* path,
                         void* settings)
{
    return transferConfigTable(operation, path, d.iniSection, d.iniRows, d.iniRowCount, settings);
}

int kxDescriptorLoadConfigFile(const KxPluginDescriptor& d, void* paramSet, const char* path)
{
    if (!paramSet || !path || !isSettingsFileName(path, d.fileSuffixRule))
        return 1;
    kxDescriptorIniTable(d, "load", path, paramSet);
    // The snap works on the rate just loaded, so it has to follow the transfer.
    if (d.frameRateOffset != kKxNoOffset)
        snapFrameRate(paramSet, d.frameRateOffset);
    return 0;
}

int kxDescriptorSaveConfigFile(const KxPluginDescriptor& d, void* paramSet, const char* path)
{
    if (!paramSet || !path || !isSettingsFileName(path, d.fileSuffixRule))
        return 1;
    return kxDescriptorIniTable(d, "save", path, paramSet) == 0 ? 0 : 1;
}

int kxDescriptorLoadParamSet(const KxPluginDescriptor& d, void* paramSet, const char* path)
{
    if (!paramSet || !path || !isSettingsFileName(path, d.loadParamSetSuffixRule))
        return 1;
    // The name has to pass two suffix rules: the one checked above and fileSuffixRule in the
    // called function.
    return kxDescriptorLoadConfigFile(d, paramSet, path);
}

QString kxDescriptorMessageTitle(const KxPluginDescriptor& d)
{
    return QCoreApplication::translate(d.textContext, d.messageTitle);
}

QString kxDescriptorWindowTitle(const KxPluginDescriptor& d)
{
    return QCoreApplication::translate(d.textContext, d.windowTitle);
}

int kxDescriptorShowPages(const KxPluginDescriptor& d, const KxRunnerHooks& hooks,
                          KxDialogFactory makeDialog, void* paramSet, unsigned flags,
                          void* appOrWindow)
{
    if (!paramSet)
        return KX_SHOW_NOT_SHOWN;
    // Title and info window rule are set before the modal run, which returns only when the dialog
    // is over.
    kxSetMessageTitle(kxDescriptorMessageTitle(d));
    kxSetInfoWindowRule(d.infoWindowRule);
    return kxRunModal(paramSet, flags, appOrWindow, hooks, makeDialog);
}
