// Which files an output name stands for: the name itself, one file per stream where the
// multiplexer writes a file per stream, and the numbered pictures of a series.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/outputfiles.h"
#include "outputfiles_p.h"

namespace {

// What one stream of an output is written to.
struct StreamFile {
    std::string path;   // its file ("" when the name gives it none)
    std::string series; // a stream written as numbered pictures: the pattern of their files
};

// A name's "%" as FFmpeg's numbered-file pattern takes it.
std::string patternText(const std::string& s)
{
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

bool numberedStream(const Any& numbered, size_t k)
{
    if (numbered.type() != Any::Vector || k >= static_cast<size_t>(numbered.asVector().size()))
        return false;
    const Any& v = numbered.asVector()[static_cast<int>(k)];
    return v.isNumber() && v.asInt() != 0;
}

// The files of `name` stream by stream, the main file first; a multiplexer that writes one
// file for all its streams gives the name alone.
std::vector<StreamFile> streamFiles(const std::string& name, KxEncodePipe* pipe)
{
    std::vector<StreamFile> out;
    if (name.empty())
        return out;
    KxMuxer* mux = pipe ? pipe->muxer() : nullptr;
    const Any perStream = kxout::paramOf(mux, "filePerStream");
    if (!perStream.isNumber() || perStream.asInt() == 0) {
        out.push_back(StreamFile{name, {}});
        return out;
    }
    // The streams in the order the multiplexer writes them: video, then audio.
    struct Slot {
        int type;
        int number;
    };
    std::vector<Slot> slots;
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        for (int i = 0; i < pipe->nrStreams(t); ++i)
            slots.push_back(Slot{t, i});
    std::string dir, file;
    kxout::splitPath(name, dir, file);
    const size_t dot = file.find_last_of('.');
    const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string suffix = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    std::vector<std::string> exts = kxout::split(suffix, ',');
    bool list = exts.size() > 1 && exts.size() == slots.size();
    for (const std::string& e : exts)
        list = list && !e.empty();
    const std::string stem = (name.find('/') == std::string::npos ? std::string() : dir + "/") + base;
    // Without a list the name is the main file; the others take the multiplexer's own
    // extensions.
    const std::string main = list ? stem + "." + exts[0] : name;
    if (!list)
        exts = kxout::split(textOf(kxout::paramOf(mux, "extension")), ',');
    const Any numbered = kxout::paramOf(mux, "numberedStreams");
    for (size_t k = 0; k < std::max<size_t>(slots.size(), 1); ++k) {
        const bool named = k < slots.size() && k < exts.size() && !exts[k].empty();
        const std::string own = named && slots[k].number > 0 ? stem + "_" + std::to_string(slots[k].number) : stem;
        StreamFile f;
        if (k == 0)
            f.path = main;
        else if (named)
            f.path = own + "." + exts[k];
        if (named && numberedStream(numbered, k))
            f.series = patternText(own) + "_%05d." + patternText(exts[k]);
        out.push_back(f);
    }
    return out;
}

// The text a series pattern gives before and after its number ("%%" read as "%"); false
// when it has no number.
bool seriesParts(const std::string& pattern, std::string& head, std::string& tail)
{
    std::string* into = &head;
    bool number = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *into += '%';
            ++i;
        } else if (!number && pattern.compare(i, 4, "%05d") == 0) {
            number = true;
            into = &tail;
            i += 3;
        } else {
            *into += pattern[i];
        }
    }
    return number;
}

// A file's number in a series: at least five digits, no leading zero beyond those five.
bool seriesNumber(const std::string& digits)
{
    if (digits.size() < 5 || (digits.size() > 5 && digits[0] == '0'))
        return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The files that exist now of each stream of `name`: a file, or a series' files.
std::vector<std::vector<std::string>> presentByStream(const std::string& name, KxEncodePipe* pipe)
{
    std::vector<std::vector<std::string>> out;
    for (const StreamFile& f : streamFiles(name, pipe)) {
        struct stat st;
        if (!f.series.empty())
            out.push_back(KxOutputFiles::seriesFiles(f.series));
        else if (!f.path.empty() && ::lstat(f.path.c_str(), &st) == 0)
            out.push_back({f.path});
    }
    return out;
}

} // namespace

std::vector<std::string> KxOutputFiles::files(const std::string& name, KxEncodePipe* pipe)
{
    std::vector<std::string> out;
    for (const StreamFile& f : streamFiles(name, pipe))
        if (!f.path.empty())
            out.push_back(f.path);
    return out;
}

std::vector<std::string> KxOutputFiles::files(KxEncodePipe* pipe)
{
    return pipe ? files(textOf(kxout::paramOf(pipe, "filename")), pipe) : std::vector<std::string>();
}

std::string KxOutputFiles::mainFile(const std::string& name, KxEncodePipe* pipe)
{
    const std::vector<std::string> f = files(name, pipe);
    return f.empty() ? std::string() : f.front();
}

std::vector<std::string> KxOutputFiles::existing(const std::vector<std::string>& files)
{
    std::vector<std::string> out;
    struct stat st;
    for (const std::string& f : files)
        if (::lstat(f.c_str(), &st) == 0)
            out.push_back(f);
    return out;
}

std::vector<std::string> KxOutputFiles::series(const std::string& name, KxEncodePipe* pipe)
{
    std::vector<std::string> out;
    bool any = false;
    for (const StreamFile& f : streamFiles(name, pipe)) {
        out.push_back(f.series);
        any = any || !f.series.empty();
    }
    return any ? out : std::vector<std::string>();
}

std::vector<std::string> KxOutputFiles::seriesFiles(const std::string& pattern)
{
    std::string head, tail;
    if (!seriesParts(pattern, head, tail))
        return {};
    const size_t slash = head.find_last_of('/');
    const std::string lead = slash == std::string::npos ? std::string() : head.substr(0, slash + 1);
    const std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                       : head.substr(0, slash);
    const std::string start = head.substr(lead.size());
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
    if (!d)
        return {};
    std::vector<std::string> numbers;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string n = e->d_name;
        if (n.size() < start.size() + tail.size() + 5 || n.compare(0, start.size(), start) != 0 ||
            n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string digits = n.substr(start.size(), n.size() - start.size() - tail.size());
        if (seriesNumber(digits))
            numbers.push_back(digits);
    }
    std::sort(numbers.begin(), numbers.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> out;
    for (const std::string& digits : numbers)
        out.push_back(lead + start + digits + tail);
    return out;
}

std::vector<KxOutputFiles::Present> KxOutputFiles::present(const std::string& name, KxEncodePipe* pipe)
{
    std::vector<Present> out;
    for (const std::vector<std::string>& files : presentByStream(name, pipe))
        if (!files.empty())
            out.push_back(Present{files.front(), files.back(), static_cast<int>(files.size())});
    return out;
}

std::vector<std::string> KxOutputFiles::existing(const std::string& name, KxEncodePipe* pipe)
{
    std::vector<std::string> out;
    for (const std::vector<std::string>& files : presentByStream(name, pipe))
        out.insert(out.end(), files.begin(), files.end());
    return out;
}

std::vector<std::string> KxOutputFiles::targets(const std::string& name, KxEncodePipe* pipe)
{
    std::vector<std::string> out = files(name, pipe);
    for (const std::string& pattern : series(name, pipe)) {
        if (pattern.empty())
            continue;
        const std::vector<std::string> numbered = seriesFiles(pattern);
        out.insert(out.end(), numbered.begin(), numbered.end());
    }
    return out;
}

std::vector<std::string> KxOutputFiles::targets(KxEncodePipe* pipe)
{
    return pipe ? targets(textOf(kxout::paramOf(pipe, "filename")), pipe) : std::vector<std::string>();
}
