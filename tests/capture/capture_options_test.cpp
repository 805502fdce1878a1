// kxhvxcapture in-process: options, the preset menu and the user presets.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

#include "capturesession.h"
#include "captureoptions.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"

namespace {

// Runs the option parser on a made-up command line, with the program name in front as argument 0.
// The argv pointers lead into the strings of args, so args must not grow or change once they are
// collected. No null pointer closes the array; the parser gets the count.
AnyDict parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "kxhvxcapture");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    AnyDict d;
    kxhvx::parseOptions(static_cast<int>(argv.size()), argv.data(), d);
    return d;
}

std::string menuText(const KxPresetMenu& m, int i) { return Any(std::u16string(m.text[i])).asString(); }

TEST(CaptureOptions, Parsing)
{
    // The word "extra" comes after "1", which -cap-time has already taken as its value, so it is
    // the one free word and lands in "files". The second -preset replaces the first, giving 5
    // instead of 3.
    const AnyDict d = parse({"-dev-video", "0", "-preset", "3", "-output", "o.mpg", "-cap-time", "1", "extra",
                             "-preset", "5", "-list-dev", "-help", "-dev-audio", "abc", "-hwnd"});
    ASSERT_TRUE(d.get("files").type() == Any::Vector);
    EXPECT_EQ(d.get("files").asVector().size(), 1u);
    EXPECT_EQ(d.get("files").asVector()[0].asString(), "extra");
    EXPECT_EQ(kxhvx::optionNumber(d, "preset", -1), 5);    // the later one
    EXPECT_EQ(kxhvx::optionNumber(d, "list-dev", 0), 1);   // followed by an option
    EXPECT_FALSE(d.get("hwnd").isValid());                 // the last argument
    EXPECT_EQ(kxhvx::optionNumber(d, "dev-audio", -1), 0); // not a number
    EXPECT_EQ(kxhvx::optionNumber(d, "missing", 123456), 123456);
    const KxCaptureSelection s = kxhvx::readSelection(d);
    EXPECT_EQ(s.videoDevice, 0);
    EXPECT_EQ(s.audioDevice, 0);
    EXPECT_EQ(s.preset, 5);
    EXPECT_EQ(s.captureTime, 1);
    EXPECT_EQ(std::u16string(s.output), u"o.mpg");
    // Output names are cut at 255 characters.
    const KxCaptureSelection longName = kxhvx::readSelection(parse({"-output", std::string(400, 'n')}));
    // Building the string from the array stops at the first zero, so a size of 255 for 400 given
    // characters also shows that the cut name is still terminated.
    EXPECT_EQ(std::u16string(longName.output).size(), 255u);
    EXPECT_EQ(kxhvx::readSelection(parse({})).captureTime, -1);
}

TEST(CaptureMenu, BuiltFromGroups)
{
    KxPresetList presets;
    // The groups refer to positions in this list, from 0 for Alpha to 6 for Gamma. The spellings
    // Custom, custom and CUSTOM are kept out of the menu while the mixed cUstom d stays, so the
    // filter does not ignore case in general.
    for (const char* n : {"Alpha", "My Custom", "custom b", "CUSTOM c", "cUstom d", "Beta", "Gamma"})
        presets.append(KxPreset(Any(n), 0x1000001));
    PresetGroupList groups;
    // Presets of the _root_ group follow "None" without a heading of their own; the other groups
    // open with their name.
    groups.group(Any("_root_")).indexes = AnyVector{Any(0), Any(1)};
    groups.group(Any("Second")).indexes = AnyVector{Any(2), Any(3), Any(4), Any(6)};
    groups.group(Any("Third")).indexes = AnyVector{Any(5)};
    kxcap::CaptureSession s;
    kxhvx::buildPresetMenu(presets, groups, s);
    const KxPresetMenu& m = s.menu();
    // Kind 1 rows stand for no preset and carry number -1. Kind 0 rows carry the position in the
    // preset list, not in the menu, so Beta in the last row has number 5.
    const struct {
        const char* text;
        int kind, number;
    } rows[] = {
        {"None", 1, -1}, {"Alpha", 0, 0}, {"Second", 1, -1}, {"cUstom d", 0, 4}, {"Gamma", 0, 6}, {"Third", 1, -1}, {"Beta", 0, 5}};
    ASSERT_EQ(m.count, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(menuText(m, i), rows[i].text) << i;
        EXPECT_EQ(m.kind[i], rows[i].kind) << i;
        EXPECT_EQ(m.number[i], rows[i].number) << i;
        EXPECT_EQ(m.user[i], 0);
    }
    EXPECT_EQ(m.builtinMark, 7);
}

TEST(CaptureMenu, OverflowIsCut)
{
    KxPresetList presets;
    PresetGroupList groups;
    PresetGroup& g = groups.group(Any("_root_"));
    for (int i = 0; i < 600; ++i) {
        presets.append(KxPreset(Any("P" + std::to_string(i)), 0x1000001));
        g.indexes.append(Any(i));
    }
    kxcap::CaptureSession s;
    // The debug log outlives a single test, so older messages are cleared or they could be counted
    // below.
    kx_dbg()->clearRecent();
    kxhvx::buildPresetMenu(presets, groups, s);
    EXPECT_EQ(s.menu().count, KX_MENU_ENTRIES);
    int warnings = 0;
    for (const KxLogEntry& e : kx_dbg()->recent())
        warnings += e.text.find("preset menu entries") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

// Starts each test with a menu of two entries and the built-in mark behind them, so the user
// presets begin at entry 2. The logs are emptied to keep messages of earlier tests out.
class UserPresets : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::loadPlugins();
        kx_dbg()->clearRecent();
        kx_log()->clear();
        s.addMenuEntry(1, 0, -1, u"None", nullptr, 0);
        s.addMenuEntry(0, 0, 0, u"Built", nullptr, 0x1000001);
        s.setBuiltinMark();
    }
    bool dbgHas(const std::string& text)
    {
        for (const KxLogEntry& e : kx_dbg()->recent())
            if (e.text.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool logHas(int level, const std::string& text)
    {
        for (const KxLogEntry& e : kx_log()->readAll())
            if (e.level == level && e.text == text)
                return true;
        return false;
    }
    kxcap::CaptureSession s;
};

TEST_F(UserPresets, MissingEmptyAndTwo)
{
    const std::string missing = kxfix::path("none.kps");
    kxhvx::addUserPresets(QString::fromStdString(missing), s);
    EXPECT_TRUE(dbgHas("Skipping profiles file " + missing + " - not found"));
    EXPECT_EQ(s.menu().count, 2);

    KxUserPresets empty;
    const std::string emptyPath = kxfix::path("empty.kps");
    ASSERT_EQ(empty.save(Any(emptyPath)), 0);
    kxhvx::addUserPresets(QString::fromStdString(emptyPath), s);
    EXPECT_TRUE(logHas(KX_LOG_WARNING, "Skipping user preset file " + emptyPath + " - no profiles found"));
    EXPECT_EQ(s.menu().count, 2);

    // The XML breaks off inside a tag; nothing of it may reach the menu, not even the heading.
    const std::string damaged = kxfix::writeText("damaged.kps", "<KxPresets version=\"2\"><dict");
    kxhvx::addUserPresets(QString::fromStdString(damaged), s);
    EXPECT_EQ(s.menu().count, 2);

    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    pipe->setBuiltinPreset(kxPresetMgr()->builtinIndexOf(Any("DVD")));
    KxUserPresets two;
    two.append(KxPreset(pipe.get(), Any("Mine A"), true));
    two.append(KxPreset(pipe.get(), Any("Mine B"), true));
    const std::string twoPath = kxfix::path("two.kps");
    ASSERT_EQ(two.save(Any(twoPath)), 0);
    kxhvx::addUserPresets(QString::fromStdString(twoPath), s);
    EXPECT_TRUE(logHas(KX_LOG_INFO, "Loading 2 user preset(s) from " + twoPath));
    EXPECT_TRUE(logHas(KX_LOG_INFO, "Finished loading 2 user preset(s) from " + twoPath));
    const KxPresetMenu& m = s.menu();
    ASSERT_EQ(m.count, 5);
    EXPECT_EQ(menuText(m, 2), "My Presets");
    EXPECT_EQ(m.kind[2], 1);
    // With the mark at 2, the heading takes entry 2 and the presets get 2 + 1 + 0 = 3 and 2 + 1 +
    // 1 = 4.
    for (int i : {3, 4}) {
        EXPECT_EQ(m.user[i], 1);
        EXPECT_EQ(m.number[i], i); // built-in mark + 1 + position = its own entry
        EXPECT_EQ(m.container[i], s.userPresets());
    }
    EXPECT_EQ(menuText(m, 4), "Mine B");
}

} // namespace
