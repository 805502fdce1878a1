/*
 * Ties a single number field to the delay parameter of the engine filter, with onChange as the
 * common way in for edits and restores.
 */
#include "filteraudiodelay.h"
#include "ui_filteraudiodelay.h"

FilterAudioDelay::FilterAudioDelay(QWidget* parent)
    : EngineFilterWidget("adelay", parent), _validator(-60000, 60000), ui(std::make_unique<Ui::FilterAudioDelayClass>())
{
    ui->setupUi(this);
    ui->delay->setValidator(&_validator);
    connect(ui->delay, &QLineEdit::editingFinished, this, &FilterAudioDelay::onChange);
}

FilterAudioDelay::~FilterAudioDelay() = default;

void FilterAudioDelay::restore(const AnyDict& state)
{
    // While this is set onChange returns at once; the explicit call at the end then commits the
    // restored delay a single time.
    _updating = true;
    _codec.restore(state);
    ui->delay->setText(QString::number(_codec.get("delay").asInt()));
    _updating = false;
    onChange();
}

void FilterAudioDelay::onChange()
{
    if (_updating)
        return;
    bool ok = false;
    const int delay = ui->delay->text().toInt(&ok, 10);
    if (!ok)
        return;
    // The validator's range is wider than this one: 15000 can be entered, but is committed as 0.
    if (delay >= -kMaxDelay && delay <= kMaxDelay) {
        _codec.set("delay", Any(delay));
    } else {
        _updating = true;
        ui->delay->setText(QStringLiteral("0"));
        _codec.set("delay", Any(0));
        _updating = false;
    }
    emit filterChanged(this);
}

#include "moc_filteraudiodelay.cpp"
