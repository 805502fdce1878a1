#include "advancedsections.h"

#include "mp4vlabels.h"
#include "ui_gopstructurepage.h"
#include "ui_motionestimationpage.h"
#include "ui_picturecodingpage.h"

// ---------------------------------------------------------------- GOP structure

GOPStructurePage::GOPStructurePage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IGOPStructurePage>())
{
    ui->setupUi(this);
    registerControl(ui->bFrameCountSpin, QStringLiteral("B Frame Count"));
    registerControl(ui->iFrameCountSpin, QStringLiteral("I Frame Count"));
    registerControl(ui->adaptiveBCheck, QStringLiteral("Adaptive B VOP"));
    registerControl(ui->sceneChangeCheck, QStringLiteral("Scene Change Detect"));
    connect(ui->bFrameCountSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeBCount);
    connect(ui->iFrameCountSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeICount);
    connect(ui->adaptiveBCheck, &QCheckBox::toggled, this, &GOPStructurePage::slotChangeAdaptiveB);
    connect(ui->sceneChangeCheck, &QCheckBox::toggled, this, &GOPStructurePage::slotChangeSceneDetect);
}

GOPStructurePage::~GOPStructurePage() = default;

void GOPStructurePage::slotChangeBCount(int v) { emitChange(ui->bFrameCountSpin, v); }
void GOPStructurePage::slotChangeICount(int v) { emitChange(ui->iFrameCountSpin, v); }
void GOPStructurePage::slotChangeAdaptiveB(bool on) { emitChange(ui->adaptiveBCheck, on); }
void GOPStructurePage::slotChangeSceneDetect(bool on) { emitChange(ui->sceneChangeCheck, on); }

// ---------------------------------------------------------------- picture coding

PictureCodingPage::PictureCodingPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IPictureCodingPage>())
{
    ui->setupUi(this);
    registerControl(ui->quantizationTypeList, QStringLiteral("Quantization Type"));
    registerControl(ui->adaptiveQuantCheck, QStringLiteral("Adaptive Quantization"));
    connect(ui->quantizationTypeList, &QComboBox::textActivated, this, &PictureCodingPage::slotChangeQuantType);
    connect(ui->adaptiveQuantCheck, &QCheckBox::toggled, this, &PictureCodingPage::slotChangeAdaptQuant);
}

PictureCodingPage::~PictureCodingPage() = default;

void PictureCodingPage::fillLists()
{
    ui->quantizationTypeList->clear();
    appendItems(ui->quantizationTypeList, kxChoiceTexts(kMp4vQuantTypes, KX_COUNT(kMp4vQuantTypes)),
                  "PictureCodingPage");
}

void PictureCodingPage::slotChangeQuantType(const QString& text) { emitChange(ui->quantizationTypeList, text); }
void PictureCodingPage::slotChangeAdaptQuant(bool on) { emitChange(ui->adaptiveQuantCheck, on); }

// ---------------------------------------------------------------- motion estimation

MotionEstimationPage::MotionEstimationPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IMotionEstimationPage>())
{
    ui->setupUi(this);
    registerControl(ui->allowINTER4VCheck, QStringLiteral("Allow 4 Vectors"));
    registerControl(ui->subPelModeList, QStringLiteral("Sub Pixel Mode"));
    registerControl(ui->motionRangeList, QStringLiteral("Search Range"));
    registerControl(ui->roundingList, QStringLiteral("Rounding"));
    registerControl(ui->predictorsList, QStringLiteral("Predictors"));
    registerControl(ui->speedCheck, QStringLiteral("Speed Optimization"));
    connect(ui->allowINTER4VCheck, &QCheckBox::toggled, this, &MotionEstimationPage::slotChange4Vectros);
    connect(ui->speedCheck, &QCheckBox::toggled, this, &MotionEstimationPage::slotChangeSpeedOptimization);
    connect(ui->subPelModeList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangeSubPelMode);
    connect(ui->motionRangeList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangeMotionRange);
    connect(ui->roundingList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangeRounding);
    connect(ui->predictorsList, &QComboBox::textActivated, this, &MotionEstimationPage::slotChangePredictors);
}

MotionEstimationPage::~MotionEstimationPage() = default;

void MotionEstimationPage::fillLists()
{
    const struct {
        QComboBox* combo;
        QStringList items;
    } lists[] = {
        {ui->subPelModeList, kxChoiceTexts(kMp4vSubPelModes, KX_COUNT(kMp4vSubPelModes))},
        {ui->motionRangeList, kxChoiceTexts(kMp4vSearchRanges, KX_COUNT(kMp4vSearchRanges))},
        {ui->roundingList, kxChoiceTexts(kMp4vRoundings, KX_COUNT(kMp4vRoundings))},
        {ui->predictorsList, kxChoiceTexts(kMp4vPredictors, KX_COUNT(kMp4vPredictors))},
    };
    for (const auto& l : lists)
        l.combo->clear();
    for (const auto& l : lists)
        appendItems(l.combo, l.items, "MotionEstimationPage");
}

void MotionEstimationPage::slotChange4Vectros(bool on) { emitChange(ui->allowINTER4VCheck, on); }
void MotionEstimationPage::slotChangeSubPelMode(const QString& text) { emitChange(ui->subPelModeList, text); }
void MotionEstimationPage::slotChangeMotionRange(const QString& text) { emitChange(ui->motionRangeList, text); }
void MotionEstimationPage::slotChangeRounding(const QString& text) { emitChange(ui->roundingList, text); }
void MotionEstimationPage::slotChangePredictors(const QString& text) { emitChange(ui->predictorsList, text); }
void MotionEstimationPage::slotChangeSpeedOptimization(bool on) { emitChange(ui->speedCheck, on); }

#include "moc_advancedsections.cpp"
