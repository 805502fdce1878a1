/*
 * Finds the user interface language, installs the matching Qt translation in the application and,
 * when asked, binds a library beside it that converts format strings. A load works in a fixed
 * order: it releases the previous state, turns the language into a file code, searches Qt's
 * library paths for the translation and only then tries the library. The state is a set of
 * file-level globals without a lock. The release undoes it, except for the language override and
 * the translator object, which is kept for reuse.
 */
#include "kxdlg/localisation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTranslator>

#include "kxdlg/librarybinding.h"

namespace {

using ConvertFn = const char* (*)(const char* format);
using SetLanguageFn = void (*)(int primaryLanguage);

// Negative means no override; zero is an override too, and it selects no translation.
int g_languageOverride = -1;
QTranslator* g_translator = nullptr; // made on first use, lives with the plug-in
bool g_translatorInstalled = false;
LibraryHolder* g_library = nullptr;
ConvertFn g_convert = nullptr;
SetLanguageFn g_setLanguage = nullptr;
QString g_folder;

// The results are the Windows primary language identifiers; 0 stands for a language without an
// entry and leads to no translation.
int primaryLanguageOf(QLocale::Language lang)
{
    switch (lang) {
    case QLocale::Arabic: return 0x01;
    case QLocale::Chinese: return 0x04;
    case QLocale::Czech: return 0x05;
    case QLocale::Danish: return 0x06;
    case QLocale::German: return 0x07;
    case QLocale::Greek: return 0x08;
    case QLocale::English: return 0x09;
    case QLocale::Spanish: return 0x0a;
    case QLocale::Finnish: return 0x0b;
    case QLocale::French: return 0x0c;
    case QLocale::Italian: return 0x10;
    case QLocale::Japanese: return 0x11;
    case QLocale::Korean: return 0x12;
    case QLocale::Dutch: return 0x13;
    case QLocale::Polish: return 0x15;
    case QLocale::Portuguese: return 0x16;
    case QLocale::Russian: return 0x19;
    case QLocale::Swedish: return 0x1d;
    default: return 0;
    }
}

} // namespace

int kxUiPrimaryLanguage()
{
    // Only the low byte counts: 0x0407 becomes 7, German.
    if (g_languageOverride >= 0)
        return g_languageOverride & 0xff;
    const QStringList langs = QLocale::system().uiLanguages();
    const QLocale locale = langs.isEmpty() ? QLocale::system() : QLocale(langs.first());
    return primaryLanguageOf(locale.language());
}

void kxSetUiLanguageOverride(int primaryLanguage)
{
    g_languageOverride = primaryLanguage;
}

QString kxLanguageCode(int primaryLanguage)
{
    switch (primaryLanguage & 0xff) {
    case 7: return QStringLiteral("de");
    case 17: return QStringLiteral("jp");
    default: return QString();
    }
}

// True means that the translation file was loaded; the format library is optional, and its failure
// does not change the result.
bool kxLoadLocalisation(const char* translationPrefix, const char* libraryName)
{
    kxReleaseLocalisation();
    auto* app = QCoreApplication::instance();
    const int language = kxUiPrimaryLanguage();
    const QString code = kxLanguageCode(language);
    if (!app || code.isEmpty() || !translationPrefix)
        return false;
    if (!g_translator)
        g_translator = new QTranslator;
    const QString name = QString::fromUtf8(translationPrefix) + code;
    QString found;
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        if (g_translator->load(name, folder)) {
            found = folder;
            break;
        }
    }
    if (found.isEmpty())
        return false;
    g_translatorInstalled = QCoreApplication::installTranslator(g_translator);
    g_folder = found;
    if (libraryName && *libraryName) {
        const QString lib = QString::fromUtf8(libraryName);
        // The name comes from the plug-in itself; never a path of its own.
        if (!lib.contains(QLatin1Char('/')) && !lib.contains(QLatin1String(".."))) {
            g_library = new LibraryHolder;
            if (libraryHolderLoadPath(g_library, found + QStringLiteral("/lib") + lib + QStringLiteral(".so"))) {
                g_convert = reinterpret_cast<ConvertFn>(libraryHolderResolve(g_library, "localizeConvertStr"));
                g_setLanguage = reinterpret_cast<SetLanguageFn>(libraryHolderResolve(g_library, "localizeSetLanguage"));
                if (g_setLanguage)
                    g_setLanguage(language);
            }
        }
    }
    return true;
}

void kxReleaseLocalisation()
{
    // The pointers lead into the library, so they are cleared before it is closed.
    g_convert = nullptr;
    g_setLanguage = nullptr;
    if (g_library) {
        libraryHolderDestroy(g_library);
        delete g_library;
        g_library = nullptr;
    }
    // The application may already be gone by now, and then there is nothing to remove the
    // translator from.
    if (g_translator && g_translatorInstalled && QCoreApplication::instance())
        QCoreApplication::removeTranslator(g_translator);
    g_translatorInstalled = false;
    g_folder.clear();
}

const char* kxLocalizeFormat(const char* format)
{
    // Gives null without a bound converter, so the caller needs a format of its own to fall back
    // on.
    if (!g_convert || !format)
        return nullptr;
    return g_convert(format);
}

bool kxLocalisationLibraryBound()
{
    // g_library also exists after a failed load, so the loaded flag decides.
    return g_library && g_library->loaded;
}

QString kxLocalisationFolder()
{
    return g_folder;
}
