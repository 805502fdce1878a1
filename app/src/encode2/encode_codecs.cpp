// The output page's choice of multiplexer, encoders and video profile, the format-change
// notification, the output file extension and the codecs' settings dialogs.

#include "encode.h"

#include <QFileInfo>

#include <memory>

#include "dialogplugins/dialogpluginregistry.h"
#include "encode_format.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "outputtree/outputstreamsbox.h"
#include "presetmenu/presetmenu.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "ui_encode.h"

namespace {

// Module types of the registry.
constexpr int kMuxerModules = 10;
constexpr int kAudioEncoderModules = 6;
constexpr int kVideoEncoderModules = 7;

// Profiles of the constant-rate transport streams, whose video encoders adjust their rate
// to the multiplexer.
constexpr int kTsAdjustFirstProfile = 0x2160000;
// Both ends belong to the range: applyTsAdjust turns a profile away only when it lies below the
// first or above the last value, so 0x2160000 to 0x2160064 covers 101 profiles.
constexpr int kTsAdjustLastProfile = 0x2160064;

// Fills a codec combo with the registry's modules of a type that the pipe offers, in
// registry order; the current module's item becomes current.
void fillCodecCombo(QComboBox* combo, int moduleType, const AnyVector& offered, const std::string& current)
{
    combo->clear();
    const AnyVector modules = kx_registry()->modules(moduleType);
    for (const Any& info : modules) {
        if (info.type() != Any::Dict)
            continue;
        // A module reaches the combo only when the registry gives it a text name and the pipe
        // offers that same name; the registry alone decides the order.
        const Any& name = info.asDict().get("name");
        if (!name.isText() || !offered.contains(name))
            continue;
        const std::string module = name.asString();
        KxModule* m = kx_registry()->module(module.c_str());
        // The item shows the display name but carries the module name as its data, which
        // onVideoCodec, onAudioCodec and onMuxer read back. A module the registry cannot return is
        // listed under its bare name.
        combo->addItem(QString::fromUtf8(m ? m->displayName() : module.c_str()), QString::fromStdString(module));
        if (module == current)
            combo->setCurrentIndex(combo->findData(QString::fromStdString(module)));
    }
    // With one entry or none there is nothing to choose, so the combo is disabled.
    combo->setEnabled(combo->count() > 1);
}

// Returns a copy. A key whose value is not a vector gives an empty list, and fillCodecCombo then
// ends with an empty, disabled combo.
AnyVector offeredNames(const AnyDict& available, const char* key)
{
    const Any& v = available.get(key);
    return v.type() == Any::Vector ? v.asVector() : AnyVector();
}

} // namespace

// ---- combos ---------------------------------------------------------------------------------

void Encode::updateCodecCombos()
{
    KxEncodePipe* pipe = encodePipe();
    if (!pipe)
        return;
    const Any availableValue = pipe->getParam("availableCodecs");
    const AnyDict available = availableValue.type() == Any::Dict ? availableValue.asDict() : AnyDict();
    // A name stays empty when the pipe has no stream of that type or the stream has no encoder;
    // fillCodecCombo then finds no module to make current.
    std::string video, audio, muxer;
    if (pipe->nrStreams(KX_STREAM_VIDEO) > 0) {
        if (KxCodec* e = currentEncoder(1))
            video = e->name();
    }
    if (pipe->nrStreams(KX_STREAM_AUDIO) > 0) {
        if (KxCodec* e = currentEncoder(2))
            audio = e->name();
    }
    if (pipe->muxer())
        muxer = pipe->muxer()->name();
    fillCodecCombo(ui->muxer, kMuxerModules, offeredNames(available, "muxers"), muxer);
    fillCodecCombo(ui->audioCodec, kAudioEncoderModules, offeredNames(available, "acodecs"), audio);
    fillCodecCombo(ui->videoCodec, kVideoEncoderModules, offeredNames(available, "vcodecs"), video);
}

// The types come from the preset when its metadata limits them, otherwise from the encoder
// (presetAllowedTypes). An answer that is not a vector leaves the combo empty and disabled.
void Encode::updateCodecTypeCombo()
{
    ui->codecType->clear();
    KxCodec* video = currentEncoder(1);
    OutputFile* out = output();
    const Any types = presetAllowedTypes(out ? out->preset() : nullptr, video);
    if (types.type() == Any::Vector) {
        for (const Any& t : types.asVector()) {
            if (t.type() != Any::Dict)
                continue;
            const Any& name = t.asDict().get("name");
            const Any& type = t.asDict().get("type");
            // The number becomes the item's data and is what onCodecType writes to the pipe; a
            // type that is not a number is stored as 0.
            ui->codecType->addItem(anyToQString(name), type.isNumber() ? type.asInt() : 0);
        }
        const Any current = video ? video->getParam("type") : Any();
        // findData gives -1 for a type outside the list, and the combo then shows no selection
        // instead of a wrong one.
        if (current.isNumber())
            ui->codecType->setCurrentIndex(ui->codecType->findData(current.asInt()));
    }
    ui->codecType->setEnabled(ui->codecType->count() > 1);
}

// ---- choosing encoders, multiplexer and profile ---------------------------------------------

void Encode::onVideoCodec(int index)
{
    OutputStream* os = currentStream(1);
    if (!os) {
        kxAssertFail("src\\encode2(1103)", "No video stream selected?");
        return;
    }
    // The byte array is a named local so that the pointer passed to onSetCodec stays valid for the
    // whole call.
    const QByteArray name = ui->videoCodec->itemData(index).toString().toUtf8();
    onSetCodec(os, name.constData());
}

void Encode::onAudioCodec(int index)
{
    // onAudioAdvanced raises this flag while it moves the combo to an encoder that is already in
    // place, so the move is not handled as a choice by the user.
    if (_audioCodecReselect)
        return;
    OutputStream* os = currentStream(2);
    if (!os)
        return;
    const QByteArray name = ui->audioCodec->itemData(index).toString().toUtf8();
    onSetCodec(os, name.constData());
}

// Replaces the stream's encoder, adapts the new one to its source, then refreshes the page,
// announces the change and brings the file extension into line, in that order, so listeners find
// settings that are already matched.
void Encode::onSetCodec(OutputStream* os, const char* name)
{
    OutputFile* out = output();
    if (!os || !name || !out)
        return;
    KxCodec* encoder = os->encoder();
    // Choosing the encoder already in place does nothing, so its settings survive a repeated
    // selection.
    if (encoder && std::string(encoder->name()) == name)
        return;
    if (out->setCodec(os, name, appSettings()->mode()) != 0) {
        kxAssertFail("src\\encode2(1065)", "Encode.onSetCodec: setCodec failed");
        return;
    }
    if (os->type() == KX_STREAM_AUDIO) {
        // The encoder is fetched from the stream again, because setCodec has just changed it and
        // the pointer read above no longer describes the stream.
        const bool dolby = isDolbyProCodec(os->encoder());
        ui->stereo->setVisible(!dolby);
        ui->dolbyChannels->setVisible(dolby);
        if (dolby)
            matchDolbyChannels(os);
    }
    // Only the changed stream is handed over, so the matcher touches no other encoder; the pipe's
    // "pal" value is the one setting that can reach further.
    OutputStreamList only;
    only.append(os);
    onCopyFormatStreams(&only);
    // Needed in addition to the call above, which returns without a refresh when automatch is off
    // or the stream has no source, and otherwise refreshes only the part for the stream's type.
    updateView(15);
    notifyFormatChanged();
    updateOutputExtension();
    emit filenameChanged();
}

void Encode::onMuxer(int index)
{
    const Any name = qStringToAny(ui->muxer->itemData(index).toString());
    const std::string text = name.asString();
    onSetMuxer(text.c_str());
}

void Encode::onSetMuxer(const char* name)
{
    OutputFile* out = output();
    KxEncodePipe* pipe = encodePipe();
    if (!name || !out || !pipe)
        return;
    if (pipe->muxer() && std::string(pipe->muxer()->name()) == name)
        return;
    out->setMuxer(name);
    // Must follow setMuxer: the adjustment applies only when the pipe's multiplexer is already
    // "mptsmux".
    applyTsAdjust();
    project()->validateSelection();
    emit eventMapper()->outputStreamsChanged();
}

void Encode::onCodecType(int index)
{
    if (_updating)
        return;
    KxEncodePipe* pipe = encodePipe();
    if (!pipe)
        return;
    // The choice is written to the pipe, while updateCodecTypeCombo reads the current type back
    // from the video encoder.
    pipe->setParam("type", Any(ui->codecType->itemData(index).toInt()));
    applyTsAdjust();
    updateView(15);
    notifyFormatChanged();
    updateOutputExtension();
    emit filenameChanged();
}

// Sets "tsAdjust" to 1 on the video encoders when four conditions hold: the application setting
// does not disable it, the current preset is not a custom one, its profile is in the range above
// and the multiplexer is "mptsmux". It does not set the parameter back to 0.
void Encode::applyTsAdjust()
{
    if (appSettings()->disableTSAdjust() != 0)
        return;
    PresetMenu* menu = presetMenu();
    const KxPreset* preset = menu ? menu->currentPreset() : nullptr;
    if (!preset || preset->isCustom())
        return;
    if (preset->profile() < kTsAdjustFirstProfile || preset->profile() > kTsAdjustLastProfile)
        return;
    KxEncodePipe* pipe = encodePipe();
    if (!pipe || !pipe->muxer() || std::string(pipe->muxer()->name()) != "mptsmux")
        return;
    OutputStreamList videos;
    output()->streamsOfType(videos, 1);
    for (int i = 0; i < videos.count(); ++i) {
        KxCodec* encoder = videos.at(i)->encoder();
        if (!encoder)
            continue;
        // The exception is caught for each encoder separately, so one that does not know the
        // parameter does not keep the following ones from being set.
        try {
            encoder->setParam("tsAdjust", Any(1));
        } catch (const KxParamException&) {
            // This encoder has no rate adjustment.
        }
    }
}

// ---- format changes and the output extension -------------------------------------------------

void Encode::notifyFormatChanged()
{
    _streamsBox->updateView();
    emit fmtChanged();
    emit eventMapper()->outputFormatChanged(nullptr);
    _estimateFileSize();
}

void Encode::onAudioBitrate()
{
    notifyFormatChanged();
}

void Encode::onAudioBitsPerSample()
{
    notifyFormatChanged();
}

void Encode::updateOutputExtension()
{
    QString name = ui->outputFile->filename();
    if (name.isEmpty())
        return;
    KxEncodePipe* pipe = encodePipe();
    const Any extValue = pipe ? pipe->getParam("extension") : Any();
    // Stands in when there is no pipe or the pipe names no extension, so the name still gets a
    // visible suffix.
    QString ext = QStringLiteral("???");
    if (extValue.type() == Any::String && !extValue.asString().empty())
        ext = QString::fromStdString(extValue.asString());
    const QString suffix = QLatin1Char('.') + ext;
    // The comparison is case sensitive: "clip.TS" does not end with ".ts" and goes on to be
    // rewritten as "clip.ts". On a match checkSameName still runs, since it also stores the name
    // in the output.
    if (name.endsWith(suffix)) {
        checkSameName();
        return;
    }
    const QFileInfo info(name);
    const QString fileName = info.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Cuts the old extension but keeps the folder. For "/v/clip.mpg" the sizes are 11 and 8 and
    // the dot is at 4, so 11 - 8 + 4 = 7 characters remain: "/v/clip". A dot in first place, as in
    // ".mpg", starts a hidden name and is not cut.
    if (!info.suffix().isEmpty() && dot > 0)
        name.truncate(name.size() - fileName.size() + dot);
    name += suffix;
    ui->outputFile->setText(name);
    checkSameName();
    if (OutputFile* out = output())
        out->setFilename(qStringToAny(name));
    emit encodingEnabled(true);
    emit filenameChanged();
}

// ---- settings dialogs -----------------------------------------------------------------------

Encode::DialogRun Encode::editCodec(KxCodec* codec)
{
    std::unique_ptr<SettingsDlg> dialog(_dlgRegistry->createDialog(codec->name(), this));
    if (!dialog)
        return DialogRun::NoDialog;
    try {
        // A result of 0 from edit() is the one outcome that makes the callers refresh and
        // announce.
        return dialog->edit(codec, this) == 0 ? DialogRun::Refresh : DialogRun::Unchanged;
    } catch (...) {
        // A failing plug-in leaves the codec as it was; the page changes nothing.
        kx_dbg()->log(KX_DBG_ERROR, "Settings dialog of %s failed", codec->name());
        return DialogRun::Unchanged;
    }
}

void Encode::onVideoAdvanced()
{
    KxCodec* encoder = currentEncoder(1);
    if (!encoder) {
        kx_dbg()->log(KX_DBG_VERBOSE, "Will not show adv. dialog -> no video encoder");
        return;
    }
    const DialogRun run = editCodec(encoder);
    if (run == DialogRun::NoDialog)
        kx_dbg()->log(KX_DBG_ERROR, "Failed to create %s dialog instance", encoder->name());
    if (run != DialogRun::Refresh)
        return;
    // The video dialog can change what the pipe reports as its extension, so the name is updated
    // here too, before the video part of the page is refreshed.
    notifyFormatChanged();
    updateOutputExtension();
    emit filenameChanged();
    updateView(1);
}

void Encode::onMuxerAdvanced()
{
    KxEncodePipe* pipe = encodePipe();
    KxMuxer* muxer = pipe ? pipe->muxer() : nullptr;
    if (!muxer || editCodec(muxer) != DialogRun::Refresh)
        return;
    notifyFormatChanged();
    updateView(15);
}

void Encode::onAudioAdvanced()
{
    OutputStream* os = currentStream(2);
    KxCodec* encoder = os ? os->encoder() : nullptr;
    if (!encoder)
        return;
    // Copied as a string because the dialog may exchange the stream's encoder; after the run the
    // encoder is taken from the stream again and the old pointer is not used.
    const std::string before = encoder->name();
    if (editCodec(encoder) != DialogRun::Refresh)
        return;
    KxCodec* after = os->encoder();
    if (after && before != after->name()) {
        _audioCodecReselect = true;
        ui->audioCodec->setCurrentIndex(ui->audioCodec->findData(QString::fromUtf8(after->name())));
        _audioCodecReselect = false;
    }
    notifyFormatChanged();
    updateView(2);
}

// Chooses the dialog by the tab that is shown, not by a stream, and does nothing on other or
// disabled tabs. onMultichannel also comes here for the Dolby encoders.
void Encode::onAdvancedSettings()
{
    QTabWidget* tabs = ui->tabWidget;
    const int index = tabs->currentIndex();
    if (index < 0 || !tabs->isTabEnabled(index))
        return;
    QWidget* page = tabs->currentWidget();
    if (page == ui->tabVideo)
        onVideoAdvanced();
    else if (page == ui->tabMuxer)
        onMuxerAdvanced();
    else if (page == ui->tabAudio)
        onAudioAdvanced();
}

void Encode::loadDialogPlugins(const QString& folder)
{
    _dlgRegistry->scan(folder);
    // The integer 0 selects the overload that takes a menu index, not the one that takes a preset
    // name.
    onPreset(0);
}
