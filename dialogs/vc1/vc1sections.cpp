#include "vc1sections.h"

#include "ui_gopstructurepage.h"
#include "ui_motionestimationpage.h"
#include "ui_picturecodingpage.h"
#include "vc1labels.h"

// ---------------------------------------------------------------- GOP structure

GOPStructurePage::GOPStructurePage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IGOPStructurePage>())
{
    ui->setupUi(this);
    registerControl(ui->iFrameMaxSpin, QStringLiteral("Max I Frames"));
    registerControl(ui->iFrameMinSpin, QStringLiteral("Min I Frames"));
    registerControl(ui->bFrameCountSpin, QStringLiteral("B Frame Count"));
    registerControl(ui->sceneChangeCheck, QStringLiteral("Scene Change Detect"));
    registerControl(ui->sceneChangeSlider, QStringLiteral("Scene Change Sensibility"));
    registerControl(ui->closedEntryCheck, QStringLiteral("Closed Entry"));
    connect(ui->iFrameMaxSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeMaxI);
    connect(ui->iFrameMinSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeMinI);
    connect(ui->bFrameCountSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeBCount);
    connect(ui->sceneChangeSlider, &QSlider::valueChanged, this, &GOPStructurePage::slotChangeSceneSense);
    connect(ui->sceneChangeCheck, &QCheckBox::toggled, this, &GOPStructurePage::slotChangeSceneDetect);
    connect(ui->closedEntryCheck, &QCheckBox::toggled, this, &GOPStructurePage::slotChangeClosedEntry);
}

GOPStructurePage::~GOPStructurePage() = default;

void GOPStructurePage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    // The sensitivity belongs to the detection: enabled with it, whatever its own flag.
    const bool detect = ui->sceneChangeCheck->isChecked();
    ui->sceneChangeSlider->setEnabled(detect);
    ui->sensibilityLabel->setEnabled(detect);
    ui->sceneChangeLabel->setEnabled(detect);
    ui->sceneChangeLabel->setText(QString::number(ui->sceneChangeSlider->value()));
}

void GOPStructurePage::slotChangeMaxI(int v) { emitChange(ui->iFrameMaxSpin, v); }
void GOPStructurePage::slotChangeMinI(int v) { emitChange(ui->iFrameMinSpin, v); }
void GOPStructurePage::slotChangeBCount(int v) { emitChange(ui->bFrameCountSpin, v); }
void GOPStructurePage::slotChangeSceneDetect(bool on) { emitChange(ui->sceneChangeCheck, on); }
void GOPStructurePage::slotChangeSceneSense(int v) { emitChange(ui->sceneChangeSlider, v); }
void GOPStructurePage::slotChangeClosedEntry(bool on) { emitChange(ui->closedEntryCheck, on); }

// ---------------------------------------------------------------- motion estimation

MotionEstimationPage::MotionEstimationPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IMotionEstimationPage>())
{
    ui->setupUi(this);
    registerControl(ui->meModeList, QStringLiteral("ME Mode"));
    registerControl(ui->subPelModeList, QStringLiteral("Sub Pixel Mode"));
    registerControl(ui->motionRangeSpin, QStringLiteral("Search Range"));
    registerControl(ui->allowINTER4VCheck, QStringLiteral("Allow 4 Vectors"));
    registerControl(ui->usIntensityCheck, QStringLiteral("Intensity Compensation"));
    registerControl(ui->enableVarTransformCheck, QStringLiteral("Variable Transform"));
    connect(ui->meModeList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangeMEMode);
    connect(ui->subPelModeList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangeSubPelMode);
    connect(ui->motionRangeSpin, &QSpinBox::valueChanged, this, &MotionEstimationPage::slotChangeMotionRange);
    connect(ui->allowINTER4VCheck, &QCheckBox::toggled, this, &MotionEstimationPage::slotChange4Vectros);
    connect(ui->usIntensityCheck, &QCheckBox::toggled, this, &MotionEstimationPage::slotChangeIntensityCompensation);
    connect(ui->enableVarTransformCheck, &QCheckBox::toggled, this,
            &MotionEstimationPage::slotChangeVariableTransform);
}

MotionEstimationPage::~MotionEstimationPage() = default;

void MotionEstimationPage::fillLists()
{
    ui->meModeList->clear();
    appendItems(ui->meModeList, kxChoiceTexts(kVc1MeModes, KX_COUNT(kVc1MeModes)), "MotionEstimationPage");
    ui->subPelModeList->clear();
    appendItems(ui->subPelModeList, kxChoiceTexts(kVc1SubPixelModes, KX_COUNT(kVc1SubPixelModes)),
                "MotionEstimationPage");
}

void MotionEstimationPage::slotChangeMEMode(const QString& text) { emitChange(ui->meModeList, text); }
void MotionEstimationPage::slotChangeSubPelMode(const QString& text) { emitChange(ui->subPelModeList, text); }
void MotionEstimationPage::slotChangeMotionRange(int v) { emitChange(ui->motionRangeSpin, v); }
void MotionEstimationPage::slotChange4Vectros(bool on) { emitChange(ui->allowINTER4VCheck, on); }
void MotionEstimationPage::slotChangeIntensityCompensation(bool on) { emitChange(ui->usIntensityCheck, on); }
void MotionEstimationPage::slotChangeVariableTransform(bool on) { emitChange(ui->enableVarTransformCheck, on); }

// ---------------------------------------------------------------- picture coding

PictureCodingPage::PictureCodingPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IPictureCodingPage>())
{
    ui->setupUi(this);
    registerControl(ui->adaptiveBrightnessSlider, QStringLiteral("Adaptive Brightness"));
    registerControl(ui->adaptiveContrastSlider, QStringLiteral("Adaptive Contrast"));
    registerControl(ui->adaptiveComplexitySlider, QStringLiteral("Adaptive Complexity"));
    connect(ui->adaptiveBrightnessSlider, &QSlider::valueChanged, this, &PictureCodingPage::slotChangeAdaptBrightness);
    connect(ui->adaptiveContrastSlider, &QSlider::valueChanged, this, &PictureCodingPage::slotChangeAdaptContrast);
    connect(ui->adaptiveComplexitySlider, &QSlider::valueChanged, this, &PictureCodingPage::slotChangeAdaptComplexity);
}

PictureCodingPage::~PictureCodingPage() = default;

void PictureCodingPage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    ui->adaptiveBrightnessLabel->setText(sliderValueText(ui->adaptiveBrightnessSlider->value()));
    ui->adaptiveContrastLabel->setText(sliderValueText(ui->adaptiveContrastSlider->value()));
    ui->adaptiveComplexityLabel->setText(sliderValueText(ui->adaptiveComplexitySlider->value()));
}

void PictureCodingPage::slotChangeAdaptBrightness(int v) { emitChange(ui->adaptiveBrightnessSlider, v); }
void PictureCodingPage::slotChangeAdaptContrast(int v) { emitChange(ui->adaptiveContrastSlider, v); }
void PictureCodingPage::slotChangeAdaptComplexity(int v) { emitChange(ui->adaptiveComplexitySlider, v); }

#include "moc_vc1sections.cpp"
