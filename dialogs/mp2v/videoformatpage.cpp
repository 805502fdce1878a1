#include "videoformatpage.h"

#include "mp2vlabels.h"
#include "ui_videoformatpage.h"

VideoFormatPage::VideoFormatPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IVideoFormatPage>())
{
    ui->setupUi(this);
    registerControl(ui->widthSpin, "Horizontal Size");
    registerControl(ui->heightSpin, "Vertical Size");
    registerControl(ui->aspectRatioList, "Aspect Ratio");
    registerControl(ui->progSeqCheck, "Progressive Sequence");
    registerControl(ui->picStructList, "Picture Structure");
    registerControl(ui->fieldOrderList, "Field Order");
    registerControl(ui->fpsList, "Frame Rate");
    registerControl(ui->telecineList, "Telecine");

    connect(ui->widthSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangeWidth);
    connect(ui->heightSpin, &QSpinBox::valueChanged, this, &VideoFormatPage::slotChangeHeight);
    connect(ui->aspectRatioList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeAspectRatio);
    connect(ui->progSeqCheck, &QCheckBox::toggled, this, &VideoFormatPage::slotToggleProgSequence);
    connect(ui->picStructList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangePicStruct);
    connect(ui->fieldOrderList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeFieldOrder);
    connect(ui->fpsList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeFramerate);
    connect(ui->telecineList, &QComboBox::textActivated, this, &VideoFormatPage::slotChangeTelecine);
}

VideoFormatPage::~VideoFormatPage() = default;

void VideoFormatPage::fillLists()
{
    mp2vFillCombo(ui->aspectRatioList, aspectRatioLabels, "VideoFormatPage");
    mp2vFillCombo(ui->picStructList, picStructLabels, "VideoFormatPage");
    mp2vFillCombo(ui->fieldOrderList, fieldOrderLabels, "VideoFormatPage");
    mp2vFillCombo(ui->fpsList, frameRateLabels, "VideoFormatPage");
    mp2vFillCombo(ui->telecineList, telecineLabels, "VideoFormatPage");
}

void VideoFormatPage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    ui->aspectRatioCheck->setEnabled(ui->widthSpin->isEnabled() && ui->heightSpin->isEnabled());
}

double VideoFormatPage::keptRatio(double current) const
{
    const QString chosen = ui->aspectRatioList->currentText();
    if (chosen == mp2vLabel(aspectRatioLabels, 2))
        return 1.3333333333333333;
    if (chosen == mp2vLabel(aspectRatioLabels, 3))
        return 1.7777777777777777;
    return current;
}

void VideoFormatPage::slotChangeWidth(int width)
{
    ConfigState coupled;
    if (ui->aspectRatioCheck->isChecked()) {
        const double ratio = keptRatio(double(width) / double(ui->heightSpin->value()));
        const int height = int(double(width) / ratio);
        coupled.insert(fieldOf(ui->heightSpin), height, true);
        applyControl(ui->heightSpin, coupled.entry(fieldOf(ui->heightSpin)));
    }
    emitChange(ui->widthSpin, width, coupled);
}

void VideoFormatPage::slotChangeHeight(int height)
{
    ConfigState coupled;
    if (ui->aspectRatioCheck->isChecked()) {
        const double ratio = keptRatio(double(ui->widthSpin->value()) / double(height));
        const int width = int(double(height) * ratio);
        coupled.insert(fieldOf(ui->widthSpin), width, true);
        applyControl(ui->widthSpin, coupled.entry(fieldOf(ui->widthSpin)));
    }
    emitChange(ui->heightSpin, height, coupled);
}

void VideoFormatPage::slotChangeAspectRatio(const QString& text) { emitChange(ui->aspectRatioList, text); }
void VideoFormatPage::slotToggleProgSequence(bool on) { emitChange(ui->progSeqCheck, on); }
void VideoFormatPage::slotChangePicStruct(const QString& text) { emitChange(ui->picStructList, text); }
void VideoFormatPage::slotChangeFieldOrder(const QString& text) { emitChange(ui->fieldOrderList, text); }
void VideoFormatPage::slotChangeFramerate(const QString& text) { emitChange(ui->fpsList, text); }
void VideoFormatPage::slotChangeTelecine(const QString& text) { emitChange(ui->telecineList, text); }

#include "moc_videoformatpage.cpp"
