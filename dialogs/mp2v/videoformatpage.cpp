/*
 * Links the form's controls to named state values and keeps width and height coupled. The table
 * pairs control names with state keys; applyState lets the base class load them and then decides
 * when the ratio check box is usable. When one size changes, along computes the other from
 * keptRatio and hands it to setAlong with the same state.
 */
#include "videoformatpage.h"

#include "mp2vlabels.h"

KX_FORM_TABLE(Ui::IVideoFormatPage) = KxPageTable("VideoFormatPage", {
                                                                         {"widthSpin", "Horizontal Size"},
                                                                         {"heightSpin", "Vertical Size"},
                                                                         {"aspectRatioList", "Aspect Ratio", kxItemList(aspectRatioLabels)},
                                                                         {"progSeqCheck", "Progressive Sequence"},
                                                                         {"picStructList", "Picture Structure", kxItemList(picStructLabels)},
                                                                         {"fieldOrderList", "Field Order", kxItemList(fieldOrderLabels)},
                                                                         {"fpsList", "Frame Rate", kxItemList(frameRateLabels)},
                                                                         {"telecineList", "Telecine", kxItemList(telecineLabels)},
                                                                     });

void VideoFormatPage::applyState(const ConfigState& state)
{
    // The base call comes first because it sets the enabled flags that the next line reads.
    KxFormPageOf::applyState(state);
    ui->aspectRatioCheck->setEnabled(ui->widthSpin->isEnabled() && ui->heightSpin->isEnabled());
}

double VideoFormatPage::keptRatio(double current) const
{
    // The choice is matched by its shown text, not by row, so the combo's texts and mp2vLabel must
    // agree; a mismatch falls through to current.
    const QString chosen = ui->aspectRatioList->currentText();
    if (chosen == mp2vLabel(aspectRatioLabels, 2))
        return 1.3333333333333333;
    if (chosen == mp2vLabel(aspectRatioLabels, 3))
        return 1.7777777777777777;
    return current;
}

void VideoFormatPage::along(QObject* control, const QVariant& value, ConfigState& state)
{
    if (!ui->aspectRatioCheck->isChecked())
        return;
    const int size = value.toInt();
    if (control == ui->widthSpin) {
        // The int cast drops the fraction: with 16:9 chosen, width 1920 gives height 1080, and
        // width 1000 gives 562 from 562.5.
        const double ratio = keptRatio(double(size) / double(ui->heightSpin->value()));
        setAlong(ui->heightSpin, int(double(size) / ratio), state);
    } else if (control == ui->heightSpin) {
        // The ratio is width over height, so this branch multiplies: height 500 at 16:9 gives
        // width 888 from 888.9.
        const double ratio = keptRatio(double(ui->widthSpin->value()) / double(size));
        setAlong(ui->widthSpin, int(double(size) * ratio), state);
    }
}
