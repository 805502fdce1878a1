#pragma once
// The "PID" page of the output settings: the transport-stream PID of the selected output
// stream, or "Auto" (the multiplexer assigns the PIDs). It works only while the output's
// multiplexer is "mptsmux" or "mpegtsmux" and is disabled otherwise. Everything shown
// comes from the multiplexer's "streamPIDRange" and "useDefaultPIDs" and from the stream;
// the page keeps nothing of its own and refreshes on outputStreamSelected and
// outputStreamsChanged. A PID is stored only when editing ends on an acceptable value.

#include <QWidget>

#include <memory>

class KxMuxer;
class OutputStream;
class PIDValidator;
class QString;

namespace Ui {
class StreamSettings;
}

class StreamSettings : public QWidget {
    Q_OBJECT

public:
    explicit StreamSettings(QWidget* parent = nullptr);
    ~StreamSettings() override;

    Ui::StreamSettings* form() const { return ui.get(); }
    PIDValidator* validator() const { return _validator; }
    OutputStream* stream() const { return _stream; }

public slots:
    void updateView();
    void _onAutoPID(int state);
    void _onPIDChanged(const QString& text);
    void _onSetPID();
    void _onProgramChanged(int index);

private:
    // The multiplexer of the project's output (null when there is none).
    KxMuxer* muxer() const;
    // _stream, when it still is one of the output's streams.
    OutputStream* liveStream() const;

    std::unique_ptr<Ui::StreamSettings> ui;
    PIDValidator* _validator = nullptr;
    OutputStream* _stream = nullptr;
    bool _inUpdate = false;
};
