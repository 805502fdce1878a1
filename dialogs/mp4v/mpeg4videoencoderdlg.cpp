#include "mpeg4videoencoderdlg.h"

#include <cstring>

#include <QTabWidget>

#include "kxdlg/dlgapi.h"
#include "mp4vresources.h"

namespace {

const KxEncoderWindowSpec& mp4vWindowSpec()
{
    static const KxEncoderWindowSpec spec{
        "res_mp4",
        "buttonPreset",
        "MPEG4VideoEncoderDlg",
        QT_TRANSLATE_NOOP("MPEG4VideoEncoderDlg", "Corvanta MPEG-4 part 2/H263 Video Encoder Dialog"),
        QT_TRANSLATE_NOOP("MPEG4VideoEncoderDlg", "Corvanta MPEG-4 part 2/H263 Video Encoder"),
        int(sizeof(m4_v_settings)),
        int(sizeof(mp4v_param_set)),
        kMp4vFields,
        {"cfg", "ini"},
        QT_TRANSLATE_NOOP("MPEG4VideoEncoderDlg",
                          "Config Files (*.cfg *.ini);;MPEG Files (*.m2v *.m2p *.m4p *.mp4 *.mp4 *.mpeg *.mpg "
                          "*.mpv *.mxf *.ts *.vob *.ifo)"),
        "Video Type",
        true,
        true,
        "mp4v",
    };
    return spec;
}

} // namespace

MPEG4VideoEncoderDlg::MPEG4VideoEncoderDlg(mp4v_param_set* set, unsigned flags, QWidget* parent)
    : KxVideoEncoderDialogOf(mp4vWindowSpec(), parent)
{
    ui->setupUi(this);
    mp4vInitResources();
    if (!set) {
        buildPresetRow();
        ui->tabWidget->clear();
        return;
    }
    build(set, flags);
    if (flags & KX_DLG_TAB_MISC)
        ui->tabWidget->addTab(new QWidget(ui->tabWidget), tr("Miscellaneous"));
}

MPEG4VideoEncoderDlg::~MPEG4VideoEncoderDlg()
{
    mp4vCleanupResources();
}

m4_v_settings MPEG4VideoEncoderDlg::working() const
{
    m4_v_settings s;
    std::memcpy(static_cast<void*>(&s), workingSettings(), sizeof s);
    return s;
}

void MPEG4VideoEncoderDlg::fillNameTables()
{
    static const struct {
        const char* name;
        int id;
    } kTypes[] = {
        {QT_TR_NOOP("MPEG4_SP_L0"), 0},
        {QT_TR_NOOP("MPEG4_SP_L1"), 1},
        {QT_TR_NOOP("MPEG4_SP_L2"), 2},
        {QT_TR_NOOP("MPEG4_SP_L3"), 3},
        {QT_TR_NOOP("MPEG4_ASP_L0"), 4},
        {QT_TR_NOOP("MPEG4_ASP_L1"), 5},
        {QT_TR_NOOP("MPEG4_ASP_L2"), 6},
        {QT_TR_NOOP("MPEG4_ASP_L3"), 7},
        {QT_TR_NOOP("MPEG4_ASP_L4"), 8},
        {QT_TR_NOOP("MPEG4_ASP_L5"), 9},
        {QT_TR_NOOP("MPEG4_QCIF"), 10},
        {QT_TR_NOOP("MPEG4_CIF"), 11},
        {QT_TR_NOOP("MPEG4_halfD1"), 12},
        {QT_TR_NOOP("MPEG4_D1"), 13},
        {QT_TR_NOOP("MPEG4_720p"), 14},
        {QT_TR_NOOP("MPEG4_IPOD"), 15},
        {QT_TR_NOOP("MPEG4_PSP"), 16},
        {QT_TR_NOOP("MPEG4_IPOD_640x480"), 17},
        {QT_TR_NOOP("MPEG4_1080p"), 18},
        {QT_TR_NOOP("MPEG4_SP_L0b"), 19},
        {QT_TR_NOOP("MPEG4_SP_L4a"), 20},
        {QT_TR_NOOP("MPEG4_SP_L5"), 21},
        {QT_TR_NOOP("MPEG4_ShortHeader"), 30},
        {QT_TR_NOOP("H263_Profile3_Level10"), 33},
        {QT_TR_NOOP("H263_Profile3_Level20"), 34},
        {QT_TR_NOOP("H263_Profile3_Level30"), 35},
        {QT_TR_NOOP("H263_Profile3_Level40"), 36},
        {QT_TR_NOOP("H263_Profile3_Level45"), 37},
        {QT_TR_NOOP("H263_Profile3_Level50"), 38},
        {QT_TR_NOOP("H263_Profile3_Level60"), 39},
        {QT_TR_NOOP("H263_Profile3_Level70"), 40},
        {QT_TR_NOOP("MPEG4_CUSTOM"), 100},
    };
    for (const auto& t : kTypes)
        m_videoTypes.insert(tr(t.name), t.id);
    m_profiles = {{tr("Simple"), 0}, {tr("Advanced Simple"), 1}};
    // "Level 4" and "Level 4a" both stand for 4; a stored 4 shows as "Level 4", the
    // first of the two in key order.
    static const struct {
        const char* name;
        int id;
    } kLevels[] = {
        {QT_TR_NOOP("Level 0"), 0},
        {QT_TR_NOOP("Level 0b"), 10},
        {QT_TR_NOOP("Level 1"), 1},
        {QT_TR_NOOP("Level 2"), 2},
        {QT_TR_NOOP("Level 3"), 3},
        {QT_TR_NOOP("Level 4a"), 4},
        {QT_TR_NOOP("Level 4"), 4},
        {QT_TR_NOOP("Level 5"), 5},
    };
    for (const auto& l : kLevels)
        m_levels.insert(tr(l.name), l.id);
}

bool MPEG4VideoEncoderDlg::sendField(const KxFieldRow& row, ConfigState& state)
{
    const unsigned char* block = workingSettings();
    if (row.kind == KxFieldKind::FrameRate) {
        // Only the listed rates, matched exactly, have a text; any other sends nothing.
        const double rate = kxBlockDouble(block, row.offset);
        for (int i = 0; i < row.rateCount; ++i) {
            if (rate == row.rates[i].value) {
                state.insert(QLatin1String(row.name), QString::fromLatin1(row.rates[i].text),
                             !(flags() & row.lock));
                break;
            }
        }
        return true;
    }
    if (std::strcmp(row.name, "Field Order") == 0) {
        // Sent for every picture, enabled only for interlaced ones.
        const bool interlaced = kxBlockInt(block, offsetof(m4_v_settings, interlace_mode)) != 0;
        ConfigState one;
        if (kxSendField(row, block, mappingContext(), one))
            state.insert(QLatin1String(row.name), one.fieldValue(QLatin1String(row.name)), interlaced);
        return true;
    }
    return false;
}

bool MPEG4VideoEncoderDlg::receiveField(const KxFieldRow& row, const ConfigState& state)
{
    if (row.kind != KxFieldKind::Flag)
        return false;
    // A switch is stored as 0 or 1, whatever number or bool arrives.
    const QString name = QLatin1String(row.name);
    if (state.contains(name))
        kxSetBlockInt(workingSettings(), row.offset, state.fieldValue(name).toBool() ? 1 : 0);
    return true;
}

#include "moc_mpeg4videoencoderdlg.cpp"
