/*
 * Carries the PID between the selected output stream, the multiplexer and the form. updateView
 * reads the selection and the multiplexer's parameters, loads the limits into the validator and
 * then fills the widgets. User edits come back through the slots, which write to the stream or the
 * multiplexer. _inUpdate separates the two directions, so that filling the form is not taken for
 * an edit.
 */
#include "streamsettings.h"

#include <QLineEdit>

#include <cstring>

#include "eventmapper.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/muxer.h"
#include "modelutil.h"
#include "outputfile.h"
#include "pidvalidator.h"
#include "project.h"
#include "ui_streamsettings.h"

namespace {

const char* const kNoPidChange = "Current profile does not allow PID change";

bool isTransportStreamMuxer(const KxMuxer* mux)
{
    return mux && (std::strcmp(mux->name(), "mptsmux") == 0 || std::strcmp(mux->name(), "mpegtsmux") == 0);
}

} // namespace

StreamSettings::StreamSettings(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::StreamSettings>())
{
    ui->setupUi(this);
    ui->pidWarning->clear();
    ui->programBox->setEditable(false);
    // The line edit is the validator's parent: it owns the validator and is the widget whose text
    // validate() colours.
    _validator = new PIDValidator(ui->pidValue);
    ui->pidValue->setValidator(_validator);
    if (EventMapper* hub = eventMapper()) {
        hub->connectTo(SIGNAL(outputStreamSelected(OutputStream*)), this, SLOT(updateView()));
        hub->connectTo(SIGNAL(outputStreamsChanged()), this, SLOT(updateView()));
    }
    connect(ui->autoPid, &QCheckBox::stateChanged, this, &StreamSettings::_onAutoPID);
    connect(ui->pidValue, &QLineEdit::editingFinished, this, &StreamSettings::_onSetPID);
    connect(ui->pidValue, &QLineEdit::textChanged, this, &StreamSettings::_onPIDChanged);
    connect(ui->programBox, &QComboBox::activated, this, &StreamSettings::_onProgramChanged);
}

StreamSettings::~StreamSettings() = default;

KxMuxer* StreamSettings::muxer() const
{
    Project* p = project();
    OutputFile* out = p ? p->target() : nullptr;
    return out && out->encodePipe() ? out->encodePipe()->muxer() : nullptr;
}

// Compares the remembered pointer with the output's current streams without dereferencing it, so a
// stream removed since the last updateView gives null instead of being used.
OutputStream* StreamSettings::liveStream() const
{
    Project* p = project();
    OutputFile* out = p ? p->target() : nullptr;
    return out && _stream && out->streams()->contains(_stream) ? _stream : nullptr;
}

void StreamSettings::updateView()
{
    Project* p = project();
    _stream = p ? p->selection().selected : nullptr;
    if (!_stream)
        return;
    OutputFile* out = _stream->owner();
    KxMuxer* mux = out && out->encodePipe() ? out->encodePipe()->muxer() : nullptr;
    if (!isTransportStreamMuxer(mux)) {
        setEnabled(false);
        return;
    }
    setEnabled(true);
    // setChecked below emits stateChanged at once. Without this flag _onAutoPID would write the
    // value back to the multiplexer and call updateView again. _onPIDChanged does not test the
    // flag, so it still fills in the hexadecimal text.
    _inUpdate = true;
    ui->pidWarning->clear();
    const int pid = _stream->pid();
    const Any range = mux->getParam("streamPIDRange");
    const AnyDict info = range.type() == Any::Dict ? range.asDict() : AnyDict();
    if (!info.empty()) {
        const Any& r = info.get("range");
        if (r.type() == Any::Pair) {
            const auto [low, high] = r.asPair();
            _validator->setRange(low, high);
        }
        const Any& used = info.get("used");
        if (used.type() == Any::Vector) {
            // The stream's own PID is left out, or its present value would be reported as taken.
            // For a stream on 256 and a used list of 256 and 257, only 257 remains.
            AnyVector others;
            for (const Any& v : used.asVector())
                if (!(v.isNumber() && v.asInt() == pid))
                    others.append(v);
            _validator->setUsed(others);
        }
        const Any& reserved = info.get("reserved");
        if (reserved.type() == Any::Vector)
            _validator->_reserved = reserved.asVector();
    }
    const Any useDefault = mux->getParam("useDefaultPIDs");
    const bool automatic = useDefault.isNumber() && useDefault.asInt() != 0;
    if (automatic) {
        ui->autoPid->setChecked(true);
        ui->pidValue->hide();
        if (info.empty()) {
            ui->autoPid->setEnabled(false);
            ui->pidHex->setText(tr(kNoPidChange));
            ui->pidHex->show();
        } else {
            ui->autoPid->setEnabled(true);
            ui->pidHex->hide();
        }
    } else {
        ui->autoPid->setChecked(false);
        // Comes after the validator got its limits, because setting the text validates it and
        // triggers _onPIDChanged, which shows the resulting message.
        ui->pidValue->setText(QString::number(pid));
        ui->pidValue->show();
        ui->pidHex->show();
        if (info.empty()) {
            // With no PID information the box is shown checked and locked, even though
            // useDefaultPIDs is off.
            ui->autoPid->setChecked(true);
            ui->autoPid->setEnabled(false);
            ui->pidValue->setEnabled(false);
            // Must follow setText above, whose textChanged signal writes the hexadecimal value
            // into this same label.
            ui->pidHex->setText(tr(kNoPidChange));
        } else {
            ui->autoPid->setEnabled(true);
            ui->pidValue->setEnabled(true);
        }
    }
    ui->programLbl->hide();
    ui->programBox->hide();
    _inUpdate = false;
}

void StreamSettings::_onPIDChanged(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        ui->pidHex->clear();
        ui->pidWarning->clear();
        return;
    }
    // Padded to four hexadecimal digits: 256 gives 0x0100.
    ui->pidHex->setText(QStringLiteral("0x%1 ").arg(value, 4, 16, QLatin1Char('0')));
    // QLineEdit runs its validator before it emits textChanged, so the message already belongs to
    // this text.
    ui->pidWarning->setText(_validator->message());
}

void StreamSettings::_onSetPID()
{
    OutputStream* os = liveStream();
    if (_inUpdate || !os)
        return;
    QString text = ui->pidValue->text();
    int pos = 0;
    // Checked again at the moment of storing, against the validator's current limits. A PID in a
    // reserved range passes, since that is only a warning, while one in use does not.
    if (_validator->validate(text, pos) != QValidator::Acceptable)
        return;
    if (os->setPid(text.toInt()) != 0)
        KX_MODEL_FAIL("StreamSettings._onSetPID: the multiplexer refused the PID");
}

void StreamSettings::_onAutoPID(int state)
{
    KxMuxer* mux = muxer();
    if (_inUpdate || !liveStream() || !mux)
        return;
    // A refused parameter is not reported. The updateView call below reads useDefaultPIDs back, so
    // the page follows the value the multiplexer really holds.
    try {
        mux->setParam("useDefaultPIDs", Any(state == Qt::Checked ? 1 : 0));
    } catch (const KxParamException&) {
    }
    updateView();
}

// The program box is kept hidden (updateView), so a choice there has nothing to change yet.
void StreamSettings::_onProgramChanged(int) {}

#include "moc_streamsettings.cpp"
