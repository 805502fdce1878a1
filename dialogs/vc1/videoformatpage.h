#pragma once
// "Video Format" section of the VC-1 basic tab: frame size (optionally kept at a display
// ratio), frame rate, pixel aspect ratio from the list or as a custom X:Y pair, picture
// structure, field order and pulldown. The pulldown is shown but never editable here.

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
    // Sets the controls; the keep-aspect check box is enabled only with both sizes, the
    // ratio combo exactly while the check box is checked; the pulldown stays disabled.
    void applyState(const ConfigState& state) override;

    Ui::IVideoFormatPage* form() const { return ui.get(); }

public slots:
    void slotChangeWidth(int width);
    void slotChangeHeight(int height);
    void slotChangeFramerate(const QString& text);
    void slotChangePixelAR(const QString& text);
    void slotChangePixelX(int v);
    void slotChangePixelY(int v);
    void slotChangeInterlace(const QString& text);
    void slotChangeFieldOrder(const QString& text);
    void slotActivatedPulldown(const QString& text);
    void slotToggledAspectRatio(bool on);

private:
    std::unique_ptr<Ui::IVideoFormatPage> ui;
};
