// The output page's format controls: frame size, video standard, aspect and rate; audio
// rate, channels and profile; bitrates, two passes and performance; the size estimate
// and the output file naming.
//
// Every control writes its parameter straight into the engine object (the current
// encoder, or the encode pipe) and the page then refreshes every control from the engine
// and announces the change (notifyFormatChanged): a change can move the limits of the
// others, and the engine alone decides what is valid.

#include "encode.h"
#include "encode_format.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "audiochannels/audiochannels.h"
#include "bitratecontroller/bitratecontroller.h"
#include "bitratecontroller/setsize.h"
#include "filenameedit/qfilenameedit.h"
#include "filterholder2/filterholder2.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/formatmatch.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "project/inputfile.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "kxprompt.h"
#include "qcomboboxex/frameratecombo.h"
#include "qstartstop/qstartstop.h"
#include "textsubtitles/mpegsubtitles.h"
#include "textsubtitles/textsubtitles.h"
#include "ui_encode.h"
#include "widgets/checkedmsgbox.h"
#include "widgets/discretespinbox.h"

namespace {

// The integer value of a parameter, `fallback` for any other answer.
int intOf(const Any& v, int fallback)
{
    // Strict on purpose of type: a double or a bitrate also gives the fallback, so callers choose
    // a fallback that suits their own case.
    return v.type() == Any::Int32 ? v.asInt() : fallback;
}

// Whether an engine answer counts as set: a non-zero number.
bool isOn(const Any& v)
{
    return v.isNumber() && v.asDouble() != 0;
}

// Writes one parameter; a name the object does not know changes nothing.
int setOrIgnore(KxCodec* codec, const char* name, const Any& value)
{
    // Gives -1 for a null object or an unknown parameter; exceptions of other types pass through.
    // A value that was not taken shows at the next refresh, because the controls are read back
    // from the engine.
    if (!codec)
        return -1;
    try {
        return codec->setParam(name, value);
    } catch (const KxParamException&) {
        return -1;
    }
}

// Enables or disables a page of the tab widget (the tab when it is shown); a disabled
// current page gives way to `fallback`.
void enableTabPage(QTabWidget* tabs, QWidget* page, bool on, QWidget* fallback)
{
    // indexOf gives -1 for a page that is not in the tab widget at the moment. The page widget
    // itself is switched in either case, so it has the right state when it is shown later.
    const int index = tabs->indexOf(page);
    if (index >= 0)
        tabs->setTabEnabled(index, on);
    page->setEnabled(on);
    // The fallback is used only if it is a tab itself; otherwise the current tab stays.
    if (!on && tabs->currentWidget() == page && tabs->indexOf(fallback) >= 0)
        tabs->setCurrentWidget(fallback);
}

// Binds a filter holder to a stream without storing or announcing anything.
void bindQuietly(FilterHolder* holder, InputStream* stream)
{
    // The holder is left quiet on return. The caller must call setQuiet(false) once its own
    // updates are done, as bindVideoStreamTabs and bindAudioStreamTabs do.
    holder->setQuiet(true);
    holder->setInputStream(stream);
}

// The int data of a combo item, invalid when it has none.
Any itemValue(const QComboBox* combo, int index)
{
    // An index outside the combo, such as -1, also has no data. The invalid result tells
    // writeAndAnnounce to write nothing and only refresh.
    const QVariant data = combo->itemData(index);
    return data.isValid() ? Any(data.toInt()) : Any();
}

// A tab binding's stream: reported at `nullAt` when missing, at `typeAt` when of another type.
bool isStreamOfType(const OutputStream* stream, int type, const char* nullAt, const char* typeAt)
{
    // Both failures are reported through the assertion, each with its own position, and the caller
    // then leaves the tabs as they were.
    if (!stream || stream->type() != type) {
        kxAssertFail(stream ? typeAt : nullAt, nullptr);
        return false;
    }
    return true;
}

// Accepts a null stream, so callers can pass the result of currentStream unchecked and test only
// the source.
InputStream* firstSource(const OutputStream* os)
{
    return os && os->nrSources() > 0 ? os->source(0) : nullptr;
}

// ---- standard frame sizes ---------------------------------------------------------------

struct FrameSize {
    int w;
    int h;
    const char* cinemaName; // the name the Motion JPEG 2000 encoder gives it, or null
};

// standardFrameSizes keeps this order, so it is also the order of the entries in the size menu.
const FrameSize kFrameSizes[] = {
    {160, 120, nullptr},
    {176, 144, nullptr},
    {320, 240, nullptr},
    {352, 240, nullptr},
    {352, 288, nullptr},
    {480, 480, nullptr},
    {480, 576, nullptr},
    {640, 480, nullptr},
    {768, 576, nullptr},
    {704, 480, nullptr},
    {704, 576, nullptr},
    {720, 480, nullptr},
    {720, 486, nullptr},
    {720, 576, nullptr},
    {1024, 576, nullptr},
    {1024, 768, nullptr},
    {1280, 720, nullptr},
    {1440, 1080, nullptr},
    {1920, 1080, nullptr},
    {1998, 1080, "2K Flat"},
    {2048, 858, "2K Scope"},
    {3996, 2160, "4K Flat"},
    {4096, 1716, "4K Scope"},
};

// Matched against the encoder's name; for other encoders the cinema sizes are listed without their
// descriptions.
constexpr const char* kCinemaEncoder = "mj2kvenc";

// ---- texts ------------------------------------------------------------------------------

const char* const kSameNameLabel = QT_TRANSLATE_NOOP(
    "Encode", "Input and output filenames are the same, please select different output name.");
const char* const kP2RenameText = QT_TRANSLATE_NOOP(
    "Encode",
    "Output file has be renamed to <b>%1</b>. Valid P2 filename must consist of 6 characters of which first 4 "
    "are numbers 0-9 and last two either numbers '0'-'9' or letters 'A'-'Z'");

// Answers to the same-name question after which the page stops asking and takes a name
// of its own (a scripted or unattended run answers nothing else).
constexpr int kSameNameQuestions = 10;

} // namespace

// ---- limits of the current preset ---------------------------------------------------------

namespace {

// Reads one limit, with the preset taking precedence over the encoder. The getter is passed as a
// member pointer, so one function serves the three limits below. A preset without metadata, or
// whose getter returns null, falls through to the encoder's parameter, and with no encoder either
// the result is an invalid value.
Any presetLimit(const KxPreset* preset, KxCodec* encoder, const Any* (KxPresetMeta::*limit)() const,
                const char* param)
{
    if (preset) {
        if (const KxPresetMeta* meta = preset->presetMeta()) {
            if (const Any* v = (meta->*limit)())
                return *v;
        }
    }
    return encoder ? encoder->getParam(param) : Any();
}

} // namespace

// onCopyFormatStreams uses this to decide whether the source's "pal" value may be taken over.
Any presetPalRange(const KxPreset* preset, KxCodec* encoder)
{
    return presetLimit(preset, encoder, &KxPresetMeta::palRange, "palRange");
}

Any presetAllowedTypes(const KxPreset* preset, KxCodec* encoder)
{
    return presetLimit(preset, encoder, &KxPresetMeta::allowedTypes, "allowedTypes");
}

// The answer has one of two shapes, a dictionary of bounds or a vector of single sizes, and
// updateFrameSize handles each in its own way.
Any presetSizeRange(const KxPreset* preset, KxCodec* encoder)
{
    return presetLimit(preset, encoder, &KxPresetMeta::sizeRange, "sizeRange");
}

// The answer decides which channel control is visible, whether the channel count follows the
// sources (matchDolbyChannels) and which dialog onMultichannel opens.
bool isDolbyProCodec(KxCodec* encoder)
{
    if (!encoder)
        return false;
    const std::string name = encoder->name();
    return name == "ddproaenc" || name == "ddplusproaenc";
}

// ---- video ----------------------------------------------------------------------------------

AnyVector standardFrameSizes(int wmin, int wmax, int hmin, int hmax, const char* encoderName)
{
    const bool cinema = encoderName && std::string(encoderName) == kCinemaEncoder;
    AnyVector sizes;
    for (const FrameSize& s : kFrameSizes) {
        // The bounds are inclusive and both dimensions must fit. With widths 720 to 1280 and
        // heights 480 to 720, 1280 x 720 is kept while 1024 x 768 is dropped for its height.
        if (s.w < wmin || s.w > wmax || s.h < hmin || s.h > hmax)
            continue;
        AnyDict entry{{"w", s.w}, {"h", s.h}};
        if (cinema && s.cinemaName)
            entry.set("desc", Any(s.cinemaName));
        sizes.append(Any(entry));
    }
    return sizes;
}

void setSpinRange(int lo, int hi, int value, int step, QSpinBox* spin, const char* name)
{
    // The range must be set before the value, because a spin box clamps setValue to the range it
    // has at that moment.
    spin->setRange(lo, hi);
    // A value outside the range is only logged; Qt then clamps it, so 1920 in a range of 16 to 720
    // is shown as 720 while the encoder keeps its own number.
    if (value < lo || value > hi)
        qDebug().nospace() << "Spinbox error - " << name << " range " << lo << ".." << hi << ", value " << value;
    spin->setValue(value);
    // A step of 0 or less leaves the spin box's present step alone.
    if (step > 0)
        spin->setSingleStep(step);
    // Equal ends mean a fixed value, so the control is shown but cannot be changed.
    spin->setEnabled(lo < hi);
}

// When the present and the new rate are both interlaced but differ in field order, the new rate is
// written with the present order. If either one is progressive, the rate is taken as given.
void setEncoderFramerate(KxCodec* encoder, const KxFramerate& rate)
{
    if (!encoder)
        return;
    const Any now = encoder->getParam("framerate");
    KxFramerate chosen = rate;
    // A change of rate keeps the encoder's field order.
    if (now.type() == Any::Framerate && now.asFramerate().isInterlaced() && rate.isInterlaced() &&
        now.asFramerate().interlaced() != rate.interlaced())
        chosen.setInterlaced(now.asFramerate().interlaced());
    setOrIgnore(encoder, "framerate", Any(chosen));
}

void updateFramerateCombo(KxCodec* encoder, FramerateCombo* combo)
{
    if (!encoder)
        return;
    const Any current = encoder->getParam("framerate");
    const Any range = encoder->getParam("framerateRange");
    const AnyVector list = range.type() == Any::Vector ? range.asVector() : AnyVector();
    combo->setFramerates(list);
    // A single rate leaves nothing to choose. The combo has been filled but is disabled, and the
    // search for the current rate is skipped.
    if (list.size() < 2) {
        combo->setEnabled(false);
        return;
    }
    combo->setEnabled(true);
    // An answer that is not a frame rate counts as not found and takes the error path below.
    const int at = current.type() == Any::Framerate ? current.asFramerate().findInVector(list, false, true) : -1;
    if (at >= 0) {
        combo->setCurrentIndex(at);
        return;
    }
    // The encoder reports a rate that its own range does not contain. The rate and the whole range
    // are logged before the assertion, so that the mismatch can be traced from the log.
    const std::string desc = current.type() == Any::Framerate ? current.asFramerate().desc(true, true) : "N/A";
    kx_dbg()->log(KX_DBG_ERROR, "Encode: error updating framerate (%s)", desc.c_str());
    kx_dbg()->log(KX_DBG_ERROR, "Range:");
    for (int i = 0; i < list.size(); ++i) {
        const std::string entry = list[i].type() == Any::Framerate ? list[i].asFramerate().desc(true, true)
                                                                   : list[i].toString();
        kx_dbg()->log(KX_DBG_ERROR, "%d: %s", i, entry.c_str());
    }
    kxAssertFail("src\\encode2(2071)", nullptr);
}

void Encode::updateFrameSize(KxCodec* encoder)
{
    if (!encoder)
        return;
    const int width = intOf(encoder->getParam("width"), 0);
    const int height = intOf(encoder->getParam("height"), 0);
    // A dictionary means free sizes between bounds, a vector means a fixed list of sizes. Any
    // other answer leaves the spin boxes as they are and the size menu empty.
    const Any limits = presetSizeRange(output() ? output()->preset() : nullptr, encoder);
    AnyVector sizes;
    if (limits.type() == Any::Dict) {
        const AnyDict& d = limits.asDict();
        const int wmin = intOf(d.get("wmin"), 0);
        const int wmax = intOf(d.get("wmax"), 0);
        const int hmin = intOf(d.get("hmin"), 0);
        const int hmax = intOf(d.get("hmax"), 0);
        // Value lists left by an encoder with fixed sizes are removed first, so that the plain
        // ranges set next take effect.
        ui->width->clearValueList();
        ui->height->clearValueList();
        setSpinRange(wmin, wmax, width, 16, ui->width, "width");
        setSpinRange(hmin, hmax, height, 16, ui->height, "height");
        // Between free bounds the menu offers the well-known sizes that fit; the spin boxes still
        // accept others.
        sizes = standardFrameSizes(wmin, wmax, hmin, hmax, encoder->name());
    } else if (limits.type() == Any::Vector) {
        sizes = limits.asVector();
        // Each box gets one dimension of the same list of sizes: "w" for the width, "h" for the
        // height.
        ui->width->setValueList(sizes, "w", width);
        ui->height->setValueList(sizes, "h", height);
        ui->width->setEnabled(sizes.size() > 1);
        ui->height->setEnabled(sizes.size() > 1);
    }
    // A menu still delivering its triggered() signal is kept (onWxHSelected).
    if (_keepWxhMenu)
        return;
    // The menu has no parent, so this member owns it, and each rebuild deletes the previous one.
    delete _wxhMenu;
    _wxhMenu = nullptr;
    // Without sizes the pointer stays null, and the two spin boxes are given no menu.
    if (!sizes.empty()) {
        _wxhMenu = new QMenu;
        for (const Any& e : sizes) {
            const AnyDict& entry = e.type() == Any::Dict ? e.asDict() : AnyDict::null();
            // onWxHSelected reads the size back from this text, so the "W x H" form must keep
            // matching its pattern. A description may only follow it: "1998 x 1080 2K Flat" still
            // gives 1998 and 1080.
            QString text = QStringLiteral("%1 x %2").arg(intOf(entry.get("w"), 0)).arg(intOf(entry.get("h"), 0));
            const Any& desc = entry.get("desc");
            if (desc.isText())
                text += QLatin1Char(' ') + anyToQString(desc);
            if (!_wxhMenu->addAction(text))
                kxAssertFail("src\\encode2(2244)", nullptr);
        }
        connect(_wxhMenu, &QMenu::triggered, this, &Encode::onWxHSelected);
    }
    ui->width->setMenu(_wxhMenu);
    ui->height->setMenu(_wxhMenu);
}

void Encode::onWxHSelected(QAction* action)
{
    static const QRegularExpression pattern(QStringLiteral("([0-9]+) x ([0-9]+).*"));
    // A null action gives an empty match, which ends the slot in the same way as a text without a
    // size.
    const QRegularExpressionMatch m = action ? pattern.match(action->text()) : QRegularExpressionMatch();
    if (!m.hasMatch())
        return;
    KxCodec* encoder = currentEncoder(1);
    // Both dimensions are written before the single refresh, so the page does not announce a mix
    // of new width and old height.
    setOrIgnore(encoder, "width", Any(m.captured(1).toInt()));
    setOrIgnore(encoder, "height", Any(m.captured(2).toInt()));
    // Raised during the refresh so that updateFrameSize does not delete the menu whose signal is
    // still running. The menu keeps its entries until a later refresh rebuilds it.
    _keepWxhMenu = true;
    refreshAndAnnounce();
    _keepWxhMenu = false;
}

// The refresh runs whether or not something was written. After an invalid or refused value it puts
// the control back to what the engine holds.
void Encode::writeAndAnnounce(KxCodec* codec, const char* name, const Any& value)
{
    if (value.isValid())
        setOrIgnore(codec, name, value);
    refreshAndAnnounce();
}

// The controls are refreshed first, so that listeners to the announcement find the page and the
// engine in agreement. The value 15 includes bits 1 and 2, which onCopyFormatStreams uses for
// video and audio alone.
void Encode::refreshAndAnnounce()
{
    updateView(15);
    notifyFormatChanged();
}

void Encode::onWidth(int value)
{
    // The guard breaks a loop: a refresh sets the spin box itself, and a change signal from that
    // would write the value back and start another refresh.
    if (!_updating)
        writeAndAnnounce(currentEncoder(1), "width", Any(value));
}

void Encode::onHeight(int value)
{
    if (!_updating)
        writeAndAnnounce(currentEncoder(1), "height", Any(value));
}

void Encode::onVideoMode(int index)
{
    // The standard belongs to the pipe, not to the encoder.
    if (!_updating)
        writeAndAnnounce(encodePipe(), "pal", itemValue(ui->videoMode, index));
}

void Encode::onFramerate(int index)
{
    if (_updating)
        return;
    bool ok = false;
    const KxFramerate rate = ui->framerate->framerate(index, &ok);
    // A failed lookup writes no rate. The refresh below still runs and returns the combo to the
    // encoder's rate.
    if (!ok)
        kxAssertFail("src\\encode2(1207)", nullptr);
    else
        setEncoderFramerate(currentEncoder(1), rate);
    refreshAndAnnounce();
}

void Encode::onAspectRange()
{
    // The aspect combo has written the encoder's aspect already.
    if (!_updating)
        refreshAndAnnounce();
}

void Encode::onCopyFormatStreams(const OutputStreamList* streams)
{
    if (!streams)
        return;
    // Runs before the automatch test, so the Dolby encoders follow the channel count of their
    // sources even when automatic matching is off.
    for (OutputStream* os : *streams)
        if (os && os->type() == KX_STREAM_AUDIO && isDolbyProCodec(os->encoder()))
            matchDolbyChannels(os);
    AppSettings* settings = appSettings();
    if (settings->automatch() == 0)
        return;
    OutputFile* out = output();
    KxEncodePipe* pipe = encodePipe();
    if (!out || !pipe)
        return;
    int flags = settings->matchVideo() | settings->matchAudio();

    if (flags & KxFormatMatcher::Pal) {
        // The standard belongs to the pipe, so it is written by hand here, and its flag is removed
        // before the matcher is built from what remains.
        flags &= ~KxFormatMatcher::Pal;
        OutputStream* video = nullptr;
        // One standard holds for the whole pipe, so the first video stream in the list decides and
        // later ones are not looked at.
        for (OutputStream* os : *streams)
            if (os && os->type() == KX_STREAM_VIDEO) {
                video = os;
                break;
            }
        InputStream* src = firstSource(video);
        // The present standard and its limits are read from the pipe's first video encoder, even
        // when the stream found above is another one.
        KxCodec* first = pipe->nrStreams(KX_STREAM_VIDEO) > 0 ? pipe->videoEncoder(0) : nullptr;
        if (src && first) {
            // Without a range from the preset or the encoder, both standards are allowed.
            AnyVector allowed{0, 1};
            const Any range = presetPalRange(out->preset(), first);
            if (range.type() == Any::Vector)
                allowed = range.asVector();
            const Any pal = src->param("pal");
            // Written only when the source states a standard, it differs from the present one and
            // it is allowed. With the encoder at 0 and a source at 1, the list {0, 1} leads to a
            // write and the list {0} does not.
            if (pal.type() == Any::Int32 && pal != first->getParam("pal") && allowed.contains(pal))
                setOrIgnore(pipe, "pal", pal);
        }
    }

    KxFormatMatcher matcher(flags, 0, out->preset());
    int refresh = 0;
    for (OutputStream* os : *streams) {
        // A stream without a source has no format to copy and is skipped.
        InputStream* src = firstSource(os);
        if (!src)
            continue;
        if (os->type() == KX_STREAM_VIDEO) {
            // number() is used as the index among the pipe's encoders of the same type, not as a
            // position in the list passed in.
            if (KxCodec* enc = pipe->videoEncoder(os->number())) {
                matcher.matchVideo(src->decodePipe(), src->number(), enc);
                refresh |= 1;
            }
        } else if (os->type() == KX_STREAM_AUDIO) {
            if (KxCodec* enc = pipe->audioEncoder(os->number())) {
                matcher.matchAudio(src->decodePipe(), src->number(), enc);
                refresh |= 2;
            }
        }
    }
    // Only the parts that were matched are refreshed: 1 for video, 2 for audio, 3 for both. When
    // nothing was matched, nothing is announced.
    if (refresh) {
        updateView(refresh);
        notifyFormatChanged();
    }
}

void Encode::bindVideoStreamTabs(OutputStream* stream)
{
    if (!isStreamOfType(stream, 1, "src\\encode2(2658)", "src\\encode2(2659)"))
        return;
    InputStream* src = firstSource(stream);
    // Filters work on the input stream, so without one the page is disabled and the rest of the
    // binding, including the subtitle tab, is left alone.
    enableTabPage(ui->tabWidget, ui->tabFilters, src != nullptr, ui->tabVideo);
    if (!src)
        return;
    // The holder stays quiet until the end of the method. No branch below returns early, so the
    // call that lifts the quiet state is reached even after the assertion.
    bindQuietly(ui->filterHolder, src);
    const bool overlays = stream->nrOverlays() > 0;
    enableTabPage(ui->tabWidget, ui->tabSubtitles, overlays, ui->tabVideo);
    if (overlays) {
        InputStream* overlay = stream->overlay(0);
        // Only the first overlay decides which of the two subtitle editors is shown; an overlay
        // that is missing or of another type changes neither.
        if (!overlay || overlay->type() != KX_STREAM_SUBPIC) {
            kxAssertFail("src\\encode2(2678)", nullptr);
        } else if (overlay->subtitleType() == KX_SUBTITLE_TEXT) {
            ui->mpegSubtitles->hide();
            // The text editor reads its parameters before it becomes visible, so it does not
            // appear with the values of an earlier stream.
            ui->textSubtitles->readFilterParams();
            ui->textSubtitles->show();
        } else if (overlay->subtitleType() == KX_SUBTITLE_BITMAP) {
            ui->textSubtitles->hide();
            ui->mpegSubtitles->show();
        }
    }
    ui->filterHolder->setQuiet(false);
}

// ---- audio ----------------------------------------------------------------------------------

void fillValueCombo(const char* param, KxCodec* encoder, QComboBox* combo, const char* format)
{
    if (!encoder)
        return;
    // An answer that is not an integer becomes -1, which matches no item unless the range itself
    // contains -1.
    const int current = intOf(encoder->getParam(param), -1);
    // The name of the range is built from the parameter's own name: "samplerate" leads to
    // "samplerateRange".
    const Any range = encoder->getParam(QString::asprintf("%sRange", param).toLatin1().constData());
    AnyVector list = range.type() == Any::Vector ? range.asVector() : AnyVector();
    // A range with two equal ends is one fixed value. {48000, 48000} becomes a single entry, and
    // the combo is disabled at the end.
    if (list.size() == 2 && list[0] == list[1])
        list.remove(1);
    combo->clear();
    for (const Any& v : list) {
        const int value = intOf(v, 0);
        // The format is a printf pattern that must take exactly one int; the plain number is kept
        // as the item's data for itemValue.
        combo->addItem(QString::asprintf(format, value), value);
        if (value == current)
            combo->setCurrentIndex(combo->count() - 1);
    }
    // The mismatch is only logged; the encoder's value is not changed to fit the list.
    if (combo->findData(current) < 0)
        qDebug().nospace() << param << ": current value " << current << " not in range";
    combo->setEnabled(list.size() > 1);
}

void updateChannelsCombo(KxCodec* encoder, QComboBox* combo)
{
    if (!encoder)
        return;
    combo->clear();
    Any list = encoder->getParam("channelsRangeDesc");
    // The described list is preferred because it brings its own texts; the plain list serves
    // encoders that have none.
    if (list.type() != Any::Vector)
        list = encoder->getParam("channelsRange");
    const QString name = QString::fromLatin1(encoder->name());
    // The combo was cleared above, so after either of the two messages it stays empty and offers
    // no counts of an earlier encoder.
    if (list.type() != Any::Vector) {
        KxPrompt::critical(nullptr, Encode::tr("Invalid audio codec"),
                           Encode::tr("Audio codec %1 does not support 'channelsRange'").arg(name));
        return;
    }
    const Any channels = encoder->getParam("channels");
    if (channels.type() != Any::Int32) {
        KxPrompt::critical(nullptr, Encode::tr("Invalid audio codec"),
                           Encode::tr("Audio codec %1 does not support 'channels'").arg(name));
        return;
    }
    for (const Any& e : list.asVector()) {
        int value = 0;
        QString text;
        // An entry is either a dictionary with "value" and "name" or a bare number, which then
        // serves as its own text. Both kinds store the channel count as the item's data.
        if (e.type() == Any::Dict) {
            value = intOf(e.asDict().get("value"), 0);
            text = anyToQString(e.asDict().get("name"));
        } else {
            value = intOf(e, 0);
            text = QString::asprintf("%d", value);
        }
        combo->addItem(text, value);
        if (value == channels.asInt())
            combo->setCurrentIndex(combo->count() - 1);
    }
    if (combo->findData(channels.asInt()) < 0)
        qDebug().nospace() << "Channels err, current value " << channels.asInt() << " not in range.";
    combo->setEnabled(list.asVector().size() > 1);
}

void updateAacProfiles(KxCodec* encoder, QComboBox* combo, QWidget* label)
{
    combo->clear();
    // Other encoders have no profile, so the combo and its label disappear together; a null
    // encoder is treated the same way.
    if (!encoder || std::string(encoder->name()) != "aacaenc") {
        combo->hide();
        label->hide();
        return;
    }
    combo->show();
    label->show();
    // The allowed level sets the number of items: 0 gives one, 1 gives two, 2 gives all three. The
    // order must not change, because an item's index is the value of "he" that is read below and
    // written by onAudioType.
    const int allowed = intOf(encoder->getParam("heAllowed"), 0);
    combo->addItem(Encode::tr("Low Complexity"));
    if (allowed > 0)
        combo->addItem(Encode::tr("High Efficiency v1"));
    if (allowed > 1)
        combo->addItem(Encode::tr("High Efficiency v2"));
    combo->setCurrentIndex(intOf(encoder->getParam("he"), 0));
    combo->setEnabled(allowed > 0);
}

// Sets the encoder's channel count to the sum over the stream's sources, capped by the encoder's
// range. Two stereo sources give 4; sources with 8 channels in total and a range ending in 6 give
// 6.
void matchDolbyChannels(OutputStream* stream)
{
    if (!stream)
        return;
    KxCodec* encoder = stream->encoder();
    if (!encoder)
        return;
    int sum = 0;
    // Null sources are passed over, and a source without a known channel count adds 0.
    for (InputStream* src : stream->sources())
        if (src)
            sum += intOf(src->param("channels"), 0);
    // A sum of 0 means that nothing is known about the sources, so the encoder keeps its count.
    if (sum == 0)
        return;
    const Any range = encoder->getParam("channelsRange");
    // The last entry of the range is taken as the upper limit, which relies on the list ending
    // with its largest value. If that entry is not an integer, no cap applies.
    if (range.type() == Any::Vector && !range.asVector().empty())
        sum = std::min(sum, intOf(range.asVector().at(range.asVector().size() - 1), sum));
    setOrIgnore(encoder, "channels", Any(sum));
}

void Encode::bindAudioStreamTabs(OutputStream* stream)
{
    if (!isStreamOfType(stream, 2, "src\\encode2(2697)", "src\\encode2(2698)"))
        return;
    InputStream* src = firstSource(stream);
    enableTabPage(ui->tabWidget, _tabAFilters, src != nullptr, ui->tabAudio);
    if (!src)
        return;
    // No further widgets are updated here, so the quiet state ends right after the binding, unlike
    // in bindVideoStreamTabs.
    bindQuietly(_aFilterHolder, src);
    _aFilterHolder->setQuiet(false);
}

void Encode::onSamplerate(int index)
{
    if (!_updating)
        writeAndAnnounce(currentEncoder(2), "samplerate", itemValue(ui->samplerate, index));
}

void Encode::onStereo(int index)
{
    if (!_updating)
        writeAndAnnounce(currentEncoder(2), "channels", itemValue(ui->stereo, index));
}

void Encode::onAudioType(int index)
{
    if (_updating)
        return;
    // The profile is the item's index; only the AAC encoder has one.
    KxCodec* encoder = currentEncoder(2);
    const bool aac = encoder && std::string(encoder->name()) == "aacaenc";
    // For another encoder an invalid value is passed, so nothing is written but the page is still
    // refreshed.
    writeAndAnnounce(encoder, "he", aac ? Any(index) : Any());
}

void Encode::onMultichannel()
{
    if (!ui->multichannel->isEnabled())
        return;
    OutputStream* stream = currentStream(2);
    InputStream* src = firstSource(stream);
    // firstSource gives null for a null stream too, so past this test the stream is known to exist
    // and can be used unchecked.
    if (!src) {
        KxPrompt::warning(this, tr("Cannot configure channel mapping..."),
                          tr("Source for this audio stream is not set, please define source first."));
        return;
    }
    KxCodec* encoder = stream->encoder();
    if (!encoder)
        return;
    // These encoders set their channels in their own settings dialog, which onAdvancedSettings
    // opens for the tab that is shown.
    if (isDolbyProCodec(encoder)) {
        onAdvancedSettings();
        return;
    }
    // The count is read before the dialog runs and is compared below with the size of the returned
    // map.
    const int channels = intOf(encoder->getParam("channels"), 0);
    auto dialog = std::make_unique<AudioChannels>(this);
    dialog->setOutputStream(stream);
    if (KxPrompt::execDialog(dialog.get(), dialog->windowTitle()) != QDialog::Accepted)
        return;
    const AnyVector map = dialog->channelMap();
    if (map.empty())
        return;
    // The map decides the channel count: a map of 6 entries on an encoder set to 2 changes it to
    // 6. An equal count is not written again.
    if (map.size() != channels)
        setOrIgnore(encoder, "channels", Any(map.size()));
    // The map is stored with the source, together with the encoder's name and the number of
    // channels, and not in the encoder itself.
    src->setAudioChannelMap(encoder->name(), map.size(), map);
    refreshAndAnnounce();
}

// ---- bitrates, two passes, performance ------------------------------------------------------

void Encode::makeBitrateControllers()
{
    _videoBitrate = new BitrateController(ui->videoBitrateType, ui->videoBitrateValueLabel, ui->videoBitrateMode,
                                          ui->videoBitrateTarget, ui->videoBitrateMaxLabel, ui->videoBitrateMax, this);
    // The audio side has no target and maximum controls, so those arguments are null.
    _audioBitrate = new BitrateController(ui->audioBitrateType, ui->audioBitrateLabel, ui->audioBitrateValue,
                                          nullptr, nullptr, nullptr, this);
    // The signals go to separate slots because a change of the video rate can also decide whether
    // two passes are possible.
    connect(_videoBitrate, &BitrateController::valueChanged, this, &Encode::onVideoBitrate);
    connect(_audioBitrate, &BitrateController::valueChanged, this, &Encode::onAudioBitrate);
}

void Encode::bindBitrateController(int type, KxCodec* encoder)
{
    // Each type other than KX_STREAM_VIDEO goes to the audio controller, so callers must pass only
    // the two types.
    BitrateController* controller = type == KX_STREAM_VIDEO ? _videoBitrate : _audioBitrate;
    if (controller)
        controller->setCodec(encoder);
}

void Encode::onVideoBitrate()
{
    // Whether two passes are possible can depend on the bitrate settings, so the box is enabled or
    // disabled anew. This is done directly, without a refresh of the whole page.
    if (KxCodec* video = currentEncoder(1))
        ui->twoPass->setEnabled(isOn(video->getParam("twoPassPossible")));
    notifyFormatChanged();
}

void Encode::onTwoPass()
{
    // Not guarded by the updating flag: a refresh's own check change writes the same
    // value back.
    setOrIgnore(encodePipe(), "twoPass", Any(ui->twoPass->isChecked() ? 1 : 0));
    notifyFormatChanged();
}

bool Encode::isTwoPass()
{
    KxEncodePipe* pipe = encodePipe();
    // The pipe's stored value decides, not the tick in the box. While the box is disabled the
    // answer is false, even if the pipe still holds a value from earlier settings.
    return ui->twoPass->isEnabled() && pipe && isOn(pipe->getParam("twoPass"));
}

void Encode::updatePerformance(KxCodec* encoder)
{
    QComboBox* combo = ui->performanceCombo;
    combo->clear();
    const Any range = encoder ? encoder->getParam("performanceRange") : Any();
    // The reference points into the local value above or to the shared null vector, so "range" has
    // to stay alive as long as "r" is used.
    const AnyVector& r = range.type() == Any::Vector ? range.asVector() : AnyVector::null();
    // Only a pair of integers is a usable range. Anything else, including a missing encoder, shows
    // one "N/A" entry in a disabled combo.
    if (r.size() != 2 || r[0].type() != Any::Int32 || r[1].type() != Any::Int32) {
        combo->setEnabled(false);
        combo->addItem(tr("N/A"));
        return;
    }
    combo->setEnabled(true);
    const int min = r[0].asInt();
    const int max = r[1].asInt();
    // Sized so that the list opens without scrolling: a range of 0 to 31 gives 32 visible entries.
    combo->setMaxVisibleItems(std::max(1, max - min + 1));
    // The middle setting depends on the scale: 16 when the maximum is 31, otherwise 9.
    const int balanced = max == 31 ? 16 : 9;
    int current = intOf(encoder->getParam("performance"), -1);
    // With no integer from the encoder, or -1, the balanced entry is shown; nothing is written to
    // the encoder.
    if (current == -1)
        current = balanced;
    // The entries run from 0 to the maximum without gaps, so an entry's index equals its value.
    // setCurrentIndex below and onPerformanceCombo rely on that, and an entry left out would shift
    // the values after it.
    combo->addItem(tr("0   Fastest/Poor"), 0);
    for (int n = 1; n < max; ++n)
        combo->addItem(n == balanced ? tr("%1   Balanced").arg(balanced) : QStringLiteral("%1").arg(n), n);
    combo->addItem(tr("%1  Slowest/Best").arg(max), max);
    combo->setCurrentIndex(current);
}

void Encode::onPerformanceCombo(int index)
{
    if (!_updating)
        writeAndAnnounce(currentEncoder(1), "performance", Any(index));
}

// ---- output size ----------------------------------------------------------------------------

void Encode::_estimateFileSize()
{
    OutputFile* out = output();
    KxEncodePipe* pipe = encodePipe();
    const QString none = tr("Approx. size: N/A");
    if (!out || !pipe || pipe->nrStreams(3) == 0) {
        ui->estimatedSize->setText(none);
        return;
    }
    const double seconds = out->duration().seconds();
    const Any rate = pipe->getParam("estimateSecKb");
    const double kbPerSecond = rate.isNumber() ? rate.asDouble() : 0;
    // A rate of 0 also covers an answer that is not a number; "N/A" is shown instead of a size of
    // zero.
    if (kbPerSecond == 0) {
        ui->estimatedSize->setText(none);
        return;
    }
    // 60 seconds at 500 KB per second give 60 * 500 * 1024 = 30,720,000 bytes. The product is
    // formed as a double and stored in 64 bits, because outputs above 2 GB do not fit a 32-bit
    // integer.
    const auto bytes = static_cast<qint64>(seconds * kbPerSecond * 1024.0);
    ui->estimatedSize->setText(tr("Approx. size: %1").arg(formatByteSize(bytes)));
}

void Encode::onInOutPointsChanged(InputStream*, void*)
{
    // The arguments are not needed, since the estimate asks the output for its whole duration.
    _estimateFileSize();
}

void Encode::_onStartStopChange()
{
    if (!_startStop)
        kxAssertFail("src\\encode2(3006)", nullptr);
}

void Encode::onSetSize()
{
    OutputFile* out = output();
    KxEncodePipe* pipe = encodePipe();
    if (!out || !pipe || pipe->nrStreams(3) == 0)
        return;
    const MediaTime duration = out->duration();
    // The engine decides whether a target size makes sense for this format, and the user is told
    // before the dialog would open.
    if (!isOn(pipe->getParam("enableSetSize"))) {
        KxPrompt::information(this, tr("Can not set size"),
                              tr("Not possible to adjust output size for this output format"));
        return;
    }
    auto dialog = std::make_unique<SetSize>(duration, pipe, this);
    if (KxPrompt::execDialog(dialog.get(), dialog->windowTitle()) != QDialog::Accepted)
        return;
    AnyVector video;
    AnyVector audio;
    // Nothing computed (no duration, a size out of reach): nothing is written.
    if (!dialog->bitrates(video, audio))
        return;
    // Rate i belongs to encoder i of the type. The loop ends at the shorter of the two counts, so
    // two encoders and one rate change only the first encoder, and an entry that is not a bitrate
    // leaves its encoder alone.
    auto write = [pipe](int type, const AnyVector& rates) {
        const int n = pipe->nrStreams(type);
        for (int i = 0; i < n && i < rates.size(); ++i)
            if (rates[i].type() == Any::Bitrate)
                setOrIgnore(pipe->encoder(type, i), "bitrate", rates[i]);
    };
    write(1, video);
    write(2, audio);
    // The refresh reads the bitrates back, so the page shows what the encoders took and not what
    // the dialog computed.
    updateView(15);
}

// ---- output file naming ---------------------------------------------------------------------

void leaveP2ContentsFolder(QDir& dir)
{
    // Climbs two levels out of a card's media folder, so that the output is not placed among its
    // clips: "/card/CONTENTS/VIDEO" becomes "/card". Case is ignored, and other folders are left
    // unchanged.
    const QString path = dir.absolutePath();
    for (const char* tail : {"CONTENTS/VIDEO", "CONTENTS/AUDIO", "CONTENTS/CLIP"})
        if (path.endsWith(QLatin1String(tail), Qt::CaseInsensitive)) {
            dir.cdUp();
            dir.cdUp();
            return;
        }
}

void correctP2Basename(KxCodec* muxer, QFilenameEdit* edit)
{
    const QString name = edit->filename();
    if (!muxer || name.isEmpty())
        return;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    // This value works in both directions: it carries the present base name into getParam, which
    // may replace it with the corrected one.
    Any answer = qStringToAny(base);
    muxer->getParam("correctBasename", answer);
    // An answer that is not text means there is no correction, so the field keeps its name.
    if (!answer.isText())
        return;
    const QString corrected = anyToQString(answer);
    if (corrected == base)
        return;
    // Only the base name changes; the folder and the last extension are kept. The rename happens
    // first, so the message below only informs and cannot prevent it.
    edit->setText(info.absolutePath() + QLatin1Char('/') + corrected + QLatin1Char('.') + info.suffix());
    AppSettings* settings = appSettings();
    if (settings->warnRenameP2() == 0)
        return;
    CheckedMsgBox box(QMessageBox::Information, Encode::tr("P2 file rename"), Encode::tr(kP2RenameText).arg(corrected),
                      Encode::tr("Do not show this warning again"), 2, false);
    box.ask();
    // Ticking the box stores 0, which makes later corrections return silently at the test above.
    if (box.isChecked())
        settings->setWarnRenameP2(0);
}

void Encode::enableOutNameChange(bool on)
{
    if (on) {
        _autoName = true;
        _userName = false;
        return;
    }
    _autoName = false;
    // _setOutFname compares the file remembered here with the present source. A name given by the
    // user does not depend on a source, so nothing is recorded for it.
    if (!_userName)
        _nameKeptFor = nameSourceFile();
}

void Encode::takeUserName()
{
    // Both flags are needed: with _autoName alone cleared, _setOutFname would still replace the
    // name when another input becomes the first source.
    _autoName = false;
    _userName = true;
}

void Encode::setFilename(QString name)
{
    // Stores the name in the output and in the field without touching the two naming flags, so the
    // caller decides whether the name may later follow the input.
    if (OutputFile* out = output())
        out->setFilename(qStringToAny(name));
    ui->outputFile->setText(name);
}

void Encode::onEditFilename()
{
    if (OutputFile* out = output())
        out->setFilename(qStringToAny(ui->outputFile->filename()));
    takeUserName();
}

InputStream* Encode::nameSource() const
{
    OutputFile* out = output();
    KxEncodePipe* pipe = out ? out->encodePipe() : nullptr;
    InputStream* src = nullptr;
    // The search stops at the first source found. Audio is tried also when the output has a video
    // stream that has no source yet.
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        if (!src && pipe && pipe->nrStreams(type) > 0)
            src = firstSource(out->stream(type, 0));
    return src;
}

QString Encode::nameSourceFile() const
{
    InputStream* src = nameSource();
    const Any name = src && src->file() ? src->file()->filename() : Any();
    return name.isText() ? anyToQString(name) : QString();
}

QString Encode::derivedOutName(InputStream* src) const
{
    OutputFile* out = output();
    const Any inputName = src && src->file() ? src->file()->filename() : Any();
    // An empty result means that no name can be made, either for lack of an output or because the
    // input has no text as its file name.
    if (!out || !inputName.isText())
        return QString();
    const Any extension = out->extension();
    const QString ext = extension.isText() ? anyToQString(extension) : QStringLiteral("???");
    const QFileInfo input(anyToQString(inputName));
    const QString base = input.completeBaseName();
    // For "/in/clip.mpg" and the extension "ts" the result is "/in/out/clip.ts" with the output
    // folder setting on and "/in/clip_out.ts" with it off. Either way the name differs from the
    // input's, even with the same extension.
    const QString newName = appSettings()->outFolder() != 0 ? QStringLiteral("out/") + base + QLatin1Char('.') + ext
                                                            : base + QStringLiteral("_out.") + ext;
    QDir dir = input.absoluteDir();
    leaveP2ContentsFolder(dir);
    // Only the path is formed here; the "out" folder is not created.
    return dir.absoluteFilePath(newName);
}

void Encode::_setOutFname()
{
    // An empty field is filled in any case, even when the name should otherwise stand.
    if (!_autoName && !ui->outputFile->filename().isEmpty()) {
        if (_userName)
            return;
        // A standing name stays while its input (or none) feeds the output; another input
        // linked as the first source takes the name with it.
        const QString source = nameSourceFile();
        if (source.isEmpty() || source == _nameKeptFor)
            return;
        // From here on the name follows the input again, also on later calls.
        _autoName = true;
    }
    OutputFile* out = output();
    KxEncodePipe* pipe = encodePipe();
    if (!out || !pipe)
        return;
    InputStream* src = nameSource();
    if (!src) {
        // Without a source the name is removed from both the output and the field, so that no name
        // of an unlinked input remains.
        out->setFilename(Any(""));
        ui->outputFile->setText(QString());
        return;
    }
    const Any inputName = src->file() ? src->file()->filename() : Any();
    if (!inputName.isText()) {
        kxAssertFail("src\\encode2(1565)", "Encode._setOutFname: Invalid input stream filename");
        return;
    }
    const QString full = derivedOutName(src);
    // Returning on an equal name keeps listeners from being told of a change that did not happen.
    if (full == ui->outputFile->filename()) {
        qDebug() << "_setOutFname: filename not changed";
        return;
    }
    // The field and the output are both updated before the signals, so listeners can read the new
    // name from either.
    ui->outputFile->setText(full);
    out->setFilename(qStringToAny(full));
    emit encodingEnabled(true);
    emit filenameChanged();
}

void Encode::checkSameName()
{
    QString name = ui->outputFile->filename();
    if (name.isEmpty())
        return;
    // The output must not overwrite a file that the project reads, so a name equal to one of its
    // inputs has to be replaced.
    if (project()->inputFiles()->findByFilename(qStringToAny(name))) {
        const QFileInfo info(name);
        const QString base = info.completeBaseName();
        QString answer;
        // The question repeats while the answer is empty or still the old base name; a cancelled
        // dialog counts as empty. For "clip", ten such answers end in "clip_out".
        for (int asked = 0; answer.isEmpty() || answer == base; ++asked) {
            if (asked == kSameNameQuestions) {
                answer = base + QStringLiteral("_out");
                break;
            }
            // Each round builds a new dialog that starts from the old base name, not from the last
            // answer.
            QInputDialog question(this);
            question.setWindowTitle(tr("Select new name"));
            question.setLabelText(tr(kSameNameLabel));
            question.setTextEchoMode(QLineEdit::Normal);
            question.setTextValue(base);
            answer = KxPrompt::execDialog(&question, question.windowTitle()) == QDialog::Accepted
                         ? question.textValue()
                         : QString();
        }
        name = info.absolutePath() + QLatin1Char('/') + answer + QLatin1Char('.') + info.suffix();
        // A name settled here counts as the user's own, so a later change of the input does not
        // bring the clashing name back.
        takeUserName();
    }
    // Runs also when there was no clash, so that after this method the field and the output hold
    // the same name.
    ui->outputFile->setText(name);
    if (OutputFile* out = output())
        out->setFilename(qStringToAny(name));
}

void Encode::updateFolderStructure()
{
    KxEncodePipe* pipe = encodePipe();
    KxMuxer* muxer = pipe ? pipe->muxer() : nullptr;
    const Any text = muxer ? muxer->getParam("folderStructureText") : Any();
    // Only a multiplexer that describes a folder structure gets the check box. Past this test the
    // multiplexer is known to exist, because without one the value would not be a dictionary.
    if (text.type() != Any::Dict) {
        ui->outputFile->setFolderStructure(QString());
        ui->folderStructure->hide();
        return;
    }
    ui->folderStructure->show();
    ui->folderStructure->setText(anyToQString(text.asDict().get("text")));
    const bool create = isOn(muxer->getParam("createFolderStructure"));
    ui->folderStructure->setChecked(create);
    // The base name is corrected only while the structure is to be created; with the box off, the
    // name may have any form.
    if (create) {
        ui->outputFile->setFolderStructure(anyToQString(text.asDict().get("path")));
        correctP2Basename(muxer, ui->outputFile);
    } else {
        ui->outputFile->setFolderStructure(QString());
    }
}

void Encode::onFolderStructure()
{
    if (_updating)
        return;
    KxEncodePipe* pipe = encodePipe();
    // Only the multiplexer stores the choice; updateFolderStructure reads it back from there to
    // set the path and the box.
    setOrIgnore(pipe ? pipe->muxer() : nullptr, "createFolderStructure",
                Any(ui->folderStructure->isChecked() ? 1 : 0));
    updateView(15);
}

void Encode::onBrowseOut()
{
    AppSettings* settings = appSettings();
    QString folder;
    // The folder of the last chosen output comes first; the source folder is used only when none
    // is stored.
    for (const char* key : {"path/destination", "path/source"}) {
        folder = settings->value(QLatin1String(key)).toString();
        if (!folder.isEmpty())
            break;
    }
    QString start = folder;
    const QString current = ui->outputFile->filename();
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        // An extension such as "mpg,m2p" stands for several files, and the dialog is offered the
        // first of them.
        const QString suffix = info.suffix().section(QLatin1Char(','), 0, 0);
        const QString at = folder.isEmpty() ? info.absolutePath() : folder;
        // The remembered folder wins over that of the current name: "/v/clip.mpg,m2p" with "/out"
        // stored starts the dialog at "/out/clip.mpg".
        start = at + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + suffix;
    }
    const QString chosen = KxPrompt::getSaveFileName(this, tr("Output file name"), start);
    if (chosen.isEmpty())
        return;
    ui->outputFile->setText(chosen);
    settings->setValue(QStringLiteral("path/destination"), QFileInfo(chosen).absolutePath());
    // Marked before updateOutputExtension emits its signals, so that a listener reaching
    // _setOutFname cannot replace the name just chosen.
    takeUserName();
    updateOutputExtension();
    ui->tabWidget->setCurrentIndex(0);
    emit filenameChanged();
    // Taken from the field and not from "chosen", because the extension update and the same-name
    // question may have altered the name since.
    if (OutputFile* out = output())
        out->setFilename(qStringToAny(ui->outputFile->filename()));
    emit encodingEnabled(true);
}

void Encode::onRunPlayer()
{
    const QString name = ui->outputFile->filename().trimmed();
    if (name.isEmpty()) {
        KxPrompt::information(nullptr, tr("Open failed"), tr("Can not play output file, none set."));
        return;
    }
    // A name such as "x.mpg,m2p" stands for one file per extension.
    const QString suffix = QFileInfo(name).suffix();
    QString file;
    // The loop does not stop at the first hit: if both "x.mpg" and "x.m2p" exist for "x.mpg,m2p",
    // the last one, "x.m2p", is opened. A name without an extension gives one empty part, so the
    // name itself is tested once.
    for (const QString& part : suffix.split(QLatin1Char(','))) {
        QString candidate = name;
        if (!suffix.isEmpty())
            candidate.replace(suffix, part);
        if (QFileInfo::exists(candidate))
            file = candidate;
    }
    const QString missing = tr("Cannot play output file '%1', it does not exist").arg(name);
    // A file that was not found and a player that could not be started lead to the same message,
    // which shows the full name as entered.
    if (file.isEmpty() || openWithAssociatedProgram(file, this) == -1)
        KxPrompt::information(nullptr, tr("Open failed"), missing);
}
