/*
 * Ties the form's widgets to named state fields through a table, and reports the automatic-mode
 * box by a connection of its own.
 */
#include "motionestimationpage.h"

#include "mp2vlabels.h"

// The check box is connected but not in the table, so applying a state leaves it alone.
KX_FORM_TABLE(Ui::IMotionEstimationPage) = KxPageTable("MotionEstimationPage", {
                                                                                   {"subPelModeList", "Sub Pixel Mode", kxItemList(subPelModeLabels)},
                                                                                   {"searchModeList", "Search Mode", kxItemList(searchModeLabels)},
                                                                                   {"searchRangeSpin", "Search Range"},
                                                                                   {"noiseSpin", "Noise Sensitivity"},
                                                                               });

MotionEstimationPage::MotionEstimationPage(QWidget* parent)
    : KxFormPageOf(parent)
{
    // Qt emits toggled for changes made in code as well as for clicks. The state sent holds this
    // one field, so it says nothing about the page's other settings.
    connect(ui->autoModeCheck, &QCheckBox::toggled, this, [this](bool on) {
        ConfigState state;
        state.insert(QStringLiteral("ME Auto Adjust"), on, true);
        emit stateChanged(state);
    });
}
