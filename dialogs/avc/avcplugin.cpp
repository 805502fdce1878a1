/*
 * Describes the AVC plug-in to the shared dialog code and adds the rules that belong to AVC alone.
 * AVCSettings::edit() passes three hooks to AvcEntry::edit(): one names the encoder library for
 * the codec, one checks the edited block, and one brings the codec's frame rate back into its
 * range. The check itself is avcAcceptBlock(), which returns a refusal text or corrects the block
 * in place; the hook around it shows the message. Sizes, offsets and names that the shared code
 * needs come from kAvcDescriptor.
 */
#include "avcplugin.h"

#include <cstring>

#include <QCoreApplication>

#include "avcini.h"
#include "avcvideoencoderdlg.h"
#include "kxblocks/h264_v_settings.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/kxhelpers.h"
#include "kxprompt.h"

namespace {

// Both lists end with nullptr, as they carry no count.
const char* const kCodecs[] = {"stdh264venc", "h264venc", "bch264venc", nullptr};
const char* const kLibraries[] = {"kx_bc_enc_avc", "kx_enc_avc", nullptr};

const char kSettingsContext[] = "AVCSettings";

// The functions here belong to no QObject class, so they need a tr() of their own with a fixed
// context.
QString tr(const char* text)
{
    return QCoreApplication::translate(kSettingsContext, text);
}

// The tolerance of the pulldown tests is held as a float.
constexpr float kRateTolerance = 0.0001f;

bool rateIs(double expected, double rate)
{
    // A rate typed as 59.94 is about 0.00006 away from 60000/1001 and still matches; 60.0 is about
    // 0.06 away and does not.
    return KxUtil::equ(expected, rate, static_cast<double>(kRateTolerance));
}

void prepareSet(void*, KxCodec* codec, void* paramSet)
{
    auto* set = static_cast<avc_param_set*>(paramSet);
    const char* library = avcLibraryNameFor(codec->name());
    std::strncpy(set->library_name, library, sizeof(set->library_name) - 1);
}

int acceptBlock(void*, KxCodec* codec, unsigned char* block, int size, QWidget* parent)
{
    // The cast below holds only for a block of exactly this size.
    if (size != static_cast<int>(sizeof(h264_v_settings)))
        return -1;
    const QString refusal = avcAcceptBlock(codec->name(), reinterpret_cast<h264_v_settings*>(block));
    if (refusal.isEmpty())
        return 0;
    KxPrompt::critical(parent, tr("Not alowed"), refusal, QMessageBox::Ok, QMessageBox::NoButton);
    return -1;
}

// The codec's frame rate joins its range when it has left it. Only a valid rate and a
// range of frame rates are looked at; anything else leaves "framerate" as it is.
void keepFrameRateInRange(void*, KxCodec* codec)
{
    const Any rate = codec->getParam("framerate");
    const Any range = codec->getParam("framerateRange");
    if (rate.type() != Any::Framerate || !rate.asFramerate().isValid())
        return;
    if (range.type() != Any::Vector || range.asVector().empty())
        return;
    const Any& first = range.asVector()[0];
    if (first.type() != Any::Framerate || !first.asFramerate().isValid())
        return;
    // -1 means that the rate was not found. The reference first points into range, which lives
    // until the function ends.
    if (rate.asFramerate().findInVector(range.asVector(), false, true) == -1)
        codec->setParam("framerate", first);
}

} // namespace

// The values are matched to the descriptor's members by position, so their order must follow its
// declaration. Sizes and offsets are computed from the structures and follow a change of layout by
// themselves.
const KxPluginDescriptor kAvcDescriptor{
    kCodecs,
    {"Corvanta AVC/H.264 Encoder Configuration Module", 0, 1, "2.1.0.3389", "KXPLATFORM_IA32"},
    static_cast<int>(sizeof(h264_v_settings)),
    static_cast<int>(sizeof(avc_param_set)),
    kAvcEditFlags,
    "AVC Settings",
    kAvcIniRows,
    kAvcIniRowCount,
    offsetof(h264_v_settings, frame_rate),
    KX_SUFFIX_ANY_CASE,
    KX_SUFFIX_EXACT,
    offsetof(avc_param_set, library_name),
    kLibraries,
    "h264OutVideoDefaults",
    "h264OutVideoChkSettings",
    true,
    "kxavc_tr_",
    "kxavc_lang",
    "AVCVideoEncoderDlg",
    QT_TRANSLATE_NOOP("AVCVideoEncoderDlg", "Corvanta AVC Video Encoder Dialog"),
    QT_TRANSLATE_NOOP("AVCVideoEncoderDlg", "Corvanta AVC Video Encoder"),
    &kxPalFromFrameRate,
    KX_INFO_NOT_VISIBLE,
    &kxMakeDialog<AVCVideoEncoderDlg, avc_param_set>,
};

const char* avcLibraryNameFor(const char* codecName)
{
    if (codecName && std::strcmp(codecName, "h264venc") == 0)
        return "kx_enc_avc";
    if (codecName && std::strcmp(codecName, "bch264venc") == 0)
        return "kx_bc_enc_avc";
    return "";
}

// Every refusal returns before the first write, so a refused block is left as it was. An accepted
// one may come back changed: interlace_mode by the pulldown, the pixel aspect by the video type.
QString avcAcceptBlock(const char* codecName, h264_v_settings* s)
{
    if (codecName && std::strcmp(codecName, "stdh264venc") == 0) {
        if (s->bit_rate_mode == AVC_RATE_CONSTANT)
            return tr("Constant bitrate mode is not alowed for standard H.264 codec");
        // The limit itself passes: 20000000 is accepted, 20000001 is not.
        if (s->max_bit_rate > 20000000)
            return tr("Bitrates over 20Mbps are not allowed for standard H.264 codec");
    }
    const int pulldown = s->video_pulldown_flag;
    const double rate = s->frame_rate;
    // The rate tested is the one in the block, after pulldown: mode 1 with 30000/1001 passes,
    // while mode 1 with 24.0 is refused.
    switch (pulldown) {
    case 7:
        // 2:2 needs a field rate: 50 or 59.94 (the message names the frame rates).
        if (!rateIs(50.0, rate) && !rateIs(60000.0 / 1001.0, rate))
            return QStringLiteral("Pulldown mode 2:2 only allowed with framerates 25 and 29.97");
        break;
    case 1:
    case 2:
    case 4:
    case 5:
        // 2:3 and 3:2 give 29.97 or 30 from film (the message names the film rates).
        if (!rateIs(30000.0 / 1001.0, rate) && !rateIs(30.0, rate))
            return QStringLiteral("Pulldown modes 3:2 and 2:3 only allowed with framerate 23.98 or 24.");
        // These modes force progressive coding (0 in kAvcInterlace) without telling the user.
        s->interlace_mode = 0;
        break;
    case 6:
        return QStringLiteral("Pulldown mode %1 not supported").arg(QStringLiteral("AUTO"));
    case 8:
        return QStringLiteral("Pulldown mode %1 not supported").arg(QStringLiteral("3:3"));
    default:
        break;
    }
    switch (s->video_type) {
    case 10:
    case 13:
    case 15:
    case 20:
    case 21: // PSP, iPOD: square pixels
        s->sar_width = 1;
        s->sar_height = 1;
        break;
    default:
        break;
    }
    return QString();
}

int AVCSettings::edit(KxCodec* codec, QWidget* parent)
{
    // The hooks object is local, so it is good only until AvcEntry::edit() returns.
    KxEditHooks hooks;
    hooks.prepare = &prepareSet;
    hooks.accepted = &acceptBlock;
    hooks.written = &keepFrameRateInRange;
    hooks.notAccepted = -1;
    return AvcEntry::edit(codec, parent, hooks);
}

KX_PLUGIN_FORWARDERS(AvcEntry, avc_param_set, const avc_param_set*)
H264DefaultsFn h264OutVideoDefaultsBound() { return AvcEntry::boundDefaults<H264DefaultsFn>(); }
H264CheckFn h264OutVideoChkSettingsBound() { return AvcEntry::boundCheck<H264CheckFn>(); }
