#pragma once
// Helper functions shared by every part of the program: the one conversion between the
// engine's Any and Qt strings, display texts for values, sizes and durations, XML
// dictionary files, window geometry, desktop hand-offs, path shortening, extended preset
// folders and the main-window lookup.
// GUI thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/outputfiles.h"

class QPoint;
class QUrl;
class QWidget;

// ---- values ----------------------------------------------------------------------------

// A narrow-text Any reads as local 8-bit text, a wide one as UTF-16 (each up to its first
// zero); any other kind gives "N/A". A narrow text that is not UTF-8 (a file name's own
// bytes) holds each stray byte as the lone surrogate U+DC00 + byte (kxutil/kxutf.h).
QString anyToQString(const Any& value);
// A text of code units up to 127 only (the empty text included) becomes a narrow Any,
// any other a wide Any (UTF-16). The text ends at its first zero. A text holding stray
// bytes (as anyToQString gives them) becomes a narrow Any of exactly those bytes, so a
// file name survives the road through Qt texts.
Any qStringToAny(const QString& text);

// ---- file names --------------------------------------------------------------------------
// A name is bytes; as text, each byte that is no part of UTF-8 is held as a lone surrogate
// (kxutil/kxutf.h). Qt's file classes encode a text with the locale's codec, which writes
// U+FFFD for such a byte and so names another file: every look at the file system of a
// name from outside (the command line, a list, a folder) goes through these instead.

// The bytes a name stands for (the inverse of fileNameText).
std::string fileNameBytes(const QString& name);
// A name's bytes as text, stray bytes held.
QString fileNameText(const std::string& bytes);
// Files an output writes or would replace (KxOutputFiles::Present) as messages name them:
// each file, a numbered series as "<first> to <last> (<n> files)", joined by ", ".
QString outputFilesText(const std::vector<KxOutputFiles::Present>& files);
// Whether the name (links followed) is an existing file of any kind / a folder.
bool fileExists(const QString& name);
bool isFolder(const QString& name);
// Makes the folder and the folders above it that are missing; true when it is a folder.
bool makeFolderPath(const QString& folder);
// The absolute name with every link, "." and ".." resolved; empty when it does not exist.
QString canonicalFileName(const QString& name);
// The readable regular files (links followed) of a folder that are not hidden (no leading
// dot), as absolute names in no particular order.
QStringList readableFilesIn(const QString& folder);

// Display text of a value: numbers, texts and media times; other kinds give
// "Invalid (<kind name>)".
QString anyToText(const Any& value);
// "%.1f KB" below 1 MiB (and for negative sizes), "%.1f MB" below 1 GiB, else "%.2f GB".
QString formatByteSize(qint64 bytes);
// Seconds rounded to whole seconds as "h:mm:ss".
QString formatHms(double seconds);
Any formatHmsAny(double seconds);

// ---- XML dictionary files ---------------------------------------------------------------

// Writes the dictionary under rootTag; 0 = written.
int storeXmlDict(const QString& path, const AnyDict& dict, const char* rootTag);
// Reads the dictionary and hands back the file's root tag (the caller checks it); 0 = read,
// -1 when the file is missing or damaged.
int restoreXmlDict(const QString& path, AnyDict& dict, Any& rootTag);
// A name beside `path` that no file has: "<path>.damaged", then "<path>.damaged2", ...;
// empty when every one is taken. A file that could not be read is kept there before a new
// one replaces it.
QString freeAsideName(const QString& path);

// ---- window geometry --------------------------------------------------------------------

// Restores the geometry stored under key ("mainWindow/size", ...) when it holds one.
void restoreWidgetGeometry(const char* key, QWidget* widget);
void saveWidgetGeometry(const char* key, QWidget* widget);
// True when the global point lies on the widget (edges included).
bool widgetContainsGlobalPos(const QPoint& globalPos, QWidget* widget);

// ---- desktop hand-offs -------------------------------------------------------------------
// Every hand-off goes to the desktop as a URL (QDesktopServices); nothing is ever passed
// through a shell.

// Opens the user manual; on failure says so and shows the file's folder. -1 when the
// file does not exist, else 0.
int openPdfFile(const QString& path, QWidget* parent);
// Opens a file with its associated program; on failure logs it and shows the file's
// folder. -1 when the file does not exist, else 0.
int openWithAssociatedProgram(const QString& path, QWidget* parent);
// Shows the folder holding path in the file manager. 0.
int showInExplorer(const QString& path, QWidget* parent);
// Opens a file or a web address. 0.
int shellOpen(const QString& target, QWidget* parent);

// The desktop opener (tests replace it; null restores QDesktopServices::openUrl). Returns
// the previous one.
using KxDesktopOpener = std::function<bool(const QUrl&)>;
KxDesktopOpener setDesktopOpener(KxDesktopOpener opener);

// ---- other -------------------------------------------------------------------------------

// A folder chooser (empty when cancelled).
QString browseForFolder(QWidget* parent, const QString& caption, const QString& startDir);
// Shortens a path for a label: "<root>/<first>/.../<last folders>/<name>".
QString shortenPath(const QString& path, int maxLength);
// Hands every file below folder whose suffix contains "kps" to the engine's extended
// presets; the paths that load are appended to loadedFiles.
void loadExtendedPresetFolder(const QString& folder, QStringList* loadedFiles);
// The main window (object name "transcoderClass"), or null before it exists.
QWidget* findMainWindow();
