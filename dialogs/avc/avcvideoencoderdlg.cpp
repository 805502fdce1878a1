/*
 * Puts the AVC specifics on the framework's encoder window. The constructor passes a fixed window
 * description to the base, sets up the form, registers the resources and starts the build with the
 * caller's set. The name tables translate preset, profile and level texts to the numbers kept in
 * the settings block. On the way from block to controls, field order is decided here because it
 * depends on the interlace mode; on the way back, slices and threads are stored after the other
 * fields, so that the slice mode can be derived from the final count.
 */
#include "avcvideoencoderdlg.h"

#include <cstring>

#include <QString>

#include "avcresources.h"
#include "kxdlg/configstate.h"
#include "kxdlg/dlgapi.h"

namespace {

const KxEncoderWindowSpec& avcWindowSpec()
{
    // Built on the first call and shared by later dialogs. Being static, it outlives them, so the
    // returned reference stays valid.
    static const KxEncoderWindowSpec spec{
        "res_avc",
        "presetButton",
        "AVCVideoEncoderDlg",
        QT_TRANSLATE_NOOP("AVCVideoEncoderDlg", "Corvanta AVC Video Encoder Dialog"),
        QT_TRANSLATE_NOOP("AVCVideoEncoderDlg", "Corvanta AVC Video Encoder"),
        int(sizeof(h264_v_settings)),
        int(sizeof(avc_param_set)),
        kAvcFields,
        {"cfg", "ini", "m2p", "m2t", "m2v", "m4p", "mp2", "mp4", "mpeg", "mpg", "mpv", "mxf", "trp", "ts", "vob", "ifo"},
        QT_TRANSLATE_NOOP("AVCVideoEncoderDlg",
                          "Config Files (*.cfg *.ini);;MPEG Files (*.m2p *.m2t *.m2p*.m4p *.mp2 *.mp4 *.mpeg *.mpg "
                          "*.mpv *.mxf *.trp *.ts *.vob *.ifo)"),
        "Video Type",
        true,
        false,
        "avc",
    };
    return spec;
}

const char kBroadcastLibrary[] = "kx_bc_enc_avc";

} // namespace

AVCVideoEncoderDlg::AVCVideoEncoderDlg(avc_param_set* set, unsigned flags, QWidget* parent)
    : KxVideoEncoderDialogOf(avcWindowSpec(), parent)
{
    ui->setupUi(this);
    avcInitResources();
    // The compare spans 14 bytes, the terminating zero included, so a longer name that only begins
    // with this text does not match. A null set leaves the flag false. fillNameTables reads the
    // flag, so it must be settled before the tables are filled.
    m_broadcast = set && std::memcmp(set->library_name, kBroadcastLibrary, sizeof kBroadcastLibrary) == 0;
    build(set, flags);
}

AVCVideoEncoderDlg::~AVCVideoEncoderDlg()
{
    // Balances the registration in the constructor; each dialog registers once and unregisters
    // once.
    avcCleanupResources();
}

void AVCVideoEncoderDlg::fillNameTables()
{
    static const struct {
        const char* name;
        int id;
    } kTypes[] = {
        {QT_TR_NOOP("Baseline"), 0},
        {QT_TR_NOOP("Video CD"), 1},
        {QT_TR_NOOP("Main"), 2},
        {QT_TR_NOOP("Super VCD"), 3},
        {QT_TR_NOOP("D1"), 4},
        {QT_TR_NOOP("High"), 5},
        {QT_TR_NOOP("DVD"), 6},
        {QT_TR_NOOP("HD DVD"), 7},
        {QT_TR_NOOP("Blu-ray SD"), 8},
        {QT_TR_NOOP("Blu-ray HD"), 9},
        {QT_TR_NOOP("PSP 320x240"), 10},
        {QT_TR_NOOP("HDTV 720p"), 11},
        {QT_TR_NOOP("HDTV 1080i"), 12},
        {QT_TR_NOOP("iPOD 320X240"), 13},
        {QT_TR_NOOP("AVC HD"), 14},
        {QT_TR_NOOP("iPOD 640x480"), 15},
        {QT_TR_NOOP("1 SEG"), 16},
        {QT_TR_NOOP("Intra High 10"), 17},
        {QT_TR_NOOP("P2 AVC-Intra Class 50"), 18},
        {QT_TR_NOOP("P2 AVC-Intra Class 100"), 19},
        {QT_TR_NOOP("PSP 480x270"), 20},
        {QT_TR_NOOP("PSP 640x480"), 21},
        {QT_TR_NOOP("Flash 320x240"), 23},
        {QT_TR_NOOP("Flash 640x480"), 24},
        {QT_TR_NOOP("3GP"), 25},
        {QT_TR_NOOP("Silverlight"), 26},
    };
    // The presets the engine's types stand for go by the names the output page gives the
    // types (whose own names, like "Silverlight", are no preset of this suite).
    for (const auto& t : kTypes) {
        // A type the engine table has no name for comes back null and keeps the name of its row.
        // The ids are stored values, not positions: there is no row for 22, so they must not be
        // renumbered.
        const char* name = kxb_engine_type_name(kKxbAvcEngineTypes, t.id);
        m_videoTypes.insert(tr(name ? name : t.name), t.id);
    }
    // The numbers are the stored profile codes and have a gap at 2. Code 5 is offered only with
    // the broadcast library.
    m_profiles = {{tr("Baseline"), 0}, {tr("Main"), 1}, {tr("High"), 3}, {tr("High 10"), 4}};
    if (m_broadcast)
        m_profiles.insert(tr("High 422"), 5);
    static const struct {
        const char* name;
        int id;
    } kLevels[] = {
        {"1.0", 10},
        {"1.1", 11},
        {"1.2", 12},
        {"1.3", 13},
        {"1.6", 16},
        {"2.0", 20},
        {"2.1", 21},
        {"2.2", 22},
        {"3.0", 30},
        {"3.1", 31},
        {"3.2", 32},
        {"4.0", 40},
        {"4.1", 41},
        {"4.2", 42},
        {"5.0", 50},
        {"5.1", 51},
    };
    // The stored level is the printed one times ten, so "4.1" becomes 41.
    for (const auto& l : kLevels)
        m_levels.insert(tr(l.name), l.id);
}

bool AVCVideoEncoderDlg::sendField(const KxFieldRow& row, ConfigState& state)
{
    if (std::strcmp(row.name, "Field Order") != 0)
        return false;
    // Top field first is always sent, enabled only for interlaced pictures; bottom field
    // first only for interlaced pictures.
    const h264_v_settings& s = working();
    // Modes 1 and 2 count as interlaced, any other value does not.
    const bool interlaced = s.interlace_mode == 1 || s.interlace_mode == 2;
    if (s.field_order == 0)
        state.insert(QStringLiteral("Field Order"), QStringLiteral("Top Field First"), interlaced);
    else if (interlaced)
        state.insert(QStringLiteral("Field Order"), QStringLiteral("Bot Field First"), true);
    // The field counts as handled even when nothing was inserted, as with bottom field first and
    // interlace mode 0.
    return true;
}

void AVCVideoEncoderDlg::sendFields(KxFieldBatch, ConfigState& state)
{
    // The host's encoder (FFmpeg's libx264) has no setting for some fields: shown, disabled,
    // when the dialog edits the host's codec. Their values stay in the block.
    if (flags() & KX_DLG_HOST_APPLICATION)
        kxDisableUnwrittenFields(state, "avc");
}

bool AVCVideoEncoderDlg::receiveField(const KxFieldRow& row, const ConfigState&)
{
    // Slices and threads are stored last (afterReceive).
    return std::strcmp(row.name, "Slices") == 0 || std::strcmp(row.name, "Threads") == 0;
}

void AVCVideoEncoderDlg::afterReceive(const ConfigState& state)
{
    // A key absent from the state keeps the block's current value. A slice count of 0, also from
    // text that is no number, becomes 1. The mode follows from the count: 4 slices give mode 1,
    // while 0 ends as one slice with mode 0.
    h264_v_settings& s = working();
    s.slice_arg = state.value(QStringLiteral("Slices"), s.slice_arg).toInt();
    if (s.slice_arg == 0)
        s.slice_arg = 1;
    s.slice_mode = s.slice_arg > 1 ? 1 : 0;
    s.num_threads = state.value(QStringLiteral("Threads"), s.num_threads).toInt();
}

void AVCVideoEncoderDlg::frameRateOutsideTable(const QString& text)
{
    // Without a basic page the text is dropped. The page itself takes just the first extra rate.
    if (BasicPage* basic = avcBasicPage())
        basic->videoFormatPage()->addFrameRateItem(text);
}

#include "moc_avcvideoencoderdlg.cpp"
