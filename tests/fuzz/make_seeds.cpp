// Writes the seeds of every fuzz target into <folder>/<target>/: the readers' files as
// their writers make them (first byte 0: the file as it is), saved projects over clips in
// <folder>/media, and elementary streams made with ffmpeg for the multiplexer library's
// parser and the MPEG decoders.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kx_read_file.h"
#include "kx_fuzz_decoders.h"
#include "kx_fuzz_project.h"
#include "kx_fuzz_seeds.h"
#include "kx_media_fixtures.h"

namespace {

std::string g_root;

void seed(const std::string& target, const std::string& name, char mode, const std::string& bytes)
{
    const std::filesystem::path dir = std::filesystem::path(g_root) / target;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << mode << bytes;
}

// An elementary stream of 0.3 s made by ffmpeg, or empty.
std::string elementary(const std::vector<std::string>& args)
{
    const std::string out = g_root + "/es.tmp";
    std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    cmd.push_back(out);
    if (kxfix::run(cmd) != 0)
        return {};
    const std::string bytes = kxfix::wholeFile(out);
    std::filesystem::remove(out);
    return bytes;
}

// A stream of the decoders' targets with the control values it is read with (see
// kx_fuzz_decoders.h); nothing when ffmpeg made no stream.
void decoderSeed(const std::string& target, const std::string& name, const std::string& stream,
                 const std::vector<uint8_t>& controls)
{
    if (stream.empty())
        return;
    const std::vector<uint8_t> tail = kxfuzz::controlTail(controls);
    const std::filesystem::path dir = std::filesystem::path(g_root) / target;
    std::filesystem::create_directories(dir);
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f << stream;
    f.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
}

// MPEG audio layer I frames of silence (ffmpeg writes no layer I): 44.1 kHz, mono at
// 32 kbit/s or stereo at 64 kbit/s.
std::string layerOne(bool stereo, int frames)
{
    std::string out;
    for (int i = 0; i < frames; ++i) {
        const char header[4] = {'\xFF', '\xFF', stereo ? '\x20' : '\x10', stereo ? '\x00' : '\xC0'};
        out.append(header, 4);
        out.append(stereo ? 64 : 28, '\0');
    }
    return out;
}

// Streams for the MPEG decoder libraries and filters: 0.3 s each, small pictures.
void decoderSeeds()
{
    auto video = [](const char* codec, const char* format) {
        return elementary({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.3", "-c:v", codec, "-g", "6",
                           "-bf", "2", "-f", format});
    };
    auto audio = [](int rate, int channels, const char* codec, const char* format) {
        return elementary({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=0.3",
                           "-ac", std::to_string(channels), "-c:a", codec, "-f", format});
    };
    const std::string m2v = video("mpeg2video", "mpeg2video"), m1v = video("mpeg1video", "mpeg1video");
    const std::string stereo = audio(48000, 2, "mp2", "mp2"), mono = audio(44100, 1, "mp2", "mp2");
    const std::string lpcm = audio(48000, 2, "pcm_s16be", "s16be");
    const bool ac3Library = std::filesystem::exists(std::string(KX_TEST_BIN_DIR) + "/libkxdddec.so");
    const std::string ac3 = ac3Library ? audio(48000, 6, "ac3", "ac3") : std::string();

    // The libraries: the first control value picks the video decoder's picture order, the
    // audio library (MPEG or AC-3).
    decoderSeed("fuzz_mpgvdec", "m2v", m2v, {0});
    decoderSeed("fuzz_mpgvdec", "m2v-display-order", m2v, {1});
    decoderSeed("fuzz_mpgvdec", "m1v", m1v, {0});
    decoderSeed("fuzz_mpgadec", "mp2-stereo", stereo, {0});
    decoderSeed("fuzz_mpgadec", "mp2-mono", mono, {0});
    decoderSeed("fuzz_mpgadec", "mp2-stereo-then-mono", stereo + mono, {0});
    decoderSeed("fuzz_mpgadec", "mp1-stereo-then-mono", layerOne(true, 20) + layerOne(false, 20), {0});
    decoderSeed("fuzz_mpgadec", "ac3", ac3, {1});
    // The filters: the connection type first (see the targets), then their options.
    decoderSeed("fuzz_dsvideodec", "m2v", m2v, {0, 0, 0, 0, 0, 0});
    decoderSeed("fuzz_dsvideodec", "m2v-reorder", m2v, {0, 0, 0, 0, 1, 0});
    decoderSeed("fuzz_dsvideodec", "m2v-stream-rgb", m2v, {5, 0, 0, 6, 0, 0});
    decoderSeed("fuzz_dsvideodec", "m1v", m1v, {3, 0, 0, 0, 0, 0});
    decoderSeed("fuzz_dsvideodec", "m1v-packets", m1v, {4, 0, 0, 0, 0, 0, 0});
    // Audio: channels (1 + value), rate (0 44.1 kHz, 1 48 kHz), type (0 layer II, 4 layer I,
    // 5 DVD LPCM, 6 AC-3), and for packet input whether pieces go in packets (0: they do).
    decoderSeed("fuzz_dsaudiodec", "mp2-stereo", stereo, {1, 1, 0});
    decoderSeed("fuzz_dsaudiodec", "mp2-mono", mono, {0, 0, 0});
    decoderSeed("fuzz_dsaudiodec", "mp2-stereo-then-mono", stereo + mono, {1, 1, 0});
    decoderSeed("fuzz_dsaudiodec", "mp1-stereo-then-mono", layerOne(true, 20) + layerOne(false, 20), {1, 0, 4});
    decoderSeed("fuzz_dsaudiodec", "lpcm", lpcm, {1, 1, 5, 0});
    decoderSeed("fuzz_dsaudiodec", "ac3", ac3, {5, 1, 6, 0});
}

} // namespace

int main(int argc, char** argv)
{
    // make_seeds <seeds> <found>: the seeds of every target in <seeds>/<target>, and <found>
    // emptied, where the runs keep the inputs they find; so every run starts from the seeds
    // alone.
    if (argc != 3)
        return 2;
    g_root = argv[1];
    std::error_code ec;
    if (std::filesystem::is_directory(g_root))
        for (const auto& entry : std::filesystem::directory_iterator(g_root))
            if (entry.path().filename() != "media")
                std::filesystem::remove_all(entry.path(), ec);
    std::filesystem::remove_all(argv[2], ec);
    std::filesystem::create_directories(argv[2]);
    seed("fuzz_xmldict", "everykind.xml", 0, kxfuzz::xmlDictSeed());
    seed("fuzz_xmldict", "recipe", 1, std::string(64, '\x01'));
    seed("fuzz_presets", "presets.kps", 0, kxfuzz::presetsSeed());
    seed("fuzz_presets", "recipe", 1, std::string(64, '\x02'));
    seed("fuzz_batchlist", "list.kbl", 0, kxfuzz::batchListSeed());
    seed("fuzz_batchlist", "recipe", 1, std::string(64, '\x03'));
    seed("fuzz_modulesettings", "settings.kms", 0, kxfuzz::moduleSettingsSeed());
    seed("fuzz_modulesettings", "recipe", 1, std::string(64, '\x02'));
    kxfix::loadPlugins();
    for (const auto& [name, bytes] : kxfuzz::projectSeeds(g_root + "/media"))
        seed("fuzz_projects", name, 0, bytes);
    seed("fuzz_projects", "recipe", 1, std::string(64, '\x02'));
    // No writer of its own: a file the way users and the start-up code write it.
    const std::string ini = "; debug options\n[Debug]\nlevel = 3\nft_5657=1 ; inline\n[Paths]\nlog: /tmp/x\n";
    std::filesystem::create_directories(g_root + "/fuzz_kxini");
    std::ofstream(g_root + "/fuzz_kxini/debug.ini", std::ios::binary | std::ios::trunc) << ini;
    std::filesystem::create_directories(g_root + "/fuzz_dialogini");
    std::ofstream(g_root + "/fuzz_dialogini/dialog.ini", std::ios::binary | std::ios::trunc) << kxfuzz::dialogIniSeed();

    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.3"};
    const std::vector<std::string> audio = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.3"};
    struct Es {
        const char* name;
        char kind; // 0 video, 1 audio
        std::vector<std::string> codec;
    };
    for (const Es& e : {Es{"m2v", 0, {"-c:v", "mpeg2video", "-f", "mpeg2video"}},
                        Es{"m1v", 0, {"-c:v", "mpeg1video", "-f", "mpeg1video"}},
                        Es{"h264", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-f", "h264"}},
                        Es{"mp2", 1, {"-c:a", "mp2", "-f", "mp2"}},
                        Es{"aac", 1, {"-c:a", "aac", "-f", "adts"}},
                        Es{"ac3", 1, {"-c:a", "ac3", "-f", "ac3"}}}) {
        std::vector<std::string> args = e.kind ? audio : video;
        args.insert(args.end(), e.codec.begin(), e.codec.end());
        const std::string bytes = elementary(args);
        if (!bytes.empty())
            seed("fuzz_esparse", e.name, e.kind, bytes);
    }
    decoderSeeds();
    return 0;
}
