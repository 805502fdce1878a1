#pragma once
// Presets: named output set-ups of an encode pipe.
//
// Built-in presets stand for the encode pipe's built-in profiles (KxEncodePipe::
// applyProfile); extended presets come from .kps files of the "ExtendedPresets" folders;
// user presets live in the user's own .kps container ("userprofiles.kps").
//
// A .kps file is an XML dictionary file (XmlParser) with the root "KxPresets", version 2:
//   {"presets": [preset, ...], "group": name of the group (extended files, optional)}
// and each preset the dictionary of KxPreset::toDict(): "name", "profile", "custom",
// "info", "shortName", "meta" {"palRange", "allowedTypes", "sizeRange"}, "encoder" (the
// encode pipe's stored state). A version-1 file keeps its presets under "profiles".

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/readcheck.h"
#include "kxplugcore/kxdefs.h"

class KxEncodePipe;

// The profile code of presets made by the user (matches no built-in profile).
constexpr int KX_PROFILE_USER = 0x10000C8;

// Limits a preset puts on the output settings; each is null when unset.
class KXCORE_API KxPresetMeta {
public:
    const Any* palRange() const { return find("palRange"); }
    const Any* allowedTypes() const { return find("allowedTypes"); }
    const Any* sizeRange() const { return find("sizeRange"); }
    void setPalRange(const Any& v) { set("palRange", v); }
    void setAllowedTypes(const Any& v) { set("allowedTypes", v); }
    void setSizeRange(const Any& v) { set("sizeRange", v); }

    const AnyDict& dict() const { return m_d; }
    void setDict(const AnyDict& d) { m_d = d; }
    bool empty() const { return m_d.empty(); }
    bool operator==(const KxPresetMeta& o) const { return m_d == o.m_d; }

private:
    const Any* find(const char* k) const
    {
        const Any* v = m_d.find(k);
        return v && v->isValid() ? v : nullptr;
    }
    void set(const char* k, const Any& v)
    {
        if (v.isValid())
            m_d.set(k, v);
        else
            m_d.remove(k);
    }
    AnyDict m_d;
};

class KXCORE_API KxPreset {
public:
    KxPreset();
    // A preset of a built-in profile (applied through applyProfile).
    KxPreset(const Any& name, int profile);
    // A preset holding the pipe's current settings; `custom` marks a user preset.
    KxPreset(KxEncodePipe* pipe, const Any& name, bool custom);

    std::string name() const { return m_name; }
    void setName(const Any& name) { m_name = name.isText() ? name.asString() : std::string(); }
    const Any& shortName() const { return m_shortName; }
    void setShortName(const Any& v) { m_shortName = v; }
    const Any& info() const { return m_info; }
    void setInfo(const Any& v) { m_info = v; }
    int profile() const { return m_profile; }
    void setProfile(int p) { m_profile = p; }
    bool isCustom() const { return m_custom; }
    void setCustom(bool c) { m_custom = c; }

    // Valid when every module the preset names is loaded; error() names the missing one.
    bool isValid() const { return m_valid; }
    const Any& error() const { return m_error; }
    // Checks the modules again against the registry; returns isValid().
    bool check();
    void markInvalid(const Any& reason)
    {
        m_valid = false;
        m_error = reason;
    }

    KxPresetMeta* presetMeta() { return m_meta.empty() ? nullptr : &m_meta; }
    const KxPresetMeta* presetMeta() const { return m_meta.empty() ? nullptr : &m_meta; }
    KxPresetMeta& meta() { return m_meta; }

    // The encode pipe's stored state (empty for built-in presets).
    const AnyDict& encoderState() const { return m_state; }
    void setEncoderState(const AnyDict& s) { m_state = s; }

    // Sets the pipe up: restores the stored state (which keeps its own norm), or applies the
    // profile with `mode` (KX_MODE_PAL, KX_MODE_NTSC, 0 or -1: the pipe's choice). 0 ok;
    // non-zero when the preset is invalid or the pipe refused.
    int apply(KxEncodePipe* pipe, int mode = -1) const;

    AnyDict toDict() const;
    // Reads a preset dictionary; false when it is not one (no name). Checks validity.
    bool fromDict(const AnyDict& d);
    // Every value fromDict reads has its kind and range (false with the fault in `check`).
    static bool checkDict(const AnyDict& d, KxReadCheck& check);
    static KxPreset fromAnyDict(const AnyDict& d)
    {
        KxPreset p;
        p.fromDict(d);
        return p;
    }

    // Equal settings (validity is not compared).
    bool operator==(const KxPreset& o) const;
    bool operator!=(const KxPreset& o) const { return !(*this == o); }

private:
    std::string m_name;
    Any m_shortName;
    Any m_info;
    int m_profile = KX_PROFILE_USER;
    bool m_custom = true;
    bool m_valid = true;
    Any m_error;
    KxPresetMeta m_meta;
    AnyDict m_state;
};

// An ordered list of presets with stable element addresses: an address stays good until
// its preset is removed, the list is cleared, assigned, loaded or destroyed. Whoever keeps
// addresses (a preset menu) compares generation() with the value it saw when it took
// them: every change of the list's make-up (presets added, replaced, removed, revalidated)
// gives the list a new number, never used by any list before. Edits through at() do not.
class KXCORE_API KxPresetList {
public:
    KxPresetList() : m_generation(nextGeneration()) {}
    KxPresetList(const KxPresetList& o) : m_generation(nextGeneration()) { *this = o; }
    KxPresetList& operator=(const KxPresetList& o);
    uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

    int count() const { return static_cast<int>(m_items.size()); }
    int size() const { return count(); }
    bool empty() const { return m_items.empty(); }
    KxPreset& at(int i) { return *m_items.at(i); }
    const KxPreset& at(int i) const { return *m_items.at(i); }
    KxPreset& operator[](int i) { return at(i); }
    const KxPreset& operator[](int i) const { return at(i); }
    // The first preset of that name (a pick by name takes it); -1 when none.
    int indexOf(const Any& name) const;
    bool contains(const Any& name) const { return indexOf(name) >= 0; }
    // How many presets carry `name`: more than one means that a pick by name never reaches
    // the others, which callers say.
    int countOf(const Any& name) const;
    // The names more than one preset carries, each once, in the order of their first preset.
    AnyVector repeatedNames() const;
    AnyVector getNames() const;
    void append(const KxPreset& p)
    {
        m_items.push_back(std::make_unique<KxPreset>(p));
        changed();
    }
    // Replaces the preset of that name, or appends.
    void set(const Any& name, const KxPreset& p);
    bool remove(const Any& name);
    void clear()
    {
        m_items.clear();
        changed();
    }

protected:
    // A new generation (see generation()).
    void changed() { m_generation.store(nextGeneration(), std::memory_order_release); }
    std::vector<std::unique_ptr<KxPreset>> m_items;

private:
    static uint64_t nextGeneration();
    std::atomic<uint64_t> m_generation;
};

// The user's preset container (.kps).
class KXCORE_API KxUserPresets : public KxPresetList {
public:
    KxUserPresets() = default;
    KxUserPresets(const KxUserPresets& o) : KxPresetList(o), m_modified(o.m_modified) {}
    KxUserPresets& operator=(const KxUserPresets& o)
    {
        KxPresetList::operator=(o);
        m_modified = o.m_modified;
        return *this;
    }

    // Reads a .kps file, replacing the contents. 0 ok; non-zero when the file is missing
    // or not a preset container (the contents stay). *version receives the file's version
    // (1: an older file, converted while loading).
    int load(const Any& path, int flags = 0, int* version = nullptr);
    // Writes the container (an empty one too). 0 = written.
    int save(const Any& path) const;
    // Checks every preset against the loaded modules; returns the number of valid ones.
    int checkPresets(int flags = 0);

    void append(const KxPreset& p)
    {
        KxPresetList::append(p);
        m_modified = true;
    }
    void set(const Any& name, const KxPreset& p)
    {
        KxPresetList::set(name, p);
        m_modified = true;
    }
    bool remove(const Any& name)
    {
        const bool r = KxPresetList::remove(name);
        m_modified = m_modified || r;
        return r;
    }
    void clear()
    {
        KxPresetList::clear();
        m_modified = true;
    }
    bool modified() const { return m_modified; }
    void setModified(bool m) { m_modified = m; }

    bool operator==(const KxUserPresets& o) const;

    // The root element and version of the files.
    static const char* rootTag() { return "KxPresets"; }
    static constexpr int kVersion = 2;

private:
    bool m_modified = false;
};

// A heading of the preset menus: its name ("_root_" for the top level) and the indexes of
// its presets.
struct KXCORE_API PresetGroup {
    Any name;
    AnyVector indexes;
};

class KXCORE_API PresetGroupList {
public:
    int size() const { return static_cast<int>(m_groups.size()); }
    const PresetGroup& at(int i) const { return m_groups.at(i); }
    PresetGroup& group(const Any& name);
    void clear() { m_groups.clear(); }

private:
    std::vector<PresetGroup> m_groups;
};

class KXCORE_API KxPresetMgr {
public:
    KxPresetMgr();

    // Built-in presets (one per built-in profile), in menu order.
    int nrBuiltinPresets() const;
    KxPreset builtinPreset(int index) const;
    // Index of the built-in preset of a profile; -1 when there is none or its modules are
    // not loaded.
    int findByProfile(int profile) const;
    int builtinIndexOf(const Any& name) const;
    const PresetGroupList& builtinGroups() const;

    // Built-in presets followed by the presets of the loaded extended files; never empty.
    const KxPresetList& extendedPresets() const;
    const PresetGroupList& extendedGroups() const;
    // Loads an extended preset file; presets whose name is taken are skipped. 0 ok.
    int loadOemPresets(const Any& path);
    // Loads every *.kps file below a folder (sorted by path); returns the number loaded.
    int loadOemPresetFolder(const Any& folder);

    // Checks the built-in presets again (after modules were loaded).
    void refresh();

private:
    void ensure() const;
    mutable bool m_ready = false;
    mutable KxPresetList m_extended;
    mutable PresetGroupList m_groups;
    mutable PresetGroupList m_builtinGroups;
    mutable int m_nrBuiltin = 0;
};

KXCORE_API KxPresetMgr* kxPresetMgr();
// The name of the built-in preset of `profile` as users read it ("Blu-ray VC-1"); empty when
// no built-in preset has that profile. Needs no manager (the encode pipe names its profiles
// by it while the manager checks them).
KXCORE_API std::string kxBuiltinPresetName(int profile);
// kxProfileToSym (kxhelpers.h) knows the built-in profiles once the manager exists.
