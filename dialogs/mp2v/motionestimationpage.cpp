#include "motionestimationpage.h"

#include "mp2vlabels.h"
#include "ui_motionestimationpage.h"

MotionEstimationPage::MotionEstimationPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IMotionEstimationPage>())
{
    ui->setupUi(this);
    // Registration order is the order applyState sets the controls; the check box is
    // connected but not registered, so applying a state leaves it alone.
    registerControl(ui->subPelModeList, "Sub Pixel Mode");
    registerControl(ui->searchModeList, "Search Mode");
    registerControl(ui->searchRangeSpin, "Search Range");
    registerControl(ui->noiseSpin, "Noise Sensitivity");

    connect(ui->autoModeCheck, &QCheckBox::toggled, this, &MotionEstimationPage::slotToggleAutoAdjust);
    connect(ui->subPelModeList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangeSubPelMode);
    connect(ui->searchModeList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangeSearchMode);
    connect(ui->searchRangeSpin, &QSpinBox::valueChanged, this, &MotionEstimationPage::slotChangeSearchRange);
    connect(ui->noiseSpin, &QSpinBox::valueChanged, this, &MotionEstimationPage::slotChangeNoiseSensitivity);
}

MotionEstimationPage::~MotionEstimationPage() = default;

void MotionEstimationPage::fillLists()
{
    mp2vFillCombo(ui->searchModeList, searchModeLabels, "MotionEstimationPage");
    mp2vFillCombo(ui->subPelModeList, subPelModeLabels, "MotionEstimationPage");
}

void MotionEstimationPage::slotToggleAutoAdjust(bool on)
{
    ConfigState state;
    state.insert(QStringLiteral("ME Auto Adjust"), on, true);
    emit stateChanged(state);
}

void MotionEstimationPage::slotChangeSubPelMode(const QString& text) { emitChange(ui->subPelModeList, text); }
void MotionEstimationPage::slotChangeSearchMode(const QString& text) { emitChange(ui->searchModeList, text); }
void MotionEstimationPage::slotChangeSearchRange(int range) { emitChange(ui->searchRangeSpin, range); }
void MotionEstimationPage::slotChangeNoiseSensitivity(int value) { emitChange(ui->noiseSpin, value); }

#include "moc_motionestimationpage.cpp"
