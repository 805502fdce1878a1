#pragma once
// The crop panel of the video filter chain: the crop box of the engine "cropper" filter
// in four spin boxes (Top, Left, Width, Height) and an aspect list.
//
// Clamping, aspect locking and the reset to the whole frame are the engine filter's work;
// the panel only keeps a moved box inside the frame when Top or Left would push it out.
// After every change it sends, the panel reads the filter back and shows what the filter
// made of it. The preview edits the same filter through codec() and then calls
// codecChanged(). While the filter is off, Reset, the aspect list and the boxes are
// disabled. GUI thread only.

#include <memory>

#include "filterwidget/enginefilterwidget.h"

class QSpinBox;
namespace Ui {
class CropperClass;
}

class Cropper : public EngineFilterWidget {
    Q_OBJECT

public:
    explicit Cropper(QWidget* parent = nullptr);
    ~Cropper() override;

    QString displayName() override { return QStringLiteral("Cropping"); }
    // The filter's own restore, then the refresh.
    void restore(const AnyDict& state) override;

    const Ui::CropperClass& form() const { return *ui; }

public slots:
    // The input picture: "inputWidth", "inputHeight", "inputFrameAspect", then the
    // refresh and the on state.
    void setInputSize(int w, int h, double inputFrameAspect);
    // "_on" = 1 or 0, then the on state.
    void enable(bool enabled);
    void setFilterOn(bool on) override { enable(on); }
    void codecChanged() override { readParams(); }
    // Enables or disables the edit widgets with "_on" and emits filterOn(this, on).
    void _onStateChanged();
    void _onChangeTop();
    void _onChangeLeft();
    void _onChangeWidth();
    void _onChangeHeight();
    void _onChangeRatio();
    // "reset" = 1: the filter returns to the whole frame.
    void _onReset();

private:
    // Shows the filter's ranges, box and aspect mode, then the on state.
    void readParams() override;
    // One spin box change: optional overflow fix, the write, the refresh, filterChanged.
    void moveBox(bool vertical);
    // A Width or Height change: the write, the refresh, filterChanged.
    void resizeBox(const char* param, const QSpinBox* box);

    std::unique_ptr<Ui::CropperClass> ui;
    bool _updating = false;
};
