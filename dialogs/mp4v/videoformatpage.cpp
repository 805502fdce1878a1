#include "videoformatpage.h"

#include "kxdlg/keepaspect.h"
#include "mp4vlabels.h"
#include "ui_videoformatpage.h"

namespace {
const char kVideoFormatContext[] = "VideoFormatPage";
}

VideoFormatPage::VideoFormatPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IVideoFormatPage>())
{
    ui->setupUi(this);
    registerControl(ui->widthSpin, QStringLiteral("Horizontal Size"));
    registerControl(ui->heightSpin, QStringLiteral("Vertical Size"));
    registerControl(ui->framerateList, QStringLiteral("Frame Rate"));
    registerControl(ui->pixelARList, QStringLiteral("Pixel Aspect Ratio"));
    registerControl(ui->pixelXSpin, QStringLiteral("Pixel X"));
    registerControl(ui->pixelYSpin, QStringLiteral("Pixel Y"));
    registerControl(ui->interlaceList, QStringLiteral("Picture Structure"));
    registerControl(ui->fieldOrderList, QStringLiteral("Field Order"));
    registerControl(ui->deinterlaceCheck, QStringLiteral("Deinterlace"));
    registerControl(ui->alternateScanCheck, QStringLiteral("Alternative Scan"));

    connect(ui->widthSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangeWidth);
    connect(ui->heightSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangeHeight);
    connect(ui->framerateList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeFramerate);
    connect(ui->pixelARList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangePixelAR);
    connect(ui->pixelXSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangePixelX);
    connect(ui->pixelYSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangePixelY);
    connect(ui->interlaceList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeInterlace);
    connect(ui->fieldOrderList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeFieldOrder);
    connect(ui->deinterlaceCheck, &QCheckBox::toggled, this, &VideoFormatPage::slotToggleDeinterlace);
    connect(ui->alternateScanCheck, &QCheckBox::toggled, this, &VideoFormatPage::slotToggleAlternativeScan);
}

VideoFormatPage::~VideoFormatPage() = default;

void VideoFormatPage::fillLists()
{
    QStringList aspects;
    for (const char* a : kKxAspectRatios)
        aspects << QString::fromLatin1(a);
    const struct {
        QComboBox* combo;
        QStringList items;
    } lists[] = {
        {ui->aspectRatioList, aspects},
        {ui->framerateList, kxRateTexts(kMp4vFrameRates, KX_COUNT(kMp4vFrameRates))},
        {ui->pixelARList, kxChoiceTexts(kMp4vPixelAspects, KX_COUNT(kMp4vPixelAspects))},
        {ui->interlaceList, kxChoiceTexts(kMp4vPictureStructures, KX_COUNT(kMp4vPictureStructures))},
        {ui->fieldOrderList, kxChoiceTexts(kMp4vFieldOrders, KX_COUNT(kMp4vFieldOrders))},
    };
    for (const auto& l : lists)
        appendItems(l.combo, l.items, kVideoFormatContext);
}

void VideoFormatPage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    const bool sizes = ui->widthSpin->isEnabled() && ui->heightSpin->isEnabled();
    ui->aspectRatioCheck->setEnabled(sizes);
    ui->aspectRatioList->setEnabled(sizes);
    // The incoming state decides, not the controls: the custom pair follows a custom
    // aspect the list may change, the field order an interlaced structure.
    const bool custom = ui->pixelARList->isEnabled() &&
                        state.fieldValue(QStringLiteral("Pixel Aspect Ratio")).toString() == QLatin1String("Custom");
    ui->pixelXSpin->setEnabled(custom);
    ui->pixelYSpin->setEnabled(custom);
    ui->pixelLabel2->setEnabled(custom);
    const bool interlaced =
        state.fieldValue(QStringLiteral("Picture Structure")).toString() == QLatin1String("Interlaced Frame");
    ui->fieldOrderList->setEnabled(interlaced);
    ui->fieldOrderLabel->setEnabled(interlaced);
    ui->interlaceList->setEnabled(false);
    ui->interlaceLabel->setEnabled(false);
}

void VideoFormatPage::slotChangeWidth(int width)
{
    ConfigState state;
    kxKeepAspect(this, ui->aspectRatioCheck, ui->aspectRatioList, width, true, ui->heightSpin, state);
    emitChange(ui->widthSpin, width, state);
}

void VideoFormatPage::slotChangeHeight(int height)
{
    ConfigState state;
    kxKeepAspect(this, ui->aspectRatioCheck, ui->aspectRatioList, height, false, ui->widthSpin, state);
    emitChange(ui->heightSpin, height, state);
}

void VideoFormatPage::slotChangeFramerate(const QString& text) { emitChange(ui->framerateList, text); }
void VideoFormatPage::slotChangePixelAR(const QString& text) { emitChange(ui->pixelARList, text); }
void VideoFormatPage::slotChangePixelX(int v) { emitChange(ui->pixelXSpin, v); }
void VideoFormatPage::slotChangePixelY(int v) { emitChange(ui->pixelYSpin, v); }
void VideoFormatPage::slotChangeInterlace(const QString& text) { emitChange(ui->interlaceList, text); }
void VideoFormatPage::slotChangeFieldOrder(const QString& text) { emitChange(ui->fieldOrderList, text); }
void VideoFormatPage::slotToggleDeinterlace(bool on) { emitChange(ui->deinterlaceCheck, on); }
void VideoFormatPage::slotToggleAlternativeScan(bool on) { emitChange(ui->alternateScanCheck, on); }

#include "moc_videoformatpage.cpp"
