#pragma once
// What tells one full settings-dialog plug-in (a video encoder's) from another: the data
// the shared entry (kxdlg/pluginentry.h) runs on. A plug-in defines one constant
// descriptor, its INI rows and its edit hooks; everything else is the framework's.

#include <cstddef>

#include "kxdlg/configfile.h"
#include "kxdlg/configimp.h"
#include "kxdlg/dlgmessages.h"
#include "kxdlg/importbinding.h"
#include "kxdlg/modalrunner.h"

// No field at this offset (frame rate, library name).
constexpr size_t kKxNoOffset = static_cast<size_t>(-1);

struct KxPluginDescriptor {
    // The engine codecs served (codec_supported), null-terminated.
    const char* const* codecNames;
    // moduleInfo's answers.
    KxModuleInfo moduleInfo;

    // The codec's settings block and the parameter set that carries it at its start.
    int settingsSize;
    int paramSetSize;
    // The flag word edit passes to the show function.
    unsigned editFlags;

    // Settings files: section, rows in file order, the double frame rate snapped after
    // loading (kKxNoOffset: none), and the suffix tests of the file functions
    // (loadConfigFile/saveConfigFile) and of the dispatcher's load function.
    const char* iniSection;
    const ConfigTableEntry* iniRows;
    size_t iniRowCount;
    size_t frameRateOffset;
    KxSuffixRule fileSuffixRule;
    KxSuffixRule loadParamSetSuffixRule;

    // The encoder library bound around each run: the name the parameter set carries at
    // libraryNameOffset (64 bytes; kKxNoOffset: none) or, when it is empty, the
    // candidates in order (null-terminated); the first that loads must have both entry
    // points. importLibrary: the media-import library is bound with it (not required).
    size_t libraryNameOffset;
    const char* const* encoderLibraries;
    const char* defaultsEntry;
    const char* checkEntry;
    bool importLibrary;

    // Localisation: translation file prefix and localisation library.
    const char* translationPrefix;
    const char* localisationLibrary;
    // The dialog's window title and the title of the check's message boxes, translated
    // in textContext.
    const char* textContext;
    const char* windowTitle;
    const char* messageTitle;

    // The pal argument of the defaults function for the frame rate in effect.
    int (*palOf)(double frameRate);
    // When the Info window counts as hidden for the check's messages.
    KxInfoWindowRule infoWindowRule;

    // The dialog of a run (null: the run makes no window and answers 1001).
    KxDialogFactory makeDialog;

    // The media-import library's two entry points, resolved when it is bound.
    const char* importInitEntry = kKxImportInitEntry;
    const char* importInfoEntry = kKxImportInfoEntry;
};

// 1 for exactly 12.5, 25 or 50 frames per second, else 0.
int kxPalFromFrameRate(double frameRate);

// Size of the library-name field of a parameter set.
constexpr size_t kKxLibraryNameRoom = 64;
