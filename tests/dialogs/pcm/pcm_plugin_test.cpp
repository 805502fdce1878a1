// The built plug-in's exports and module information, the "PCM Settings" files through
// the configuration API and the dispatcher's functions, and settings read from streams.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "kx_read_file.h"
#include "kx_dialog_plugin_loader.h"
#include "pcm_test_helpers.h"

using namespace pcmtest;
using kxdlgtest::AnsweringCodec;

// The symbols are compared as a set, so an extra export fails the test just as a missing one does.
TEST(PcmPlugin, ExportsServeMpegpcmencOnly)
{
    EXPECT_EQ(kxdlgtest::exportedSymbols(pluginPath()),
              (std::set<std::string>{"codec_supported", "create_dlg", "get_config_api"}));
    void* lib = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn create = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(pluginPath(), lib, supported, create));
    auto configApi = reinterpret_cast<KxGetConfigApiFn>(dlsym(lib, "get_config_api"));
    ASSERT_TRUE(supported && create && configApi);
    EXPECT_EQ(supported("mpegpcmenc"), 0);
    // The codec name must match exactly: other case, a longer name, a shorter one and the empty
    // string all give -1.
    for (const char* name : {"mpegaenc", "MPEGPCMENC", "mpegpcmencx", "mpegpcm", ""})
        EXPECT_EQ(supported(name), -1) << name;
    EXPECT_EQ(supported(nullptr), -1);
    EXPECT_TRUE(configApi()->canExportSettings());
    // The object is deleted before dlclose, because the code it runs on is unmapped with the
    // library.
    delete create(nullptr);
    dlclose(lib);
}

TEST(PcmPlugin, ModuleInformationAndDispatcher)
{
    ASSERT_NO_FATAL_FAILURE(kxdlgtest::expectModuleInformation(&moduleInfo, "Corvanta PCM Encoder Configuration Module"));
    for (int id : {1, 0x2001, 0x2002, 0x2008})
        EXPECT_NE(getApiFunc(id), nullptr) << id;
    EXPECT_EQ(getApiFunc(0x2003), nullptr);
    EXPECT_EQ(reinterpret_cast<KxShowPagesFn>(getApiFunc(0x2008))(nullptr, kKxAudioEditFlags, nullptr), 1);
}

TEST(PcmPlugin, ExportWritesTheEightKeysInOrder)
{
    QTemporaryDir dir;
    PcmConfigApi api{&getApiFunc};
    pcm_param_set set = setOf(27, 96000);
    set.settings.pcm_quantization = 2;
    AnsweringCodec codec(Any::block(&set.settings, sizeof set.settings), "mpegpcmenc");
    // The settings block carries neither type nor sample rate, so the export takes them from the
    // codec's own parameters.
    codec.answers["type"] = Any(27);
    codec.answers["samplerate"] = Any(96000);
    const std::string path = dir.filePath("p.cfg").toStdString();
    ASSERT_EQ(api.exportSettings(&codec, path.c_str()), 0);
    // The text is compared byte for byte; key names are padded to 32 characters, so
    // pcm_dynamic_range_control with its 25 gets 7 spaces before the equals sign.
    EXPECT_EQ(kxfix::wholeFile(path), "# config file\n\n[PCM Settings]\n"
                                      "audio_type                      = 27\n"
                                      "audio_frequency                 = 96000\n"
                                      "pcm_channels                    = 1\n"
                                      "audio_layer                     = 13\n"
                                      "pcm_emphasis                    = 0\n"
                                      "pcm_mute_flag                   = 0\n"
                                      "pcm_quantization                = 2\n"
                                      "pcm_dynamic_range_control       = 128\n");
    // Starts with another type and rate and with zeroed settings, so the equality below can come
    // only from the file. setOf zeroes the struct first, which keeps bytes without a key
    // comparable.
    pcm_param_set back = setOf(0, 48000, false);
    ASSERT_EQ(loadParamSet(&back, path.c_str()), 0);
    EXPECT_EQ(std::memcmp(&back, &set, sizeof back), 0);
    // Both saves fail with 1: the first for its .txt suffix, the second because the folder none
    // was not created.
    EXPECT_EQ(saveConfigFile(&set, dir.filePath("p.txt").toUtf8().constData()), 1);
    EXPECT_EQ(saveConfigFile(&set, dir.filePath("none/p.ini").toUtf8().constData()), 1);
}

class PcmStreamTest : public ::testing::Test {
protected:
    ProgramFolder folder{{importLibrary()}};
};

TEST_F(PcmStreamTest, SuffixesAndTheFieldsOfTheFirstAudioStream)
{
    const std::string lpcm = lpcmVob();
    const std::string mp2 = programStreamMp2();
    ASSERT_FALSE(lpcm.empty());
    ASSERT_FALSE(mp2.empty());
    // Both copies hold the bytes of the LPCM clip, so a different result can come only from the
    // suffix.
    const std::string upper = kxfix::path("pcm_l.MPEG");
    const std::string mpa = kxfix::path("pcm_l.mpa");
    fs::copy_file(lpcm, upper, fs::copy_options::overwrite_existing);
    fs::copy_file(lpcm, mpa, fs::copy_options::overwrite_existing);
    struct Case {
        std::string file;
        // Six channels are stored as 5 and two as 1. Rows with result 1 list the starting values,
        // because a failed load must leave the set as it was.
        int result, layer, channels, quantization, emphasis, mute, drc;
    } const cases[] = {
        {lpcm, 0, 4, 5, 2, 0, 0, 128},
        {upper, 0, 4, 5, 2, 0, 0, 128},
        {mp2, 0, 0, 1, 0, 0, 0, 0},
        {mpa, 1, 99, 7, 1, 1, 1, 77},
        {kxfix::path("pcm_missing.mpg"), 1, 99, 7, 1, 1, 1, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        pcm_param_set set = setOf(4, 96000, false);
        // These starting values differ from what the two clips give, so a field the load skips
        // shows up.
        set.settings = pcm_a_settings{7, 99, 1, 1, 1, 77, {}};
        set.settings.reserved_24[5] = 0x21;
        ASSERT_EQ(loadParamSet(&set, c.file.c_str()), c.result);
        EXPECT_EQ(set.settings.audio_layer, c.layer);
        EXPECT_EQ(set.settings.pcm_channels, c.channels);
        EXPECT_EQ(set.settings.pcm_quantization, c.quantization);
        EXPECT_EQ(set.settings.pcm_emphasis, c.emphasis);
        EXPECT_EQ(set.settings.pcm_mute_flag, c.mute);
        EXPECT_EQ(set.settings.pcm_dynamic_range_control, c.drc);
        EXPECT_EQ(set.settings.reserved_24[5], 0x21);
        EXPECT_EQ(set.sample_rate, c.result == 0 ? 48000 : 96000);
    }
}

TEST(PcmStreamNoLibrary, WithoutTheImportLibraryNothingIsRead)
{
    // The clip is one that loads with the import library present, so the 1 and the unchanged bytes
    // come from the empty folder.
    ProgramFolder empty{{}};
    pcm_param_set set = setOf(4, 48000);
    const pcm_param_set before = set;
    EXPECT_EQ(loadParamSet(&set, lpcmVob().c_str()), 1);
    EXPECT_EQ(std::memcmp(&set, &before, sizeof set), 0);
}
