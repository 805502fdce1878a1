#pragma once
// Plug-ins, modules and the registry that finds them.
//
// An engine plug-in is a shared library named "*_plugin.so" in the plug-ins folder that
// exports `KxPlugin* plugin_init()`. The core's own plug-in (attribute "filename" =
// "builtin") holds the encode pipe, the processing pipes and every filter module.

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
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
    Any getAttr(const char* name) const
    {
        Any v;
        getAttr(name, v);
        return v;
    }
    virtual int setAttr(const char* name, const Any& value);
    virtual void getAttrs(AnyDict& attrs) const;
    virtual int setAttrs(const AnyDict& attrs);

    // The attributes a module had before any override (for "reset to defaults").
    AnyDict defaultAttrs() const
    {
        std::lock_guard<std::mutex> l(m_attrLock);
        return m_defaults;
    }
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
    bool hasDefaults() const
    {
        std::lock_guard<std::mutex> l(m_attrLock);
        return m_frozen;
    }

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
    mutable std::string m_displayName; // keeps the text displayName() hands out
};

// How a module makes its codecs: a new, uninitialised codec (the caller owns it), or null.
using KxCodecFactory = KxCodec* (*)();

template <class Codec>
KxCodec* kxCodecFactory()
{
    return new (std::nothrow) Codec();
}

// One module as a row of a plug-in's module table: registry name, description, module
// type (KxModuleType), display name (null or "": the description) and factory.
struct KxModuleRow {
    const char* name;
    const char* desc;
    int type;
    const char* displayName;
    KxCodecFactory factory;
};

// The module of a row: the one module class of the core and of our plug-ins. Each codec
// it makes gets the module's attributes and is initialised; one that fails init() is
// dropped.
class KXCORE_API KxFactoryModule : public KxModule {
public:
    explicit KxFactoryModule(const KxModuleRow& row);
    KxFactoryModule(std::string name, std::string desc, int type, std::string displayName,
                    KxCodecFactory factory);
    KxCodec* newCodec() override;
    const char* desc() const override { return m_desc.c_str(); }
    const char* name() const override { return m_name.c_str(); }

private:
    std::string m_name;
    std::string m_desc;
    KxCodecFactory m_factory;
};

// The module of one codec class.
template <class Codec>
class KxSimpleModule : public KxFactoryModule {
public:
    KxSimpleModule(std::string name, std::string desc, int type, std::string displayName = {})
        : KxFactoryModule(std::move(name), std::move(desc), type, std::move(displayName),
                          &kxCodecFactory<Codec>)
    {
    }
};

// Whether a row describes a module the registry can hold: a name, a module type and a
// factory. A row that is not is logged (naming `plugin`) and false.
KXCORE_API bool kxCheckModuleRow(const KxModuleRow& row, const char* plugin);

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
    // Adds a module per row whose row passes kxCheckModuleRow (the others are logged and
    // left out). The modules added, in row order (rows left out give no entry).
    std::vector<KxFactoryModule*> addModules(const KxModuleRow* rows, std::size_t count);
    template <std::size_t N>
    std::vector<KxFactoryModule*> addModules(const KxModuleRow (&rows)[N]) { return addModules(rows, N); }
    // Modules of the given type (0: all).
    int nrModules(int type = 0) const;
    KxModule* module(int i) const;
    KxModule* module(const char* name) const;

    void getAttr(const char* name, Any& value) const;
    Any getAttr(const char* name) const
    {
        Any v;
        getAttr(name, v);
        return v;
    }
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

// A new codec of the named module as a `T` (the caller owns it): null when the module is
// unknown, cannot make one, or makes a codec of another class.
template <class T>
std::unique_ptr<T> kxNewCodec(const char* name)
{
    std::unique_ptr<KxCodec> c(kx_registry()->newCodec(name));
    T* t = dynamic_cast<T*>(c.get());
    if (!t)
        return nullptr;
    c.release();
    return std::unique_ptr<T>(t);
}

// The plug-in interface revision of this engine. A plug-in exports it beside plugin_init
// (KX_PLUGIN_API_EXPORT); the scan refuses, with a log line, a plug-in that exports
// another revision. A plug-in without the export predates it and is taken as it is.
#define KX_PLUGIN_API_VERSION 1
#define KX_PLUGIN_API_EXPORT() \
    KX_EXPORT int plugin_api_version() { return KX_PLUGIN_API_VERSION; }
using KxPluginApiVersionFn = int (*)();

// Start of the engine: "accelSettings", "userSettingsDir", "logfile".
KX_EXPORT int init_wrapper(const AnyDict* settings);
KX_EXPORT void cleanup_wrapper();
// The start dictionary given to init_wrapper (empty before it).
KX_EXPORT const AnyDict* kx_init_settings();
