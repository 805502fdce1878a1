#pragma once
// The capture object of kxhvxcapture: one per program run, never shown. It holds the
// preset menu handed to the capture library, the user presets and the encoder state (all
// in its Qt-free session) and runs the capture.

#include <QDialog>

#include "capturesession.h"

class HvxCapture : public QDialog {
    Q_OBJECT
public:
    explicit HvxCapture(QWidget* parent = nullptr);
    ~HvxCapture() override;

    kxcap::CaptureSession& session() { return m_session; }
    KxPresetMenu& menu() { return m_session.menu(); }

    int runCapture(const KxCaptureSelection* selection) { return m_session.runCapture(selection); }
    int queryPreset(void** slot) { return m_session.queryPreset(slot); }
    int openEncodePipe() { return m_session.openEncodePipe(); }
    void releaseEncoders() { m_session.releaseEncoders(); }
    intptr_t onCaptureData(KxStreamTable* reader, intptr_t a, int32_t code, void* record, int32_t size)
    {
        return m_session.onCaptureData(reader, a, code, record, size);
    }
    static void onCaptureEvent(int32_t code, int32_t a, int32_t b, int32_t c)
    {
        kxcap::CaptureSession::onCaptureEvent(code, a, b, c);
    }

private:
    kxcap::CaptureSession m_session;
};
