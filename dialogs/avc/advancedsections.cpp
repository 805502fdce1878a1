#include "advancedsections.h"

#include "avclabels.h"
#include "ui_gopstructurepage.h"
#include "ui_miscpage.h"
#include "ui_motionestimationpage.h"
#include "ui_ratedistortionpage.h"

// ---------------------------------------------------------------- GOP structure

GOPStructurePage::GOPStructurePage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IGOPStructurePage>())
{
    ui->setupUi(this);
    // The "fixed distance" box belongs to no field and drives no rule: kept out of sight.
    ui->fixedICheck->hide();
    registerControl(ui->sceneDetectCheck, QStringLiteral("Scene Detection"));
    registerControl(ui->iFrameIntervalSpin, QStringLiteral("Interval I"));
    registerControl(ui->iFrameForceSpin, QStringLiteral("Force I"));
    registerControl(ui->idrSpin, QStringLiteral("IDR Marker"));
    registerControl(ui->adaptiveBCheck, QStringLiteral("Adaptive B"));
    registerControl(ui->piramydBCheck, QStringLiteral("Piramyd B"));
    registerControl(ui->bBetweenIPSpin, QStringLiteral("B Between"));
    registerControl(ui->bAsReferenceCheck, QStringLiteral("Reference B"));
    connect(ui->sceneDetectCheck, &QCheckBox::toggled, this, &GOPStructurePage::slotChangeSceneDetect);
    connect(ui->iFrameIntervalSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeIInterval);
    connect(ui->iFrameForceSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeIForce);
    connect(ui->idrSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeIDR);
    connect(ui->adaptiveBCheck, &QCheckBox::toggled, this, &GOPStructurePage::slotChangeAdaptiveB);
    connect(ui->piramydBCheck, &QCheckBox::toggled, this, &GOPStructurePage::slotChangePiramydB);
    connect(ui->bBetweenIPSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeBBetween);
    connect(ui->bAsReferenceCheck, &QCheckBox::toggled, this, &GOPStructurePage::slotChangeReferenceB);
}

GOPStructurePage::~GOPStructurePage() = default;

void GOPStructurePage::slotChangeSceneDetect(bool on) { emitChange(ui->sceneDetectCheck, on); }
void GOPStructurePage::slotChangeIInterval(int v) { emitChange(ui->iFrameIntervalSpin, v); }
void GOPStructurePage::slotChangeIForce(int v) { emitChange(ui->iFrameForceSpin, v); }
void GOPStructurePage::slotChangeIDR(int v) { emitChange(ui->idrSpin, v); }
void GOPStructurePage::slotChangeAdaptiveB(bool on) { emitChange(ui->adaptiveBCheck, on); }
void GOPStructurePage::slotChangePiramydB(bool on) { emitChange(ui->piramydBCheck, on); }
void GOPStructurePage::slotChangeBBetween(int v) { emitChange(ui->bBetweenIPSpin, v); }
void GOPStructurePage::slotChangeReferenceB(bool on) { emitChange(ui->bAsReferenceCheck, on); }

// ---------------------------------------------------------------- motion estimation

MotionEstimationPage::MotionEstimationPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IMotionEstimationPage>())
{
    ui->setupUi(this);
    registerControl(ui->macroSearchList, QStringLiteral("Macroblock Search"));
    registerControl(ui->subSearchList, QStringLiteral("Subpixel Search"));
    registerControl(ui->refFramesSpin, QStringLiteral("Num Reference"));
    registerControl(ui->searchRangeSpin, QStringLiteral("Motion Search"));
    registerControl(ui->weightedPCheck, QStringLiteral("Weighted P"));
    registerControl(ui->fastRefCheck, QStringLiteral("Fast Reference"));
    registerControl(ui->fastSubCheck, QStringLiteral("Fast Subblock"));
    connect(ui->macroSearchList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangeMacroblockSearch);
    connect(ui->subSearchList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangeSubpixelSearch);
    connect(ui->refFramesSpin, &QSpinBox::valueChanged, this, &MotionEstimationPage::slotChangeNumReference);
    connect(ui->searchRangeSpin, &QSpinBox::valueChanged, this, &MotionEstimationPage::slotChangeMotionSearch);
    connect(ui->weightedPCheck, &QCheckBox::toggled, this, &MotionEstimationPage::slotChangeWeightedP);
    connect(ui->fastRefCheck, &QCheckBox::toggled, this, &MotionEstimationPage::slotChangeFastReference);
    connect(ui->fastSubCheck, &QCheckBox::toggled, this, &MotionEstimationPage::slotChangeFastSubblock);
}

MotionEstimationPage::~MotionEstimationPage() = default;

void MotionEstimationPage::fillLists()
{
    ui->macroSearchList->clear();
    ui->subSearchList->clear();
    appendItems(ui->macroSearchList, kxChoiceTexts(kAvcMacroblockSearch, KX_COUNT(kAvcMacroblockSearch)),
                   "MotionEstimationPage");
    appendItems(ui->subSearchList, kxChoiceTexts(kAvcSubpixelSearch, KX_COUNT(kAvcSubpixelSearch)),
                   "MotionEstimationPage");
}

void MotionEstimationPage::slotChangeMacroblockSearch(const QString& t) { emitChange(ui->macroSearchList, t); }
void MotionEstimationPage::slotChangeSubpixelSearch(const QString& t) { emitChange(ui->subSearchList, t); }
void MotionEstimationPage::slotChangeNumReference(int v) { emitChange(ui->refFramesSpin, v); }
void MotionEstimationPage::slotChangeMotionSearch(int v) { emitChange(ui->searchRangeSpin, v); }
void MotionEstimationPage::slotChangeWeightedP(bool on) { emitChange(ui->weightedPCheck, on); }
void MotionEstimationPage::slotChangeFastReference(bool on) { emitChange(ui->fastRefCheck, on); }
void MotionEstimationPage::slotChangeFastSubblock(bool on) { emitChange(ui->fastSubCheck, on); }

// ---------------------------------------------------------------- rate distortion

RateDistortionPage::RateDistortionPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IRateDistortionPage>())
{
    ui->setupUi(this);
    registerControl(ui->fastIntraCheck, QStringLiteral("Fast Intra"));
    registerControl(ui->fastInterCheck, QStringLiteral("Fast Inter"));
    registerControl(ui->simpleRDCheck, QStringLiteral("Simple RD"));
    registerControl(ui->hadamardCheck, QStringLiteral("Hadamard"));
    registerControl(ui->brightnessSlider, QStringLiteral("Brightness"));
    registerControl(ui->contrastSlider, QStringLiteral("Contrast"));
    registerControl(ui->complexitySlider, QStringLiteral("Complexity"));
    connect(ui->fastIntraCheck, &QCheckBox::toggled, this, &RateDistortionPage::slotChangeIntra);
    connect(ui->fastInterCheck, &QCheckBox::toggled, this, &RateDistortionPage::slotChangeInter);
    connect(ui->simpleRDCheck, &QCheckBox::toggled, this, &RateDistortionPage::slotChangeRD);
    connect(ui->hadamardCheck, &QCheckBox::toggled, this, &RateDistortionPage::slotChangeHadamard);
    connect(ui->brightnessSlider, &QSlider::valueChanged, this, &RateDistortionPage::slotChangeBrightness);
    connect(ui->contrastSlider, &QSlider::valueChanged, this, &RateDistortionPage::slotChangeContrast);
    connect(ui->complexitySlider, &QSlider::valueChanged, this, &RateDistortionPage::slotChangeComplexity);
}

RateDistortionPage::~RateDistortionPage() = default;

void RateDistortionPage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    ui->brightnessLabel->setText(sliderValueText(ui->brightnessSlider->value()));
    ui->contrastLabel->setText(sliderValueText(ui->contrastSlider->value()));
    ui->complexityLabel->setText(sliderValueText(ui->complexitySlider->value()));
}

void RateDistortionPage::slotChangeIntra(bool on) { emitChange(ui->fastIntraCheck, on); }
void RateDistortionPage::slotChangeInter(bool on) { emitChange(ui->fastInterCheck, on); }
void RateDistortionPage::slotChangeRD(bool on) { emitChange(ui->simpleRDCheck, on); }
void RateDistortionPage::slotChangeHadamard(bool on) { emitChange(ui->hadamardCheck, on); }
void RateDistortionPage::slotChangeBrightness(int v) { emitChange(ui->brightnessSlider, v); }
void RateDistortionPage::slotChangeContrast(int v) { emitChange(ui->contrastSlider, v); }
void RateDistortionPage::slotChangeComplexity(int v) { emitChange(ui->complexitySlider, v); }

// ---------------------------------------------------------------- miscellaneous

MiscPage::MiscPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IMiscPage>())
{
    ui->setupUi(this);
    registerControl(ui->deblockingCheck, QStringLiteral("Deblocking"));
    registerControl(ui->entropyList, QStringLiteral("Entropy"));
    registerControl(ui->slicesSpin, QStringLiteral("Slices"));
    registerControl(ui->threadsSpin, QStringLiteral("Threads"));
    connect(ui->deblockingCheck, &QCheckBox::toggled, this, &MiscPage::slotChangeDeblocking);
    connect(ui->entropyList, &QComboBox::textActivated, this, &MiscPage::slotChangeEntropy);
    connect(ui->slicesSpin, &QSpinBox::valueChanged, this, &MiscPage::slotChangeSlices);
    connect(ui->threadsSpin, &QSpinBox::valueChanged, this, &MiscPage::slotChangeThreads);
}

MiscPage::~MiscPage() = default;

void MiscPage::fillLists()
{
    appendItems(ui->entropyList, kxChoiceTexts(kAvcEntropy, KX_COUNT(kAvcEntropy)), "MiscPage");
}

void MiscPage::slotChangeDeblocking(bool on) { emitChange(ui->deblockingCheck, on); }
void MiscPage::slotChangeEntropy(const QString& t) { emitChange(ui->entropyList, t); }
void MiscPage::slotChangeSlices(int v) { emitChange(ui->slicesSpin, v); }
void MiscPage::slotChangeThreads(int v) { emitChange(ui->threadsSpin, v); }

#include "moc_advancedsections.cpp"
