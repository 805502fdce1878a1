#include "videoformatpage.h"

#include "kxdlg/keepaspect.h"
#include "ui_videoformatpage.h"
#include "vc1labels.h"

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
    registerControl(ui->pulldownList, QStringLiteral("Pulldown"));

    connect(ui->widthSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangeWidth);
    connect(ui->heightSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangeHeight);
    connect(ui->framerateList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeFramerate);
    connect(ui->pixelARList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangePixelAR);
    connect(ui->pixelXSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangePixelX);
    connect(ui->pixelYSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangePixelY);
    connect(ui->interlaceList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeInterlace);
    connect(ui->fieldOrderList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeFieldOrder);
    connect(ui->pulldownList, &QComboBox::textActivated, this, &VideoFormatPage::slotActivatedPulldown);
    connect(ui->aspectRatioCheck, &QCheckBox::toggled, this, &VideoFormatPage::slotToggledAspectRatio);
    ui->aspectRatioList->setEnabled(ui->aspectRatioCheck->isChecked());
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
        {ui->framerateList, kxRateTexts(kVc1FrameRates, KX_COUNT(kVc1FrameRates))},
        {ui->pixelARList, vc1PixelAspectTexts()},
        {ui->interlaceList, kxChoiceTexts(kVc1PictureStructures, KX_COUNT(kVc1PictureStructures))},
        {ui->fieldOrderList, kxChoiceTexts(kVc1FieldOrders, KX_COUNT(kVc1FieldOrders))},
        {ui->pulldownList, kxChoiceTexts(kVc1Pulldowns, KX_COUNT(kVc1Pulldowns))},
    };
    for (const auto& l : lists)
        l.combo->clear();
    for (const auto& l : lists)
        appendItems(l.combo, l.items, kVideoFormatContext);
}

void VideoFormatPage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    ui->aspectRatioCheck->setEnabled(ui->widthSpin->isEnabled() && ui->heightSpin->isEnabled());
    ui->aspectRatioList->setEnabled(ui->aspectRatioCheck->isChecked());
    // The host's encoder takes no pulldown: shown, not chosen.
    ui->pulldownList->setEnabled(false);
    ui->pulldownLabel->setEnabled(false);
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

void VideoFormatPage::slotToggledAspectRatio(bool on)
{
    ui->aspectRatioList->setEnabled(on);
}

void VideoFormatPage::slotChangeFramerate(const QString& text) { emitChange(ui->framerateList, text); }
void VideoFormatPage::slotChangePixelAR(const QString& text) { emitChange(ui->pixelARList, text); }
void VideoFormatPage::slotChangePixelX(int v) { emitChange(ui->pixelXSpin, v); }
void VideoFormatPage::slotChangePixelY(int v) { emitChange(ui->pixelYSpin, v); }
void VideoFormatPage::slotChangeInterlace(const QString& text) { emitChange(ui->interlaceList, text); }
void VideoFormatPage::slotChangeFieldOrder(const QString& text) { emitChange(ui->fieldOrderList, text); }
void VideoFormatPage::slotActivatedPulldown(const QString& text) { emitChange(ui->pulldownList, text); }

#include "moc_videoformatpage.cpp"
