// Presets: the user container's file round trip, validity, the preset manager.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "kx_media_fixtures.h"
#include "kx_preset_fixtures.h"
#include "kxblocks/aac_a_settings.h"
#include "kxblocks/ddplus_a_settings.h"
#include "kxblocks/ddpro_a_settings.h"
#include "kxblocks/h264_v_settings.h"
#include "kxblocks/j2k_v_settings.h"
#include "kxblocks/m4_v_settings.h"
#include "kxblocks/mp2muxer_settings.h"
#include "kxblocks/mpeg_a_settings.h"
#include "kxblocks/mpeg_v_settings.h"
#include "kxblocks/pcm_a_settings.h"
#include "kxblocks/vc1_v_settings.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/xmlparser.h"

namespace {

namespace fs = std::filesystem;

using kxfix::loadPluginsAndPresets;

// Builds a custom preset by letting a temporary pipe apply the given profile and reading the
// preset from that pipe. The pipe is destroyed on return, so the preset handed back has to stand
// on its own. Info and PAL range are filled in as well, which gives the round-trip tests something
// beyond the encoder state to compare.
KxPreset presetOf(int profile, const char* name)
{
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    // This has to be an EXPECT: gtest's ASSERT macros return without a value, which does not
    // compile in a function returning a KxPreset. When the profile fails, the failure is recorded
    // and the function still goes on to build a preset.
    EXPECT_EQ(pipe->applyProfile(profile, 1), 0) << pipe->errorDesc();
    KxPreset p(pipe.get(), Any(name), true);
    p.setInfo(Any("Format: test; Video: test; Audio: test"));
    p.meta().setPalRange(AnyVector{Any(1)});
    return p;
}

// Presets of one name are all kept (the file holds them); a pick by name takes the first,
// and the list tells how many carry a name and which names more than one carries.
TEST(UserPresets, PresetsOfOneNameAreCountedAndTheFirstIsPicked)
{
    loadPluginsAndPresets();
    KxUserPresets up;
    // The order fixes the numbers checked below: Twin sits at 0 and 2, Single at 1, and Triple at
    // 3, 4 and 5.
    for (const char* name : {"Twin", "Single", "Twin", "Triple", "Triple", "Triple"})
        up.append(presetOf(0x1000001, name));
    // Marks the entry at index 2, so the check after loading can tell that the second Twin came
    // back as its own entry and not as a repeat of the first.
    up.at(2).setInfo(Any("the second Twin"));
    const std::string file = kxfix::path("twins.kps");
    ASSERT_EQ(up.save(Any(file)), 0);
    KxUserPresets back;
    ASSERT_EQ(back.load(Any(file)), 0);
    ASSERT_EQ(back.count(), 6);
    EXPECT_EQ(back.indexOf(Any("Twin")), 0);
    EXPECT_EQ(back.countOf(Any("Twin")), 2);
    EXPECT_EQ(back.countOf(Any("Single")), 1);
    EXPECT_EQ(back.countOf(Any("Triple")), 3);
    EXPECT_EQ(back.countOf(Any("none")), 0);
    // A key that is a number matches no name. The value 3 would also be a valid index here, so a
    // result of 0 shows that it is not taken as a position.
    EXPECT_EQ(back.countOf(Any(3)), 0);
    // Each repeated name is listed once, in the order of first appearance: Twin first occurs at 0
    // and Triple at 3. Single, with one entry, is left out.
    EXPECT_EQ(back.repeatedNames(), (AnyVector{Any("Twin"), Any("Triple")}));
    EXPECT_EQ(back.at(2).info(), Any("the second Twin"));
    // Removing by name takes away one entry and not all that share the name, so the count for Twin
    // drops from 2 to 1.
    back.remove(Any("Twin"));
    EXPECT_EQ(back.countOf(Any("Twin")), 1);
    KxUserPresets none;
    EXPECT_TRUE(none.repeatedNames().empty());
}

TEST(UserPresets, TwoPresetsSaveAndLoadEqual)
{
    loadPluginsAndPresets();
    KxUserPresets up;
    up.append(presetOf(0x1000001, "First"));
    // The name carries characters that XML must escape and a two-byte UTF-8 sequence. The
    // comparisons after loading therefore also prove that escaping and encoding survive the file.
    up.append(presetOf(0x1000030, "Second <&> \xc3\xa9"));
    EXPECT_TRUE(up.modified());
    ASSERT_TRUE(up.at(0).isValid()) << up.at(0).error().toString();
    ASSERT_TRUE(up.at(1).isValid()) << up.at(1).error().toString();
    EXPECT_TRUE(up.at(0).isCustom());
    // A preset read from a pipe reports the user profile, not the 0x1000001 that set the pipe up.
    EXPECT_EQ(up.at(0).profile(), KX_PROFILE_USER);

    const std::string file = kxfix::path("user.kps");
    ASSERT_EQ(up.save(Any(file)), 0);
    KxUserPresets back;
    int version = 0;
    ASSERT_EQ(back.load(Any(file), 0, &version), 0);
    EXPECT_EQ(version, 2);
    // Filling the container from a file does not count as a modification, whereas the appends
    // above did.
    EXPECT_FALSE(back.modified());
    ASSERT_EQ(back.count(), 2);
    EXPECT_TRUE(back == up);
    EXPECT_EQ(back.getNames(), up.getNames());
    EXPECT_TRUE(back.at(1).isValid());
    // These two are ASSERTs because the next lines dereference the pointers. The range set by
    // presetOf must survive the file, and the size range, which was not set, must stay null
    // instead of turning into an empty one.
    ASSERT_TRUE(back.at(0).presetMeta());
    ASSERT_TRUE(back.at(0).presetMeta()->palRange());
    EXPECT_FALSE(back.at(0).presetMeta()->sizeRange());

    // The stored settings set a pipe up again.
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    // The pipe is new and has had no profile applied, so the muxer name checked next can come only
    // from the stored preset. Index 1 is the one made from profile 0x1000030.
    ASSERT_EQ(back.at(1).apply(pipe.get(), 0), 0) << pipe->errorDesc();
    EXPECT_STREQ(pipe->muxer()->name(), "mp4mux");
}

// The presets here are made from a name and a profile number, with no pipe involved, so the test
// does not load the plug-ins itself.
TEST(UserPresets, EmptyContainerSavesAndListOperationsWork)
{
    KxUserPresets up;
    const std::string file = kxfix::path("empty.kps");
    ASSERT_EQ(up.save(Any(file)), 0);
    KxUserPresets back;
    // The stale entry tells replacing from appending: after loading the empty file the count must
    // be 0, not 1.
    back.append(KxPreset(Any("stale"), 0x1000001));
    ASSERT_EQ(back.load(Any(file)), 0);
    EXPECT_EQ(back.count(), 0);

    KxPreset a(Any("A"), 0x1000001), b(Any("B"), 0x1000030);
    up.append(a);
    up.append(b);
    // Keeps the address of the first element across the insertion below, so code holding a pointer
    // or reference to a preset may rely on it while the container grows.
    KxPreset* first = &up.at(0);
    // Setting a name that is not there yet adds an entry. The list goes from A, B to A, B, C, so B
    // stays at index 1, and removing A later leaves two.
    up.set(Any("C"), KxPreset(Any("C"), 0x1000031));
    EXPECT_EQ(first, &up.at(0)) << "element addresses stay";
    EXPECT_EQ(up.indexOf(Any("B")), 1);
    EXPECT_EQ(up.indexOf(Any("nope")), -1);
    EXPECT_TRUE(up.contains(Any("C")));
    EXPECT_TRUE(up.remove(Any("A")));
    // The second removal finds nothing and must say so with false, leaving the count as it was.
    EXPECT_FALSE(up.remove(Any("A")));
    EXPECT_EQ(up.count(), 2);
    KxUserPresets copy = up;
    EXPECT_TRUE(copy == up);
    // Renames in the copy only. With A removed, index 0 is B in both containers, and it must still
    // be B in the original, so a copy may not share its elements.
    copy.at(0).setName(Any("changed"));
    EXPECT_EQ(up.at(0).name(), "B");
}

struct BadFile {
    const char* name;
    // Null means that no file is written, so the load meets a path that does not exist.
    const char* text;
};

TEST(UserPresets, DamagedOrForeignFilesAreRefusedAndKeepTheContents)
{
    // The rows fail for different reasons: no file, text that is not XML, another root tag, the
    // right root without a list of presets, and a list under a negative version. Every one must be
    // refused without touching the container.
    const BadFile files[] = {
        {"missing.kps", nullptr},
        {"garbage.kps", "not xml at all"},
        {"foreign.kps", "<HalvexProject version=\"2\" vkind=\"int\"><int k=\"x\">1</int></HalvexProject>"},
        {"nolist.kps", "<KxPresets version=\"2\" vkind=\"int\"><int k=\"x\">1</int></KxPresets>"},
        {"negative.kps", "<KxPresets version=\"-2\" vkind=\"int\"><vector k=\"presets\"/></KxPresets>"},
    };
    for (const BadFile& f : files) {
        const std::string path = f.text ? kxfix::writeText(f.name, f.text) : kxfix::path(f.name);
        KxUserPresets up;
        up.append(KxPreset(Any("kept"), 0x1000001));
        // A marker that differs from the versions written in the files, 2 and -2. If load stored
        // the version before it had accepted the file, the check below would see the marker gone.
        int version = -7;
        EXPECT_NE(up.load(Any(path), 0, &version), 0) << f.name;
        EXPECT_EQ(up.count(), 1) << f.name;
        EXPECT_EQ(version, -7) << f.name;
    }
}

// A number a preset file holds outside what it may be is refused when the file is read,
// naming the preset, the field and its range; the container keeps what it held. Each
// case damages the second of two presets.
TEST(UserPresets, NumbersOutOfRangeAreRefusedByFieldAndRange)
{
    loadPluginsAndPresets();
    // Puts `value` into field `offset` of the settings block of the preset's encoder `codec`.
    auto blockValue = [](AnyDict& preset, const char* codec, size_t offset, int32_t value) {
        // The loop and the inner lookups work through references, so the bytes are changed inside
        // the preset's own dictionary. The result must not be a copy, or the undamaged value would
        // be saved.
        for (Any& s : preset["encoder"].asDict()["streams"].asVector()) {
            AnyDict& enc = s.asDict()["encoder"].asDict();
            // Every stream using this encoder is changed. If none matched, the preset would stay
            // undamaged, the load would succeed, and the test would fail at its first check on the
            // load result.
            if (enc.get("name") == Any(codec))
                std::memcpy(static_cast<unsigned char*>(enc["settings"].asGeneric()) + offset, &value, sizeof value);
        }
    };
    struct Case {
        const char* what;
        std::function<void(AnyDict&)> damage;
        const char* named; // field and range, as the message gives them
    };
    // The first case damages a value of the preset itself, the others a number inside a packed
    // settings block. The two kinds word their messages differently: double quotes and "outside 0
    // to 1" for the flag, single quotes and "not within" for block fields.
    const std::vector<Case> cases = {
        {"custom flag 7", [](AnyDict& d) { d.set("custom", Any(7)); }, "\"custom\" is 7, outside 0 to 1"},
        {"GOP length -5",
         [&](AnyDict& d) { blockValue(d, "mpegvenc", offsetof(mpeg_v_settings, N), -5); },
         "'N' is -5, not within 1 .. 128"},
        {"MPEG-1 aspect code 15",
         [&](AnyDict& d) { blockValue(d, "mpegvenc", offsetof(mpeg_v_settings, aspectratio), 15); },
         "'aspectratio' is 15, not within 1 .. 14"},
        {"audio bit rate 99",
         [&](AnyDict& d) { blockValue(d, "mpegaenc", offsetof(mpeg_a_settings, audio_bitrate), 99); },
         "'audio_bitrate' is 99, not within 1 .. 14"},
    };
    const KxPreset good = presetOf(0x1000001, "Good");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that the damage of one case cannot carry over to the next
        // and hide which field was refused.
        AnyDict damaged = presetOf(0x1000001, "Damaged").toDict();
        c.damage(damaged);
        // The good preset comes first, which means the message has to say "preset 2". This shows
        // that the number counts from 1 and that one valid preset does not make the file
        // acceptable.
        AnyDict file{{"presets", AnyVector{Any(good.toDict()), Any(damaged)}}};
        const std::string path = kxfix::path("range.kps");
        // Written with the XML parser directly instead of through a preset container, so the
        // damaged dictionary reaches the file as it is, with the root tag and version 2 that the
        // loader expects.
        ASSERT_EQ(XmlParser::storeDict(Any(path), file, KxUserPresets::rootTag(), Any(2)), 0);
        KxUserPresets up;
        up.append(KxPreset(Any("kept"), 0x1000001));
        EXPECT_NE(up.load(Any(path)), 0);
        ASSERT_EQ(up.count(), 1);
        EXPECT_EQ(up.at(0).name(), "kept");
        const std::string why = KxReadCheck::lastError();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test: the message must open with the file path and the preset's number.
        EXPECT_EQ(why.rfind(path + ": preset 2: ", 0), 0u) << why;
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
    }
}

TEST(UserPresets, VersionOneFileReportsVersionOne)
{
    loadPluginsAndPresets();
    AnyDict d;
    // A version 1 file keeps its list under "profiles", while version 2 files use "presets". The
    // loader must accept this key and hand back the version the file states.
    d.set("profiles", AnyVector{Any(presetOf(0x1000001, "Old").toDict())});
    const std::string file = kxfix::path("old.kps");
    ASSERT_EQ(XmlParser::storeDict(Any(file), d, KxUserPresets::rootTag(), Any(1)), 0);
    KxUserPresets up;
    int version = 0;
    ASSERT_EQ(up.load(Any(file), 0, &version), 0);
    EXPECT_EQ(version, 1);
    ASSERT_EQ(up.count(), 1);
    EXPECT_EQ(up.at(0).name(), "Old");
}

TEST(Presets, MissingEncoderModuleMakesThePresetInvalid)
{
    loadPluginsAndPresets();
    KxPreset p = presetOf(0x1000001, "Broken");
    AnyDict state = p.encoderState();
    AnyVector streams = state.get("streams").asVector();
    ASSERT_GE(streams.size(), 1);
    // From here on each level is changed in a local copy, so the copies have to be put back from
    // the inside out: encoder into stream, stream into the list, list into the state. Leaving out
    // one step would lose the new name.
    AnyDict s0 = streams[0].asDict();
    AnyDict enc = s0.get("encoder").asDict();
    enc.set("name", Any("novenc"));
    s0.set("encoder", enc);
    streams[0] = Any(s0);
    state.set("streams", streams);

    AnyDict d = p.toDict();
    d.set("encoder", state);
    // The damaged state goes into a dictionary taken from p, and a second preset is made from
    // that. p itself stays valid and serves further down as the good one of the pair.
    KxPreset broken = KxPreset::fromAnyDict(d);
    EXPECT_FALSE(broken.isValid());
    // The error is a variant value, so it is checked to hold text before asString is used on it.
    ASSERT_TRUE(broken.error().isText());
    EXPECT_NE(broken.error().asString().find("novenc"), std::string::npos);
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_NE(broken.apply(pipe.get()), 0);

    // Through a file too, and checkPresets counts only the valid one.
    KxUserPresets up;
    // The broken preset goes first and the valid one second, which the index checks after loading
    // depend on. Saving and loading both keep an invalid preset: it comes back as an entry that
    // reports itself invalid.
    up.append(broken);
    up.append(p);
    const std::string file = kxfix::path("broken.kps");
    ASSERT_EQ(up.save(Any(file)), 0);
    KxUserPresets back;
    ASSERT_EQ(back.load(Any(file)), 0);
    EXPECT_FALSE(back.at(0).isValid());
    EXPECT_TRUE(back.at(1).isValid());
    EXPECT_EQ(back.checkPresets(5), 1);
}

TEST(PresetMgr, ExtendedPresetsHoldTheBuiltinOnesAndLoadedFiles)
{
    loadPluginsAndPresets();
    KxPresetMgr* mgr = kxPresetMgr();
    // Held by reference on purpose: the counts taken before and after loading the folder must come
    // from the manager's current list, not from a copy made here.
    const KxPresetList& ext = mgr->extendedPresets();
    ASSERT_GT(ext.count(), 0);
    const int builtins = mgr->nrBuiltinPresets();
    EXPECT_GT(builtins, 0);
    const int ps = mgr->findByProfile(0x1000001);
    // The lookup gives -1 when no preset has the profile, so the index must be checked before it
    // is passed to builtinPreset.
    ASSERT_GE(ps, 0);
    EXPECT_EQ(mgr->builtinPreset(ps).profile(), 0x1000001);
    EXPECT_TRUE(mgr->builtinPreset(ps).isValid());
    EXPECT_FALSE(mgr->builtinPreset(ps).isCustom());
    EXPECT_EQ(mgr->findByProfile(KX_PROFILE_USER), -1);
    // Looking the preset up by its own name must lead back to the same index, which ties the two
    // ways of finding a built-in preset together.
    EXPECT_EQ(mgr->builtinIndexOf(Any(mgr->builtinPreset(ps).name())), ps);
    EXPECT_NE(kxProfileToSym(0x1000001).find("MPEG"), std::string::npos);

    // A built-in preset sets a pipe up through its profile.
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(mgr->builtinPreset(ps).apply(pipe.get(), 1), 0);
    EXPECT_STREQ(pipe->muxer()->name(), "mpegpsmux");

    // An extended file: its new presets are added under its group, taken names skipped.
    const std::string dir = kxfix::path("ExtendedPresets");
    // The preset file goes one level below the folder that is loaded, so the load succeeds only if
    // it descends into subfolders.
    fs::create_directories(dir + "/sub");
    KxUserPresets file;
    file.append(presetOf(0x1000030, "Extended One"));
    // This preset takes the name of one already in the list and must be skipped. Of the two
    // presets in the file, one is therefore added.
    file.append(presetOf(0x1000001, ext.at(0).name().c_str()));
    ASSERT_EQ(file.save(Any(dir + "/sub/oem.kps")), 0);
    // A file that cannot be read lies in the same folder. The folder load has to pass over it and
    // still add what the other file offers.
    kxfix::writeText("ExtendedPresets/bad.kps", "junk");
    const int before = ext.count();
    // The result is the number of presets added, not of files or presets read: two files and two
    // readable presets give 1.
    EXPECT_EQ(mgr->loadOemPresetFolder(Any(dir)), 1);
    EXPECT_EQ(ext.count(), before + 1);
    const int idx = ext.indexOf(Any("Extended One"));
    // Added presets come after the built-in ones, so an index below the number of built-ins would
    // mean that the built-in positions had shifted.
    ASSERT_GE(idx, builtins);
    // A preset made by presetOf is custom, yet after loading through the manager it must no longer
    // count as one.
    EXPECT_FALSE(ext.at(idx).isCustom());
    EXPECT_TRUE(ext.getNames().contains(Any("Extended One")));
    bool grouped = false;
    const PresetGroupList& groups = mgr->extendedGroups();
    // The group is named after the file without its extension, "oem" for oem.kps, and its indexes
    // are positions in the extended list. That is why idx, found in that list, is what is searched
    // for.
    for (int g = 0; g < groups.size(); ++g)
        if (groups.at(g).name == Any("oem"))
            grouped = groups.at(g).indexes.contains(Any(idx));
    EXPECT_TRUE(grouped);
    // Loaded directly, the same unreadable file is reported as an error, unlike in the folder
    // load, where it is passed over.
    EXPECT_NE(mgr->loadOemPresets(Any(dir + "/bad.kps")), 0);
}

} // namespace

namespace {

// Values a preset's encoder state cannot mean are refused by name when the state is
// restored, instead of being replaced by defaults.
TEST(PresetValues, DamagedEncoderValuesAreRefusedByName)
{
    loadPluginsAndPresets();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(pipe->applyProfile(0x1000001, 1), 0) << pipe->errorDesc();
    AnyDict good;
    ASSERT_EQ(pipe->store(good), 0);
    // Gives a reference into the state, so that setting a key changes the state in place. When no
    // stream has the wanted type it returns the state itself, which keeps the reference valid.
    auto encoderOf = [](AnyDict& state, int type) -> AnyDict& {
        for (Any& s : state["streams"].asVector())
            if (s.asDict().get("type") == Any(type))
                return s.asDict()["encoder"].asDict();
        return state;
    };
    struct Case {
        const char* what;
        int type;
        const char* key;
        Any value;
        const char* named; // how the message names the field
    };
    // The message depends on what is wrong. A finite number out of range is described in words, as
    // "sample rate", while a value of the wrong kind or one that is not finite is reported by its
    // quoted key. The value 1 << 40 has all of its low 32 bits clear, so cutting it to an int
    // would give 0; it is made as a long long because the shift would overflow an int.
    const std::vector<Case> cases = {
        {"999999 Hz", KX_STREAM_AUDIO, "samplerate", Any(999999), "sample rate"},
        {"negative rate", KX_STREAM_AUDIO, "samplerate", Any(-48000), "sample rate"},
        {"rate not finite", KX_STREAM_AUDIO, "samplerate", Any(std::nan("")), "'samplerate'"},
        {"rate as text", KX_STREAM_AUDIO, "samplerate", Any("48000"), "'samplerate'"},
        {"no channels", KX_STREAM_AUDIO, "channels", Any(0), "channels"},
        {"channels beyond 32 bits", KX_STREAM_AUDIO, "channels", Any(static_cast<long long>(1) << 40), "channels"},
        {"short video settings", KX_STREAM_VIDEO, "settings", Any::block("abc", 3), "'settings'"},
        {"short audio settings", KX_STREAM_AUDIO, "settings", Any::block("abc", 3), "'settings'"},
        {"video type as text", KX_STREAM_VIDEO, "type", Any("mpeg2"), "'type'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the stored good state and changes one value, so good must stay
        // untouched by what is done to this copy.
        AnyDict bad = good;
        encoderOf(bad, c.type).set(c.key, c.value);
        // A new pipe for each case makes sure that the message read below belongs to this restore
        // and not to an earlier one.
        std::unique_ptr<KxEncodePipe> other(KxEncodePipe::create());
        EXPECT_NE(other->restore(bad), 0);
        EXPECT_NE(std::string(other->errorDesc()).find(c.named), std::string::npos) << other->errorDesc();
        // Through a preset, the same: applying it fails and says why.
        AnyDict presetDict{{"name", Any("Damaged")}, {"encoder", Any(bad)}};
        KxPreset preset;
        // Reading the dictionary succeeds even though the encoder state is damaged. The refusal
        // comes later, when the preset is applied, and that is where the message is to be found.
        ASSERT_TRUE(preset.fromDict(presetDict));
        std::unique_ptr<KxEncodePipe> target(KxEncodePipe::create());
        EXPECT_NE(target->applyPreset(preset, 1), 0);
        EXPECT_NE(std::string(target->errorDesc()).find(c.named), std::string::npos) << target->errorDesc();
    }
}

} // namespace

namespace {

// Numbers packed in an encoder's settings block are checked whenever a block is handed in:
// a damaged one is refused naming the field, and the encoder keeps the block it had.
TEST(PresetValues, DamagedSettingsBlocksAreRefusedByField)
{
    loadPluginsAndPresets();
    // The kind decides how many bytes are written into the block. It must match the field's
    // declared type, or the write would spill into the next field or change only part of this one.
    enum Kind { F64,
                I32,
                U16,
                U8 };
    struct Case {
        const char* codec;
        size_t offset;
        Kind kind; // the field's own type
        // A double can carry the value of every row, since it holds all 32-bit integers exactly
        // and can also hold NaN and infinity for the floating-point fields.
        double value;
        const char* field;
        const char* allowed = nullptr; // the values the message names, when checked
        int type = -1;                 // the encoder's type first (its defaults), when set
    };
    const double nan = std::nan("");
    // Offsets lead to the first byte of a field. For layer_rates[2] that is two doubles, or 16
    // bytes, past the start of the array. Rows ending in 0 select type 0 first, which changes the
    // limits: a vbv_buffer_size of 1024 is refused there against 0 .. 1023, though it lies within
    // the 0 .. 131071 of the default type.
    const std::vector<Case> cases = {
        {"mpegvenc", offsetof(mpeg_v_settings, frame_rate), F64, nan, "frame_rate"},
        {"mpegvenc", offsetof(mpeg_v_settings, frame_rate), F64, -25.0, "frame_rate"},
        {"mpegvenc", offsetof(mpeg_v_settings, bit_rate), F64, 1e12, "bit_rate"},
        {"mpegvenc", offsetof(mpeg_v_settings, max_bit_rate), F64, -1e12, "max_bit_rate"},
        {"mpegvenc", offsetof(mpeg_v_settings, avg_bit_rate), F64, HUGE_VAL, "avg_bit_rate"},
        {"mpegvenc", offsetof(mpeg_v_settings, def_vertical_size), I32, -576, "def_vertical_size"},
        {"h264venc", offsetof(h264_v_settings, frame_rate), F64, 0.0, "frame_rate"},
        {"bch264venc", offsetof(h264_v_settings, bit_rate), I32, -8000000, "bit_rate"},
        {"mpeg4venc", offsetof(m4_v_settings, frame_rate), F64, nan, "frame_rate"},
        {"mpeg4venc", offsetof(m4_v_settings, target_bitrate), I32, -1, "target_bitrate"},
        {"vc1venc", offsetof(vc1_v_settings, frame_rate), F64, -30.0, "frame_rate"},
        {"mj2kvenc", offsetof(j2k_v_settings, layer_rates) + 8 * 2, F64, 1e300, "layer_rates[2]"},
        {"mpegaenc", offsetof(mpeg_a_settings, audio_bitrate), I32, 99, "audio_bitrate"},
        {"mpegpcmenc", offsetof(pcm_a_settings, pcm_channels), I32, 0x7fffffff, "pcm_channels"},
        {"aacaenc", offsetof(aac_a_settings, bitrate_index), I32, 0, "bitrate_index"},
        {"ddproaenc", offsetof(ddpro_a_settings, bitrateIndex), U8, 200, "bitrateIndex"},
        {"ddplusproaenc", offsetof(ddplus_a_settings, bitrate), U16, 0, "bitrate"},
        // MPEG-1/2 video codes and counts the encoder reads (a new encoder holds the DVD
        // type, MPEG-2; type 0 is MPEG-1, whose aspect codes are the pel-aspect codes).
        {"mpegvenc", offsetof(mpeg_v_settings, N), I32, -5, "N", "1 .. 128"},
        {"mpegvenc", offsetof(mpeg_v_settings, M), I32, 1000, "M", "1 .. 8"},
        {"mpegvenc", offsetof(mpeg_v_settings, aspectratio), I32, -1, "aspectratio", "1 .. 4"},
        {"mpegvenc", offsetof(mpeg_v_settings, aspectratio), I32, 5, "aspectratio", "1 .. 4"},
        {"mpegvenc", offsetof(mpeg_v_settings, aspectratio), I32, 15, "aspectratio", "1 .. 14", 0},
        {"mpegvenc", offsetof(mpeg_v_settings, dc_prec), I32, 99, "dc_prec", "0 .. 3"},
        {"mpegvenc", offsetof(mpeg_v_settings, profile), I32, -3, "profile", "1, 4, 5, 7"},
        {"mpegvenc", offsetof(mpeg_v_settings, profile), I32, 2, "profile", "1, 4, 5, 7"},
        {"mpegvenc", offsetof(mpeg_v_settings, level), I32, 99, "level", "4, 6, 8, 10, 15"},
        {"mpegvenc", offsetof(mpeg_v_settings, chroma_format), I32, 7, "chroma_format", "1 .. 2"},
        {"mpegvenc", offsetof(mpeg_v_settings, video_format), I32, 99, "video_format", "0 .. 5"},
        {"mpegvenc", offsetof(mpeg_v_settings, constant_bitrate), I32, 7, "constant_bitrate", "0 .. 3"},
        {"mpegvenc", offsetof(mpeg_v_settings, constant_bitrate), I32, -1, "constant_bitrate", "0 .. 3"},
        {"mpegvenc", offsetof(mpeg_v_settings, vbv_buffer_size), I32, 2147483647, "vbv_buffer_size", "0 .. 131071"},
        {"mpegvenc", offsetof(mpeg_v_settings, vbv_buffer_size), I32, 131072, "vbv_buffer_size", "0 .. 131071"},
        {"mpegvenc", offsetof(mpeg_v_settings, vbv_buffer_size), I32, -1, "vbv_buffer_size", "0 .. 131071"},
        {"mpegvenc", offsetof(mpeg_v_settings, vbv_buffer_size), I32, 1024, "vbv_buffer_size", "0 .. 1023", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.field + " " + std::to_string(c.value));
        std::unique_ptr<KxCodec> enc(kx_registry()->newCodec(c.codec));
        ASSERT_TRUE(enc);
        if (c.type >= 0) {
            // The type goes in before the state and block are read below, because it decides both
            // the defaults in the block and the ranges the check applies.
            ASSERT_EQ(enc->setParam("type", c.type), 0);
        }
        // The message names the field, its value and what it may hold.
        auto named = [&](const std::string& why) {
            // When the allowed values are checked too, the field is looked for in its quotes.
            // Without them a one-letter name such as N or M could match some other word in the
            // message.
            const std::string field = c.allowed ? "'" + std::string(c.field) + "'" : c.field;
            return why.find(field) != std::string::npos && (!c.allowed || why.find(c.allowed) != std::string::npos);
        };
        AnyDict state;
        ASSERT_EQ(enc->store(state), 0);
        const Any before = enc->getParam("settings");
        // The damage goes into this copy, while the value read before must keep its original
        // bytes, since it is what the encoder's block is compared with after the refusal.
        Any bad = before;
        auto* at = static_cast<unsigned char*>(bad.asGeneric()) + c.offset;
        const double d = c.value;
        // Floating-point rows skip the conversion, because turning NaN, infinity or 1e300 into an
        // int32_t is undefined behaviour. Integer rows pass through here and are then narrowed to
        // their field's width, so 200 becomes the byte 200.
        const int32_t i = c.kind == F64 ? 0 : static_cast<int32_t>(c.value);
        const uint16_t u = static_cast<uint16_t>(i);
        switch (c.kind) {
        case F64: std::memcpy(at, &d, sizeof d); break;
        case I32: std::memcpy(at, &i, sizeof i); break;
        case U16: std::memcpy(at, &u, sizeof u); break;
        case U8: *at = static_cast<unsigned char>(i); break;
        }
        // Set directly (as a settings dialog does).
        EXPECT_LT(enc->setParam("settings", bad), 0);
        EXPECT_TRUE(named(enc->errorDesc())) << enc->errorDesc();
        // The whole block is compared, not just the damaged field, so a refused call may not leave
        // a partial change behind.
        EXPECT_EQ(enc->getParam("settings"), before);
        // Restored from a stored state: refused before anything changes.
        AnyDict damaged = state;
        damaged.set("settings", bad);
        // This encoder is not given the row's type, yet its message must name the same limits,
        // such as 1 .. 14 for a type 0 block. Restoring therefore has to judge the block by the
        // stored state, not by the defaults of the new encoder.
        std::unique_ptr<KxCodec> other(kx_registry()->newCodec(c.codec));
        const Any fresh = other->getParam("settings");
        EXPECT_LT(other->restore(damaged), 0);
        EXPECT_TRUE(named(other->errorDesc())) << other->errorDesc();
        EXPECT_EQ(other->getParam("settings"), fresh);
        // The undamaged state restores.
        EXPECT_EQ(other->restore(state), 0) << other->errorDesc();
    }
}

// The whole numbers of the MPEG-1/2 video, AVC and MPEG multiplexer blocks: each is taken
// at both of its limits and refused one past either, naming the field and its range (or
// its codes), the encoder or multiplexer keeping the block it had. The transport-stream
// multiplexer plug-in takes the same multiplexer blocks and is held to every row of them.
TEST(PresetValues, BlockNumbersAtTheirLimitsAndOnePast)
{
    loadPluginsAndPresets();
    struct Field {
        const char* codec;
        const char* name;
        size_t offset; // of an int32_t (the first element of an array), or of a byte
        // Wider than the usual int32_t field, so that one past a limit can be worked out without
        // overflow, even for a high of 2147483647.
        int64_t low, high;
        int type = -1;               // the encoder's type first, when set
        int bytes = 4;               // 1: a byte (of a field packing several), 8: an int64_t
        const char* codes = nullptr; // a field of codes: the codes the message lists
        const char* param = "settings";
    };
    using M = mpeg_v_settings;
    using H = h264_v_settings;
    using X = mp2muxer_set_struct;
    using E = mp2muxer_ext_struct;
    // The message is searched for this text as it stands, so order and spacing matter. The lowest
    // and highest codes serve as the limits of the rows that use it: 0 and 44 are accepted, -1 and
    // 45 refused.
    const char* const muxTypes = "0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 24, 25, 26, 27, 44";
    // The columns after the limits are type, width in bytes, list of codes and parameter name, and
    // a -1 for the type only holds the place. So "0, 31, -1, 1" is a single byte from 0 to 31 with
    // the encoder's own type, and "0, 31, 0, 1" is the same for type 0. Elements of mquant_value
    // lie one byte apart, hence the + 1 and + 3.
    std::vector<Field> fields = {
        {"mpegvenc", "vbv_buffer_size", offsetof(M, vbv_buffer_size), 0, 131071},
        {"mpegvenc", "vbv_buffer_size", offsetof(M, vbv_buffer_size), 0, 1023, 0},
        {"mpegvenc", "constant_bitrate", offsetof(M, constant_bitrate), 0, 3},
        {"mpegvenc", "frame_rate_code", offsetof(M, frame_rate_code), 1, 8},
        {"mpegvenc", "N", offsetof(M, N), 1, 128},
        {"mpegvenc", "M", offsetof(M, M), 1, 8},
        {"mpegvenc", "dc_prec", offsetof(M, dc_prec), 0, 3},
        {"mpegvenc", "chroma_format", offsetof(M, chroma_format), 1, 2},
        {"mpegvenc", "video_format", offsetof(M, video_format), 0, 5},
        {"mpegvenc", "prog_seq", offsetof(M, prog_seq), 0, 1},
        {"mpegvenc", "topfirst", offsetof(M, topfirst), 0, 1},
        {"mpegvenc", "drop_frame_tc", offsetof(M, drop_frame_tc), 0, 1},
        {"mpegvenc", "write_sde", offsetof(M, write_sde), 0, 1},
        {"mpegvenc", "write_sec", offsetof(M, write_sec), 0, 1},
        {"mpegvenc", "user_iquant", offsetof(M, user_iquant), 0, 3},
        {"mpegvenc", "user_niquant", offsetof(M, user_niquant), 0, 3},
        {"mpegvenc", "qscale_tab[0]", offsetof(M, qscale_tab), 0, 1},
        {"mpegvenc", "intravlc_tab[0]", offsetof(M, intravlc_tab), 0, 1},
        {"mpegvenc", "altscan_tab[0]", offsetof(M, altscan_tab), 0, 1},
        {"mpegvenc", "color_primaries", offsetof(M, color_primaries), 0, 255},
        {"mpegvenc", "transfer_characteristics", offsetof(M, transfer_characteristics), 0, 255},
        {"mpegvenc", "matrix_coefficients", offsetof(M, matrix_coefficients), 0, 255},
        {"mpegvenc", "display_horizontal_size", offsetof(M, display_horizontal_size), 0, 16383},
        {"mpegvenc", "display_vertical_size", offsetof(M, display_vertical_size), 0, 16383},
        {"mpegvenc", "tc0", offsetof(M, tc0), 0, 2147483647},
        {"mpegvenc", "def_horizontal_size", offsetof(M, def_horizontal_size), 16, 8192},
        {"mpegvenc", "min_N", offsetof(M, min_N), 0, 128},
        {"mpegvenc", "ClosedGOP_Interval", offsetof(M, ClosedGOP_Interval), 0, 99},
        {"mpegvenc", "fieldpic", offsetof(M, fieldpic), 0, 1},
        {"mpegvenc", "mquant_value[0]", offsetof(M, mquant_value), 0, 31, -1, 1},
        {"mpegvenc", "mquant_value[1]", offsetof(M, mquant_value) + 1, 0, 31, -1, 1},
        {"mpegvenc", "mquant_value[3]", offsetof(M, mquant_value) + 3, 0, 31, 0, 1},
        {"h264venc", "bit_rate_mode", offsetof(H, bit_rate_mode), 0, 2},
        {"h264venc", "quant_pI", offsetof(H, quant_pI), 0, 51},
        {"h264venc", "quant_pP", offsetof(H, quant_pP), 0, 51},
        {"h264venc", "quant_pB", offsetof(H, quant_pB), 0, 51},
        {"h264venc", "min_quant", offsetof(H, min_quant), 0, 51},
        {"h264venc", "max_quant", offsetof(H, max_quant), 0, 51},
        {"h264venc", "num_reference_frames", offsetof(H, num_reference_frames), 0, 16},
        {"h264venc", "sar_width", offsetof(H, sar_width), 0, 65535},
        {"h264venc", "sar_height", offsetof(H, sar_height), 0, 65535},
        {"h264venc", "entropy_coding_mode", offsetof(H, entropy_coding_mode), 0, 1},
        {"h264venc", "use_b_slices", offsetof(H, use_b_slices), 0, 1},
        {"h264venc", "field_order", offsetof(H, field_order), 0, 1},
        {"h264venc", "num_threads", offsetof(H, num_threads), 0, 128},
        {"h264venc", "idr_interval", offsetof(H, idr_interval), 0, 300},
        {"h264venc", "slice_arg", offsetof(H, slice_arg), 0, 99999},
        {"h264venc", "level_id", offsetof(H, level_id), 0, 51, -1, 4,
         "0, 10, 11, 12, 13, 16, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51"},
        {"bch264venc", "quant_pI", offsetof(H, quant_pI), 0, 51},
        {"bch264venc", "level_id", offsetof(H, level_id), 0, 51, -1, 4,
         "0, 10, 11, 12, 13, 16, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51"},
        {"stdh264venc", "idr_interval", offsetof(H, idr_interval), 0, 300},
        {"stdh264venc", "sar_width", offsetof(H, sar_width), 0, 65535},
        {"mpegpsmux", "mplex_type", offsetof(X, mplex_type), 0, 44, -1, 4, muxTypes},
        {"mpegtsmux", "mplex_type", offsetof(X, mplex_type), 0, 44, -1, 4, muxTypes},
        {"mpegpsmux", "sectors_delay", offsetof(X, sectors_delay), 0, 2000000000, -1, 8},
        {"mpegpsmux", "video_delay_ms", offsetof(X, video_delay_ms), 0, 2000000000, -1, 8},
        {"mpegtsmux", "audio_delay_ms", offsetof(X, audio_delay_ms), 0, 2000000000, -1, 8},
        {"mpegpsmux", "sector_size", offsetof(X, sector_size), 0, 65536},
        {"mpegpsmux", "packets_per_pack", offsetof(X, packets_per_pack), 0, 1000},
        {"mpegtsmux", "extra_padding_packs", offsetof(X, extra_padding_packs), 0, 9999},
        {"mpegpsmux", "user_mux_rate_bps", offsetof(X, user_mux_rate_bps), 0, 999999000},
        {"mpegpsmux", "vcd_audio_pad", offsetof(X, vcd_audio_pad), 0, 1},
        {"mpegpsmux", "align_sequence_headers", offsetof(X, align_sequence_headers), 0, 1},
        {"mpegpsmux", "put_private2", offsetof(X, put_private2), 0, 1},
        {"mpegpsmux", "frame_timestamps", offsetof(X, frame_timestamps), 0, 2},
        {"mpegtsmux", "VBR_multiplex", offsetof(X, VBR_multiplex), 0, 1},
        {"mpegpsmux", "mux_SVCD_scan_offsets", offsetof(X, mux_SVCD_scan_offsets), 0, 1},
        {"mpegpsmux", "max_file_size", offsetof(X, max_file_size), 0, 2147483647},
        {"mpegpsmux", "reset_clocks", offsetof(X, reset_clocks), 0, 1},
        {"mpegpsmux", "write_pec", offsetof(X, write_pec), 0, 1},
        {"mpegpsmux", "write_end_codes", offsetof(X, write_end_codes), 0, 1},
        {"mpegpsmux", "set_broken_link", offsetof(X, set_broken_link), 0, 1},
        {"mpegtsmux", "ts_write_PSI_only_once", offsetof(X, ts_write_PSI_only_once), 0, 1, -1, 1},
        {"mpegtsmux", "ts_set_disc_indicator", offsetof(X, ts_set_disc_indicator), 0, 1, -1, 1},
        {"mpegtsmux", "deny_missing_streams", offsetof(X, deny_missing_streams), 0, 1, -1, 1},
        {"mpegtsmux", "NIT_PID", offsetof(E, NIT_PID), 0, 8190, -1, 4, nullptr, "settingsExt"},
        {"mpegtsmux", "SDT_PID", offsetof(E, SDT_PID), 0, 8190, -1, 4, nullptr, "settingsExt"},
        {"mpegtsmux", "EIT_PID", offsetof(E, EIT_PID), 0, 8190, -1, 4, nullptr, "settingsExt"},
        {"mpegtsmux", "TDT_PID", offsetof(E, TDT_PID), 0, 8190, -1, 4, nullptr, "settingsExt"},
        {"mpegtsmux", "PSI_LIMIT", offsetof(E, PSI_LIMIT), 0, 1000, -1, 4, nullptr, "settingsExt"},
        {"mpegtsmux", "PCR_LIMIT", offsetof(E, PCR_LIMIT), 0, 1000, -1, 4, nullptr, "settingsExt"},
        {"mpegtsmux", "network_id", offsetof(E, network_id), 0, 65535, -1, 4, nullptr, "settingsExt"},
        {"mpegtsmux", "transport_id", offsetof(E, transport_id), 0, 65535, -1, 4, nullptr, "settingsExt"},
    };
    std::set<std::string> muxRows;
    // The loop appends to the vector it walks. The size is taken once beforehand so that added
    // rows are not visited, and elements are reached by index because push_back may move the
    // storage and would invalidate iterators.
    for (size_t i = 0, n = fields.size(); i < n; ++i) {
        const std::string codec = fields[i].codec;
        // The set is filled only for multiplexer rows, and a field is copied the first time it
        // turns up. mplex_type is listed for both multiplexers but yields one extra row; the
        // parameter is part of the key, so equal names in the two blocks would stay apart.
        if ((codec == "mpegpsmux" || codec == "mpegtsmux") &&
            muxRows.insert(std::string(fields[i].param) + "." + fields[i].name).second) {
            // Copied out before the push_back, so the new row does not depend on a reference into
            // storage that may move.
            Field f = fields[i];
            f.codec = "mptsmux";
            fields.push_back(f);
        }
    }
    for (const Field& f : fields) {
        std::unique_ptr<KxCodec> enc(kx_registry()->newCodec(f.codec));
        ASSERT_TRUE(enc) << f.codec;
        if (f.type >= 0) {
            ASSERT_EQ(enc->setParam("type", f.type), 0);
        }
        const Any before = enc->getParam(f.param);
        // Returns a copy of the default block with v written at the field's own width. Starting
        // from the default each time means that just this field differs. The 8-byte case copies v
        // itself, as x keeps only the low 32 bits.
        const auto with = [&](int64_t v) {
            Any block = before;
            const int32_t x = static_cast<int32_t>(v);
            auto* at = static_cast<unsigned char*>(block.asGeneric()) + f.offset;
            if (f.bytes == 1)
                *at = static_cast<unsigned char>(x);
            else if (f.bytes == 8)
                std::memcpy(at, &v, sizeof v);
            else
                std::memcpy(at, &x, sizeof x);
            return block;
        };
        // The least and greatest value the field's storage can hold. They decide below which
        // values can be tried: for a byte limited to 0 .. 31 the 32 is tried but -1 is skipped,
        // since it would be stored as 255, and for a high of INT32_MAX nothing above it exists.
        const int64_t least = f.bytes == 1 ? 0 : f.bytes == 8 ? INT64_MIN
                                                              : INT32_MIN;
        const int64_t most = f.bytes == 1 ? 255 : f.bytes == 8 ? INT64_MAX
                                                               : INT32_MAX;
        // The expected message with % in place of the value, which is filled in for each attempt.
        // For N and 129 it becomes "'N' is 129, not within 1 .. 128".
        const std::string range =
            "'" + std::string(f.name) + "' is %, " +
            (f.codes ? "not one of " + std::string(f.codes)
                     : "not within " + std::to_string(f.low) + " .. " + std::to_string(f.high));
        for (int64_t v : {f.low, f.high}) {
            SCOPED_TRACE(std::string(f.codec) + " " + f.name + " = " + std::to_string(v));
            EXPECT_EQ(enc->setParam(f.param, with(v)), 0) << enc->errorDesc();
        }
        for (int64_t v : {f.low - 1, f.high + 1}) {
            if (v < least || v > most)
                continue;
            SCOPED_TRACE(std::string(f.codec) + " " + f.name + " = " + std::to_string(v));
            // The loop over the limits left the upper one in the block. The default is put back
            // first, so that the comparison with before shows whether the refused call changed
            // anything.
            ASSERT_EQ(enc->setParam(f.param, before), 0) << enc->errorDesc();
            EXPECT_LT(enc->setParam(f.param, with(v)), 0);
            std::string named = range;
            named.replace(named.find('%'), 1, std::to_string(v));
            EXPECT_NE(std::string(enc->errorDesc()).find(named), std::string::npos) << enc->errorDesc();
            EXPECT_EQ(enc->getParam(f.param), before);
            // A stored state holding it is refused as a whole.
            AnyDict state;
            // The stored state is valid at this point, because the encoder refused the bad block.
            // Only the replaced block can therefore be the reason for the refusal below.
            ASSERT_EQ(enc->store(state), 0);
            state.set(f.param, with(v));
            std::unique_ptr<KxCodec> other(kx_registry()->newCodec(f.codec));
            const Any fresh = other->getParam(f.param);
            EXPECT_LT(other->restore(state), 0);
            EXPECT_EQ(other->getParam(f.param), fresh);
            // So is one holding it in the block's dictionary, where the state keeps one.
            const char* dictKey = std::string(f.param) == "settings" ? "settingsDict" : "extSettingsDict";
            // Stored anew to get the good block back. What is refused next can then only be the
            // number in the dictionary, not the block damaged a moment ago.
            ASSERT_EQ(enc->store(state), 0);
            // Without a dictionary under this key there is no second place to damage, so the rest
            // is skipped for this value.
            if (state.get(dictKey).type() != Any::Dict)
                continue;
            state[dictKey].asDict().set(f.name, Any(static_cast<long long>(v)));
            // The same instance is used again, which works because the refused restore before it
            // left its block as it was. Here the message is checked too, so a number in the
            // dictionary must be reported in the same words as one in the block.
            EXPECT_LT(other->restore(state), 0);
            EXPECT_NE(std::string(other->errorDesc()).find(named), std::string::npos) << other->errorDesc();
            EXPECT_EQ(other->getParam(f.param), fresh);
        }
    }
}

// Through a preset, the encode pipe says which encoder refused which field.
TEST(PresetValues, DamagedBlockInAPresetNamesEncoderAndField)
{
    loadPluginsAndPresets();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(pipe->applyProfile(0x1000001, 1), 0) << pipe->errorDesc();
    AnyDict state;
    ASSERT_EQ(pipe->store(state), 0);
    // Damages the state in place: references lead down to the block's bytes, so nothing has to be
    // put back. Streams with another encoder are left alone, which makes the video encoder the one
    // that must be named.
    for (Any& s : state["streams"].asVector()) {
        AnyDict& enc = s.asDict()["encoder"].asDict();
        if (enc.get("name").asString() != "mpegvenc")
            continue;
        Any& block = enc["settings"];
        const double rate = std::nan("");
        std::memcpy(static_cast<unsigned char*>(block.asGeneric()) + offsetof(mpeg_v_settings, frame_rate), &rate,
                    sizeof rate);
    }
    KxPreset preset;
    // The damaged block does not stop the preset from being read. The error is expected from
    // applyPreset below.
    ASSERT_TRUE(preset.fromDict(AnyDict{{"name", Any("Damaged")}, {"encoder", Any(state)}}));
    std::unique_ptr<KxEncodePipe> target(KxEncodePipe::create());
    EXPECT_NE(target->applyPreset(preset, 1), 0);
    const std::string why = target->errorDesc();
    // Both names are needed, since a field such as frame_rate exists in the blocks of several
    // encoders and would not by itself tell which one refused.
    EXPECT_NE(why.find("mpegvenc"), std::string::npos) << why;
    EXPECT_NE(why.find("frame_rate"), std::string::npos) << why;
}

// Every block an encoder hands out for any of its types passes its own check.
TEST(PresetValues, EveryTypesDefaultsPassTheBlockCheck)
{
    loadPluginsAndPresets();
    for (const char* name : {"mpegvenc", "h264venc", "stdh264venc", "bch264venc", "mpeg4venc", "vc1venc",
                             "mj2kvenc", "rawvenc", "mpegaenc", "mpegpcmenc", "aacaenc", "ddproaenc",
                             "ddplusproaenc", "rawaenc"}) {
        std::unique_ptr<KxCodec> enc(kx_registry()->newCodec(name));
        ASSERT_TRUE(enc) << name;
        // Starts with type 0 so that an encoder without a list of allowed types is still checked
        // once per PAL setting. If the list names 0 as well, that type is simply checked twice.
        std::vector<int> types{0};
        const Any allowed = enc->getParam("allowedTypes");
        if (allowed.type() == Any::Vector)
            for (const Any& t : allowed.asVector())
                if (t.type() == Any::Dict && t.asDict().get("type").isNumber())
                    types.push_back(t.asDict().get("type").asInt());
        // One encoder goes through all combinations in turn, so both settings are made again on
        // each pass and the type is set after the PAL flag.
        for (int pal : {0, 1})
            for (int type : types) {
                SCOPED_TRACE(std::string(name) + " type " + std::to_string(type) + " pal " + std::to_string(pal));
                // The flag is set only on encoders that know the parameter. The results of both
                // setParam calls are ignored, since what counts is the block the encoder hands out
                // afterwards.
                if (enc->getParam("pal").isValid())
                    enc->setParam("pal", pal);
                enc->setParam("type", type);
                const Any block = enc->getParam("settings");
                // The block goes back exactly as it was read, so a refusal means that the
                // encoder's defaults and the limits of its check disagree. That is what this test
                // catches when either of them is changed.
                EXPECT_EQ(enc->setParam("settings", block), 0) << enc->errorDesc();
            }
    }
}

} // namespace
