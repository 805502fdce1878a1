#pragma once
// The message callbacks a settings check (the encoder library's or a built-in one)
// reports through, and the texts they collect for the dialog's Info window.
//
// While the Info window is visible every message is appended to the error, warning or
// information text; while it is hidden (or no dialog has set one) each message shows as
// a modal box of its kind over the Info window's parent, titled with the plug-in's
// encoder title. Everything runs in the GUI thread.

#include <cstdarg>

#include <QString>

#include "kxdlg/messages.h"

class QWidget;

// The resource callback handed to a check: "malloc", "free", "err_printf",
// "prg_printf", "wrn_printf", "inf_printf" (compared byte for byte including the
// terminating zero); any other name gives null.
void* get_rc(const char* name);

// printf-style; each message gets a line break. prg_printf does nothing.
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void wrn_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void inf_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void prg_printf(const char* format, ...);

struct KxMessageTexts {
    QString errorText;
    QString warningText;
    QString infoText;
};

// The plug-in's message texts (process-wide within the plug-in).
KxMessageTexts& kxMessageTexts();
void kxClearMessageTexts();

// The dialog's Info window (null: none). Kept as a guarded pointer, so a deleted window
// counts as hidden. "Hidden" is QWidget::isHidden(): a window never shown, or a widget
// hidden with hide(); a child of a dialog still under construction is not hidden, so a
// check during the dialog's construction fills the texts.
void kxSetInfoWindow(QWidget* infoWindow);
QWidget* kxInfoWindow();

// When the Info window counts as hidden, so that messages become boxes.
enum KxInfoWindowRule {
    KX_INFO_HIDDEN_FLAG, // QWidget::isHidden() (the default, see above)
    KX_INFO_NOT_VISIBLE, // !QWidget::isVisible(): also before its dialog is shown
};
void kxSetInfoWindowRule(KxInfoWindowRule rule);
KxInfoWindowRule kxInfoWindowRule();

// The title of the message boxes, e.g. tr("Corvanta MPEG-1/2 Video Encoder").
void kxSetMessageTitle(const QString& title);
QString kxMessageTitle();

// Formats like vsnprintf without a length limit (the result is UTF-8 text).
QString kxFormatMessage(const char* format, va_list args);
