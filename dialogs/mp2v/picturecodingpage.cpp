#include "picturecodingpage.h"

#include "mp2vlabels.h"
#include "ui_picturecodingpage.h"

PictureCodingPage::PictureCodingPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IPictureCodingPage>())
{
    ui->setupUi(this);
    registerControl(ui->chromaFormatList, "Chroma Format");
    registerControl(ui->dcPrecList, "DC Precision");
    registerControl(ui->predDCTList, "Prediction/DCT");
    registerControl(ui->qScaleList, "Quantization Scale");
    registerControl(ui->vlcFormatList, "VLC Format");
    registerControl(ui->scanOrderList, "Scanning Order");

    connect(ui->chromaFormatList, &QComboBox::textActivated, this, &PictureCodingPage::slotChangeChromaFormat);
    connect(ui->dcPrecList, &QComboBox::textActivated, this, &PictureCodingPage::slotChangeDCPrecision);
    connect(ui->predDCTList, &QComboBox::textActivated, this, &PictureCodingPage::slotChangePredictionDCT);
    connect(ui->qScaleList, &QComboBox::textActivated, this, &PictureCodingPage::slotChangeQuantizationScale);
    connect(ui->vlcFormatList, &QComboBox::textActivated, this, &PictureCodingPage::slotChangeVLCFormat);
    connect(ui->scanOrderList, &QComboBox::textActivated, this, &PictureCodingPage::slotChangeScanningOrder);
}

PictureCodingPage::~PictureCodingPage() = default;

void PictureCodingPage::fillLists()
{
    mp2vFillCombo(ui->chromaFormatList, chromaFormatLabels, "PictureCodingPage");
    mp2vFillCombo(ui->dcPrecList, dcPrecisionLabels, "PictureCodingPage");
    mp2vFillCombo(ui->predDCTList, predictionDCTLabels, "PictureCodingPage");
    mp2vFillCombo(ui->qScaleList, quantScaleLabels, "PictureCodingPage");
    mp2vFillCombo(ui->vlcFormatList, vlcFormatLabels, "PictureCodingPage");
    mp2vFillCombo(ui->scanOrderList, scanOrderLabels, "PictureCodingPage");
}

void PictureCodingPage::slotChangeChromaFormat(const QString& t) { emitChange(ui->chromaFormatList, t); }
void PictureCodingPage::slotChangeDCPrecision(const QString& t) { emitChange(ui->dcPrecList, t); }
void PictureCodingPage::slotChangePredictionDCT(const QString& t) { emitChange(ui->predDCTList, t); }
void PictureCodingPage::slotChangeQuantizationScale(const QString& t) { emitChange(ui->qScaleList, t); }
void PictureCodingPage::slotChangeVLCFormat(const QString& t) { emitChange(ui->vlcFormatList, t); }
void PictureCodingPage::slotChangeScanningOrder(const QString& t) { emitChange(ui->scanOrderList, t); }

#include "moc_picturecodingpage.cpp"
