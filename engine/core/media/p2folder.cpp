// P2 card folders: from one file of a clip to the clip and its other files.
//
//   <card>/CONTENTS/CLIP/<id>.XML        the clip (what opens the whole clip)
//   <card>/CONTENTS/VIDEO/<id>.MXF       video essence
//   <card>/CONTENTS/AUDIO/<id><nn>.MXF   audio essence, one file per channel
//   <card>/CONTENTS/PROXY/<id>.MP4       proxy
//
// Cards are written by cameras in upper case; copies may have changed the case, so every
// name is compared without regard to it.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/kxhelpers.h"

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool isClipId(const std::string& s)
{
    return s.size() == 6 &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The entry of `dir` named `name` in any case (the exact name first); empty when none.
fs::path findEntry(const fs::path& dir, const std::string& name, bool wantDir)
{
    auto fits = [wantDir](const fs::path& p) {
        std::error_code e;
        return wantDir ? fs::is_directory(p, e) : fs::is_regular_file(p, e);
    };
    std::error_code ec;
    if (fits(dir / name))
        return dir / name;
    const std::string want = upper(name);
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (upper(it->path().filename().string()) == want && fits(it->path()))
            return it->path();
    return {};
}

} // namespace

bool KxUtil::getP2FolderStructure(const Any& file, AnyDict& out)
{
    out.clear();
    if (!file.isText())
        return false;
    const std::string name = file.asString();
    if (name.empty())
        return false;
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(name), ec);
    if (ec || !fs::is_regular_file(path, ec))
        return false;
    path = path.lexically_normal();

    const fs::path folder = path.parent_path();
    const fs::path contents = folder.parent_path();
    if (upper(contents.filename().string()) != "CONTENTS")
        return false;
    const std::string sub = upper(folder.filename().string());
    const std::string stem = upper(path.stem().string());
    const std::string ext = upper(path.extension().string());

    std::string id, kind;
    if (sub == "CLIP" && ext == ".XML" && isClipId(stem)) {
        id = stem;
        kind = "clip";
    } else if (sub == "VIDEO" && ext == ".MXF" && isClipId(stem)) {
        id = stem;
        kind = "video";
    } else if (sub == "AUDIO" && ext == ".MXF" && stem.size() == 8 && isClipId(stem.substr(0, 6)) &&
               std::isdigit(static_cast<unsigned char>(stem[6])) &&
               std::isdigit(static_cast<unsigned char>(stem[7]))) {
        id = stem.substr(0, 6);
        kind = "audio";
    } else if (sub == "PROXY" && ext == ".MP4" && isClipId(stem)) {
        id = stem;
        kind = "proxy";
    } else {
        return false;
    }

    // Without its clip file there is no clip to open instead.
    const fs::path clipDir = findEntry(contents, "CLIP", true);
    const fs::path clip = clipDir.empty() ? fs::path() : findEntry(clipDir, id + ".XML", false);
    if (clip.empty())
        return false;

    out.set("clip", Any(clip.string()));
    out.set("id", Any(id));
    out.set("kind", Any(kind));
    out.set("root", Any(contents.parent_path().string()));
    out.set("contents", Any(contents.string()));

    if (const fs::path dir = findEntry(contents, "VIDEO", true); !dir.empty())
        if (const fs::path v = findEntry(dir, id + ".MXF", false); !v.empty())
            out.set("video", Any(v.string()));

    AnyVector audio;
    if (const fs::path dir = findEntry(contents, "AUDIO", true); !dir.empty()) {
        std::vector<std::pair<std::string, std::string>> found; // (upper name, path)
        fs::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code fileEc;
            const std::string n = upper(it->path().filename().string());
            if (n.size() == 12 && n.compare(0, 6, id) == 0 && n.compare(8, 4, ".MXF") == 0 &&
                std::isdigit(static_cast<unsigned char>(n[6])) &&
                std::isdigit(static_cast<unsigned char>(n[7])) && fs::is_regular_file(it->path(), fileEc))
                found.emplace_back(n, it->path().string());
        }
        std::sort(found.begin(), found.end());
        for (const auto& f : found)
            audio.append(Any(f.second));
    }
    out.set("audio", Any(audio));

    if (const fs::path dir = findEntry(contents, "PROXY", true); !dir.empty())
        if (const fs::path p = findEntry(dir, id + ".MP4", false); !p.empty())
            out.set("proxy", Any(p.string()));
    return true;
}
