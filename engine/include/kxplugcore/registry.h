#pragma once
// Plug-ins, modules and the registry that finds them.
//
// An engine plug-in is a shared library named "*_plugin.so" in the plug-ins folder that
// exports `KxPlugin* plugin_init()`. The core's own plug-in (attribute "filename" =
// "builtin") holds the encode pipe, the processing pipes and every filter module.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/kxdefs.h"

class KxPlugin;

// A kind of codec: creates codec objects and carries attributes ("type", "displayName",
// "internal", "disabled", "priority", "exts", ...).
class KXCORE_API KxModule {
public:
    KxModule();
    virtual ~KxModule();

    KxModule(const KxModule&) = delete;
    KxModule& operator=(const KxModule&) = delete;

    // A new codec (the caller owns it), or null.
    virtual KxCodec* newCodec() = 0;
    virtual const char* desc() const = 0;
    virtual const char* name() const = 0;
    virtual const char* displayName() const;

    // Attributes (every access takes the module's lock). getAttr of an unknown name
    // leaves the value invalid; setAttr with an invalid value removes the attribute;
    // setAttrs sets each entry given and leaves the others.
    virtual void getAttr(const char* name, Any& value) const;
    Any getAttr(const char* name) const { Any v; getAttr(name, v); return v; }
    virtual int setAttr(const char* name, const Any& value);
    virtual void getAttrs(AnyDict& attrs) const;
    virtual int setAttrs(const AnyDict& attrs);

    // The attributes a module had before any override (for "reset to defaults").
    AnyDict defaultAttrs() const { std::lock_guard<std::mutex> l(m_attrLock); return m_defaults; }
    // Takes the current attributes as the defaults. The registry calls it once, when it
    // first sees the module; later calls do nothing.
    void freezeDefaults()
    {
        std::lock_guard<std::mutex> l(m_attrLock);
        if (!m_frozen) {
            m_defaults = m_attrs;
            m_frozen = true;
        }
    }
    bool hasDefaults() const { std::lock_guard<std::mutex> l(m_attrLock); return m_frozen; }

    int type() const;
    // The module information dictionary: "name", "type", "displayName", "desc",
    // "version", "plugin", and every attribute.
    AnyDict info() const;

    KxPlugin* plugin() const { return m_plugin; }
    void setPlugin(KxPlugin* p) { m_plugin = p; }

protected:
    // Gives a new codec its module and attributes; returns the codec to hand out.
    KxCodec* _setAttrs(KxCodec* codec);

    mutable std::mutex m_attrLock;
    AnyDict m_attrs;
    AnyDict m_defaults;

private:
    KxPlugin* m_plugin = nullptr;
    bool m_frozen = false;
    mutable std::string m_displayName;   // keeps the text displayName() hands out
};

// A module made from a factory function: the common case for modules of the core and
// of our plug-ins.
template <class Codec>
class KxSimpleModule : public KxModule {
public:
    KxSimpleModule(std::string name, std::string desc, int type, std::string displayName = {})
        : m_name(std::move(name)), m_desc(std::move(desc))
    {
        m_attrs.set("type", type);
        m_attrs.set("displayName", displayName.empty() ? m_desc : displayName);
    }
    KxCodec* newCodec() override
    {
        KxCodec* c = _setAttrs(new Codec());
        if (c && c->init() != 0) {
            delete c;
            return nullptr;
        }
        return c;
    }
    const char* desc() const override { return m_desc.c_str(); }
    const char* name() const override { return m_name.c_str(); }

private:
    std::string m_name;
    std::string m_desc;
};

class KXCORE_API KxPlugin {
public:
    KxPlugin(const char* name, const char* description);
    virtual ~KxPlugin();

    KxPlugin(const KxPlugin&) = delete;
    KxPlugin& operator=(const KxPlugin&) = delete;

    const char* name() const { return m_name.c_str(); }
    const char* description() const { return m_desc.c_str(); }
    // Takes ownership.
    void addModule(KxModule* m);
    // Modules of the given type (0: all).
    int nrModules(int type = 0) const;
    KxModule* module(int i) const;
    KxModule* module(const char* name) const;

    void getAttr(const char* name, Any& value) const;
    Any getAttr(const char* name) const { Any v; getAttr(name, v); return v; }
    void setAttr(const char* name, const Any& value);
    const AnyDict& attrs() const { return m_attrs; }

private:
    std::string m_name;
    std::string m_desc;
    AnyDict m_attrs;
    std::vector<KxModule*> m_modules;
};

using KxPluginInitFn = KxPlugin* (*)();

class KXCORE_API KxRegistry {
public:
    KxRegistry();
    ~KxRegistry();

    // Loads every regular file "*_plugin.so" of the folder (narrow or wide text) that
    // exports plugin_init; files that do not load or lack plugin_init are skipped and
    // logged. Each plug-in's "filename" attribute becomes the file's full path. Returns
    // the number of plug-ins added by this call (a plug-in already registered is not
    // added again).
    int scanFolder(const Any& folder);
    // Adds a plug-in object (not owned: plug-ins live until the process ends) and sets its
    // "filename" attribute; a plug-in already registered is left as it is.
    void addPlugin(KxPlugin* p, const std::string& filename);

    // Plug-ins in registry order; plug-in 0 is the core's own ("builtin").
    int nrPlugins() const;
    KxPlugin* plugin(int i) const;
    // The core's own plug-in.
    KxPlugin* builtinPlugin() const;
    // Number of modules of a type (0: all) over every plug-in.
    int nrModules(int type = 0) const;

    // Information dictionaries of the modules of a type (0: all), in registry order.
    AnyVector modules(int type = 0) const;
    // The first module of that name in registry order, or null.
    KxModule* module(const char* name) const;
    // A new codec of the named module (the caller owns it), or null when the module is
    // unknown or cannot make one.
    KxCodec* newCodec(const char* name) const;

    // Overrides: module name -> dictionary of the override attributes ("disabled",
    // "priority", "exts", "joinMonoStreams", "removeIMXTopBlanking",
    // "preferredSampleFormat", "gammaCorrection", "internal") whose value differs from the
    // module's default. Overrides given for modules not loaded are kept aside, handed back
    // by getModuleOverrides, and applied when such a module is registered later.
    void getModuleOverrides(AnyDict& overrides) const;
    // Resets the override attributes of every module to their defaults, then applies the
    // given overrides (other attribute names and values of another kind are ignored).
    void setModuleOverrides(const AnyDict& overrides);
    // The attributes a module had before any override (empty for an unknown module).
    AnyDict moduleDefaults(const char* name) const;
    // The attribute names an override may carry.
    static const std::vector<std::string>& overrideKeys();

    // Input file patterns ("*.mpg", ...) from the "exts" attributes of the import modules
    // (type 2), without duplicates, in registry order. Disabled modules count only with
    // includeDisabled; the extension "*" gives the pattern "*" only with includeWildcard.
    AnyVector inputExts(bool includeDisabled = false, bool includeWildcard = false) const;

    // Debug options (set at start-up from the debug INI file).
    void setDbgOption(const char* name, const Any& value);
    Any getDbgOption(const char* name) const;

    // Adds a module to the core's own plug-in (takes ownership).
    void addBuiltinModule(KxModule* m);

private:
    struct Entry {
        KxPlugin* plugin;
        std::string filename;
        void* handle;
    };
    // Takes a newly seen module into the registry: defaults, then overrides kept aside.
    void adoptModule(KxModule* m);
    static void applyOverride(KxModule* m, const AnyDict& attrs);

    mutable std::recursive_mutex m_lock;
    std::vector<Entry> m_plugins;
    AnyDict m_dbgOptions;
    AnyDict m_pendingOverrides;
    KxPlugin* m_builtin = nullptr;
};

KX_EXPORT KxRegistry* kx_registry();

// Start of the engine: "accelSettings", "userSettingsDir", "logfile".
KX_EXPORT int init_wrapper(const AnyDict* settings);
KX_EXPORT void cleanup_wrapper();
// The start dictionary given to init_wrapper (empty before it).
KX_EXPORT const AnyDict* kx_init_settings();
