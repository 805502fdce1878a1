/*
 * Shows a muxer's three output switches and writes them back on OK. load() has to run first: it
 * keeps the muxer pointer that apply() writes through and notes which encoders the muxer carries,
 * which decides the boxes that can be used. Toggling the video box later re-evaluates the PNG box
 * against the flag load() left.
 */
#include "rawmuxdlg.h"

#include "kxdlg/unwrittenwidgets.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "ui_rawmuxsettings.h"

namespace {

bool holds(const Any& names, const char* name)
{
    // A list that is not a vector counts as holding nothing.
    return names.type() == Any::Vector && names.asVector().contains(Any(name));
}

bool isOn(KxCodec* codec, const char* name)
{
    const Any v = codec->getParam(name);
    return v.type() == Any::Int32 && v.asInt() == 1;
}

} // namespace

RawMuxDlg::RawMuxDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::RawMuxSettingsClass>())
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Elementary Stream Settings"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &RawMuxDlg::apply);
    connect(ui->splitVideo, &QCheckBox::toggled, this, &RawMuxDlg::onVideoSplit);
    // The switches the other switches leave out say why.
    kxShowUnwritten(this, "rawmux");
}

RawMuxDlg::~RawMuxDlg() = default;

void RawMuxDlg::load(KxCodec* muxer)
{
    m_muxer = muxer;
    m_audioSplitAvailable = false;
    m_videoSplitAvailable = false;
    m_pngAvailable = false;
    if (!m_muxer)
        return;
    const Any video = m_muxer->getParam("videoCodecs");
    const Any audio = m_muxer->getParam("audioCodecs");
    // Either encoder makes video splitting available, but PNG needs rawvenc: with mj2kvenc alone
    // the video box is enabled and the PNG box stays grey.
    m_videoSplitAvailable = holds(video, "rawvenc") || holds(video, "mj2kvenc");
    m_pngAvailable = holds(video, "rawvenc");
    m_audioSplitAvailable = holds(audio, "rawaenc");

    if (m_audioSplitAvailable)
        ui->splitAudio->setChecked(isOn(m_muxer, "splitAudio"));
    if (m_videoSplitAvailable)
        ui->splitVideo->setChecked(isOn(m_muxer, "splitVideo"));
    ui->splitVideo->setEnabled(m_videoSplitAvailable);
    ui->splitAudio->setEnabled(m_audioSplitAvailable);
    if (m_pngAvailable) {
        ui->png->setChecked(isOn(m_muxer, "rawAsPng"));
        // Set here as well, because toggled is emitted only when the video box really changes
        // state.
        ui->png->setEnabled(ui->splitVideo->isChecked());
    } else {
        ui->png->setEnabled(false);
    }
}

void RawMuxDlg::apply()
{
    if (!m_muxer)
        return;
    m_muxer->setParam("splitVideo", Any(ui->splitVideo->isChecked() ? 1 : 0));
    m_muxer->setParam("splitAudio", Any(ui->splitAudio->isChecked() ? 1 : 0));
    m_muxer->setParam("rawAsPng", Any(ui->png->isChecked() ? 1 : 0));
}

void RawMuxDlg::onVideoSplit(bool on)
{
    if (m_pngAvailable)
        ui->png->setEnabled(ui->splitVideo->isChecked());
}

#include "moc_rawmuxdlg.cpp"
