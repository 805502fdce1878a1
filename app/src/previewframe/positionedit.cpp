/*
 * Keeps a frame field and a time field in step and announces each accepted frame. The edit
 * handlers are tied to textEdited, which fires for typing but not for setText, so one handler can
 * fill the other field without setting off its partner. setup must run first: until then the frame
 * count and the duration are 0 and every entry is refused.
 */
#include "positionedit.h"

#include <QStringList>

#include "kxplugcore/kxhelpers.h"
#include "ui_positionedit.h"

namespace {

// A decimal number of digits only, within [lo, hi]; -1 otherwise.
int partValue(const QString& part, int lo, int hi)
{
    bool ok = false;
    for (QChar c : part)
        if (!c.isDigit())
            return -1;
    // An empty part passes the loop above and is caught here, as toInt fails on it just as it does
    // on overflow.
    const int v = part.toInt(&ok);
    return ok && v >= lo && v <= hi ? v : -1;
}

QString posText(int frame, double rate)
{
    return QString::fromStdString(KxUtil::printPos(frame, rate));
}

} // namespace

float timeToSeconds(const QString& text)
{
    if (text.startsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char(':')))
        return -1;
    const QStringList parts = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return -1;
    int i = parts.size() - 1;
    if (parts[i].size() != 3)
        return -1;
    const int ms = partValue(parts[i], 0, 999);
    if (ms < 0)
        return -1;
    float seconds = ms / 1000.0f;
    // seconds, then minutes: 0..59 each
    const int factors[] = {1, 60};
    // For 1:02:03:500 the sum grows from 0.5 to 3.5 and 123.5, and the hour below makes it 3723.5.
    for (int f : factors) {
        if (--i < 0)
            return seconds;
        const int v = partValue(parts[i], 0, 59);
        if (v < 0)
            return -1;
        seconds += static_cast<float>(v * f);
    }
    if (--i < 0)
        return seconds;
    // The limit of 596523 hours is the largest whose seconds still fit an int.
    const int hours = partValue(parts[i], 0, 0x7fffffff / 3600);
    if (hours < 0)
        return -1;
    return seconds + static_cast<float>(hours) * 3600.0f;
}

PositionEdit::PositionEdit(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::PositionEditClass>())
{
    ui->setupUi(this);
    m_valid = ui->frame->palette();
    m_valid.setColor(QPalette::Text, Qt::black);
    m_invalid = m_valid;
    m_invalid.setColor(QPalette::Text, Qt::red);
    connect(ui->ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->frame, &QLineEdit::textEdited, this, &PositionEdit::onFrame);
    connect(ui->position, &QLineEdit::textEdited, this, &PositionEdit::onPosition);
}

PositionEdit::~PositionEdit() = default;

void PositionEdit::setup(double frameRate, int frameCount, int frame, const QString& title)
{
    setWindowTitle(title.isEmpty() ? tr("Set position") : title);
    m_frameRate = frameRate > 0 ? frameRate : 25.0;
    m_frame = frame;
    m_frameCount = frameCount;
    m_duration = frameCount / m_frameRate;
    ui->totalFrames->setText(QString::asprintf("%d", frameCount - 1));
    ui->frame->setText(QString::asprintf("%d", frame));
    ui->position->setText(posText(frame, m_frameRate));
    ui->duration->setText(posText(frameCount - 1, m_frameRate));
    ui->frame->setPalette(m_valid);
    ui->position->setPalette(m_valid);
    ui->frame->selectAll();
    emit frameChanged(frame);
}

void PositionEdit::takeFrame(int frame)
{
    // Both fields turn black again, since either may still be red from an earlier bad entry.
    m_frame = frame;
    ui->frame->setPalette(m_valid);
    ui->position->setPalette(m_valid);
    emit frameChanged(frame);
}

void PositionEdit::onFrame()
{
    bool ok = false;
    const int f = ui->frame->text().trimmed().toInt(&ok, 10);
    if (!ok || f >= m_frameCount || f < 0) {
        ui->frame->setPalette(m_invalid);
        return;
    }
    ui->position->setText(posText(f, m_frameRate));
    takeFrame(f);
}

void PositionEdit::onPosition()
{
    const float s = timeToSeconds(ui->position->text());
    // The negated tests also refuse NaN. Staying below the duration keeps the frame in range: 250
    // frames at 25 fps last 10 s, and 9.999 gives frame 249.
    if (!(s >= 0) || !(s < m_duration)) {
        ui->position->setPalette(m_invalid);
        return;
    }
    const int f = static_cast<int>(s * m_frameRate);
    ui->frame->setText(QString::asprintf("%d", f));
    takeFrame(f);
}

#include "moc_positionedit.cpp"
