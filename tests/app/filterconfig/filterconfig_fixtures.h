#pragma once
// Surroundings of the custom filter, dialog and volume tests: the test plug-in's filter
// modules scanned from a temporary folder, the parameter dialog installed for the
// panels, assertion reports, scripted answers that act on the dialog, and a generated
// clip bound to a panel.

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filterconfig/customfilterconfig.h"
#include "filterwidget/customfilterwidget.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/registry.h"
#include "project/inputfile.h"
#include "kxprompt.h"

#include "kx_qt_print.h"
#include "ui_customfilterconfig.h"

namespace cfgtest {

using KxPrompt::Kind;

// The test filters in the registry and the dialog installed, once per program.
class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path dir = fs::path(kxfix::tempDir()) / "filters";
        fs::create_directories(dir);
        fs::copy_file(KX_TEST_FILTERS_PLUGIN_FILE, dir / "libkxtestfilters_plugin.so",
                      fs::copy_options::overwrite_existing);
        kx_registry()->scanFolder(Any(dir.string()));
        ASSERT_NE(kx_registry()->module("testvfilter"), nullptr);
        CustomFilterConfig::install();
    }
};

// Assertion reports (positions) while it lives.
class AssertLog {
public:
    AssertLog()
    {
        current() = this;
        kxSetAssertHook(&hook);
    }
    ~AssertLog()
    {
        kxSetAssertHook(nullptr);
        current() = nullptr;
    }
    AssertLog(const AssertLog&) = delete;
    AssertLog& operator=(const AssertLog&) = delete;
    std::vector<std::string> positions;

private:
    static AssertLog*& current()
    {
        static AssertLog* log = nullptr;
        return log;
    }
    static void hook(const char* position, const char*)
    {
        if (current())
            current()->positions.push_back(position ? position : "");
    }
};

// Answers every parameter dialog with `act` (which may edit it and close it; its result
// is the dialog's answer) and every box with its default.
inline void answerDialogs(KxPrompt::Script& script, std::function<int(CustomFilterConfig&)> act)
{
    script.setFallback([act](const KxPrompt::Request& r) {
        if (r.kind != Kind::Dialog)
            return KxPrompt::defaultAnswer(r);
        KxPrompt::Answer a;
        auto* dialog = qobject_cast<CustomFilterConfig*>(r.dialog);
        EXPECT_NE(dialog, nullptr) << "another dialog: " << r.text.toStdString();
        a.result = dialog ? act(*dialog) : 0;
        return a;
    });
}

// The editor of a parameter (null when the dialog has none).
inline FilterParam* editorOf(const CustomFilterConfig& dialog, const char* name)
{
    for (FilterParam* e : dialog.editors())
        if (std::string(e->name()) == name)
            return e;
    ADD_FAILURE() << "no editor for " << name;
    return nullptr;
}

// Types a text into an edit box and presses Enter, as the user does.
inline void typeInto(FilterParam* editor, const QString& text)
{
    auto* edit = editor ? editor->findChild<QLineEdit*>() : nullptr;
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
    emit edit->editingFinished();
}

// The label texts of the dialog's parameter rows, in order.
inline std::vector<QString> rowLabels(const CustomFilterConfig& dialog)
{
    std::vector<QString> out;
    auto* grid = qobject_cast<QGridLayout*>(dialog.form().params->layout());
    for (int r = 0; grid && r < grid->rowCount(); ++r)
        if (QLayoutItem* item = grid->itemAtPosition(r, 0))
            if (auto* label = qobject_cast<QLabel*>(item->widget()))
                out.push_back(label->text());
    return out;
}

// What the boxes said: "<kind>|<title>|<text>" per box.
inline std::vector<std::string> boxes(const KxPrompt::Script& script)
{
    std::vector<std::string> out;
    for (const auto& r : script.records())
        out.push_back(std::string(KxPrompt::kindName(r.kind)) + "|" + r.title.toStdString() + "|" +
                      r.text.toStdString());
    return out;
}

// A 720x576 MPEG-2 clip with a 4:3 display aspect, opened as an input file whose first
// video frame has been decoded.
class BoundClip {
public:
    BoundClip()
    {
        const std::string path =
            kxfix::make("pal43.mpg", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=0.6", "-an",
                                      "-c:v", "mpeg2video", "-aspect", "4:3", "-g", "5", "-f", "mpeg"});
        if (path.empty())
            return;
        input = std::make_unique<InputFile>(KxDecFactory::decodePipe(Any(path)));
        KxDecodePipe* pipe = input->decodePipe();
        if (pipe && pipe->enableStream(KX_STREAM_VIDEO, 0) != 0 && pipe->decodeFrame(0) == 0)
            stream = input->stream(KX_STREAM_VIDEO, 0);
    }
    std::unique_ptr<InputFile> input;
    InputStream* stream = nullptr;
};

} // namespace cfgtest
