#pragma once
// The main window's side of capturing: starting the capture program and turning what it
// hands back (CaptureHandoffServer's signals) into input files of the input panel.
//
// GUI thread only. Opening goes through the input panel's background opening; its own
// messages report files that do not open.

#include <QString>
#include <QStringList>

#include "kxhandoff/handoff.h"
#include "kxplugcore/any.h"

class CaptureHandoffServer;
class InputSelector;
class QWidget;

// The program started ("<application folder>/kxhvxcapture") and its arguments
// ("-hwnd", the window number as signed decimal).
QString captureProgramPath();
// Tests start the built program from its own folder (empty restores the default).
void setCaptureProgramPath(const QString& path);
QStringList captureArguments(qint32 window);

// Starts the capture program detached, its standard streams on the null device (it then
// shows its own dialog instead of writing to a console). On failure a critical box says
// so; false.
bool startCaptureProgram(QWidget* parent, qint32 window);

// The open list of a raw-video record: the raw file with the raw decoder's state made from
// the record, then the ".wav" of the same name when it exists. Empty when the raw decoder
// cannot be made (the record is dropped).
AnyVector rawCaptureEntries(const CaptureHandoff& record);

// Opens what the server receives in the input panel: a path with restoreFile, a raw
// record's entries with openFiles.
void connectCaptureHandoff(CaptureHandoffServer* server, InputSelector* inputs);
