#pragma once
// What every full settings dialog does alike: the Info window's colours and display,
// skins from the plug-in's resources, the load and save steps with their file dialogs
// and questions (through the prompt layer), and which dropped files a dialog takes.

#include <functional>

#include <QColor>
#include <QString>
#include <QStringList>

class QEvent;
class QMimeData;
class QObject;
class QTextEdit;
class QWidget;

// The three line colours of the Info window.
struct KxInfoColours {
    QColor error{235, 0, 0};
    QColor warning{235, 192, 0};
    QColor information{235, 255, 255};
};
KxInfoColours& kxInfoColours();

// Gives the Info window a black base, sets the three standard colours and makes it the
// process-wide Info window of the message printers.
void kxSetupInfoWindow(QTextEdit* infoWindow);
// Without coloured messages (dialog flag 0x40) errors and warnings take the
// information colour from now on.
void kxApplyInfoColourRule(bool coloured);
// Replaces the window's text with the warnings, then the errors, then the information
// lines of the message texts, each in its colour.
void kxShowMessageTexts(QTextEdit* infoWindow);

// Sets ":/<prefix>/skins/<name>.qss" (read as Latin-1) as the widget's style sheet; a
// missing resource gives an empty sheet. prefix is e.g. "res_mp2".
void kxLoadSkin(QWidget* dialog, const QString& prefix, const QString& name);

// Asks for a file to save: an empty answer gives an empty name; a name not ending in
// ".cfg" or ".ini" (any case) gets ".ini"; an existing file asks "File already
// exists.\nDo you want to overwrite it?" (Yes/No, titled title), and No gives an empty
// name. Names are UTF-8 when handed on as 8-bit text.
QString kxAskSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                          const QString& filter, const QString& title);
// Warns that the settings could not be written to path, titled title.
void kxReportSaveFailure(QWidget* parent, const QString& title, const QString& path);

// The local file of the first URL a drag carries when its suffix is one of suffixes
// (compared ignoring case when caseInsensitive), else an empty text.
QString kxDroppedFile(const QMimeData* data, const QStringList& suffixes, bool caseInsensitive);
// The absolute folder of a file, for the dialog's last load and save folders.
QString kxFolderOf(const QString& path);

// The event rule of the full dialogs' windows, for their eventFilter: on the dialog, F5
// loads the skin "default" and F6 "metal" (through skin); on the tab widget, a drag whose
// first file has one of suffixes (in any case, or only as written when suffixAnyCase is
// false) is accepted, and a drop hands its first file to load and is accepted. The event
// always goes on.
void kxFilterDialogEvent(QWidget* dialog, QWidget* tabs, QObject* watched, QEvent* event,
                         const QStringList& suffixes, const std::function<void(const QString&)>& skin,
                         const std::function<void(const QString&)>& load, bool suffixAnyCase = true);
