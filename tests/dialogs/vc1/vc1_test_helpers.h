#pragma once
// Shared by the VC-1 plug-in tests: a VC-1 codec that records its writes, a program
// folder holding chosen libraries, the run's dialog factory replaced by one that acts on
// the parameter set like a user's dialog would, and a dialog opened directly on a preset.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "kx_dialog_plugin_scopes.h"
#include "kx_dialog_test_helpers.h"
#include "kxdlg/dlgmessages.h"
#include "kxplugcore/any.h"
#include "kxprompt.h"
#include "vc1plugin.h"
#include "vc1videoencoderdlg.h"

namespace vc1test {

namespace fs = std::filesystem;

inline vc1_v_settings zeroBlock()
{
    vc1_v_settings s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    return s;
}

inline vc1_v_settings blockOf(const Any& v)
{
    return kxdlgtest::blockAs<vc1_v_settings>(v);
}

// A VC-1 codec ("settings" only); every write is kept.
struct Vc1Codec : kxdlgtest::SettingsOnlyCodec {
    explicit Vc1Codec(const vc1_v_settings& s = zeroBlock(), const char* name = "vc1venc")
        : kxdlgtest::SettingsOnlyCodec(Any::block(&s, int(sizeof s)), name) {}
    int count(const char* name) const
    {
        int n = 0;
        for (const auto& w : writes)
            n += w == name;
        return n;
    }
};

inline fs::path encoderLibrary() { return fs::path(KX_TEST_BIN_DIR) / "libkx_enc_vc1.so"; }
inline fs::path importLibrary() { return fs::path(KX_TEST_BIN_DIR) / "libkx_mfimport.so"; }

// A temporary program folder holding copies of the given libraries.
struct ProgramFolder : kxdlgtest::ProgramFolder {
    explicit ProgramFolder(const std::vector<fs::path>& libraries)
        : kxdlgtest::ProgramFolder(libraries, "kxvc1_prog", &unbindEncoderLibrary) {}
};

// What the run's dialog saw, and what it does to the parameter set; the dialog then
// answers as the prompt script says.
struct RunRecord {
    int runs = 0;
    std::function<void(vc1_param_set&)> act;
};

inline RunRecord*& currentRun()
{
    static RunRecord* r = nullptr;
    return r;
}

inline QDialog* recordingFactory(void* set, unsigned, QWidget* parent)
{
    if (RunRecord* r = currentRun()) {
        ++r->runs;
        if (r->act)
            r->act(*static_cast<vc1_param_set*>(set));
    }
    return new QDialog(parent);
}

struct FactoryScope : kxdlgtest::FactoryScope<Vc1Entry, RunRecord> {
    explicit FactoryScope(RunRecord* r)
        : kxdlgtest::FactoryScope<Vc1Entry, RunRecord>(r, &recordingFactory, currentRun()) {}
};

// The library's defaults of a preset in a zeroed parameter set.
inline std::unique_ptr<vc1_param_set> presetSet(int type, int pal)
{
    auto set = std::make_unique<vc1_param_set>();
    std::memset(static_cast<void*>(set.get()), 0, sizeof *set);
    EXPECT_EQ(bindEncoderLibrary(), 0);
    if (Vc1DefaultsFn defaults = vc1OutVideoDefaultsBound())
        defaults(&set->settings, type, pal);
    return set;
}

constexpr unsigned kAllTabsEditable = KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED | KX_DLG_COLOURED_INFO;

// A dialog on the VC1_MAIN PAL defaults, the library bound from a program folder and the
// prompt layer scripted.
class Vc1DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxSetInfoWindowRule(KX_INFO_NOT_VISIBLE);
        set = presetSet(2, 1);
    }
    void TearDown() override { kxClearMessageTexts(); }

    std::unique_ptr<VC1VideoEncoderDlg> open(unsigned flags = kAllTabsEditable)
    {
        EXPECT_EQ(bindEncoderLibrary(), 0);
        return std::make_unique<VC1VideoEncoderDlg>(set.get(), flags, nullptr);
    }

    template <class W>
    static W* find(QObject* root, const char* name)
    {
        W* w = root->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    ProgramFolder folder{{encoderLibrary()}};
    KxPrompt::Script script;
    std::unique_ptr<vc1_param_set> set;
};

} // namespace vc1test
