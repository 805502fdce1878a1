/*
 * Every test starts from a zeroed parameter set with the D1 preset in its PAL form, which it may
 * alter before calling open. open binds the encoder library and then gives the dialog a plain
 * pointer to the fixture's set, so the set must outlive the dialog. Tests feed changes in through
 * stateOf and count the recorded prompts with boxes.
 */
#pragma once
// A dialog built directly on a parameter set holding an encoder preset, with the encoder
// library bound from a temporary program folder and the prompt layer scripted.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include <QComboBox>
#include <QSpinBox>
#include <QVariant>

#include "kxdlg/dlgapi.h"
#include "kxdlg/dlgmessages.h"
#include "kxprompt.h"
#include "mp4v_test_helpers.h"
#include "mpeg4videoencoderdlg.h"

namespace mp4vtest {

constexpr unsigned kHostFlags = 0x1001E043;
constexpr unsigned kTabs = KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED;
constexpr int kPresetD1 = 13;

inline std::unique_ptr<mp4v_param_set> presetSet(int type, int pal)
{
    auto set = std::make_unique<mp4v_param_set>();
    *set = mp4v_param_set{};
    set->settings = presetBlock(type, pal);
    return set;
}

inline ConfigState stateOf(std::initializer_list<std::pair<const char*, QVariant>> fields)
{
    ConfigState s;
    for (const auto& f : fields)
        s.insert(QString::fromLatin1(f.first), f.second, true);
    return s;
}

class Mp4vDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxSetInfoWindowRule(KX_INFO_NOT_VISIBLE);
        set = presetSet(kPresetD1, 1);
    }
    void TearDown() override { kxClearMessageTexts(); }

    std::unique_ptr<MPEG4VideoEncoderDlg> open(unsigned flags)
    {
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_EQ(bindEncoderLibrary(), 0);
        return std::make_unique<MPEG4VideoEncoderDlg>(set.get(), flags, nullptr);
    }

    template <class W>
    static W* find(QObject* root, const char* name)
    {
        W* w = root->findChild<W*>(QString::fromLatin1(name));
        // A missing widget is reported here, but the null pointer still goes to the caller.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* combo(QObject* root, const char* name) { return find<QComboBox>(root, name); }
    QSpinBox* spin(QObject* root, const char* name) { return find<QSpinBox>(root, name); }

    int boxes(KxPrompt::Kind kind) const
    {
        int n = 0;
        for (const auto& r : script.records())
            n += r.kind == kind;
        return n;
    }

    // Declared first, so it is destroyed last, after the script and the set.
    ProgramFolder folder;
    KxPrompt::Script script;
    std::unique_ptr<mp4v_param_set> set;
};

} // namespace mp4vtest
