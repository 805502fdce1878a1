#pragma once
// The plug-in's translation and optional localisation library for German and Japanese
// user interfaces. Installed around each dialog run by the modal runner.

#include <QString>

// The primary language of the user interface as a Windows-style primary language id
// (7 German, 9 English, 17 Japanese, ...; 0 when unknown), from the system locale
// unless a test fixed it.
int kxUiPrimaryLanguage();
// Test seam: a fixed primary language (a negative value restores the system's).
void kxSetUiLanguageOverride(int primaryLanguage);

// The language code of a primary language: "de" for 7, "jp" for 17, empty otherwise.
QString kxLanguageCode(int primaryLanguage);

// With a German or Japanese user interface: looks for the translation
// translationPrefix + code in each folder of the application's library paths in turn,
// installs it into the application where it first loads, and binds the localisation
// library lib<libraryName>.so of that same folder ("localizeConvertStr",
// "localizeSetLanguage"; the latter is called with the primary language). Gives true
// when a translation was installed. Needs a running application object.
bool kxLoadLocalisation(const char* translationPrefix, const char* libraryName);

// After a run: unloads the localisation library, forgets its entry points and takes the
// translator out of the application.
void kxReleaseLocalisation();

// The localised form of a message format, or null to keep the given one.
const char* kxLocalizeFormat(const char* format);

// Whether a localisation library is bound (for tests and diagnostics).
bool kxLocalisationLibraryBound();
// The folder where the translation was found in the last load (empty: none).
QString kxLocalisationFolder();
