#pragma once
// "Video Format" section of the AVC basic tab: frame size (optionally kept at an aspect
// ratio), frame rate, pixel aspect, picture structure, field order, pulldown, chroma
// format and bit depths. A frame rate outside the list can be added once as an extra item.

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IVideoFormatPage;
}

class VideoFormatPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit VideoFormatPage(QWidget* parent = nullptr);
    ~VideoFormatPage() override;

    void fillLists();
    // Sets the controls; the keep-aspect controls are enabled only with both sizes.
    void applyState(const ConfigState& state) override;
    // Appends text to the frame-rate combo the first time only.
    void addFrameRateItem(const QString& text);

    Ui::IVideoFormatPage* form() const { return ui.get(); }

public slots:
    void slotChangeWidth(int width);
    void slotChangeHeight(int height);
    void slotChangeFramerate(const QString& text);
    void slotChangePixelX(int v);
    void slotChangePixelY(int v);
    void slotChangeInterlace(const QString& text);
    void slotChangeFieldOrder(const QString& text);
    void slotChangePulldown(const QString& text);
    void slotChangeChroma(const QString& text);
    void slotChangeBitdepthChroma(const QString& text);
    void slotChangeBitdepthLuma(const QString& text);

private:
    std::unique_ptr<Ui::IVideoFormatPage> ui;
    bool frameRateItemAdded = false;
};
