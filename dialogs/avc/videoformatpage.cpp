#include "videoformatpage.h"

#include "avclabels.h"
#include "kxdlg/keepaspect.h"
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
    registerControl(ui->pixelXSpin, QStringLiteral("Pixel X"));
    registerControl(ui->pixelYSpin, QStringLiteral("Pixel Y"));
    registerControl(ui->interlaceList, QStringLiteral("Interlace"));
    registerControl(ui->fieldOrderList, QStringLiteral("Field Order"));
    registerControl(ui->pulldownList, QStringLiteral("Pulldown"));
    registerControl(ui->chromaList, QStringLiteral("Chroma Format"));
    registerControl(ui->bitdepthLList, QStringLiteral("Bit-depth Luma"));
    registerControl(ui->bitdepthCList, QStringLiteral("Bit-depth Chroma"));

    connect(ui->widthSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangeWidth);
    connect(ui->heightSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangeHeight);
    connect(ui->pixelXSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangePixelX);
    connect(ui->pixelYSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangePixelY);
    connect(ui->framerateList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeFramerate);
    connect(ui->interlaceList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeInterlace);
    connect(ui->fieldOrderList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeFieldOrder);
    connect(ui->pulldownList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangePulldown);
    connect(ui->chromaList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeChroma);
    connect(ui->bitdepthLList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeBitdepthLuma);
    connect(ui->bitdepthCList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeBitdepthChroma);
}

VideoFormatPage::~VideoFormatPage() = default;

void VideoFormatPage::fillLists()
{
    const struct {
        QComboBox* combo;
        QStringList items;
    } lists[] = {
        {ui->framerateList, kxRateTexts(kAvcFrameRates, KX_COUNT(kAvcFrameRates))},
        {ui->interlaceList, kxChoiceTexts(kAvcInterlace, KX_COUNT(kAvcInterlace))},
        {ui->fieldOrderList, kxChoiceTexts(kAvcFieldOrder, KX_COUNT(kAvcFieldOrder))},
        {ui->pulldownList, kxChoiceTexts(kAvcPulldown, KX_COUNT(kAvcPulldown))},
        {ui->chromaList, kxChoiceTexts(kAvcChroma, KX_COUNT(kAvcChroma))},
        {ui->bitdepthLList, kxChoiceTexts(kAvcBitDepth, KX_COUNT(kAvcBitDepth))},
        {ui->bitdepthCList, kxChoiceTexts(kAvcBitDepth, KX_COUNT(kAvcBitDepth))},
    };
    for (const auto& l : lists) {
        l.combo->clear();
        appendItems(l.combo, l.items, kVideoFormatContext);
    }
    // The aspect combo starts empty in the form and is appended to, never cleared.
    QStringList aspects;
    for (const char* a : kKxAspectRatios)
        aspects << QString::fromLatin1(a);
    appendItems(ui->aspectRatioList, aspects, kVideoFormatContext);
}

void VideoFormatPage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    const bool sizes = ui->widthSpin->isEnabled() && ui->heightSpin->isEnabled();
    ui->aspectRatioCheck->setEnabled(sizes);
    ui->aspectRatioList->setEnabled(sizes);
}

void VideoFormatPage::addFrameRateItem(const QString& text)
{
    if (frameRateItemAdded)
        return;
    ui->framerateList->addItem(text);
    frameRateItemAdded = true;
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
void VideoFormatPage::slotChangePixelX(int v) { emitChange(ui->pixelXSpin, v); }
void VideoFormatPage::slotChangePixelY(int v) { emitChange(ui->pixelYSpin, v); }
void VideoFormatPage::slotChangeInterlace(const QString& text) { emitChange(ui->interlaceList, text); }
void VideoFormatPage::slotChangeFieldOrder(const QString& text) { emitChange(ui->fieldOrderList, text); }
void VideoFormatPage::slotChangePulldown(const QString& text) { emitChange(ui->pulldownList, text); }
void VideoFormatPage::slotChangeChroma(const QString& text) { emitChange(ui->chromaList, text); }
void VideoFormatPage::slotChangeBitdepthChroma(const QString& text) { emitChange(ui->bitdepthCList, text); }
void VideoFormatPage::slotChangeBitdepthLuma(const QString& text) { emitChange(ui->bitdepthLList, text); }

#include "moc_videoformatpage.cpp"
