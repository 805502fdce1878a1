// Presets, the user's preset container and the preset manager.

#include "kxplugcore/presets.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/xmlparser.h"

namespace {

// The built-in profiles, in menu order, with the heading they are listed under.
struct BuiltinRow {
    // Handed to applyProfile() and registered with its symbolic name by the manager's constructor;
    // lookups by profile compare this number.
    int profile;
    const char* name;
    const char* group;
    const char* info;
};

// Row order is also index order: ensure() appends the presets in this order, so a row inserted in
// the middle shifts the indexes of the built-in presets after it.
const BuiltinRow kBuiltins[] = {
    {0x1000001, "MPEG-1 PS", "MPEG-1",
     "Format: MPEG-1 program stream; Video: MPEG-1; Audio: MPEG-1 Layer II"},
    {0x1000002, "DVD", "DVD", "Format: DVD program stream; Video: MPEG-2 720x576; Audio: Dolby Digital"},
    {0x1000003, "DVD LPCM", "DVD", "Format: DVD program stream; Video: MPEG-2 720x576; Audio: LPCM 48 kHz"},
    {0x100000a, "MPEG-2 TS", "MPEG-2 TS", "Format: MPEG-2 transport stream; Video: MPEG-2; Audio: MPEG-1 Layer II"},
    {0x100000d, "MPEG-2 DVB", "MPEG-2 TS", "Format: MPEG-2 transport stream (DVB); Video: MPEG-2; Audio: MPEG-1 Layer II"},
    {0x100000f, "MPEG-2 HDV HD1", "MPEG-2 TS", "Format: MPEG-2 transport stream (HDV); Video: MPEG-2 HDV 720p; Audio: MPEG-1 Layer II"},
    {0x1000010, "MPEG-2 Blu-ray", "MPEG-2 TS", "Format: MPEG-2 transport stream (Blu-ray); Video: MPEG-2; Audio: Dolby Digital"},
    {0x1000021, "AVC HD TS", "AVC", "Format: MPEG-2 transport stream (M2TS); Video: AVC/H.264; Audio: Dolby Digital"},
    {0x2030001, "Blu-ray MPEG-2 (HDMV)", "Blu-ray", "Format: Blu-ray transport stream; Video: MPEG-2; Audio: Dolby Digital"},
    {0x2030002, "Blu-ray MPEG-2", "Blu-ray", "Format: Blu-ray transport stream; Video: MPEG-2; Audio: Dolby Digital"},
    {0x2030003, "Blu-ray AVC (HDMV)", "Blu-ray", "Format: Blu-ray transport stream; Video: AVC/H.264; Audio: Dolby Digital"},
    {0x2030004, "Blu-ray AVC", "Blu-ray", "Format: Blu-ray transport stream; Video: AVC/H.264; Audio: Dolby Digital"},
    {0x2030005, "Blu-ray VC-1 (HDMV)", "Blu-ray", "Format: Blu-ray transport stream; Video: VC-1; Audio: Dolby Digital"},
    {0x2030006, "Blu-ray VC-1", "Blu-ray", "Format: Blu-ray transport stream; Video: VC-1; Audio: Dolby Digital"},
    {0x2120001, "AVCHD", "AVC", "Format: MPEG-2 transport stream (M2TS); Video: AVC/H.264 High; Audio: Dolby Digital"},
    {0x2140001, "AVC ATSC", "AVC", "Format: MPEG-2 transport stream (ATSC); Video: AVC/H.264; Audio: Dolby Digital"},
    {0x2140002, "AVC ATSC HD", "AVC", "Format: MPEG-2 transport stream (ATSC, high rate); Video: AVC/H.264; Audio: Dolby Digital"},
    {0x2140003, "AVC DVB", "AVC", "Format: MPEG-2 transport stream (DVB); Video: AVC/H.264; Audio: MPEG-1 Layer II"},
    {0x2140004, "AVC DVB HD", "AVC", "Format: MPEG-2 transport stream (DVB); Video: AVC/H.264 High; Audio: MPEG-1 Layer II"},
    {0x2150001, "HDV 720p", "MPEG-2 TS", "Format: HDV transport stream; Video: MPEG-2 HD1; Audio: MPEG-1 Layer II"},
    {0x2150002, "HDV 1080i", "MPEG-2 TS", "Format: HDV transport stream; Video: MPEG-2 HD2; Audio: MPEG-1 Layer II"},
    {0x2160000, "MPEG-2 TS CBR", "MPEG-2 TS", "Format: constant-rate MPEG-2 transport stream; Video: MPEG-2; Audio: MPEG-1 Layer II"},
    {0x2160001, "AVC TS CBR", "AVC", "Format: constant-rate MPEG-2 transport stream; Video: AVC/H.264; Audio: MPEG-1 Layer II"},
    {0x216000F, "Capture", "Elementary streams", "Format: elementary streams; Video: uncompressed; Audio: PCM"},
    {0x1000050, "MPEG-2 TS single program", "MPEG-2 TS", "Format: MPEG-2 transport stream; Video: MPEG-2; Audio: MPEG-1 Layer II"},
    {0x1000051, "AVC TS E-AC-3", "AVC", "Format: MPEG-2 transport stream; Video: AVC/H.264; Audio: Dolby Digital Plus"},
    {0x1000030, "AVC MP4", "AVC", "Format: MP4; Video: AVC/H.264; Audio: AAC"},
    {0x1000031, "MPEG-4 MP4", "MPEG-4", "Format: MP4; Video: MPEG-4; Audio: AAC"},
    {0x1000040, "MPEG elementary streams", "Elementary streams",
     "Format: elementary streams; Video: MPEG-2; Audio: MPEG-1 Layer II"},
    {0x1000041, "Motion JPEG 2000", "Elementary streams",
     "Format: one file per frame; Video: Motion JPEG 2000"},
};

// Recursive because refresh() holds it while calling ensure(), which locks it again on the same
// thread.
std::recursive_mutex& mgrLock()
{
    static std::recursive_mutex m;
    return m;
}

// The module names a stored encode-pipe state relies on.
std::vector<std::string> modulesOf(const AnyDict& state)
{
    // Entries of an unexpected kind are passed over, so a malformed state yields fewer names
    // instead of an error. A module used by several streams is listed once for each of them.
    std::vector<std::string> names;
    const Any& mux = state.get("muxer");
    if (mux.type() == Any::Dict && mux.asDict().get("name").isText())
        names.push_back(mux.asDict().get("name").asString());
    const Any& streams = state.get("streams");
    if (streams.type() == Any::Vector)
        for (const Any& s : streams.asVector()) {
            if (s.type() != Any::Dict)
                continue;
            const Any& e = s.asDict().get("encoder");
            if (e.type() == Any::Dict && e.asDict().get("name").isText())
                names.push_back(e.asDict().get("name").asString());
        }
    return names;
}

} // namespace

// ------------------------------------------------------------------ KxPreset

KxPreset::KxPreset() = default;

// Records only the profile number and no encoder state, so apply() takes the applyProfile() path
// for such a preset.
KxPreset::KxPreset(const Any& name, int profile)
    : m_name(textOf(name)), m_profile(profile), m_custom(false)
{
}

// Takes a snapshot of the pipe's settings. Without a pipe the state stays empty, and check() then
// marks a custom preset invalid.
KxPreset::KxPreset(KxEncodePipe* pipe, const Any& name, bool custom)
    : m_name(textOf(name)), m_custom(custom)
{
    if (pipe) {
        pipe->store(m_state);
        // Only a non-custom preset takes over the pipe's profile number; a custom one is described
        // by its stored state alone.
        if (!custom) {
            const Any p = pipe->getParam("profile");
            if (p.isNumber())
                m_profile = p.asInt();
        }
    }
    check();
}

// Decides validity from the stored state: each module it names must be in the registry, and the
// first one missing is reported. With no state, a custom preset is invalid because it has nothing
// to apply, while a built-in one passes, as its profile number is enough.
bool KxPreset::check()
{
    // The verdict starts afresh on each call, so a preset turns valid once its missing module has
    // been registered.
    m_valid = true;
    m_error.clear();
    if (m_state.empty()) {
        if (m_custom) {
            m_valid = false;
            m_error = Any("the preset holds no output settings");
        }
        return m_valid;
    }
    for (const std::string& n : modulesOf(m_state)) {
        if (!kx_registry()->module(n.c_str())) {
            m_valid = false;
            m_error = Any("required module '" + n + "' not loaded");
            break;
        }
    }
    return m_valid;
}

// Returns -1 without a pipe and -2 for an invalid preset, otherwise the pipe's own result. A
// stored state takes precedence over the profile number, and `mode` matters only when there is no
// state.
int KxPreset::apply(KxEncodePipe* pipe, int mode) const
{
    if (!pipe)
        return -1;
    if (!m_valid)
        return -2;
    int r;
    if (m_state.empty())
        r = pipe->applyProfile(m_profile, mode);
    else
        r = pipe->restore(m_state);
    return r;
}

// The counterpart of fromDict(). Info, short name and meta are written only when present, whereas
// the encoder state is written even when empty.
AnyDict KxPreset::toDict() const
{
    AnyDict d;
    d.set("name", m_name);
    d.set("profile", m_profile);
    d.set("custom", m_custom ? 1 : 0);
    if (m_info.isValid())
        d.set("info", m_info);
    if (m_shortName.isValid())
        d.set("shortName", m_shortName);
    if (!m_meta.empty())
        d.set("meta", m_meta.dict());
    d.set("encoder", m_state);
    return d;
}

// The tests run left to right and stop at the first failure, so later fields go untested. Call it
// before fromDict(), which silently replaces values of the wrong kind with defaults.
bool KxPreset::checkDict(const AnyDict& d, KxReadCheck& c)
{
    return c.kind(d, "name", Any::String, true) &&
           c.integer(d, "profile", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), false) &&
           c.integer(d, "custom", 0, 1, false) && c.kind(d, "meta", Any::Dict, false) &&
           c.kind(d, "encoder", Any::Dict, false);
}

// Fails only when the name is not text, and then leaves the object untouched. A true result does
// not mean the preset can be used: the closing check() records that separately.
bool KxPreset::fromDict(const AnyDict& d)
{
    if (!d.get("name").isText())
        return false;
    m_name = d.get("name").asString();
    m_profile = d.get("profile").isNumber() ? d.get("profile").asInt() : KX_PROFILE_USER;
    // An entry without the flag counts as custom, so it must also carry encoder settings or
    // check() marks it invalid.
    m_custom = d.get("custom").isNumber() ? d.get("custom").asBool() : true;
    m_info = d.get("info");
    m_shortName = d.get("shortName");
    m_meta.setDict(d.get("meta").type() == Any::Dict ? d.get("meta").asDict() : AnyDict());
    m_state = d.get("encoder").type() == Any::Dict ? d.get("encoder").asDict() : AnyDict();
    check();
    return true;
}

// Compares content only. Validity and error text are left out because they depend on which modules
// are loaded, not on the preset itself.
bool KxPreset::operator==(const KxPreset& o) const
{
    return m_name == o.m_name && m_shortName == o.m_shortName && m_info == o.m_info &&
           m_profile == o.m_profile && m_custom == o.m_custom && m_meta == o.m_meta &&
           m_state == o.m_state;
}

// ------------------------------------------------------------------ lists

uint64_t KxPresetList::nextGeneration()
{
    // One counter serves all lists, so two lists never draw the same number. Relaxed order is
    // enough, since only the uniqueness of the value matters here.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Makes a deep copy: each preset is cloned into an object owned by this list, and the previous
// ones are destroyed, so pointers to them must not be kept.
KxPresetList& KxPresetList::operator=(const KxPresetList& o)
{
    // Without this test, clear() would empty the source before it is copied.
    if (this == &o)
        return *this;
    m_items.clear();
    for (const auto& p : o.m_items)
        m_items.push_back(std::make_unique<KxPreset>(*p));
    changed();
    return *this;
}

// Exact, case-sensitive match. Names may repeat in a list, and the first one wins; set() and
// remove() inherit that rule.
int KxPresetList::indexOf(const Any& name) const
{
    if (!name.isText())
        return -1;
    const std::string n = name.asString();
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->name() == n)
            return static_cast<int>(i);
    return -1;
}

int KxPresetList::countOf(const Any& name) const
{
    if (!name.isText())
        return 0;
    const std::string n = name.asString();
    int count = 0;
    for (const auto& p : m_items)
        count += p->name() == n ? 1 : 0;
    return count;
}

AnyVector KxPresetList::repeatedNames() const
{
    AnyVector v;
    std::unordered_map<std::string, int> seen;
    // Testing for exactly 2 reports a name once, at its second occurrence: the names A, B, A, A
    // give a single A.
    for (const auto& p : m_items)
        if (++seen[p->name()] == 2)
            v.append(Any(p->name()));
    return v;
}

AnyVector KxPresetList::getNames() const
{
    AnyVector v;
    for (const auto& p : m_items)
        v.append(Any(p->name()));
    return v;
}

// Replaces the first preset called `name` in place, so its index stays the same, or appends when
// there is none. The stored preset keeps the name inside `p`, which may differ from `name`.
void KxPresetList::set(const Any& name, const KxPreset& p)
{
    const int i = indexOf(name);
    if (i < 0) {
        append(p);
        return;
    }
    *m_items[i] = p;
    changed();
}

// Removes the first match only; the presets behind it move down by one index.
bool KxPresetList::remove(const Any& name)
{
    const int i = indexOf(name);
    if (i < 0)
        return false;
    m_items.erase(m_items.begin() + i);
    changed();
    return true;
}

// All or nothing: the presets are built aside and replace the current ones only after the last has
// passed, so a failed load leaves the list as it was. Returns 0 on success, -1 when the XML cannot
// be restored, -2 for a wrong root element and -3 for bad content; the reason goes to
// KxReadCheck's last error.
int KxUserPresets::load(const Any& path, int, int* version)
{
    const std::string file = textOf(path);
    KxReadCheck check(file);
    AnyDict d;
    std::string root;
    Any ver;
    if (XmlParser::restoreDict(path, d, &root, &ver) != 0) {
        // Where the file stops making sense, or the value it holds that no preset may hold,
        // named by its preset as the checks below name theirs.
        const XmlFault& f = XmlParser::lastFault();
        // True when the fault lies inside one entry of the preset list. Indexes count from 0 but
        // messages from 1, so an index of 2 is reported as "preset 3".
        const bool inPreset = f.path.size() >= 2 && (f.path[0].key == "presets" || f.path[0].key == "profiles") &&
                              f.path[0].index < 0 && f.path[1].index >= 0;
        KxReadCheck::setLastError(
            file + ": " + (inPreset ? "preset " + std::to_string(f.path[1].index + 1) + ": " + f.text(2) : f.text()));
        return -1;
    }
    if (root != rootTag()) {
        KxReadCheck::setLastError(file + ": it is no preset file: its root element is <" + root + ">, not <" +
                                  rootTag() + ">");
        return -2;
    }
    // The version attribute is text in the file; anything but a plain number is refused.
    int v = 0;
    AnyDict header{{"version", ver}};
    if (ver.isText()) {
        const std::string t = ver.asString();
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it, so an old ERANGE would otherwise
        // refuse a good number.
        errno = 0;
        const long long n = std::strtoll(t.c_str(), &end, 10);
        // Empty text counts as no version at all. "2x" is refused because parsing stops at the x.
        if (t.empty())
            header.remove("version");
        else if (*end != '\0' || errno == ERANGE)
            check.fail("version", "is \"" + t + "\", not a whole number");
        else
            header.set("version", Any(n));
    }
    // The second bound matters for numbers that fit a long long but not an int: 3000000000 parses
    // above and is refused here.
    if (!check.ok() || !check.integer(header, "version", 0, std::numeric_limits<int>::max(), false, &v)) {
        KxReadCheck::setLastError(check.error());
        return -3;
    }
    // From version 2 the list is looked up as "presets", before that as "profiles"; an older file
    // that has only "presets" is still accepted through the fallback.
    const Any* list = d.find(v >= 2 ? "presets" : "profiles");
    if (!list)
        list = d.find("presets");
    if (!list || list->type() != Any::Vector) {
        KxReadCheck::setLastError(file + ": \"presets\" is missing");
        return -3;
    }
    std::vector<std::unique_ptr<KxPreset>> items;
    for (int i = 0; i < list->asVector().size(); ++i) {
        const Any& e = list->asVector()[i];
        check.setContext("preset " + std::to_string(i + 1));
        auto p = std::make_unique<KxPreset>();
        // The order matters: asDict() may be used only once the entry is known to be a dictionary,
        // and fromDict() relies on the checked fields.
        if (!check.valueKind(e, "preset", Any::Dict) || !KxPreset::checkDict(e.asDict(), check) ||
            !p->fromDict(e.asDict())) {
            // fromDict() can fail without `check` having recorded anything; this makes sure the
            // error has a text.
            if (check.ok())
                check.fail("name", "is missing");
            KxReadCheck::setLastError(check.error());
            kx_dbg()->log(KX_DBG_ERROR, "%s", check.error().c_str());
            return -3;
        }
        // The stored settings go through the checks applying them makes (each encoder's own
        // fields and ranges) on a pipe of their own: a number out of range refuses the file
        // now, not the transcode that uses the preset later. A preset whose modules are not
        // loaded cannot be checked; it stays invalid as check() found.
        if (p->isValid() && !p->encoderState().empty()) {
            // A new pipe for each preset keeps the settings of one from influencing the test of
            // the next.
            std::unique_ptr<KxEncodePipe> scratch(KxEncodePipe::create());
            if (scratch && scratch->restore(p->encoderState()) != 0) {
                check.fail("encoder", std::string("holds a value its encoder refuses: ") + scratch->errorDesc());
                KxReadCheck::setLastError(check.error());
                kx_dbg()->log(KX_DBG_ERROR, "%s", check.error().c_str());
                return -3;
            }
        }
        items.push_back(std::move(p));
    }
    m_items = std::move(items);
    changed();
    m_modified = false;
    if (version)
        *version = v;
    return 0;
}

// Writes all presets, invalid ones included, so those waiting for a module are not lost. load()
// finds the "presets" key whatever version is stored, as its first choice or its fallback.
int KxUserPresets::save(const Any& path) const
{
    AnyVector list;
    for (const auto& p : m_items)
        list.append(Any(p->toDict()));
    AnyDict d;
    d.set("presets", Any(list));
    return XmlParser::storeDict(path, d, rootTag(), Any(kVersion));
}

// Worth calling after modules have been loaded, as validity is otherwise kept from the last check.
// Returns the number of valid presets.
int KxUserPresets::checkPresets(int)
{
    int valid = 0;
    for (auto& p : m_items)
        valid += p->check() ? 1 : 0;
    // Which presets are valid decides which ones the menus show.
    changed();
    return valid;
}

// Order counts: the same presets in a different sequence compare as unequal.
bool KxUserPresets::operator==(const KxUserPresets& o) const
{
    if (count() != o.count())
        return false;
    for (int i = 0; i < count(); ++i)
        if (at(i) != o.at(i))
            return false;
    return true;
}

// Finds the group or creates it empty, so callers can append indexes without testing for it first.
PresetGroup& PresetGroupList::group(const Any& name)
{
    for (PresetGroup& g : m_groups)
        if (g.name == name)
            return g;
    m_groups.push_back(PresetGroup{name, AnyVector()});
    return m_groups.back();
}

// ------------------------------------------------------------------ manager

KxPresetMgr::KxPresetMgr()
{
    // Symbolic names of the built-in profiles (export base names).
    for (const BuiltinRow& r : kBuiltins) {
        // Anything but a letter or digit becomes an underscore: "Blu-ray AVC (HDMV)" gives
        // "Blu_ray_AVC__HDMV_".
        std::string s;
        for (const char* c = r.name; *c; ++c)
            s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        kxRegisterProfileSym(r.profile, s);
    }
}

// Builds the list on first use. Built-in presets fill the indexes from 0 up to m_nrBuiltin, and
// those from extended files follow; the lookups and the group indexes depend on that layout.
void KxPresetMgr::ensure() const
{
    std::lock_guard<std::recursive_mutex> l(mgrLock());
    if (m_ready)
        return;
    // Set before the work starts, so a nested call on the same thread returns at once instead of
    // building again.
    m_ready = true;
    KxPresetList rest;
    // On a rebuild the extended presets are set aside and appended again in the same order behind
    // the new built-in ones.
    for (int i = m_nrBuiltin; i < m_extended.count(); ++i)
        rest.append(m_extended.at(i));
    m_extended.clear();
    m_builtinGroups.clear();
    // Each built-in preset is checked by applying its profile to a scratch pipe.
    std::unique_ptr<KxEncodePipe> scratch(KxEncodePipe::create());
    for (const BuiltinRow& r : kBuiltins) {
        KxPreset p(Any(r.name), r.profile);
        p.setInfo(Any(r.info));
        // A profile that fails stays in the list, marked invalid, so the indexes do not depend on
        // which modules are loaded. Without a scratch pipe nothing is tested.
        if (scratch && scratch->applyProfile(r.profile, -1) != 0)
            p.markInvalid(Any(std::string("required modules not loaded: ") + scratch->errorDesc()));
        // The count before the append is the index the preset is about to get, so this line must
        // come first.
        m_builtinGroups.group(Any("_root_")).indexes.append(Any(m_extended.count()));
        m_extended.append(p);
    }
    m_nrBuiltin = m_extended.count();
    m_groups = m_builtinGroups;
    for (int i = 0; i < rest.count(); ++i)
        m_extended.append(rest.at(i));
}

// Tests the built-in profiles again, for instance after modules were loaded, without reading the
// extended files again.
void KxPresetMgr::refresh()
{
    std::lock_guard<std::recursive_mutex> l(mgrLock());
    // Groups of extended files are kept with their presets.
    PresetGroupList keep = m_groups;
    m_ready = false;
    // The table has a fixed number of rows, so each extended preset returns to its old index and
    // the kept groups still point at the right ones.
    ensure();
    m_groups = m_builtinGroups;
    // The "_root_" group is skipped because the fresh one from ensure() is already in place.
    for (int i = 0; i < keep.size(); ++i)
        if (keep.at(i).name != Any("_root_"))
            m_groups.group(keep.at(i).name).indexes = keep.at(i).indexes;
}

int KxPresetMgr::nrBuiltinPresets() const
{
    ensure();
    return m_nrBuiltin;
}

// Returns a copy, which stays usable after a refresh(); an index out of range gives a default
// preset.
KxPreset KxPresetMgr::builtinPreset(int index) const
{
    ensure();
    std::lock_guard<std::recursive_mutex> l(mgrLock());
    if (index < 0 || index >= m_nrBuiltin)
        return KxPreset();
    return m_extended.at(index);
}

// -1 means either an unknown profile or one whose preset is invalid, so a result of 0 or more can
// be applied.
int KxPresetMgr::findByProfile(int profile) const
{
    ensure();
    std::lock_guard<std::recursive_mutex> l(mgrLock());
    for (int i = 0; i < m_nrBuiltin; ++i)
        if (m_extended.at(i).profile() == profile)
            return m_extended.at(i).isValid() ? i : -1;
    return -1;
}

int KxPresetMgr::builtinIndexOf(const Any& name) const
{
    ensure();
    const int i = m_extended.indexOf(name);
    // Built-in presets come first, so an index at or past m_nrBuiltin belongs to an extended
    // preset and counts as not found; the -1 of indexOf() passes through.
    return i < m_nrBuiltin ? i : -1;
}

const PresetGroupList& KxPresetMgr::builtinGroups() const
{
    ensure();
    return m_builtinGroups;
}

// The reference is to the manager's own list, so a later refresh() or loadOemPresets() changes
// what the caller sees.
const KxPresetList& KxPresetMgr::extendedPresets() const
{
    ensure();
    return m_extended;
}

const PresetGroupList& KxPresetMgr::extendedGroups() const
{
    ensure();
    return m_groups;
}

// Adds the presets of one file behind those already present and lists them under the file's group.
// Returns 0 once the file is read, even if all its names were taken, and -1 when load() refuses
// it.
int KxPresetMgr::loadOemPresets(const Any& path)
{
    ensure();
    KxUserPresets file;
    if (file.load(path) != 0) {
        kx_dbg()->log(8, "Skipping preset file %s - invalid format", textOf(path).c_str());
        return -1;
    }
    std::lock_guard<std::recursive_mutex> l(mgrLock());
    AnyDict raw;
    std::string group;
    // The file is read a second time because KxUserPresets keeps only the presets, not the group
    // name stored beside them.
    if (XmlParser::restoreDict(path, raw) == 0 && raw.get("group").isText())
        group = raw.get("group").asString();
    // Without a group name the file's base name serves: "studio.kps" becomes the group "studio".
    if (group.empty())
        group = std::filesystem::path(textOf(path)).stem().string();
    int added = 0;
    for (int i = 0; i < file.count(); ++i) {
        KxPreset p = file.at(i);
        // The first holder of a name keeps it. This covers built-in presets, earlier files and
        // repeats within the same file.
        if (m_extended.contains(Any(p.name()))) {
            kx_dbg()->log(8, "Extended preset %s skipped, name taken", p.name().c_str());
            continue;
        }
        p.setCustom(false);
        m_groups.group(Any(group)).indexes.append(Any(m_extended.count()));
        m_extended.append(p);
        ++added;
    }
    kx_dbg()->log(32, "Loaded %d extended preset(s) from %s", added, textOf(path).c_str());
    return 0;
}

// Returns the number of files loaded, not of presets; a refused file is skipped and the rest still
// load.
int KxPresetMgr::loadOemPresetFolder(const Any& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(textOf(folder));
    std::vector<std::string> files;
    // Errors end the walk without throwing, and the files gathered until then are still loaded. A
    // missing folder gives 0.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // A substring test, so ".KPS" and ".kpsx" are taken as well as ".kps".
        if (ext.find("kps") != std::string::npos)
            files.push_back(it->path().string());
    }
    // Directory order is unspecified. Sorting makes it repeatable which file wins when two hold a
    // preset of the same name.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (const std::string& f : files)
        loaded += loadOemPresets(Any(f)) == 0 ? 1 : 0;
    return loaded;
}

// Reads the table directly, so it needs no manager and also names profiles whose modules are not
// loaded; an unknown profile gives an empty string.
std::string kxBuiltinPresetName(int profile)
{
    for (const BuiltinRow& r : kBuiltins)
        if (r.profile == profile)
            return r.name;
    return {};
}

KxPresetMgr* kxPresetMgr()
{
    // Created on the first call, which also registers the profile symbols; the presets themselves
    // wait for ensure().
    static KxPresetMgr mgr;
    return &mgr;
}
