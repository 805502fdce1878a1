/*
 * Connects the shared encoder window to the multiplexer's two blocks, which sit side by side in
 * one working buffer. The constructor sets up the form and resources and then calls build; the
 * overrides supply the type names, the single page, the check and the file access. Values travel
 * as ConfigState: sendFields turns the blocks into a state for the pages, while afterReceive and
 * applyPreset write a state back through mp2mApplyState. The accessors are typed views into the
 * same buffer, so a write through one is seen by the others.
 */
#include "mpeg2muxerdlg.h"

#include <cstddef>

#include "basicpage.h"
#include "kxdlg/dlgmessages.h"
#include "mp2mplugin.h"
#include "mp2mresources.h"
#include "mp2mstate.h"
#include "ui_impeg2muxerdlg.h"

namespace {

// The working copy: the settings block and its extension as they stand in the set.
constexpr int kWorkingBytes = int(offsetof(mp2m_param_set, reserved));
// The accessors reach the extension by its offset within the set, and this stops the build if a
// layout change puts a gap or another member between the two blocks.
static_assert(offsetof(mp2m_param_set, ext) == sizeof(mp2muxer_set_struct), "the extension follows the settings");

// The static local is built on the first call and then shared by reference, so each dialog uses
// the same description.
const KxEncoderWindowSpec& muxWindowSpec()
{
    static const KxEncoderWindowSpec spec{
        "dlg_mp2m",
        "presetButton",
        "MPEG2MuxerDlg",
        QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "Corvanta MPEG-1/2 Multiplexer"),
        QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "Corvanta MPEG-1/2 Multiplexer"),
        kWorkingBytes,
        int(sizeof(mp2m_param_set)),
        KxFieldTable{nullptr, 0},
        {"cfg", "ini", "m2p", "m2t", "mp2", "mpeg", "mpg", "trp", "ts", "ifo"},
        QT_TRANSLATE_NOOP("MPEG2MuxerDlg",
                          "Config Files (*.cfg *.ini);;MPEG Files (*.m2p *.m2t *.mp2 *.mpeg *.mpg *.trp *.ts *.ifo)"),
        "Muxer Type",
        false,
        false,
        "mp2m",
    };
    return spec;
}

} // namespace

// build is called from this body rather than the base constructor because virtual calls reach this
// class's overrides only once the base part is complete.
MPEG2MuxerDlg::MPEG2MuxerDlg(mp2m_param_set* set, unsigned flags, QWidget* parent)
    : KxEncoderDialog(muxWindowSpec(), parent), ui(std::make_unique<Ui::IMPEG2MuxerDlg>())
{
    ui->setupUi(this);
    mp2mInitResources();
    build(set, flags);
}

MPEG2MuxerDlg::~MPEG2MuxerDlg()
{
    mp2mCleanupResources();
}

const mp2muxer_set_struct& MPEG2MuxerDlg::settings() const
{
    return *reinterpret_cast<const mp2muxer_set_struct*>(workingSettings());
}

mp2muxer_set_struct& MPEG2MuxerDlg::working()
{
    return *reinterpret_cast<mp2muxer_set_struct*>(workingSettings());
}

// Adds the offset to workingSettings() before the cast, so that offset must count in the units of
// the pointer returned there.
const mp2muxer_ext_struct& MPEG2MuxerDlg::ext() const
{
    return *reinterpret_cast<const mp2muxer_ext_struct*>(workingSettings() + offsetof(mp2m_param_set, ext));
}

mp2muxer_ext_struct& MPEG2MuxerDlg::workingExt()
{
    return *reinterpret_cast<mp2muxer_ext_struct*>(workingSettings() + offsetof(mp2m_param_set, ext));
}

BasicPage* MPEG2MuxerDlg::muxBasicPage() const
{
    return static_cast<BasicPage*>(basicPage());
}

void MPEG2MuxerDlg::fillNameTables()
{
    m_videoTypes = mp2mMuxerTypes();
}

KxConfigPage* MPEG2MuxerDlg::makeBasicPage()
{
    return new BasicPage(this);
}

KxAdvancedPage* MPEG2MuxerDlg::makeAdvancedPage()
{
    return nullptr; // the multiplexer has the basic tab only
}

// Changes the working copy in place, before the pages are given values from it: a type code
// without a name could not be shown in the type list.
void MPEG2MuxerDlg::adoptSettings()
{
    mp2mOpenBlock(working(), muxerTypes(), mp2mDefaultsFunction());
}

// Wraps the choice as a one-field state so that it follows the same path as a page edit. The field
// name decides the effect: "Muxer Type" replaces the type alone, "Restore Preset" loads the
// defaults of the named type.
void MPEG2MuxerDlg::applyPreset(const QString& field, const QString& name)
{
    ConfigState state;
    state.insert(field, name, true);
    mp2mApplyState(working(), workingExt(), state, muxerTypes(), mp2mDefaultsFunction());
}

int MPEG2MuxerDlg::runCheck()
{
    // The library checks the settings block only, never the extension.
    return mp2mCheckFunction()(&get_rc, &working(), 0, 0);
}

int MPEG2MuxerDlg::loadParamSet(void* set, const char* path)
{
    // The leading :: is essential: without it the name would resolve to this member, which accepts
    // the pointer as void*, and the call would recurse without end.
    return ::loadParamSet(static_cast<mp2m_param_set*>(set), path);
}

int MPEG2MuxerDlg::saveParamSet(void* set, const char* path)
{
    return ::saveConfigFile(static_cast<mp2m_param_set*>(set), path);
}

void MPEG2MuxerDlg::sendFields(KxFieldBatch batch, ConfigState& state)
{
    // Other batches leave the state untouched, since this dialog has no page to show them.
    if (batch != KX_BATCH_DIALOG && batch != KX_BATCH_BASIC)
        return;
    // mp2mStateOf takes the settings by non-const reference and may normalise an unnamed type, so
    // even sending can alter the working copy.
    const ConfigState all = mp2mStateOf(working(), workingExt(), muxerTypes(), flags(), mp2mUnappliedFields());
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        state.insert(it.key(), it.value());
}

// The state may be partial; fields missing from it keep their values in the blocks.
void MPEG2MuxerDlg::afterReceive(const ConfigState& state)
{
    mp2mApplyState(working(), workingExt(), state, muxerTypes(), mp2mDefaultsFunction());
}

QStringList MPEG2MuxerDlg::unappliedFields() const
{
    return mp2mUnappliedFields();
}

#include "moc_mpeg2muxerdlg.cpp"
