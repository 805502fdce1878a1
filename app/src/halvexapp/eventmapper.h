#pragma once
// The application-wide notifier: the panels never hold pointers to each other for model
// changes. Whoever changes the project model (or wants another panel to act) emits one of
// these signals; every interested component subscribes with connectTo. All emitters and
// receivers live in the GUI thread, so each delivery is a direct call.

#include <QObject>
#include <QString>
// Complete, so that the meta-object knows the type of windowToggled's window argument
// (a signal spy or a queued connection needs it).
#include <QWidget>

#include "kxplugcore/any.h"

// The project model's classes; the hub carries their pointers without looking at them.
class InputFile;
class InputStream;
class OutputStream;
class OutputStreamList;

Q_DECLARE_OPAQUE_POINTER(InputFile*)
Q_DECLARE_OPAQUE_POINTER(InputStream*)
Q_DECLARE_OPAQUE_POINTER(OutputStream*)
Q_DECLARE_OPAQUE_POINTER(const OutputStreamList*)

class EventMapper : public QObject {
    Q_OBJECT
public:
    EventMapper() = default;

    // Subscribes receiver's method (a "1..." slot or "2..." signal text) to the hub's
    // signal (a "2..." signal text); the result is QObject::connect's.
    bool connectTo(const char* signal, const QObject* receiver, const char* method);

    // F2 toggles the batch window, F3 the log window, F7 arranges the windows; true when
    // the key was one of them.
    bool handleGlobalKey(int key);

signals:
    void inputStreamChecked(InputStream* stream, bool checked);
    void aboutToRemoveInputFile(InputFile* file);
    void inputFileRemoved();
    void outputStreamsChanged();
    void outputStreamInputsChanged(const OutputStreamList* streams);
    void outputStreamSelected(OutputStream* stream);
    void outputStreamChecked(OutputStream* stream, bool checked);
    void outputFormatChanged(OutputStream* stream);
    void streamFiltersChanged(InputStream* stream, void* origin);
    void streamFilterParamsChanged(InputStream* stream, AnyDict params);
    void inOutPointsChanged(InputStream* stream, void* origin);
    void inputStreamChanged(InputStream* stream, int what, void* paramName);
    void aboutToLoadProject();
    void projectLoaded();
    void addOutputStream(InputStream* stream);
    void addOutputStreamsFromFile(InputFile* file);
    void cropViewToggled(bool on);
    void toggleLogWindow();
    void toggleBatchWindow();
    void arrangeWindows();
    void windowToggled(QWidget* window, bool shown);
    void changeOutputPreset(QString name);
    void outputPresetChanged();
    void userPresetsChanged();
    void transcodePostProcess(QString command);
    void exportOutputSettings(bool all, OutputStream* stream);
};

// The application's hub (owned by the application object); every emitter and subscriber
// reaches it through this accessor.
EventMapper* eventMapper();
