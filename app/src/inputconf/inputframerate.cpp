/*
 * Presents a frame rate as a rate list, a field-order list and a drop-frame box, and turns the
 * state of those widgets back into a KxFramerate. Every rate entry carries its number as item
 * data, with two negative marks for "Custom" and "Reset to original", so onFps() and framerate()
 * decide by data and not by the shown text. setFramerate() fills and presets the widgets first;
 * after that onFps() only adjusts which fields can be used, and framerate() reads them on demand.
 */
#include "inputframerate.h"

#include <cmath>

#include "kxplugcore/kxhelpers.h"
#include "ui_inputframerate.h"

namespace {

// Negative, so neither mark can match a real rate; both are stored and read back unchanged, which
// is why == is enough for them.
constexpr double CustomEntry = -1.0;
constexpr double ResetEntry = -2.0;
constexpr double Ntsc30 = 30.0 / 1.001;

struct RateEntry {
    const char* text;
    double fps;
};

const RateEntry kRates[] = {
    {"7.6", 7.6},
    {"9.1", 9.1},
    {"10", 10.0},
    {"12.5", 12.5},
    {"12.8", 12.8},
    {"15", 15.0},
    {"23.98", 24.0 / 1.001},
    {"24", 24.0},
    {"25", 25.0},
    {"29.97", Ntsc30},
    {"30", 30.0},
    {"48", 48.0},
    {"50", 50.0},
    {"59.94", 60.0 / 1.001},
    {"60", 60.0},
};

// A tolerance is needed because decoders may round: 29.97 and 30 / 1.001 = 29.97003 differ by
// 0.00003 and still count as one rate.
bool sameRate(double a, double b)
{
    return KxUtil::equ(a, b, InputFramerate::RateTolerance);
}

// The text of the custom-rate field as a rate, or 0 when it is no positive finite number.
double customRate(const QString& text)
{
    bool ok = false;
    const double fps = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(fps) && fps > 0.0 ? fps : 0.0;
}

} // namespace

InputFramerate::InputFramerate(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::InputFramerateClass>())
{
    ui->setupUi(this);
}

InputFramerate::~InputFramerate() = default;

void InputFramerate::setFramerate(const KxFramerate& rate)
{
    // Meant to be called once; a repeated call starts from empty lists.
    disconnect(ui->fps, qOverload<int>(&QComboBox::activated), this, &InputFramerate::onFps);
    ui->fps->clear();
    ui->interlaced->clear();

    ui->df->setEnabled(false);
    ui->fpsCustom->setEnabled(false);

    for (const RateEntry& entry : kRates)
        ui->fps->addItem(QString::fromLatin1(entry.text), entry.fps);

    const double fps = rate.rate().toDouble();
    int found = -1;
    // Runs before the two marked entries are appended, so only real rates are compared.
    for (int i = 0; i < ui->fps->count(); ++i) {
        if (sameRate(ui->fps->itemData(i).toDouble(), fps)) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        ui->fps->setCurrentIndex(found);
        if (sameRate(ui->fps->itemData(found).toDouble(), Ntsc30)) {
            ui->df->setEnabled(true);
            ui->df->setChecked(rate.df());
        }
    } else {
        ui->fpsCustom->setEnabled(true);
        ui->fpsCustom->setText(std::isfinite(fps) ? QString::asprintf("%f", fps) : QString());
    }

    ui->fps->addItem(tr("Custom"), CustomEntry);
    ui->fps->addItem(tr("Reset to original"), ResetEntry);
    // "Custom" is the last entry but one: 15 rates plus 2 make 17 entries, so index 15.
    if (found < 0)
        ui->fps->setCurrentIndex(ui->fps->count() - 2);

    ui->interlaced->addItem(tr("Progressive"), int(KxFramerate::Progressive));
    ui->interlaced->addItem(tr("Interlaced, Top First"), int(KxFramerate::TopFirst));
    ui->interlaced->addItem(tr("Interlaced, Bottom First"), int(KxFramerate::BottomFirst));
    const int order = ui->interlaced->findData(rate.interlaced());
    ui->interlaced->setCurrentIndex(order >= 0 ? order : 0);

    connect(ui->fps, qOverload<int>(&QComboBox::activated), this, &InputFramerate::onFps);
}

void InputFramerate::onFps()
{
    const double data = ui->fps->currentData().toDouble();
    if (data == ResetEntry) {
        ui->interlaced->setEnabled(false);
        ui->fpsCustom->setEnabled(false);
        ui->df->setEnabled(false);
        return;
    }
    ui->interlaced->setEnabled(true);
    // The mark of "Custom" never equals 29.97, so a typed rate gets no drop-frame flag.
    ui->df->setEnabled(sameRate(data, Ntsc30));
    if (data == CustomEntry) {
        ui->fpsCustom->setEnabled(true);
        if (customRate(ui->fpsCustom->text()) <= 0.0)
            ui->fpsCustom->setText(QStringLiteral("25.0"));
    } else {
        ui->fpsCustom->setEnabled(false);
    }
}

Any InputFramerate::framerate() const
{
    if (ui->fps->currentIndex() < 0)
        return Any::invalid();
    double fps = ui->fps->currentData().toDouble();
    if (fps == ResetEntry)
        return Any::invalid();
    if (fps == CustomEntry) {
        fps = customRate(ui->fpsCustom->text());
        if (fps <= 0.0)
            return Any::invalid();
    }
    // The box keeps its tick when it is disabled, for example after a change from 29.97 to 25, so
    // the tick counts only while the box is enabled. isEnabledTo(this) leaves out a disabled
    // parent window.
    const bool dropFrame = ui->df->isEnabledTo(this) && ui->df->isChecked();
    const int fieldOrder = ui->interlaced->currentIndex() >= 0 ? ui->interlaced->currentData().toInt()
                                                               : int(KxFramerate::Progressive);
    return Any(KxFramerate(fps, fieldOrder, dropFrame, 0));
}

#include "moc_inputframerate.cpp"
