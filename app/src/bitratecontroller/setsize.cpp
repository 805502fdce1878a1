/*
 * Turns a typed file size into stream bitrates and shows what those rates would really produce.
 * Each edit runs updateValues(), which parses the text with wantedBits(), divides by the duration,
 * lets the engine split the rate and then has updateGui() print the breakdown and judge the
 * result. m_video, m_audio and m_computed carry the outcome from there to bitrates(), which the
 * caller reads.
 */
#include "setsize.h"

#include <QLineEdit>

#include <cmath>
#include <cstdint>
#include <limits>

#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "ui_setsize.h"

namespace {

constexpr double kBitsPerKB = 8192.0;
// 1024 x 1024 x 8, the same megabyte that the constructor and updateGui() divide by when they
// print a size.
constexpr double kBitsPerMB = 8388608.0;
// A computed size within this factor either way of the wanted one counts as reached.
constexpr double kTolerance = 1.1;

QPalette textPalette(const QColor& colour)
{
    QPalette p;
    // The colour is set for all three groups, so that the field keeps it when the window is
    // inactive or the field is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Text, colour);
    return p;
}

// Adds to total without clearing it, so one counter can run over video and audio. The label opens
// the <b> that is closed here; an entry that is not a bitrate shows N/A and adds nothing.
QString rateLines(const AnyVector& rates, const char* label, int64_t& total)
{
    QString text;
    for (int i = 0; i < rates.size(); ++i) {
        const Any& r = rates[i];
        const bool isRate = r.type() == Any::Bitrate;
        text += QString::fromLatin1(label).arg(i + 1) +
                (isRate ? QString::fromStdString(r.asBitrate().desc()) : QStringLiteral("N/A")) +
                QStringLiteral("</b><br/>");
        if (isRate)
            total += r.asBitrate().target;
    }
    return text;
}

} // namespace

SetSize::SetSize(const MediaTime& duration, KxEncodePipe* pipe, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SetSizeClass>()), m_pipe(pipe), m_duration(duration)
{
    ui->setupUi(this);
    const Any estimate = pipe ? pipe->getParam("estimateSecKb") : Any();
    const int64_t rate = estimate.isNumber() && std::isfinite(estimate.asDouble())
                             ? static_cast<int64_t>(estimate.asDouble()) * 8000
                             : 0;
    // An estimate of 1000 gives 8000000 bit/s; over 60 seconds that is 60000000 bytes, shown as
    // 57.22MB.
    const float sizeMB = static_cast<float>(m_duration.seconds() * static_cast<double>(rate) * 0.125 / 1024 / 1024);
    ui->size->setText(QString::asprintf("%6.2fMB", static_cast<double>(sizeMB)));
    connect(ui->ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->size, &QLineEdit::textChanged, this, &SetSize::updateValues);
    m_normal = textPalette(Qt::black);
    m_error = textPalette(Qt::red);
    m_sizeTip = ui->size->toolTip();
    // The text was set before textChanged was connected, so the first computation is started by
    // hand. It needs the palettes and the tooltip saved just above.
    updateValues();
}

SetSize::~SetSize() = default;

bool SetSize::bitrates(AnyVector& video, AnyVector& audio) const
{
    video = m_computed ? m_video : AnyVector();
    audio = m_computed ? m_audio : AnyVector();
    return m_computed;
}

bool SetSize::wantedBits(double& bits) const
{
    const QString text = ui->size->text().toLower().trimmed();
    const QString unit = text.right(2);
    bool ok = false;
    const float number = text.left(text.size() - 2).toFloat(&ok);
    // toFloat() also accepts "inf" and "nan", which are no sizes.
    if (!ok || !std::isfinite(number))
        return false;
    // "700MB" gives 700 x 8388608 = 5872025600 bits.
    bits = static_cast<double>(number) * (unit == QLatin1String("kb") ? kBitsPerKB : kBitsPerMB);
    return true;
}

void SetSize::markSize(bool valid)
{
    ui->size->setPalette(valid ? m_normal : m_error);
    ui->size->setToolTip(valid ? m_sizeTip : tr("Invalid output size for this format."));
}

void SetSize::updateValues()
{
    double bits = 0;
    // A text that does not read as a size only marks the field; the rates of the last readable
    // size and m_computed stay.
    if (!wantedBits(bits)) {
        markSize(false);
        return;
    }
    markSize(true);
    // Without a duration, or for a size whose rate does not fit the engine's 32-bit
    // rates, there is nothing to divide: nothing is computed and nothing will be written.
    const double seconds = m_duration.seconds();
    // 5872025600 bits over 5400 seconds give 1087412 bit/s after truncation.
    const double rate = seconds > 0 ? std::trunc(bits / seconds) : 0;
    const bool computable = m_pipe && seconds > 0 && rate > 0 && rate <= std::numeric_limits<int32_t>::max();
    // A failed division still shows the nearest rates the engine found, but they are
    // not handed out.
    m_video = AnyVector();
    m_audio = AnyVector();
    m_computed = computable && KxUtil::targetBitrate(m_pipe, static_cast<int>(rate), m_video, m_audio);
    markSize(m_computed);
    updateGui();
}

void SetSize::updateGui()
{
    int64_t total = 0;
    QString text = rateLines(m_video, "Video #%1: <b>", total);
    text += rateLines(m_audio, "Audio #%1: <b>", total);
    const double seconds = m_duration.seconds();
    const auto actual = static_cast<int64_t>(seconds * static_cast<double>(total));
    text += QStringLiteral("Total : <b>%1kbps</b><br/>").arg(static_cast<double>(total) / 1000.0, 0, 'g', 6);
    text += QString::asprintf("Actual size <b>%6.2fMB</b><br/>", static_cast<double>(actual) / 1024 / 1024 / 8);
    ui->breakdown->setText(text);

    double wanted = 0;
    // For a wanted 100 MB, results from about 90.9 to 110 MB pass.
    const bool valid = m_computed && wantedBits(wanted) && !(static_cast<double>(actual) / kTolerance > wanted) &&
                       !(static_cast<double>(actual) * kTolerance < wanted);
    markSize(valid);
}

#include "moc_setsize.cpp"
