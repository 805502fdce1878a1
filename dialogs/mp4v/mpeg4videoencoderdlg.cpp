/*
 * Sets up the MPEG-4 / H.263 encoder window and gives it the names and field rules that are its
 * own. The constructor hands the fixed window description to the base class, creates the form,
 * registers the pictures and then builds the pages from the parameter set. Values pass between the
 * working block and a ConfigState through sendField and receiveField, which return true when they
 * have dealt with a row and false for a row without a rule here. Both work on the block
 * workingSettings() points to, so what one stores the other sends next time.
 */
#include "mpeg4videoencoderdlg.h"

#include <cstring>

#include <QTabWidget>

#include "kxblocks/m4_v_settings.h"
#include "kxdlg/dlgapi.h"
#include "mp4vresources.h"

namespace {

// The description is a function-local static: it is made on the first call, and the reference
// stays valid for as long as a dialog may hold it.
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

// A null set is allowed: the window then gets its preset row, loses the tabs the form came with,
// and build is not run, so there is no block to work on.
MPEG4VideoEncoderDlg::MPEG4VideoEncoderDlg(mp4v_param_set* set, unsigned flags, QWidget* parent)
    : KxVideoEncoderDialogOf(mp4vWindowSpec(), parent)
{
    ui->setupUi(this);
    // This stands before the early return so that the destructor's cleanup has a matching
    // registration on both paths, and before build so that pages can find their pictures.
    mp4vInitResources();
    if (!set) {
        buildPresetRow();
        ui->tabWidget->clear();
        return;
    }
    build(set, flags);
    // Added after build, so the empty page comes behind the tabs present by then.
    if (flags & KX_DLG_TAB_MISC)
        ui->tabWidget->addTab(new QWidget(ui->tabWidget), tr("Miscellaneous"));
}

MPEG4VideoEncoderDlg::~MPEG4VideoEncoderDlg()
{
    mp4vCleanupResources();
}

// The bytes are copied into an aligned local instead of being read through a typed pointer.
// Changing the returned copy leaves the working block as it was.
m4_v_settings MPEG4VideoEncoderDlg::working() const
{
    m4_v_settings s;
    std::memcpy(static_cast<void*>(&s), workingSettings(), sizeof s);
    return s;
}

void MPEG4VideoEncoderDlg::fillNameTables()
{
    // The encoder library's presets in the user's words; those the engine's types stand
    // for by the names the output page gives the types.
    static const struct {
        // The name is only marked for translation here and translated when inserted. The ids have
        // gaps (21 is followed by 30, and 30 by 33), so a row's position can never serve as its
        // id.
        const char* name;
        int id;
    } kTypes[] = {
        {QT_TR_NOOP("Simple Profile Level 0"), 0},
        {QT_TR_NOOP("Simple Profile Level 1"), 1},
        {QT_TR_NOOP("Simple Profile Level 2"), 2},
        {QT_TR_NOOP("Simple Profile Level 3"), 3},
        {QT_TR_NOOP("Advanced Simple Profile Level 0"), 4},
        {QT_TR_NOOP("Advanced Simple Profile Level 1"), 5},
        {QT_TR_NOOP("Advanced Simple Profile Level 2"), 6},
        {QT_TR_NOOP("Advanced Simple Profile Level 3"), 7},
        {QT_TR_NOOP("Advanced Simple Profile Level 4"), 8},
        {QT_TR_NOOP("Advanced Simple Profile Level 5"), 9},
        {QT_TR_NOOP("QCIF"), 10},
        {QT_TR_NOOP("CIF"), 11},
        {QT_TR_NOOP("Half D1"), 12},
        {QT_TR_NOOP("D1"), 13},
        {QT_TR_NOOP("720p"), 14},
        {QT_TR_NOOP("iPOD"), 15},
        {QT_TR_NOOP("PSP"), 16},
        {QT_TR_NOOP("iPOD 640x480"), 17},
        {QT_TR_NOOP("1080p"), 18},
        {QT_TR_NOOP("Simple Profile Level 0b"), 19},
        {QT_TR_NOOP("Simple Profile Level 4a"), 20},
        {QT_TR_NOOP("Simple Profile Level 5"), 21},
        {QT_TR_NOOP("Short Header"), 30},
        {QT_TR_NOOP("H.263 Profile 3 Level 10"), 33},
        {QT_TR_NOOP("H.263 Profile 3 Level 20"), 34},
        {QT_TR_NOOP("H.263 Profile 3 Level 30"), 35},
        {QT_TR_NOOP("H.263 Profile 3 Level 40"), 36},
        {QT_TR_NOOP("H.263 Profile 3 Level 45"), 37},
        {QT_TR_NOOP("H.263 Profile 3 Level 50"), 38},
        {QT_TR_NOOP("H.263 Profile 3 Level 60"), 39},
    };
    for (const auto& t : kTypes)
        m_videoTypes.insert(tr(t.name), t.id);
    for (const KxbEngineType& t : kKxbMpeg4EngineTypes)
        m_videoTypes.insert(tr(t.name), t.preset);
    // The second number is the stored profile value. This assignment replaces the whole map, while
    // the types and levels are inserted one by one.
    m_profiles = {{tr("Simple"), 0}, {tr("Advanced Simple"), 1}};
    // "Level 4" and "Level 4a" both stand for 4; a stored 4 shows as "Level 4", the
    // first of the two in key order.
    static const struct {
        const char* name;
        // The id is not always the number in the name: "Level 0b" is stored as 10, because 0
        // already means "Level 0".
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

// True means that the row is finished, even if nothing was put into the state; false leaves the
// row to the caller.
bool MPEG4VideoEncoderDlg::sendField(const KxFieldRow& row, ConfigState& state)
{
    const unsigned char* block = workingSettings();
    if (row.kind == KxFieldKind::FrameRate) {
        // Only the listed rates, matched exactly, have a text; any other sends nothing.
        const double rate = kxBlockDouble(block, row.offset);
        for (int i = 0; i < row.rateCount; ++i) {
            if (rate == row.rates[i].value) {
                // The rate is sent as the table's text, not as a number. It is shown but disabled
                // when the dialog's flags contain the row's lock bit.
                state.insert(QLatin1String(row.name), QString::fromLatin1(row.rates[i].text),
                             !(flags() & row.lock));
                break;
            }
        }
        // Also reached when no rate matched, so that an unlisted rate is not sent in some other
        // form.
        return true;
    }
    if (std::strcmp(row.name, "Field Order") == 0) {
        // Sent for every picture, enabled only for interlaced ones.
        const bool interlaced = kxBlockInt(block, offsetof(m4_v_settings, interlace_mode)) != 0;
        // The usual mapping writes to a scratch state first. Only its value is taken over, and its
        // enabled mark is replaced by the interlaced test; if the mapping sends nothing, neither
        // does this.
        ConfigState one;
        if (kxSendField(row, block, mappingContext(), one))
            state.insert(QLatin1String(row.name), one.fieldValue(QLatin1String(row.name)), interlaced);
        return true;
    }
    return false;
}

// Takes over the switches and leaves every other kind of row to the caller. A switch missing from
// a partial state keeps its stored value, yet the row still counts as dealt with.
bool MPEG4VideoEncoderDlg::receiveField(const KxFieldRow& row, const ConfigState& state)
{
    if (row.kind != KxFieldKind::Flag)
        return false;
    // A switch is stored as 0 or 1, whatever number or bool arrives.
    const QString name = QLatin1String(row.name);
    // Going through toBool makes any nonzero number a 1: an incoming 5 is stored as 1, an incoming
    // 0 as 0.
    if (state.contains(name))
        kxSetBlockInt(workingSettings(), row.offset, state.fieldValue(name).toBool() ? 1 : 0);
    return true;
}

#include "moc_mpeg4videoencoderdlg.cpp"
