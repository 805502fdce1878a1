// A complete settings-dialog plug-in over the framework, as small as can be: a settings
// block of two ints, an encoder library bound by name (defaults and check) with built-in
// fallbacks, a dialog of one container page with one section, and the three exports.
#include <cstdint>
#include <cstring>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "kxdlg/configimp.h"
#include "kxdlg/configpage.h"
#include "kxdlg/dlgmessages.h"
#include "kxdlg/exports.h"
#include "kxdlg/librarybinding.h"
#include "kxdlg/modalrunner.h"
#include "kxdlg/toolbox.h"

namespace {

// The host test copies this block byte for byte into its own struct, so the order and width of the
// two ints have to match there.
struct test_settings {
    int32_t value;
    int32_t defaults;
};
// The settings come first and 56 more bytes follow, which makes 8 + 56 = 64 bytes. Both sizes go
// to kxEditCodecSettings.
struct test_param_set {
    test_settings settings;
    unsigned char rest[56];
};

using DefaultsFn = int (*)(int* out);
using CheckFn = int (*)(KxGetRcFn getRc, int value);

// 1111 differs from the 4242 of the encoder library, so a test can tell from the block which
// function ran.
int builtinDefaults(int* out)
{
    *out = 1111;
    return 0;
}

// The wording also differs from the library's "value %d is below 0", so the log shows which check
// reported.
int builtinCheck(KxGetRcFn getRc, int value)
{
    auto err = reinterpret_cast<KxPrintfFn>(getRc("err_printf"));
    if (value < 0)
        err("built-in: %d is negative", value);
    return value < 0;
}

// The binding and both pointers are shared by the hooks and the dialog. The dialog calls the
// pointers without testing them, so bindEncoderLibrary has to run before a dialog is built.
KxBinding g_encoder;
DefaultsFn g_defaults = nullptr;
CheckFn g_check = nullptr;

// The pointers may lead into the library being released, so they are cleared together with it.
void unbindEncoderLibrary()
{
    kxUnbindLibrary(g_encoder);
    g_defaults = nullptr;
    g_check = nullptr;
}

// Returns 0 even when no library is found, because the built-ins then take over. On failure both
// pointers are replaced, so defaults and check come from one source.
int bindEncoderLibrary(void*)
{
    unbindEncoderLibrary();
    if (!kxBindLibrary(g_encoder, {"kxdlgtest_missing", "kxdlgtest_enc"},
                       {{"encDefaults", reinterpret_cast<void**>(&g_defaults)},
                        {"encCheck", reinterpret_cast<void**>(&g_check)}})) {
        g_defaults = &builtinDefaults;
        g_check = &builtinCheck;
    }
    return 0;
}

class ValueSection : public KxConfigPage {
public:
    explicit ValueSection(QWidget* parent = nullptr)
        : KxConfigPage(parent)
    {
        auto* layout = new QVBoxLayout(this);
        spin = new QSpinBox(this);
        spin->setObjectName("value");
        // Negative values must be allowed here, or the check could not be made to report from the
        // control.
        spin->setRange(-1000, 100000);
        layout->addWidget(spin);
        // "Value" is the key the dialog reads in slotReceiveState and writes in refresh; the three
        // must agree.
        addControl(spin, "Value");
    }
    QSpinBox* spin;
};

class BasicPage : public KxConfigPage {
public:
    explicit BasicPage(QWidget* parent = nullptr)
        : KxConfigPage(parent)
    {
        auto* layout = new QVBoxLayout(this);
        auto* box = new ToolBox(this);
        layout->addWidget(box);
        section = new ValueSection;
        box->addItem(section, "Value", ":/res_test/icons/down.png", ":/res_test/icons/right.png");
        // The dialog listens to the page only, so changes in the section have to be passed on
        // through it.
        relay(section);
    }
    void applyState(const ConfigState& s) override { section->applyState(s); }
    ValueSection* section;
};

// Edits go to m_work; the caller's block stays untouched until accept, which is what makes Cancel
// lose nothing.
class TestEncoderDlg : public QDialog {
public:
    TestEncoderDlg(test_param_set* set, unsigned, QWidget* parent)
        : QDialog(parent), m_set(set), m_work(set->settings)
    {
        setWindowTitle("Test Encoder Settings");
        auto* layout = new QVBoxLayout(this);
        m_page = new BasicPage(this);
        layout->addWidget(m_page);
        m_errorLog = new QPlainTextEdit(this);
        m_errorLog->setObjectName("errorLog");
        m_errorLog->setReadOnly(true);
        layout->addWidget(m_errorLog);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        kxSetInfoWindow(m_errorLog);
        kxSetMessageTitle("Corvanta Test Encoder");
        int d = 0;
        g_defaults(&d);
        m_work.defaults = d;
        connect(m_page, &KxConfigPage::stateChanged, this, &TestEncoderDlg::slotReceiveState);
        refresh();
    }

    // Copies before the base class ends the dialog, so the caller finds the new settings once the
    // modal run returns.
    void accept() override
    {
        m_set->settings = m_work;
        QDialog::accept();
    }

private:
    void slotReceiveState(const ConfigState& state)
    {
        // A state need not carry the field; without it the last value stays.
        if (state.contains("Value"))
            m_work.value = state.fieldValue("Value").toInt();
        refresh();
    }

    void refresh()
    {
        // Clearing first keeps an old message from outliving its cause: -5 logs a line, and a
        // following 250 leaves the log empty.
        kxClearMessageTexts();
        g_check(&get_rc, m_work.value);
        m_errorLog->setPlainText(kxMessageTexts().errorText);
        ConfigState full;
        full.insert("Value", m_work.value, true);
        m_page->applyState(full);
    }

    test_param_set* m_set;
    test_settings m_work;
    BasicPage* m_page;
    QPlainTextEdit* m_errorLog;
};

const KxRunnerHooks kHooks{&bindEncoderLibrary, &unbindEncoderLibrary, "kxdlgtest_tr_", "kxdlgtest_lang"};

int showPages(void* set, unsigned flags, void* arg)
{
    if (!set)
        return KX_SHOW_NOT_SHOWN;
    return kxRunSettingsDialog<TestEncoderDlg, test_param_set>(static_cast<test_param_set*>(set), flags, arg, kHooks);
}

// Any id other than the one for showing pages gives null.
KxApiFunc getApiFunc(int id)
{
    return id == KX_API_SHOW_PAGES ? reinterpret_cast<KxApiFunc>(&showPages) : nullptr;
}

class TestSettings : public SettingsDlg {
public:
    int edit(KxCodec* codec, QWidget*) override
    {
        return kxEditCodecSettings(codec, getApiFunc, sizeof(test_settings), sizeof(test_param_set),
                                   KX_DLG_HOST_APPLICATION | KX_DLG_TAB_BASIC, nullptr);
    }
};

// The null entry ends the list. The host test expects "testvenc" to match and "Testvenc" not to.
const char* const kModules[] = {"testvenc", nullptr};
using TestConfigApi = TConfigImp<test_settings, test_param_set>;

} // namespace

KX_DIALOG_EXPORTS(TestSettings, kModules)
KX_DIALOG_CONFIG_API_EXPORT(TestConfigApi, getApiFunc)
