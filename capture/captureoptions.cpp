// Options, preset menu, lists and engine start of kxhvxcapture.

#include "captureoptions.h"

#include <dirent.h>

#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "capturesession.h"
#include "kxownfiles.h"
#include "kxplugcore/enginestart.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/registry.h"

namespace kxhvx {

namespace {

// Turns the command line of the capture program into an option dictionary and a selection record,
// fills the session's preset menu and prints the preset and device lists. The dictionary from
// parseOptions feeds both readSelection and startEngine. buildPresetMenu has to run before
// addUserPresets, because user presets are numbered from the built-in mark it leaves in the
// session, and listPresets prints that same menu. The device list comes from the capture library
// through a settings block and a table that live for one call.
bool isCustom(const std::string& name)
{
    return name.find("Custom") != std::string::npos || name.find("custom") != std::string::npos ||
           name.find("CUSTOM") != std::string::npos;
}

void addEntry(kxcap::CaptureSession& s, int kind, int user, int number, const std::string& text,
              void* container, int profile, bool& warned)
{
    // The entry is tried even after a warning; `warned` only keeps a full menu from logging a line
    // for each preset left out.
    if (s.addMenuEntry(kind, user, number, Any(text).asWString(), container, profile) || warned)
        return;
    warned = true;
    kx_dbg()->log(KX_DBG_WARNING, "hvxcapturer: more than %d preset menu entries, the rest is left out",
                  KX_MENU_ENTRIES);
}

// A menu text as UTF-8.
std::string menuText(const KxPresetMenu& m, int i)
{
    std::u16string t;
    // The null test and the bound come before the unit is read, so an entry without text gives an
    // empty string and a full buffer is not overrun.
    for (int k = 0; m.text[i] && k < KX_MENU_TEXT_BYTES / 2 && m.text[i][k]; ++k)
        t.push_back(m.text[i][k]);
    return kxtext::utf16ToUtf8(t);
}

std::string tableText(const uint8_t* table, int offset)
{
    std::u16string t;
    for (int k = 0; k < 256; ++k) {
        char16_t c;
        // Copied as bytes because nothing here ensures that the offset into the byte table is
        // aligned for a 16-bit unit.
        std::memcpy(&c, table + offset + 2 * k, sizeof c);
        if (!c)
            break;
        t.push_back(c);
    }
    return kxtext::utf16ToUtf8(t);
}

} // namespace

void parseOptions(int argc, char** argv, AnyDict& dict)
{
    AnyVector files;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-') {
            files.append(Any(std::string(a)));
            continue;
        }
        const std::string key(a + 1);
        // The last argument has to be told apart first: argv[argc] is null, so there is no first
        // character to look at. With "-preset 5 -list-dev", preset gets the text "5" and list-dev,
        // having nothing after it, an invalid value.
        if (i + 1 >= argc)
            dict.set(key, Any());
        else if (argv[i + 1][0] == '-')
            dict.set(key, 1);
        else
            dict.set(key, Any(std::string(argv[++i])));
    }
    if (!files.empty())
        dict.set("files", files);
}

int optionNumber(const AnyDict& dict, const char* key, int def)
{
    const Any* v = dict.find(key);
    if (!v)
        return def;
    if (v->isNumber())
        return v->asInt();
    // An option given as the last argument holds an invalid value and gives 0 here; `def` is only
    // for an option that is absent.
    return v->isText() ? static_cast<int>(std::strtol(v->asString().c_str(), nullptr, 10)) : 0;
}

KxCaptureSelection readSelection(const AnyDict& dict)
{
    // The zeroed record also supplies the terminator of `output`, since the name fills at most
    // KX_CAP_NAME_UNITS - 1 units.
    KxCaptureSelection s{};
    s.videoDevice = optionNumber(dict, "dev-video", -1);
    s.audioDevice = optionNumber(dict, "dev-audio", -1);
    s.preset = optionNumber(dict, "preset", -1);
    // waitForStop takes -1 as no time limit and waits for a key instead.
    s.captureTime = optionNumber(dict, "cap-time", -1);
    const Any* out = dict.find("output");
    std::u16string name = out && out->isText() ? Any(out->asString()).asWString() : std::u16string();
    if (name.size() > KX_CAP_NAME_UNITS - 1)
        name.resize(KX_CAP_NAME_UNITS - 1);
    std::copy(name.begin(), name.end(), s.output);
    return s;
}

void buildPresetMenu(const KxPresetList& presets, const PresetGroupList& groups, kxcap::CaptureSession& s)
{
    bool warned = false;
    addEntry(s, 1, 0, -1, "None", nullptr, 0, warned);
    for (int g = 0; g < groups.size(); ++g) {
        const PresetGroup& group = groups.at(g);
        const std::string name = textOf(group.name);
        if (name != "_root_")
            addEntry(s, 1, 0, -1, name, nullptr, 0, warned);
        for (const Any& index : group.indexes) {
            // An index that is no number or lies outside the list is passed over without a
            // message, so at() only gets valid positions.
            if (!index.isNumber() || index.asInt() < 0 || index.asInt() >= presets.count())
                continue;
            const KxPreset& p = presets.at(index.asInt());
            if (isCustom(p.name()))
                continue;
            // The number is the preset's place in the whole list, looked up by name, not its place
            // in the group; queryPreset hands it on to setBuiltinPreset.
            addEntry(s, 0, 0, presets.indexOf(Any(p.name())), p.name(), nullptr, p.profile(), warned);
        }
        s.setBuiltinMark();
    }
}

void addUserPresets(const QString& path, kxcap::CaptureSession& s)
{
    const std::string p = path.toStdString();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        kx_dbg()->log(KX_DBG_VERBOSE, "Skipping profiles file %s - not found", p.c_str());
        return;
    }
    // The session keeps ownership of the list; the menu entries below only borrow the pointer as
    // their container.
    KxUserPresets* users = s.userPresets();
    if (users->load(Any(path.toStdString()), 0, nullptr) != 0) {
        kx_dbg()->log(KX_DBG_WARNING, "Skipping user preset file %s - it cannot be read", p.c_str());
        return;
    }
    users->checkPresets(2);
    const AnyVector names = users->getNames();
    if (names.empty()) {
        kx_log()->warning("Skipping user preset file %s - no profiles found", p.c_str());
        return;
    }
    kx_log()->info("Loading %d user preset(s) from %s", static_cast<int>(names.size()), p.c_str());
    bool warned = false;
    const int mark = s.menu().builtinMark;
    addEntry(s, 1, 0, -1, "My Presets", nullptr, 0, warned);
    // queryPreset uses this number both as the position of the menu entry and, less the mark and
    // one, as the index in the user list. With a mark of 40 the first two presets get 41 and 42,
    // which turn back into indexes 0 and 1.
    for (int i = 0; i < static_cast<int>(names.size()); ++i)
        addEntry(s, 0, 1, mark + 1 + i, textOf(names[i]), users, KX_CAP_PROFILE_USER,
                 warned);
    kx_log()->info("Finished loading %d user preset(s) from %s", static_cast<int>(names.size()), p.c_str());
}

void listPresets(kxcap::CaptureSession& s, std::FILE* out)
{
    std::fputs("Available presets:\n------------------\n--- Category ---\nNum\tName\n\n", out);
    const KxPresetMenu& m = s.menu();
    // Starts at 1 to leave out the "None" entry that buildPresetMenu puts at position 0.
    for (int i = 1; i < m.count; ++i) {
        if (m.kind[i] == 1)
            std::fprintf(out, "--- %s ---\n", menuText(m, i).c_str());
        else
            std::fprintf(out, "%i\t%s\n", m.number[i], menuText(m, i).c_str());
    }
    std::fflush(out);
}

void listDevices(kxcap::CaptureSession& s, std::FILE* out)
{
    auto block = std::make_unique<KxCaptureSettings>();
    s.fillBlock(*block);
    // Zeroed memory makes a table that was not filled read as no devices; calloc memory must go
    // back through free, hence the deleter.
    std::unique_ptr<uint8_t, decltype(&std::free)> table(static_cast<uint8_t*>(std::calloc(1, KX_DEVTAB_BYTES)),
                                                         &std::free);
    if (!table)
        return;
    block->deviceTable = table.get();
    DisplayCaptureDialog(KX_CAP_LIST_DEVICES, block.get());
    // Limits a count to 0..KX_DEVTAB_MAX before it steers the loops over the table: -1 becomes 0,
    // and anything above the maximum becomes the maximum.
    auto count = [&](int at) {
        int32_t n;
        std::memcpy(&n, table.get() + at, sizeof n);
        return std::min(std::max(n, 0), KX_DEVTAB_MAX);
    };
    std::fputs("------------------\nNum\tName\n\n--- Audio ---\n", out);
    const int audio = count(KX_DEVTAB_AUDIO_COUNT);
    // The number printed is the position in the table, which is what -dev-audio expects; the video
    // list does the same for -dev-video.
    for (int i = 0; i < audio; ++i)
        std::fprintf(out, "%i\t%s\n", i, tableText(table.get(), KX_DEVTAB_AUDIO_NAME + KX_DEVTAB_AUDIO_STRIDE * i).c_str());
    if (audio == 0)
        std::fputs(" No audio devices detected\n", out);
    std::fputs("\n--- Video ---\n", out);
    const int video = count(KX_DEVTAB_VIDEO_COUNT);
    for (int j = 0; j < video; ++j)
        std::fprintf(out, "%i\t%s\n", j, tableText(table.get(), KX_DEVTAB_VIDEO_NAME + KX_DEVTAB_VIDEO_STRIDE * j).c_str());
    if (video == 0)
        std::fputs(" No video devices detected\n", out);
    std::fflush(out);
}

void printCaptureUsage(std::FILE* out)
{
    std::fputs("usage: kxhvxcapture [-device device_num] [-preset preset_num]\n"
               "                    [-output outfile.ext] [-cap-time capture_time]\n"
               "                    [-list-pres] [-list-dev]\n"
               "\n"
               "    -dev-video      video device number, as returned by -list-dev\n"
               "    -dev-audio      audio device number, as returned by -list-dev\n"
               "    -preset         preset number, as returned by -list-pres\n"
               "    -output         output file name\n"
               "    -cap-time       capture time in seconds, default => unlimited\n"
               "                    (only for DV/HDV devices)\n"
               "    -list-pres      list available presets\n"
               "    -list-dev       list available devices\n"
               "\n"
               "required parameters: -dev-video -preset -output\n"
               "\n",
               out);
    std::fflush(out);
}

int startEngine(const AnyDict& dict, const QString& captureLog)
{
    const std::string folder = textOf(dict.get("plugindir"));
    // The scan answers a count; a folder that cannot be read is the only failure. The engine
    // is started either way, so that the failure goes to the capture log.
    DIR* d = ::opendir(folder.c_str());
    const bool readable = d != nullptr;
    if (d)
        ::closedir(d);
    KxEngineStartOptions options;
    options.settings.set("logfile", Any(captureLog.toStdString()));
    if (readable)
        options.pluginsFolder = Any(folder);
    options.programFiles = kxOwnFiles;
    KxEngineStarted started;
    kxStartEngine(options, &started);
    if (!readable) {
        kx_dbg()->write(KX_DBG_ERROR, "*** Error, KxRegistry::scanFolder() failed");
        return -1;
    }
    kx_dbg()->write("%d built-in modules, %d plugins containing %d modules loaded from:\n%s", started.modulesBefore,
                    started.pluginsAdded, started.modulesAdded, folder.c_str());
    return 0;
}

} // namespace kxhvx
