#include "inputframerate.h"

#include <cmath>

#include "kxplugcore/kxhelpers.h"
#include "ui_inputframerate.h"

namespace {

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
    : QWidget(parent), m_ui(std::make_unique<Ui::InputFramerateClass>())
{
    m_ui->setupUi(this);
}

InputFramerate::~InputFramerate() = default;

void InputFramerate::setFramerate(const KxFramerate& rate)
{
    // Meant to be called once; a repeated call starts from empty lists.
    disconnect(m_ui->fps, qOverload<int>(&QComboBox::activated), this, &InputFramerate::onFps);
    m_ui->fps->clear();
    m_ui->interlaced->clear();

    m_ui->df->setEnabled(false);
    m_ui->fpsCustom->setEnabled(false);

    for (const RateEntry& entry : kRates)
        m_ui->fps->addItem(QString::fromLatin1(entry.text), entry.fps);

    const double fps = rate.rate().toDouble();
    int found = -1;
    for (int i = 0; i < m_ui->fps->count(); ++i) {
        if (sameRate(m_ui->fps->itemData(i).toDouble(), fps)) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        m_ui->fps->setCurrentIndex(found);
        if (sameRate(m_ui->fps->itemData(found).toDouble(), Ntsc30)) {
            m_ui->df->setEnabled(true);
            m_ui->df->setChecked(rate.df());
        }
    } else {
        m_ui->fpsCustom->setEnabled(true);
        m_ui->fpsCustom->setText(std::isfinite(fps) ? QString::asprintf("%f", fps) : QString());
    }

    m_ui->fps->addItem(tr("Custom"), CustomEntry);
    m_ui->fps->addItem(tr("Reset to original"), ResetEntry);
    if (found < 0)
        m_ui->fps->setCurrentIndex(m_ui->fps->count() - 2);

    m_ui->interlaced->addItem(tr("Progressive"), int(KxFramerate::Progressive));
    m_ui->interlaced->addItem(tr("Interlaced, Top First"), int(KxFramerate::TopFirst));
    m_ui->interlaced->addItem(tr("Interlaced, Bottom First"), int(KxFramerate::BottomFirst));
    const int order = m_ui->interlaced->findData(rate.interlaced());
    m_ui->interlaced->setCurrentIndex(order >= 0 ? order : 0);

    connect(m_ui->fps, qOverload<int>(&QComboBox::activated), this, &InputFramerate::onFps);
}

void InputFramerate::onFps()
{
    const double data = m_ui->fps->currentData().toDouble();
    if (data == ResetEntry) {
        m_ui->interlaced->setEnabled(false);
        m_ui->fpsCustom->setEnabled(false);
        m_ui->df->setEnabled(false);
        return;
    }
    m_ui->interlaced->setEnabled(true);
    m_ui->df->setEnabled(sameRate(data, Ntsc30));
    if (data == CustomEntry) {
        m_ui->fpsCustom->setEnabled(true);
        if (customRate(m_ui->fpsCustom->text()) <= 0.0)
            m_ui->fpsCustom->setText(QStringLiteral("25.0"));
    } else {
        m_ui->fpsCustom->setEnabled(false);
    }
}

Any InputFramerate::framerate() const
{
    if (m_ui->fps->currentIndex() < 0)
        return Any::invalid();
    double fps = m_ui->fps->currentData().toDouble();
    if (fps == ResetEntry)
        return Any::invalid();
    if (fps == CustomEntry) {
        fps = customRate(m_ui->fpsCustom->text());
        if (fps <= 0.0)
            return Any::invalid();
    }
    const bool dropFrame = m_ui->df->isEnabledTo(this) && m_ui->df->isChecked();
    const int fieldOrder = m_ui->interlaced->currentIndex() >= 0 ? m_ui->interlaced->currentData().toInt()
                                                                 : int(KxFramerate::Progressive);
    return Any(KxFramerate(fps, fieldOrder, dropFrame, 0));
}

#include "moc_inputframerate.cpp"
