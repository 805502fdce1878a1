#pragma once
// The start/stop panel of the video filter chain: only the frames from the start frame to
// the stop frame (both included) of a stream are encoded.
//
// The panel owns no engine filter. It keeps the two frame numbers in its line edits,
// checks them against each other and against the last frame (`max()`), and colours an
// edit red when its number does not fit, grey while the panel is off. start() and stop()
// never change the edits: an invalid start reads as 0, an invalid stop as max(). The
// filter chain holder keeps it as a hidden panel and turns its state into the bound
// stream's in/out points; the preview sets and reads the range. GUI thread only.
//
// State dictionary: "name" "startstop", "_on" int32 0/1, "start" and "stop" int32.

#include <memory>

#include "filterwidget/filterwidget.h"

class QLineEdit;

namespace Ui {
class QstartStopClass;
}

class QStartStop : public FilterWidget {
    Q_OBJECT

public:
    explicit QStartStop(QWidget* parent = nullptr);
    ~QStartStop() override;

    QString displayName() override { return tr("Start/Stop frames"); }
    bool isFilterOn() override { return _isOn; }
    void store(AnyDict& state) override;
    // A state named otherwise than "startstop" is reported and changes nothing.
    void restore(const AnyDict& state) override;
    const char* filterName() override { return "startstop"; }

    int start() const;
    int stop() const;
    int max() const { return _maxFrame; }

    // Binding: range 0..last (0 when negative), then start..stop, then on or off, all
    // with the panel's signals blocked: sends nothing.
    void setup(bool on, int last, int start, int stop);

    const Ui::QstartStopClass& form() const { return *ui; }

signals:
    void startStopChanged(int start, int stop);
    // Raised only while the edits are switched, with the panel's signals blocked.
    void startStopOn(bool on);

public slots:
    // Switches the edits with the signals blocked, then emits filterOn (also when
    // nothing changed).
    void setFilterOn(bool on) override;
    // The last frame (0 when negative); the whole range becomes selected.
    void setMax(int last);
    // Writes both numbers, repairs what does not fit, emits startStopChanged once.
    void setStartStop(int start, int stop);
    void onStartChanged();
    void onStopChanged();

private:
    struct Check {
        int start;
        int stop;
        bool startValid;
        bool stopValid;
    };
    // Reads and checks the edits; with `repair` an invalid start becomes 0 and an invalid
    // stop the start (when below it) or the last frame.
    Check check(bool repair);
    // On: repaired, enabled, black; off: disabled, grey. Signals blocked.
    void switchEdits(bool on);
    void colour(QLineEdit* edit, bool valid);
    // Re-colours both edits (the other one first) and tells the new range.
    void userEdited(QLineEdit* changed);

    std::unique_ptr<Ui::QstartStopClass> ui;
    int _maxFrame = 0;
    bool _isOn = false;
    bool _updating = false;
};
