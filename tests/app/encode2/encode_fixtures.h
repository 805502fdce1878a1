#pragma once
// Surroundings of the output page tests: the application object with a main window and
// the engine plug-ins, a dialog plug-in folder holding the registry's test plug-in (whose
// served modules and edit result the tests choose through KXREGTEST_SERVES and
// KXREGTEST_EDIT), clips made at test time and linked through the page's output tree,
// and a page built on the project with its dialog plug-ins loaded.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTabWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "encode.h"
#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputfile.h"
#include "kx_app_fixtures.h"
#include "kx_assert_recorder.h"
#include "kx_media_fixtures.h"
#include "kx_project_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxprompt.h"
#include "outputfile.h"
#include "outputstreamsbox.h"
#include "outputtree.h"
#include "presetmenu.h"
#include "project.h"
#include "transcodermain.h"
#include "ui_encode.h"

#include "kx_qt_print.h"

namespace enctest {

// The built-in presets the tests use.
constexpr int kDvd = 0x1000002;        // MPEG-2 program stream, "ddproaenc"
constexpr int kMpeg2Ts = 0x100000a;    // "mptsmux", outside the adjusted range
constexpr int kMpeg2TsCbr = 0x2160000; // "mptsmux", adjusted

// The folder the page loads its dialog plug-ins from.
inline QString dialogFolder()
{
    return QString::fromStdString(kxfix::path("dialogs"));
}

class Environment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    void prepare() override
    {
        kxfix::registerModelMetaTypes();
        QDir().mkpath(KxHalvexApp::userSettingsDir());
        namespace fs = std::filesystem;
        const fs::path dir = dialogFolder().toStdString();
        fs::create_directories(dir);
        fs::copy_file(KX_REGTEST_DLG_FILE, dir / "libkxregtest_dlg.so", fs::copy_options::overwrite_existing);
    }
};

// One video (320x240, 25 fps) and one stereo MP2 stream in an MPEG-2 program stream.
inline std::string clipPath(int seconds = 2)
{
    const std::string d = std::to_string(seconds);
    return kxfix::make("av" + d + ".mpg",
                       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=" + d, "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=" + d, "-map", "0:v", "-map", "1:a", "-c:v",
                        "mpeg2video", "-b:v", "2M", "-g", "12", "-c:a", "mp2", "-b:a", "192k", "-ac", "2", "-f",
                        "vob"});
}

// A page of the tab widget: its text and whether it is enabled.
struct Tab {
    QString text;
    bool enabled;
    bool operator==(const Tab& o) const { return text == o.text && enabled == o.enabled; }
};

inline void PrintTo(const Tab& t, std::ostream* os)
{
    *os << t.text.toStdString() << (t.enabled ? "" : " (disabled)");
}

class EncodeTest : public ::testing::Test {
public:
    static OutputFile* target() { return project()->target(); }

protected:
    void SetUp() override
    {
        clearModel();
        kx_log()->clear();
        kx_dbg()->clearRecent();
        script = std::make_unique<KxPrompt::Script>();
    }
    void TearDown() override
    {
        page.reset();
        clearModel();
        script.reset();
        qunsetenv("KXREGTEST_SERVES");
        qunsetenv("KXREGTEST_EDIT");
    }
    static void clearModel()
    {
        project()->target()->clearStreams();
        project()->inputFiles()->clearAll();
        project()->selection() = StreamSelection();
    }
    static KxEncodePipe* pipe() { return target()->encodePipe(); }
    static std::string muxerName() { return pipe()->muxer() ? pipe()->muxer()->name() : std::string(); }
    static std::string encoderName(int type)
    {
        OutputStream* os = project()->selection().current.get(type);
        return os && os->encoder() ? os->encoder()->name() : std::string();
    }

    // The page, as the main window builds it, with the dialog plug-ins loaded.
    Encode* makePage()
    {
        page = std::make_unique<Encode>();
        page->resize(900, 600);
        page->loadDialogPlugins(dialogFolder());
        return page.get();
    }
    Ui::EncodeClass* ui() const { return page->form(); }
    OutputTree* tree() const { return page->streamsBox()->tree(); }
    PresetMenu* menu() const { return page->presetMenu(); }

    // A clip opened into the project and linked to the output through the tree.
    InputFile* linkClip(const std::string& path)
    {
        InputFile* f = kxfix::openIntoProject(path);
        EXPECT_NE(f, nullptr) << path;
        if (f)
            tree()->addStreamsFromFile(f);
        return f;
    }
    void select(OutputStream* os)
    {
        ASSERT_NE(os, nullptr);
        tree()->setCurrentItem(tree()->_findStreamItem(os));
        ASSERT_EQ(project()->selection().selected, os);
    }
    void selectTarget() { tree()->setCurrentItem(tree()->targetItem()); }

    // The built-in preset of a profile, chosen from the menu.
    void choosePreset(int profile)
    {
        for (int i = 0; i < menu()->count(); ++i) {
            KxPreset* p = menu()->presetAt(i);
            if (!p->isCustom() && p->profile() == profile) {
                menu()->setCurrent(i);
                emit menu()->presetSelected(p);
                return;
            }
        }
        ADD_FAILURE() << "no built-in preset of profile " << profile;
    }

    std::vector<Tab> tabs() const
    {
        std::vector<Tab> list;
        for (int i = 0; i < ui()->tabWidget->count(); ++i)
            list.push_back({ui()->tabWidget->tabText(i), ui()->tabWidget->isTabEnabled(i)});
        return list;
    }
    QString currentTab() const { return ui()->tabWidget->tabText(ui()->tabWidget->currentIndex()); }

    // Titles of the boxes shown so far.
    QStringList boxTitles() const
    {
        QStringList titles;
        for (const KxPrompt::Script::Record& r : script->records())
            titles << r.title;
        return titles;
    }
    static std::vector<std::string> userLog()
    {
        std::vector<std::string> lines;
        for (const KxLogEntry& e : kx_log()->readAll())
            lines.push_back(e.text);
        return lines;
    }

    std::unique_ptr<KxPrompt::Script> script;
    std::unique_ptr<Encode> page;
};

} // namespace enctest
