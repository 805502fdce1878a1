/*
 * Builds the template encoder's dialog on the shared framework: a field table, a window spec, one
 * page with a bitrate box, and the overrides the base class calls. Defaults, check, load and save
 * are passed on to TemplateEntry, which holds the bound library functions.
 */
#include "templateencoderdlg.h"

#include <iterator>

#include <QCoreApplication>
#include <QFormLayout>
#include <QSpinBox>

#include "kxdlg/dlgmessages.h"
#include "kxdlg/statemapping.h"
#include "templateplugin.h"

namespace {

const KxFieldRow kTemplateFieldRows[] = {
    kxNameRow("Video Type", offsetof(template_v_settings, video_type), KX_NAMES_VIDEO_TYPES, KX_BATCH_DIALOG,
              KX_DLG_LOCK_TYPE, kKxNoValue),
    kxIntRow("Bitrate", offsetof(template_v_settings, bit_rate), KX_BATCH_BASIC),
};

// The window's texts and sizes are the descriptor's.
const KxEncoderWindowSpec& templateWindowSpec()
{
    // A local static is built on the first call, so the spec does not depend on the order in which
    // globals of different source files are initialised.
    static const KxEncoderWindowSpec spec{
        "res_template",
        "presetButton",
        kTemplateDescriptor.textContext,
        kTemplateDescriptor.windowTitle,
        kTemplateDescriptor.messageTitle,
        kTemplateDescriptor.settingsSize,
        kTemplateDescriptor.paramSetSize,
        kTemplateFields,
        {"cfg", "ini"},
        QT_TRANSLATE_NOOP("TemplateEncoderDlg", "Config Files (*.cfg *.ini)"),
    };
    return spec;
}

} // namespace

const KxFieldTable kTemplateFields{kTemplateFieldRows, std::size(kTemplateFieldRows)};

TemplateBasicPage::TemplateBasicPage(QWidget* parent)
    : KxConfigPage(parent)
{
    auto* layout = new QFormLayout(this);
    auto* bitRate = new QSpinBox(this);
    bitRate->setObjectName(QStringLiteral("bitRate"));
    // Wider than the 100 to 50000 that templateOutVideoChkSettings accepts, so 60000 can be
    // entered and is then reported by that check instead of being clamped here.
    bitRate->setRange(0, 100000);
    bitRate->setSuffix(QStringLiteral(" kbit/s"));
    layout->addRow(QCoreApplication::translate(kTemplateDescriptor.textContext, "Bitrate:"), bitRate);
    // The name must equal the "Bitrate" row of kTemplateFieldRows, which links the box to
    // bit_rate.
    addControl(bitRate, QStringLiteral("Bitrate"));
}

TemplateEncoderDlg::TemplateEncoderDlg(template_param_set* set, unsigned flags, QWidget* parent)
    : KxEncoderDialog(templateWindowSpec(), parent), ui(std::make_unique<Ui::ITemplateEncoderDlg>())
{
    ui->setupUi(this);
    // Called from this constructor because a virtual call made while the base class is being
    // constructed would not reach the overrides below.
    build(set, flags);
}

TemplateEncoderDlg::~TemplateEncoderDlg() = default;

// The presets are the engine's types, by the same names.
void TemplateEncoderDlg::fillNameTables()
{
    // Keyed by the translated name, so a lookup must use the text as shown, not the source text.
    for (const KxbEngineType& t : kKxbTemplateEngineTypes)
        m_videoTypes.insert(QCoreApplication::translate(kTemplateDescriptor.textContext, t.name), t.preset);
}

KxConfigPage* TemplateEncoderDlg::makeBasicPage()
{
    return new TemplateBasicPage(this);
}

KxAdvancedPage* TemplateEncoderDlg::makeAdvancedPage()
{
    return nullptr; // the edit flags ask for no Advanced tab
}

void TemplateEncoderDlg::applyDefaults(int videoType, int pal)
{
    // With no defaults function bound, the block keeps its values.
    if (auto defaults = TemplateEntry::boundDefaults<TemplateDefaultsFn>())
        defaults(block(), videoType, pal);
}

int TemplateEncoderDlg::runCheck()
{
    auto check = TemplateEntry::boundCheck<TemplateCheckFn>();
    // get_rc is handed over so the check can fetch its message callback by name. With no check
    // bound the result is 0, the same as for a valid block.
    return check ? check(reinterpret_cast<void* (*)(const char*)>(&get_rc), block(), 0, 0) : 0;
}

int TemplateEncoderDlg::loadParamSet(void* set, const char* path)
{
    return TemplateEntry::loadParamSet(set, path);
}

int TemplateEncoderDlg::saveParamSet(void* set, const char* path)
{
    return TemplateEntry::saveConfigFile(set, path);
}

#include "moc_templateencoderdlg.cpp"
