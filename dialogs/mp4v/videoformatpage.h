#pragma once
// "Video Format" section of the MPEG-4 basic tab: frame size (optionally kept at an
// aspect ratio), frame rate, pixel aspect (from the list or a custom X:Y pair), picture
// structure, field order and the deinterlace and alternative-scan switches. The custom
// pair and the field order are enabled from the state the dialog sends back; the picture
// structure is shown, never edited.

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
    void slotToggleDeinterlace(bool on);
    void slotToggleAlternativeScan(bool on);

private:
    std::unique_ptr<Ui::IVideoFormatPage> ui;
};
