// The built plug-in's exports and module information, the "MPA Settings" files through
// the configuration API and the dispatcher's functions, and settings read from streams.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "kx_read_file.h"
#include "kx_dialog_plugin_loader.h"
#include "mpa_test_helpers.h"

using namespace mpatest;
using kxdlgtest::AnsweringCodec;

namespace {

// Checks the MPEG audio plug-in at three levels: the C functions the built library exports, the
// settings files it writes and reads back, and the encoder settings it takes from real streams.
// Settings travel as an mpa_param_set; saveConfigFile and the export call write one out, and
// loadParamSet fills one from either a settings file or a stream. Reading a stream needs a
// ProgramFolder with the import library alive during the call, while settings files load without
// one. The load tests start from values that differ from the expected ones, so a field left alone
// can be told from one that was read.
bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(MpaPlugin, ExportsServeMpegaencOnly)
{
    // Compared as a whole set, so an extra symbol leaking out of the library fails the test just
    // as a missing one does.
    EXPECT_EQ(kxdlgtest::exportedSymbols(pluginPath()),
              (std::set<std::string>{"codec_supported", "create_dlg", "get_config_api"}));
    void* lib = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn create = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(pluginPath(), lib, supported, create));
    auto configApi = reinterpret_cast<KxGetConfigApiFn>(dlsym(lib, "get_config_api"));
    ASSERT_TRUE(supported && create && configApi);
    EXPECT_EQ(supported("mpegaenc"), 0);
    // Near misses: another codec's name, other letter case, one letter more, one letter less, and
    // nothing. The name has to match whole and exactly; a prefix comparison would let two of these
    // through.
    for (const char* name : {"mpegpcmenc", "MPEGAENC", "mpegaencx", "mpegaen", ""})
        EXPECT_EQ(supported(name), -1) << name;
    EXPECT_EQ(supported(nullptr), -1);
    KxConfigApi* api = configApi();
    ASSERT_NE(api, nullptr);
    // A second call has to give the same object, so callers share it and must not treat it as a
    // fresh one of their own.
    EXPECT_EQ(configApi(), api);
    EXPECT_TRUE(api->canExportSettings());
    // The dialog entry has to be deleted before dlclose, because the code that destroys it belongs
    // to the library being unloaded.
    delete create(nullptr);
    dlclose(lib);
}

TEST(MpaPlugin, ModuleInformationAndDispatcher)
{
    ASSERT_NO_FATAL_FAILURE(
        kxdlgtest::expectModuleInformation(&moduleInfo, "Corvanta MPEG-1/2 Audio Encoder Configuration Module"));
    for (int id : {1, 0x2001, 0x2002, 0x2008})
        EXPECT_NE(getApiFunc(id), nullptr) << id;
    // These ids lie right beside valid ones, so the dispatcher must match exact ids and not a
    // range.
    for (int id : {0, 2, 0x2003, 0x2009})
        EXPECT_EQ(getApiFunc(id), nullptr) << id;
    // The dispatcher's pointer carries no type, so the id and the cast must agree. Given null for
    // both pointers, the call has to return 1 and not follow them.
    EXPECT_EQ(reinterpret_cast<KxShowPagesFn>(getApiFunc(0x2008))(nullptr, kKxAudioEditFlags, nullptr), 1);
}

// Gives each test a temporary folder of its own, since gtest builds a new fixture for each test;
// files left by one test cannot satisfy another.
class MpaFilesTest : public ::testing::Test {
protected:
    std::string file(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    // "mpegaenc" with the block and the two words.
    struct Codec : AnsweringCodec {
        Codec(const mpeg_a_settings& s, Any type, Any rate) : AnsweringCodec(Any::block(&s, sizeof s), "mpegaenc")
        {
            // Type and rate sit beside the settings block in mpa_param_set, not inside it, so the
            // codec answers for them separately. Taking them as Any lets a test hand over a value
            // of the wrong kind.
            answers["type"] = type;
            answers["samplerate"] = rate;
        }
    };
    QTemporaryDir dir;
    // Built on the dispatcher's address, so calls made through this object also exercise the
    // function lookup.
    MpaConfigApi api{&getApiFunc};
};

TEST_F(MpaFilesTest, ExportWritesTheElevenKeysWithTheCodecsTypeAndRate)
{
    mpeg_a_settings s = setOf(4, 48000).settings;
    s.audio_bitrate = 12;
    s.error_protection = 1;
    Codec codec(s, Any(4), Any(48000));
    const std::string path = file("x.ini");
    ASSERT_EQ(api.exportSettings(&codec, path.c_str()), 0);
    // The whole text is compared, so the heading, the order of the keys and their padding are part
    // of the format and cannot change unnoticed.
    EXPECT_EQ(kxfix::wholeFile(path), "# config file\n\n[MPA Settings]\n"
                                      "audio_type                      = 4\n"
                                      "audio_frequency                 = 48000\n"
                                      "audio_mode                      = 0\n"
                                      "audio_layer                     = 2\n"
                                      "psych_model                     = 2\n"
                                      "audio_bitrate                   = 12\n"
                                      "emphasis                        = 0\n"
                                      "extension                       = 0\n"
                                      "error_protection                = 1\n"
                                      "copyright                       = 0\n"
                                      "original                        = 1\n");

    // "type" given as text is no int32: 0.
    Codec textType(s, Any("4"), Any(44100));
    // Only the unusable answer falls back to 0; the export still succeeds and the rate from the
    // same codec still arrives.
    ASSERT_EQ(api.exportSettings(&textType, path.c_str()), 0);
    const std::string text = kxfix::wholeFile(path);
    EXPECT_NE(text.find("audio_type                      = 0\n"), std::string::npos);
    EXPECT_NE(text.find("audio_frequency                 = 44100\n"), std::string::npos);
}

TEST_F(MpaFilesTest, ExportAndSaveRefusals)
{
    // A block whose size does not match the settings structure is refused before the file is
    // created, so no empty file is left behind.
    unsigned char small[4095] = {};
    AnsweringCodec wrongSize(Any::block(small, sizeof small), "mpegaenc");
    EXPECT_EQ(api.exportSettings(&wrongSize, file("small.ini").c_str()), -1);
    EXPECT_FALSE(exists(file("small.ini")));

    mpa_param_set set = setOf(0, 48000);
    Codec codec(set.settings, Any(0), Any(48000));
    // The suffix alone decides here, as the codec and the set are valid. The two calls report
    // refusal differently: -1 from the export, 1 from the save.
    EXPECT_EQ(api.exportSettings(&codec, file("a.txt").c_str()), -1);
    EXPECT_EQ(saveConfigFile(&set, file("a.txt").c_str()), 1);
    EXPECT_FALSE(exists(file("a.txt")));
    // A folder that cannot take the file: the save says so.
    EXPECT_EQ(saveConfigFile(&set, file("no/such/folder/a.ini").c_str()), 1);
    EXPECT_EQ(saveConfigFile(nullptr, file("a.ini").c_str()), 1);
    EXPECT_EQ(saveConfigFile(&set, nullptr), 1);
}

TEST_F(MpaFilesTest, SavedFileLoadsBackAndKeepsOtherSections)
{
    const std::string path = file("both.CFG");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // save reads the file to keep its other section. The upper-case suffix also shows that letter
    // case does not matter.
    std::ofstream(path) << "[PCM Settings]\npcm_channels = 5\n";
    mpa_param_set set = setOf(13, 48000);
    set.settings.emphasis = 3;
    set.settings.copyright = 1;
    ASSERT_EQ(saveConfigFile(&set, path.c_str()), 0);
    EXPECT_NE(kxfix::wholeFile(path).find("pcm_channels"), std::string::npos);

    // Built without defaults and with another type and rate, so the values found below can only
    // have come from the file.
    mpa_param_set back = setOf(0, 44100, false);
    back.settings.reserved_36[7] = 0x5A;
    ASSERT_EQ(loadParamSet(&back, path.c_str()), 0);
    EXPECT_EQ(back.audio_type, 13);
    EXPECT_EQ(back.sample_rate, 48000);
    EXPECT_EQ(back.settings.emphasis, 3);
    EXPECT_EQ(back.settings.copyright, 1);
    EXPECT_EQ(back.settings.audio_bitrate, set.settings.audio_bitrate);
    EXPECT_EQ(back.settings.reserved_36[7], 0x5A) << "bytes without a key stay";

    // A file holding only some keys changes only those; an empty one is refused.
    std::ofstream(file("part.ini")) << "[MPA Settings]\naudio_bitrate = 3\n";
    // The set still holds the previous load, so emphasis must remain 3 while the bitrate index
    // changes to 3.
    ASSERT_EQ(loadParamSet(&back, file("part.ini").c_str()), 0);
    EXPECT_EQ(back.settings.audio_bitrate, 3);
    EXPECT_EQ(back.settings.emphasis, 3);
    std::ofstream(file("empty.ini")) << "";
    EXPECT_EQ(loadParamSet(&back, file("empty.ini").c_str()), 1);
    EXPECT_EQ(loadParamSet(&back, file("missing.ini").c_str()), 1);
}

// The folder member is built before the test body and destroyed after it, so the import library
// can be found throughout the test.
class MpaStreamTest : public ::testing::Test {
protected:
    ProgramFolder folder{{importLibrary()}};
};

TEST_F(MpaStreamTest, StreamSuffixesAnyCaseOthersRefused)
{
    const std::string mono = monoMp2();
    ASSERT_FALSE(mono.empty());
    struct Case {
        const char* name;
        int result;
    } const cases[] = {
        {"a.MPA", 0},
        {"a.Ts", 0},
        {"a.mp2", 0},
        {"a.m2v", 1},
        {"a.wav", 1},
        {"noext", 1},
    };
    for (const Case& c : cases) {
        const std::string path = kxfix::path(std::string("mpa_suffix_") + c.name);
        // The same bytes go under each name, so only the suffix can explain a different result.
        fs::copy_file(mono, path, fs::copy_options::overwrite_existing);
        mpa_param_set set = setOf(4, 48000);
        EXPECT_EQ(loadParamSet(&set, path.c_str()), c.result) << c.name;
        // The rate tells whether anything was read: the clip has 44,100 Hz and the set starts at
        // 48,000, which a refused name must leave in place.
        EXPECT_EQ(set.sample_rate, c.result == 0 ? 44100 : 48000) << c.name;
    }
    mpa_param_set set = setOf(4, 48000);
    EXPECT_EQ(loadParamSet(&set, nullptr), 1);
    EXPECT_EQ(loadParamSet(nullptr, mono.c_str()), 1);
}

TEST_F(MpaStreamTest, HeaderFieldsOfTheFirstMpegAudioFrame)
{
    // Bitrate is the index from the frame header, not kbit/s: in MPEG-1 Layer II, 192 kbit/s is
    // index 10 and 64 kbit/s is index 4. Mode 0 is stereo and 3 is mono.
    struct Case {
        std::string file;
        int type, rate, mode, layer, bitrate, errorProtection, original, copyright;
    } const cases[] = {
        {programStreamMp2(), 0, 48000, 0, 2, 10, 0, 1, 0},
        {monoMp2(), 0, 44100, 3, 2, 4, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_FALSE(c.file.empty());
        // Type, rate and psychoacoustic model start away from the expected values, and two
        // reserved bytes are marked, so the checks can separate what the load replaces from what
        // it keeps.
        mpa_param_set set = setOf(4, 32000);
        set.settings.psych_model = 1;
        set.settings.reserved_36[0] = 0x33;
        set.reserved[10] = 0x44;
        ASSERT_EQ(loadParamSet(&set, c.file.c_str()), 0);
        EXPECT_EQ(set.audio_type, c.type);
        EXPECT_EQ(set.sample_rate, c.rate);
        EXPECT_EQ(set.settings.audio_mode, c.mode);
        EXPECT_EQ(set.settings.audio_layer, c.layer);
        EXPECT_EQ(set.settings.audio_bitrate, c.bitrate);
        EXPECT_EQ(set.settings.error_protection, c.errorProtection);
        EXPECT_EQ(set.settings.original, c.original);
        EXPECT_EQ(set.settings.copyright, c.copyright);
        EXPECT_EQ(set.settings.emphasis, 0);
        // An MPEG audio header has no field for the psychoacoustic model, so this 2 is set by the
        // load itself in place of the 1 above.
        EXPECT_EQ(set.settings.psych_model, 2);
        EXPECT_EQ(set.settings.reserved_36[0], 0x33);
        EXPECT_EQ(set.reserved[10], 0x44);
    }
}

TEST_F(MpaStreamTest, NoMpegAudioOrDamagedFileLeavesTheSet)
{
    const std::string damaged = kxfix::writeText("mpa_damaged.mpg", std::string(4000, '\x47'));
    // An .mpg name is accepted, as the program stream clip shows, so these three fail for their
    // content or absence and not for their suffix.
    for (const std::string& path : {ac3Stream(), damaged, kxfix::path("mpa_missing.mpg")}) {
        mpa_param_set set = setOf(4, 48000);
        const mpa_param_set before = set;
        EXPECT_EQ(loadParamSet(&set, path.c_str()), 1) << path;
        // Comparing all bytes catches a load that fills in some fields and only then fails.
        EXPECT_EQ(std::memcmp(&set, &before, sizeof set), 0) << path;
    }
}

TEST(MpaStreamNoLibrary, WithoutTheImportLibraryNothingIsRead)
{
    // The same mono clip loads when the import library is present, so the empty folder is the only
    // cause of this refusal.
    ProgramFolder empty{{}};
    mpa_param_set set = setOf(4, 48000);
    const mpa_param_set before = set;
    EXPECT_EQ(loadParamSet(&set, monoMp2().c_str()), 1);
    EXPECT_EQ(std::memcmp(&set, &before, sizeof set), 0);
}
