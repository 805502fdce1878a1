// Writes the seeds of every fuzz target into <folder>/<target>/: the readers' files as
// their writers make them (first byte 0: the file as it is), saved projects over clips in
// <folder>/media, and elementary streams made with ffmpeg for the multiplexer library's
// parser.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    const std::string bytes = kxfuzz::readAll(out);
    std::filesystem::remove(out);
    return bytes;
}

}  // namespace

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
        char kind;   // 0 video, 1 audio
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
    return 0;
}
