/*
 * Lets the user pick a range of frames and keeps its two ends consistent. The line edits are the
 * only store of the range: start() and stop() parse them anew on each call. Typing goes through
 * userEdited, which colours and announces but rewrites nothing, while setStartStop and switching
 * on go through check(true), which replaces what does not fit. _updating mutes the textChanged
 * slots during such rewrites, and _maxFrame has to be set before a range that depends on it.
 */
#include "qstartstop.h"

#include <QSignalBlocker>

#include "kxplugcore/exceptions.h"
#include "ui_qstartstop.h"

namespace {

// A base-10 number; `ok` false (and 0) when the text is none.
int frameNumber(const QLineEdit* edit, bool& ok)
{
    const int v = edit->text().toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace

QStartStop::QStartStop(QWidget* parent)
    : FilterWidget(parent), ui(std::make_unique<Ui::QstartStopClass>())
{
    ui->setupUi(this);
    setWhatsThis(tr("<h4>Start/stop frames.</h4>The two input prompts allow you to specify In/Out-points, so that "
                    "only this part of the clip will be encoded. Under <em>Start</em> simply enter the desired "
                    "frame number, you want your export to start. Under <em>Stop</em> you enter the end frame "
                    "for conversion."));
    {
        const QSignalBlocker block(this);
        _maxFrame = 0;
        setStartStop(0, 0);
        switchEdits(false);
    }
    connect(ui->startFrame, &QLineEdit::textChanged, this, &QStartStop::onStartChanged);
    connect(ui->stopFrame, &QLineEdit::textChanged, this, &QStartStop::onStopChanged);
}

QStartStop::~QStartStop() = default;

QStartStop::Check QStartStop::check(bool repair)
{
    // The old value is put back at the end because setStartStop calls this with _updating already
    // on; clearing it here would end the caller's mute.
    const bool was = _updating;
    _updating = true;
    Check c{};
    bool startOk = false;
    bool stopOk = false;
    c.start = frameNumber(ui->startFrame, startOk);
    c.stop = frameNumber(ui->stopFrame, stopOk);
    // The start is judged first, against the stop as typed. With 50 and 20 and a last frame of 100
    // the start is invalid; repair makes it 0, and 20 then passes as the stop.
    c.startValid = startOk && c.start >= 0 && c.start <= c.stop;
    if (!c.startValid && repair) {
        ui->startFrame->setText(QStringLiteral("0"));
        c.start = 0;
    }
    c.stopValid = stopOk && c.stop >= c.start && c.stop <= _maxFrame;
    if (!c.stopValid && repair)
        ui->stopFrame->setText(QString::asprintf("%d", c.stop < c.start ? c.start : _maxFrame));
    _updating = was;
    return c;
}

int QStartStop::start() const
{
    bool startOk = false;
    bool stopOk = false;
    const int s = frameNumber(ui->startFrame, startOk);
    const int e = frameNumber(ui->stopFrame, stopOk);
    return startOk && s >= 0 && s <= e ? s : 0;
}

int QStartStop::stop() const
{
    bool startOk = false;
    bool stopOk = false;
    const int s = frameNumber(ui->startFrame, startOk);
    const int e = frameNumber(ui->stopFrame, stopOk);
    // The start counts as 0 when it is invalid itself, as the check with repair makes it.
    const int start = startOk && s >= 0 && s <= e ? s : 0;
    return stopOk && e >= start && e <= _maxFrame ? e : _maxFrame;
}

void QStartStop::colour(QLineEdit* edit, bool valid)
{
    QPalette p = edit->palette();
    // A disabled edit is grey whatever its validity.
    const QColor c = !edit->isEnabled() ? QColor(Qt::gray) : valid ? QColor(Qt::black)
                                                                   : QColor(Qt::red);
    p.setColor(QPalette::All, QPalette::Text, c);
    edit->setPalette(p);
}

void QStartStop::switchEdits(bool on)
{
    const QSignalBlocker block(this);
    _isOn = on;
    if (on)
        check(true);
    for (QLineEdit* e : {ui->startFrame, ui->stopFrame}) {
        // Enabled first, because colour() looks at the enabled state.
        e->setEnabled(on);
        colour(e, true);
    }
    emit startStopOn(on);
}

void QStartStop::setFilterOn(bool on)
{
    switchEdits(on);
    emit filterOn(this, on);
}

void QStartStop::setMax(int last)
{
    _maxFrame = last < 0 ? 0 : last;
    setStartStop(0, _maxFrame);
}

void QStartStop::setStartStop(int start, int stop)
{
    const bool was = _updating;
    _updating = true;
    ui->startFrame->setText(QString::asprintf("%d", start));
    ui->stopFrame->setText(QString::asprintf("%d", stop));
    // Checked only when both texts are in; earlier, the new start would be measured against the
    // old stop.
    check(true);
    for (QLineEdit* e : {ui->startFrame, ui->stopFrame})
        colour(e, true);
    _updating = was;
    // Listeners get the numbers read back from the edits, since a repair can make them differ from
    // the arguments.
    emit startStopChanged(this->start(), this->stop());
}

void QStartStop::setup(bool on, int last, int start, int stop)
{
    const QSignalBlocker block(this);
    _maxFrame = last < 0 ? 0 : last;
    setStartStop(0, _maxFrame);
    setStartStop(start, stop);
    switchEdits(on);
}

void QStartStop::userEdited(QLineEdit* changed)
{
    if (_updating)
        return;
    // No repair while typing, or a half-typed number would be replaced under the cursor.
    const Check c = check(false);
    QLineEdit* other = changed == ui->startFrame ? ui->stopFrame : ui->startFrame;
    colour(other, other == ui->startFrame ? c.startValid : c.stopValid);
    colour(changed, changed == ui->startFrame ? c.startValid : c.stopValid);
    emit startStopChanged(start(), stop());
}

void QStartStop::onStartChanged()
{
    userEdited(ui->startFrame);
}

void QStartStop::onStopChanged()
{
    userEdited(ui->stopFrame);
}

void QStartStop::store(AnyDict& state)
{
    state.set("name", Any("startstop"));
    state.set("_on", Any(_isOn ? 1 : 0));
    // The effective numbers are stored: an edit shown in red is saved as the value start() or
    // stop() gives in its place.
    state.set("start", Any(start()));
    state.set("stop", Any(stop()));
}

void QStartStop::restore(const AnyDict& state)
{
    const Any& name = state.get("name");
    if (!(name.isText() && name.asString() == "startstop")) {
        kxAssertFail("src\\qstartstop(241)", nullptr);
        return;
    }
    // Listeners hear filterOn first, before the stored range is written, and startStopChanged
    // after it.
    setFilterOn(state.get("_on").asBool());
    const Any& s = state.get("start");
    const Any& e = state.get("stop");
    setStartStop(s.type() == Any::Int32 ? s.asInt() : 0, e.type() == Any::Int32 ? e.asInt() : -1);
}

#include "moc_qstartstop.cpp"
