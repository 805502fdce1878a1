/*
 * Connects the VC-1 settings block to the framework's encoder dialog. A static window spec carries
 * titles, sizes, file filters and the field table; the constructor sets up the form and then
 * builds the dialog on the caller's parameter set. Name tables turn ids into shown text and back.
 * Fields whose rule is more than a plain copy go through sendField on the way to the dialog state
 * and through receiveField on the way back. Both work on the block returned by working(), and
 * receiveField relies on the level table that beforeBatch filled last.
 */
#include "vc1videoencoderdlg.h"

#include <cstring>

#include "kxblocks/vc1_v_settings.h"
#include "kxdlg/advancedpage.h"
#include "vc1labels.h"
#include "vc1resources.h"

namespace {

const KxEncoderWindowSpec& vc1WindowSpec()
{
    // Built on the first call and shared by later dialogs. Of the two sizes, the first is the
    // codec's block alone, 8288 bytes, and the second the whole set, 12384 bytes with the 4096
    // reserved ones.
    static const KxEncoderWindowSpec spec{
        "res_vc1",
        "buttonPreset",
        "VC1VideoEncoderDlg",
        QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Corvanta VC-1 Video Encoder Dialog"),
        QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Corvanta VC-1 Video Encoder"),
        int(sizeof(vc1_v_settings)),
        int(sizeof(vc1_param_set)),
        kVc1Fields,
        {"cfg", "ini"},
        QT_TRANSLATE_NOOP("VC1VideoEncoderDlg",
                          "Config Files (*.cfg *.ini);;MPEG Files (*.m2v *.m2p *.m4p *.vc1 *.vc1 *.mpeg *.mpg *.mpv "
                          "*.mxf *.ts *.vob *.ifo)"),
        "Video Type",
        true,
        true,
        "vc1",
    };
    return spec;
}

bool named(const KxFieldRow& row, const char* name)
{
    return std::strcmp(row.name, name) == 0;
}

const QString kLevel = QStringLiteral("Level");

} // namespace

VC1VideoEncoderDlg::VC1VideoEncoderDlg(vc1_param_set* set, unsigned flags, QWidget* parent)
    : KxVideoEncoderDialogOf(vc1WindowSpec(), parent)
{
    ui->setupUi(this);
    vc1InitResources();
    // Runs from this constructor's body, so virtual calls made during it reach this class's
    // overrides; from a base constructor they would not.
    build(set, flags);
}

VC1VideoEncoderDlg::~VC1VideoEncoderDlg()
{
    vc1CleanupResources();
}

void VC1VideoEncoderDlg::fillNameTables()
{
    // The encoder library's presets in the user's words; the one the engine's type stands
    // for by the name the output page gives the type.
    static const char* const kTypes[] = {
        QT_TR_NOOP("Baseline"),
        QT_TR_NOOP("CIF"),
        QT_TR_NOOP("Main"),
        QT_TR_NOOP("Super VCD"),
        QT_TR_NOOP("D1"),
        QT_TR_NOOP("High"),
        QT_TR_NOOP("DVD"),
        QT_TR_NOOP("HD DVD"),
        QT_TR_NOOP("Blu-ray"),
        QT_TR_NOOP("Blu-ray (HDMV)"),
        nullptr, // the engine's type
        QT_TR_NOOP("Main (type 11)"),
    };
    // The position in kTypes is the type id, so entries must not be reordered. A name from the
    // engine wins over the table's, and id 10 has no other source. The map is keyed by the shown
    // text, which is why id 11 needs a label different from the "Main" of id 2.
    for (int id = 0; id < KX_COUNT(kTypes); ++id) {
        const char* name = kxb_engine_type_name(kKxbVc1EngineTypes, id);
        m_videoTypes.insert(tr(name ? name : kTypes[id]), id);
    }
    m_profiles.clear();
    // The ids are not positions: 2 is skipped and Advanced is 3, matching the cases of levelTable.
    m_profiles = {{tr("Simple"), 0}, {tr("Main"), 1}, {tr("Advanced"), 3}};
}

QMap<QString, int> VC1VideoEncoderDlg::levelTable(int profile)
{
    const char* const context = "VC1VideoEncoderDlg";
    auto t = [context](const char* text) { return QCoreApplication::translate(context, text); };
    switch (profile) {
    case 3:
        return {{t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Level 0")), 0},
                {t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Level 1")), 1},
                {t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Level 2")), 2},
                {t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Level 3")), 3},
                {t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Level 4")), 4},
                {t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Auto")), 100}};
    case 1:
        return {{t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Low")), 0},
                {t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Medium")), 1},
                {t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "High")), 2}};
    case 0:
        return {{t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Low")), 0},
                {t(QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Medium")), 1}};
    default:
        return {};
    }
}

void VC1VideoEncoderDlg::beforeBatch(KxFieldBatch batch)
{
    if (batch != KX_BATCH_ADVANCED)
        return;
    // Until this line runs, m_levels still describes the profile shown before, and receiveField
    // depends on that when the profile changes.
    m_levels = levelTable(working().profile_id);
    if (KxAdvancedPage* page = advancedPage())
        page->setProfileLevelLists(m_profiles, m_levels);
}

bool VC1VideoEncoderDlg::sendField(const KxFieldRow& row, ConfigState& state)
{
    const vc1_v_settings& s = working();
    const QString name = QString::fromLatin1(row.name);
    // A field can be edited only while none of its lock bits is set in the dialog's flags.
    const bool unlocked = !(flags() & row.lock);
    if (named(row, "Frame Rate")) {
        // Exactly one of the list's rates, or nothing.
        for (const KxRateChoice& r : kVc1FrameRates) {
            if (s.frame_rate == r.value) {
                state.insert(name, QString::fromLatin1(r.text), unlocked);
                break;
            }
        }
        return true;
    }
    if (named(row, "Pixel Aspect Ratio")) {
        // Stays in force when no listed pair matches both terms exactly; a pair that is merely the
        // same ratio, such as 2:2 for 1:1, does not match.
        const char* text = kVc1CustomAspect;
        for (const Vc1PixelAspect& a : kVc1PixelAspects) {
            if (a.x == s.sar_width && a.y == s.sar_height) {
                text = a.text;
                break;
            }
        }
        state.insert(name, QString::fromLatin1(text), unlocked);
        return true;
    }
    if (named(row, "Field Order")) {
        // Always sent; it matters (and can be changed) for interlaced pictures only.
        state.insert(name, QString::fromLatin1(kVc1FieldOrders[s.field_order == 0 ? 0 : 1].text),
                     s.interlace_mode == 2);
        return true;
    }
    return false;
}

bool VC1VideoEncoderDlg::receiveField(const KxFieldRow& row, const ConfigState& state)
{
    vc1_v_settings& s = working();
    const QString name = QString::fromLatin1(row.name);
    if (named(row, "Pixel Aspect Ratio")) {
        // Both terms from a listed pair; "Custom" leaves them to "Pixel X" and "Pixel Y".
        if (!state.contains(name))
            return true;
        const QString text = state.fieldValue(name).toString();
        for (const Vc1PixelAspect& a : kVc1PixelAspects) {
            // A text that matches no entry, "Custom" included, leaves both terms as they were.
            if (text == QLatin1String(a.text)) {
                s.sar_width = a.x;
                s.sar_height = a.y;
                break;
            }
        }
        return true;
    }
    if (named(row, "Profile")) {
        // The level keeps its name where it can: looked up in the table of the profile
        // shown until now.
        if (!state.contains(name))
            return true;
        s.profile_id = m_profiles.value(state.fieldValue(name).toString(), 0);
        // Must be read before m_levels is rebuilt. Going from Main to Simple with "Medium" shown
        // gives id 1, which is "Medium" in the Simple table too. A missing or unknown level name
        // gives 0.
        s.level_id = state.contains(kLevel) ? m_levels.value(state.fieldValue(kLevel).toString(), 0) : 0;
        return true;
    }
    return false;
}

#include "moc_vc1videoencoderdlg.cpp"
