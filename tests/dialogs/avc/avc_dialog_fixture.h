#pragma once
// A dialog built directly on a parameter set holding an encoder preset, with the
// encoder libraries bound from a temporary program folder and the prompt layer scripted.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "avc_test_helpers.h"
#include "avcpresets.h"
#include "avcvideoencoderdlg.h"
#include "kxdlg/dialogsupport.h"
#include "kxdlg/dlgmessages.h"
#include "kxprompt.h"

namespace avctest {

constexpr int kPresetDvd = 6;

inline std::unique_ptr<avc_param_set> presetSet(int type, int pal, const char* library = "")
{
    auto set = std::make_unique<avc_param_set>();
    std::memset(static_cast<void*>(set.get()), 0, sizeof *set);
    kxavc::presetDefaults(&set->settings, type, pal,
                          std::strcmp(library, "kx_bc_enc_avc") == 0 ? kxavc::Build::Broadcast : kxavc::Build::Standard);
    std::strncpy(set->library_name, library, sizeof set->library_name - 1);
    return set;
}

class AvcDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxSetInfoWindowRule(KX_INFO_NOT_VISIBLE);
        set = presetSet(kPresetDvd, 1);
    }
    void TearDown() override { kxClearMessageTexts(); }

    // Binds the library the set names (the default names when none) and builds the dialog.
    std::unique_ptr<AVCVideoEncoderDlg> open(unsigned flags)
    {
        EXPECT_EQ(bindEncoderLibrary(set.get()), 0);
        return std::make_unique<AVCVideoEncoderDlg>(set.get(), flags, nullptr);
    }

    template <class W>
    static W* find(QObject* root, const char* name)
    {
        W* w = root->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    int boxes(KxPrompt::Kind kind) const
    {
        int n = 0;
        for (const auto& r : script.records())
            n += r.kind == kind;
        return n;
    }

    // The colour of the Info window's text that starts with `start`.
    static QColor colourOf(QTextEdit* info, const QString& start)
    {
        for (QTextBlock b = info->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text().startsWith(start))
                    return it.fragment().charFormat().foreground().color();
            }
        }
        return QColor();
    }

    ProgramFolder folder{{standardLibrary(), broadcastLibrary()}};
    KxPrompt::Script script;
    std::unique_ptr<avc_param_set> set;
};

} // namespace avctest
