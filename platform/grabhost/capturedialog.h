#pragma once
// The capture library's own dialog (DisplayCaptureDialog 30): devices, the program's
// preset menu, output folder and name, a duration or unlimited, Start and Stop. A preset
// records through the capture thread into "<folder>/<name>.<preset's extension>"; "None"
// records the device's raw picture as "<name>.yuv" and the sound as "<name>.wav". After a
// capture that wrote files they are handed to the window of the block's parent window
// value (kxhandoff/handoff.h).
//
// For tests the dialog runs a script from KX_GRABHOST_DIALOG_SCRIPT instead of waiting
// for clicks: "video=<n|none>;audio=<n|none>;preset=<menu text>;folder=<path>;
// name=<base>;seconds=<n>" chooses, presses Start, and Stop once the duration was
// captured; then the dialog closes.

#include <QDialog>
#include <QTimer>

#include <memory>

#include "capturerun.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace grabhost {

class CaptureDialog : public QDialog {
    Q_OBJECT
public:
    explicit CaptureDialog(KxCaptureSettings* block, QWidget* parent = nullptr);
    ~CaptureDialog() override;

    // Runs the script of the environment; false when there is none.
    bool runScript();

private slots:
    void onStart();
    void onStop();
    void onTick();

private:
    void handOff();
    bool choose(QComboBox* box, const QString& text);

    KxCaptureSettings* m_block;
    QComboBox* m_video;
    QComboBox* m_audio;
    QComboBox* m_preset;
    QLineEdit* m_folder;
    QLineEdit* m_name;
    QSpinBox* m_seconds;
    QPushButton* m_start;
    QPushButton* m_stop;
    QLabel* m_elapsed;
    QTimer m_timer;
    std::unique_ptr<CaptureRun> m_run;
    bool m_scripted = false;
    bool m_raw = false;
};

} // namespace grabhost
