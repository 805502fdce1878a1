#pragma once
// "Video Format" section: frame size, aspect ratio, progressive sequence, picture
// structure, field order, frame rate and telecine. The one rule inside the page: with
// "Keep Aspect Ratio" checked, a size change also sends the other size, computed from
// the chosen aspect ratio (or from the current sizes for "Custom" and "1:1").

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
    // Sets every control (signals blocked), then enables "Keep Aspect Ratio" only while
    // both sizes are enabled; its checked state stays.
    void applyState(const ConfigState& state) override;

    Ui::IVideoFormatPage* form() const { return ui.get(); }

public slots:
    void slotChangeWidth(int width);
    void slotChangeHeight(int height);
    void slotChangeAspectRatio(const QString& text);
    void slotToggleProgSequence(bool on);
    void slotChangePicStruct(const QString& text);
    void slotChangeFieldOrder(const QString& text);
    void slotChangeFramerate(const QString& text);
    void slotChangeTelecine(const QString& text);

private:
    // The ratio the coupling keeps: 4:3 and 16:9 as chosen, else current (the sizes' own).
    double keptRatio(double current) const;

    std::unique_ptr<Ui::IVideoFormatPage> ui;
};
