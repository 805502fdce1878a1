#pragma once
// "Video Format" section: frame size, aspect ratio, progressive sequence, picture
// structure, field order, frame rate and telecine. The one rule inside the page: with
// "Keep Aspect Ratio" checked, a size change also sends the other size, computed from
// the chosen aspect ratio (or from the current sizes for "Custom" and "1:1").

#include "kxdlg/formpage.h"
#include "ui_videoformatpage.h"

KX_FORM_TABLE(Ui::IVideoFormatPage);

class VideoFormatPage : public KxFormPageOf<Ui::IVideoFormatPage> {
public:
    using KxFormPageOf::KxFormPageOf;

    // Sets every control (signals blocked), then enables "Keep Aspect Ratio" only while
    // both sizes are enabled; its checked state stays.
    void applyState(const ConfigState& state) override;

protected:
    void along(QObject* control, const QVariant& value, ConfigState& state) override;

private:
    // The ratio the coupling keeps: 4:3 and 16:9 as chosen, else current (the sizes' own).
    double keptRatio(double current) const;
};
