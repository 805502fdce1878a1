// Plug-ins, modules, the registry and the scan of the plug-ins folder.

#include "kxplugcore/registry.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxversion.h"
#include "registry_p.h"

namespace fs = std::filesystem;

// Version of the core's own plug-in, as the module listing shows it: the product's.
static const char* const kCoreVersion = kxProductVersionFull;
// Stored by the KxRegistry constructor as the built-in plug-in's "versionDate". It is a fixed text
// and does not follow kxProductVersionFull.
static const char* const kCoreVersionDate = "2024/12/14";

// ---------------------------------------------------------------------------------------
// KxModule

KxModule::KxModule() = default;
KxModule::~KxModule() = default;

// Falls back to name() when the attribute is not a text. The pointer leads into m_displayName, so
// a caller that keeps it past a change of the attribute must copy the text. name() runs with
// m_attrLock held, and that mutex is not recursive, so an override of name() must not read
// attributes.
const char* KxModule::displayName() const
{
    std::lock_guard<std::mutex> l(m_attrLock);
    const Any& v = m_attrs.get("displayName");
    if (!v.isText())
        return name();
    // Written only when the text changes, so readers of an unchanged name never race.
    const std::string text = v.asString();
    if (text != m_displayName)
        m_displayName = text;
    return m_displayName.c_str();
}

// Copies the value out under the lock. An unknown or null name clears the caller's value, so
// nothing from an earlier call is left in it.
void KxModule::getAttr(const char* name, Any& value) const
{
    std::lock_guard<std::mutex> l(m_attrLock);
    const Any* v = name ? m_attrs.find(name) : nullptr;
    if (v)
        value = *v;
    else
        value.clear();
}

// An invalid value removes the attribute. setModuleOverrides() relies on this to restore a key
// that has no default.
int KxModule::setAttr(const char* name, const Any& value)
{
    if (!name || !*name)
        return -1;
    std::lock_guard<std::mutex> l(m_attrLock);
    if (value.isValid())
        m_attrs.set(name, value);
    else
        m_attrs.remove(name);
    return 0;
}

void KxModule::getAttrs(AnyDict& attrs) const
{
    std::lock_guard<std::mutex> l(m_attrLock);
    attrs = m_attrs;
}

// Merges into the present attributes; keys not named in attrs stay. The lock is taken anew for
// each key, so another thread can see the set half applied. A refused key does not stop the rest,
// it only turns the result into -1.
int KxModule::setAttrs(const AnyDict& attrs)
{
    int rc = 0;
    for (const auto& [key, v] : attrs)
        if (setAttr(key.c_str(), v) < 0)
            rc = -1;
    return rc;
}

// A missing or non-numeric type reads as 0, the value that nrModules() and modules() take as "no
// filter".
int KxModule::type() const
{
    std::lock_guard<std::mutex> l(m_attrLock);
    const Any& t = m_attrs.get("type");
    return t.isNumber() ? t.asInt() : 0;
}

// Works on a copy of the attributes so that m_attrLock is free again when displayName() takes it;
// holding it here would deadlock.
AnyDict KxModule::info() const
{
    AnyDict attrs;
    getAttrs(attrs);
    AnyDict d;
    d.set("name", Any(name()));
    const Any& t = attrs.get("type");
    d.set("type", t.isNumber() ? Any(t.asInt()) : Any(0));
    d.set("displayName", Any(displayName()));
    d.set("desc", Any(desc()));
    Any version = attrs.get("version");
    // The module's own version comes first, then the plug-in's, then an empty text, so the key is
    // present in every result.
    if (!version.isValid() && m_plugin)
        version = m_plugin->getAttr("version");
    d.set("version", version.isValid() ? version : Any(""));
    d.set("plugin", Any(m_plugin ? m_plugin->name() : ""));
    // Entries computed above win over attributes of the same name. A "type" attribute stored as
    // text, for instance, still shows as 0.
    for (const auto& [key, v] : attrs)
        if (!d.contains(key))
            d.set(key, v);
    return d;
}

// Passes null through, so newCodec() can hand over a factory result unchecked. The codec is given
// a snapshot of the attributes taken under the lock, after its module has been set.
KxCodec* KxModule::_setAttrs(KxCodec* codec)
{
    if (!codec)
        return nullptr;
    AnyDict attrs;
    getAttrs(attrs);
    codec->setModule(this);
    codec->setAttrs(attrs);
    return codec;
}

// ---------------------------------------------------------------------------------------
// KxFactoryModule

KxFactoryModule::KxFactoryModule(const KxModuleRow& row)
    : KxFactoryModule(row.name ? row.name : "", row.desc ? row.desc : "", row.type,
                      row.displayName ? row.displayName : "", row.factory)
{
}

// The fallback for an empty display name reads m_desc, not desc, because desc has already been
// moved from.
KxFactoryModule::KxFactoryModule(std::string name, std::string desc, int type, std::string displayName,
                                 KxCodecFactory factory)
    : m_name(std::move(name)), m_desc(std::move(desc)), m_factory(factory)
{
    m_attrs.set("type", type);
    m_attrs.set("displayName", displayName.empty() ? m_desc : displayName);
}

// The codec has its module and attributes before init() runs, so init() can use them. If init()
// returns anything but 0, the codec is deleted here and the caller gets null, as when there is no
// factory.
KxCodec* KxFactoryModule::newCodec()
{
    KxCodec* c = _setAttrs(m_factory ? m_factory() : nullptr);
    if (c && c->init() != 0) {
        delete c;
        return nullptr;
    }
    return c;
}

// The tests run in order and the first failure is the one logged: a row with neither name nor
// factory is reported as "no name". A refused row costs only that module.
bool kxCheckModuleRow(const KxModuleRow& row, const char* plugin)
{
    const char* why = !row.name || !*row.name     ? "no name"
                      : row.type <= KX_MODULE_ANY ? "no module type"
                      : !row.factory              ? "no factory"
                                                  : nullptr;
    if (!why)
        return true;
    kx_log()->warning("Plug-in %s: module '%s' left out: %s", plugin ? plugin : "",
                      row.name ? row.name : "", why);
    return false;
}

// ---------------------------------------------------------------------------------------
// KxPlugin

KxPlugin::KxPlugin(const char* name, const char* description)
    : m_name(name ? name : ""), m_desc(description ? description : "")
{
}

// The plug-in owns its modules. A pointer given to addModule() must not be deleted by anyone else.
KxPlugin::~KxPlugin()
{
    for (KxModule* m : m_modules)
        delete m;
}

// Refuses a pointer already in the list, since the destructor would delete it twice. Names are not
// compared: two modules may share one, and module(name) then finds the one added first.
void KxPlugin::addModule(KxModule* m)
{
    if (!m || std::find(m_modules.begin(), m_modules.end(), m) != m_modules.end())
        return;
    m->setPlugin(this);
    m_modules.push_back(m);
}

// Refused rows are skipped, so the result can be shorter than count and its indexes need not match
// the rows. The pointers returned still belong to the plug-in.
std::vector<KxFactoryModule*> KxPlugin::addModules(const KxModuleRow* rows, std::size_t count)
{
    std::vector<KxFactoryModule*> added;
    for (std::size_t i = 0; i < count; ++i) {
        if (!kxCheckModuleRow(rows[i], name()))
            continue;
        auto* m = new KxFactoryModule(rows[i]);
        addModule(m);
        added.push_back(m);
    }
    return added;
}

// Type 0 counts every module, including those whose own type reads as 0.
int KxPlugin::nrModules(int type) const
{
    if (type == 0)
        return static_cast<int>(m_modules.size());
    return static_cast<int>(std::count_if(m_modules.begin(), m_modules.end(),
                                          [type](const KxModule* m) { return m->type() == type; }));
}

KxModule* KxPlugin::module(int i) const
{
    return i >= 0 && i < static_cast<int>(m_modules.size()) ? m_modules[i] : nullptr;
}

KxModule* KxPlugin::module(const char* name) const
{
    if (!name)
        return nullptr;
    for (KxModule* m : m_modules)
        if (std::strcmp(m->name(), name) == 0)
            return m;
    return nullptr;
}

void KxPlugin::getAttr(const char* name, Any& value) const
{
    const Any* v = name ? m_attrs.find(name) : nullptr;
    if (v)
        value = *v;
    else
        value.clear();
}

// As with modules, an invalid value removes the attribute. No lock is taken here; addPlugin()
// calls it with the registry's lock held.
void KxPlugin::setAttr(const char* name, const Any& value)
{
    if (!name)
        return;
    if (value.isValid())
        m_attrs.set(name, value);
    else
        m_attrs.remove(name);
}

// ---------------------------------------------------------------------------------------
// Built-in modules

namespace {

// Holds factories registered before the registry exists. registryReady is raised under the same
// lock that empties pending, so a factory is either in the list taken over or called directly,
// never both and never lost.
struct BuiltinFactories {
    std::mutex lock;
    std::vector<KxBuiltinFactory> pending;
    bool registryReady = false;
};

// A static inside the function is built on first use, so static initialisers in other source files
// can register factories in whatever order they run.
BuiltinFactories& builtinFactories()
{
    static BuiltinFactories f;
    return f;
}

// A factory that throws a std::exception is logged and loses only its own module; one that returns
// null adds nothing.
void addFromFactory(KxRegistry* reg, KxBuiltinFactory factory)
{
    KxModule* m = nullptr;
    try {
        m = factory();
    } catch (const std::exception& e) {
        kx_dbg()->log(KX_DBG_ERROR, "KxRegistry: built-in module factory failed: %s", e.what());
    }
    if (m)
        reg->addBuiltinModule(m);
}

} // namespace

bool kx_register_builtin_factory(KxBuiltinFactory factory)
{
    if (!factory)
        return true;
    BuiltinFactories& f = builtinFactories();
    {
        std::lock_guard<std::mutex> l(f.lock);
        if (!f.registryReady) {
            f.pending.push_back(factory);
            return true;
        }
    }
    // Runs after f.lock is released, because the first call of kx_registry() takes that lock
    // itself. If another thread is still inside the registry's initialiser, this call waits until
    // it is done.
    addFromFactory(kx_registry(), factory);
    return true;
}

void kx_register_builtin_module(KxModule* m)
{
    if (m)
        kx_registry()->addBuiltinModule(m);
}

KxRegistry* kx_registry()
{
    // Never destroyed: plug-ins, modules and codecs handed out may outlive any static
    // destruction order.
    static KxRegistry* const registry = [] {
        KxRegistry* reg = new KxRegistry();
        BuiltinFactories& f = builtinFactories();
        std::vector<KxBuiltinFactory> factories;
        {
            std::lock_guard<std::mutex> l(f.lock);
            factories.swap(f.pending);
            f.registryReady = true;
        }
        // The factories run on the local list with the lock released, and with reg passed
        // directly: calling kx_registry() from inside this initialiser would re-enter it.
        for (KxBuiltinFactory factory : factories)
            addFromFactory(reg, factory);
        return reg;
    }();
    return registry;
}

// ---------------------------------------------------------------------------------------
// KxRegistry

KxRegistry::KxRegistry()
{
    m_builtin = new KxPlugin("builtin", "Engine core built-in modules");
    m_builtin->setAttr("version", Any(kCoreVersion));
    m_builtin->setAttr("versionDate", Any(kCoreVersionDate));
#ifdef NDEBUG
    m_builtin->setAttr("debug", Any(0));
#else
    m_builtin->setAttr("debug", Any(1));
#endif
    // Comes first in m_plugins, so module(name) finds a built-in module before one of the same
    // name from a loaded plug-in. It has no modules yet; addBuiltinModule() adopts them one by one
    // later.
    addPlugin(m_builtin, "builtin");
}

// Deletes only the plug-in made by the constructor. Plug-ins passed to addPlugin() from elsewhere
// are not owned by the registry.
KxRegistry::~KxRegistry()
{
    delete m_builtin;
}

// The only attributes that overrides can change, report or reset. A key left out of this list is
// dropped by applyOverride() and by the pending store; one added here takes part in all of them.
const std::vector<std::string>& KxRegistry::overrideKeys()
{
    static const std::vector<std::string> keys = {
        "disabled",
        "priority",
        "exts",
        "joinMonoStreams",
        "removeIMXTopBlanking",
        "preferredSampleFormat",
        "gammaCorrection",
        "internal",
    };
    return keys;
}

static bool isOverrideKey(const std::string& key)
{
    const auto& keys = KxRegistry::overrideKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Registering the same pointer again does nothing. The library handle starts as null and is filled
// in by scanFolder(). Modules the plug-in already has are adopted at once, which applies overrides
// waiting for them.
void KxRegistry::addPlugin(KxPlugin* p, const std::string& filename)
{
    if (!p)
        return;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    for (const Entry& e : m_plugins)
        if (e.plugin == p)
            return;
    p->setAttr("filename", Any(filename));
    m_plugins.push_back(Entry{p, filename, nullptr});
    for (int i = 0, n = p->nrModules(0); i < n; ++i)
        adoptModule(p->module(i));
}

// The built-in plug-in takes ownership of the module. Adoption is a separate step here because
// addPlugin() adopted only what was there when it ran.
void KxRegistry::addBuiltinModule(KxModule* m)
{
    if (!m)
        return;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_builtin->addModule(m);
    adoptModule(m);
}

void KxRegistry::adoptModule(KxModule* m)
{
    if (!m)
        return;
    // Must precede the override below: defaults taken afterwards would contain the overridden
    // values, and getModuleOverrides() would find no difference to report.
    m->freezeDefaults();
    const std::string name = m->name();
    if (const Any* pending = m_pendingOverrides.find(name)) {
        if (pending->type() == Any::Dict)
            applyOverride(m, pending->asDict());
        // Removed only after use, since pending points into this dictionary. The first module of
        // that name takes the entry; a later one of the same name gets nothing.
        m_pendingOverrides.remove(name);
    }
}

// Applies what it can, key by key: unlisted keys and invalid values are passed over silently, and
// a wrong kind is logged.
void KxRegistry::applyOverride(KxModule* m, const AnyDict& attrs)
{
    const AnyDict defaults = m->defaultAttrs();
    for (const auto& [key, v] : attrs) {
        if (!isOverrideKey(key) || !v.isValid())
            continue;
        const Any& def = defaults.get(key);
        // Kinds must match exactly, so an Int64 does not replace an Int32 default. A key without a
        // default accepts any kind.
        if (def.isValid() && def.type() != v.type()) {
            kx_dbg()->log(KX_DBG_WARNING, "KxRegistry: override '%s' of module '%s' has kind %s, not %s; ignored",
                          key.c_str(), m->name(), v.typeName(), def.typeName());
            continue;
        }
        m->setAttr(key.c_str(), v);
    }
}

// Returns how many plug-ins this call added, not how many are registered. A file that fails is
// logged and skipped, and the scan goes on with the next.
int KxRegistry::scanFolder(const Any& folder)
{
    if (!folder.isText()) {
        kx_dbg()->log(KX_DBG_ERROR, "KxRegistry::scanFolder: the folder is %s, not a text", folder.typeName());
        return 0;
    }
    std::error_code ec;
    fs::path base = fs::absolute(fs::path(folder.asString()), ec);
    if (ec)
        base = fs::path(folder.asString());
    base = base.lexically_normal();
    // A path with a trailing slash, such as "plugins/", has an empty last part after normalising;
    // taking the parent removes the slash.
    if (base.filename().empty() && base.has_parent_path())
        base = base.parent_path();
    if (!fs::is_directory(base, ec)) {
        kx_dbg()->log(KX_DBG_ERROR, "KxRegistry::scanFolder: '%s' is not a folder", base.c_str());
        return 0;
    }

    static const std::string suffix = "_plugin.so";
    std::vector<fs::path> files;
    // The error_code forms keep a folder problem from throwing. If reading stops midway, the files
    // found so far are still loaded.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string fname = it->path().filename().string();
        // The length test also keeps the subtraction from wrapping below zero. "avi_plugin.so" has
        // 13 characters and the suffix 10, so the comparison starts at 3; a file named just
        // "_plugin.so" is left out.
        if (fname.size() <= suffix.size() ||
            fname.compare(fname.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::error_code fec;
        if (!it->is_regular_file(fec))
            continue;
        files.push_back(it->path());
    }
    // Directory order is unspecified. Sorting fixes the order of registration, and with it which
    // of two modules with the same name is found first.
    std::sort(files.begin(), files.end());

    // Held while the libraries load and start. The lock is recursive because addPlugin() takes it
    // again, as does a plugin_init that calls the registry on this thread.
    std::lock_guard<std::recursive_mutex> l(m_lock);
    int loaded = 0;
    for (const fs::path& file : files) {
        const std::string path = file.string();
        // Clears any older error, so the text read after a failed dlopen belongs to this file.
        dlerror();
        // RTLD_NOW resolves all symbols here, so a missing function fails the load instead of a
        // later call. RTLD_LOCAL keeps each library's symbols out of the lookup for libraries
        // loaded later.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* err = dlerror();
            kx_dbg()->log(KX_DBG_ERROR, "KxRegistry: cannot load plug-in %s: %s", path.c_str(), err ? err : "");
            kx_log()->warning("Plug-in %s could not be loaded: %s", path.c_str(), err ? err : "");
            continue;
        }
        auto init = reinterpret_cast<KxPluginInitFn>(dlsym(handle, "plugin_init"));
        if (!init) {
            kx_dbg()->log(KX_DBG_ERROR, "KxRegistry: %s has no plugin_init; skipped", path.c_str());
            kx_log()->warning("Plug-in %s skipped: no plugin_init", path.c_str());
            dlclose(handle);
            continue;
        }
        // The version function is optional: a library without it is accepted. The check comes
        // before init(), so a plug-in reporting another interface number is never started.
        const auto api = reinterpret_cast<KxPluginApiVersionFn>(dlsym(handle, "plugin_api_version"));
        if (api && api() != KX_PLUGIN_API_VERSION) {
            kx_dbg()->log(KX_DBG_ERROR, "KxRegistry: %s is built for plug-in interface %d, this engine has %d; skipped",
                          path.c_str(), api(), KX_PLUGIN_API_VERSION);
            kx_log()->warning("Plug-in %s skipped: built for another engine revision (interface %d, this engine %d)",
                              path.c_str(), api(), KX_PLUGIN_API_VERSION);
            dlclose(handle);
            continue;
        }
        KxPlugin* p = nullptr;
        std::string failure;
        try {
            p = init();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown exception";
        }
        // Both a thrown exception and a null result end here; the default text is used only if no
        // exception gave one.
        if (!p) {
            if (failure.empty())
                failure = "plugin_init gave no plug-in";
            // Left loaded: objects the plug-in made before failing may still be in use.
            kx_dbg()->log(KX_DBG_ERROR, "KxRegistry: %s failed to start: %s", path.c_str(), failure.c_str());
            kx_log()->warning("Plug-in %s failed to start: %s", path.c_str(), failure.c_str());
            continue;
        }
        // Opening a library that is already loaded gives the same handle with one more reference,
        // so a repeated scan gets here when plugin_init returns the same object again.
        const bool known = std::any_of(m_plugins.begin(), m_plugins.end(),
                                       [p](const Entry& e) { return e.plugin == p; });
        if (known) {
            kx_dbg()->log(KX_DBG_VERBOSE, "KxRegistry: plug-in '%s' from %s is already registered",
                          p->name(), path.c_str());
            dlclose(handle); // drops the extra reference only
            continue;
        }
        addPlugin(p, path);
        // back() is the entry just added: p is neither null nor known, so addPlugin() did not
        // return early, and the lock keeps other threads from appending in between.
        m_plugins.back().handle = handle;
        ++loaded;
        kx_dbg()->log(KX_DBG_PROGRESS, "KxRegistry: loaded plug-in '%s' with %d module(s) from %s", p->name(),
                      p->nrModules(0), path.c_str());
    }
    return loaded;
}

int KxRegistry::nrPlugins() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return static_cast<int>(m_plugins.size());
}

// Entries are only ever appended in this code, so an index keeps its plug-in. An index out of
// range gives null.
KxPlugin* KxRegistry::plugin(int i) const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return i >= 0 && i < static_cast<int>(m_plugins.size()) ? m_plugins[i].plugin : nullptr;
}

// Needs no lock, as the pointer is set in the constructor and not changed afterwards.
KxPlugin* KxRegistry::builtinPlugin() const
{
    return m_builtin;
}

int KxRegistry::nrModules(int type) const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    int n = 0;
    for (const Entry& e : m_plugins)
        n += e.plugin->nrModules(type);
    return n;
}

// Returns info() dictionaries, not module pointers, so the result is a snapshot that later
// attribute changes do not touch. Module locks are taken while the registry's is held; code
// holding a module's lock must not call the registry.
AnyVector KxRegistry::modules(int type) const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    AnyVector out;
    for (const Entry& e : m_plugins)
        for (int i = 0, n = e.plugin->nrModules(0); i < n; ++i) {
            KxModule* m = e.plugin->module(i);
            if (type == 0 || m->type() == type)
                out.append(Any(m->info()));
        }
    return out;
}

// Searches plug-ins in order of registration and returns the first match.
KxModule* KxRegistry::module(const char* name) const
{
    if (!name)
        return nullptr;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    for (const Entry& e : m_plugins)
        if (KxModule* m = e.plugin->module(name))
            return m;
    return nullptr;
}

// module() has released the registry's lock by the time the codec is made, so a slow factory or
// init() does not block other users. Gives null for an unknown name as well as for a failed codec.
KxCodec* KxRegistry::newCodec(const char* name) const
{
    KxModule* m = module(name);
    return m ? m->newCodec() : nullptr;
}

// Collects only what differs from the defaults. With a default priority of 10 and a current one of
// 20, the module's entry holds just priority 20; a module without changes has no entry.
void KxRegistry::getModuleOverrides(AnyDict& overrides) const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    overrides.clear();
    for (const Entry& e : m_plugins)
        for (int i = 0, n = e.plugin->nrModules(0); i < n; ++i) {
            KxModule* m = e.plugin->module(i);
            // Once a name has an entry, later modules of that name are passed over. Without
            // recorded defaults there is nothing to compare with.
            if (overrides.contains(m->name()) || !m->hasDefaults())
                continue;
            const AnyDict defaults = m->defaultAttrs();
            AnyDict changed;
            for (const std::string& key : overrideKeys()) {
                Any cur;
                m->getAttr(key.c_str(), cur);
                // An attribute that has been removed is not reported, even if it has a default.
                if (cur.isValid() && cur != defaults.get(key))
                    changed.set(key, cur);
            }
            if (!changed.empty())
                overrides.set(m->name(), Any(changed));
        }
    // Adds overrides still waiting for their module, so reading the set and storing it back does
    // not lose the settings of a plug-in that is not loaded.
    for (const auto& [name, d] : m_pendingOverrides)
        if (!overrides.contains(name))
            overrides.set(name, d);
}

// Replaces the whole set instead of adding to it. Every module with defaults first gets them back
// for all override keys, so a module not named in overrides ends up at its defaults.
void KxRegistry::setModuleOverrides(const AnyDict& overrides)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    for (const Entry& e : m_plugins)
        for (int i = 0, n = e.plugin->nrModules(0); i < n; ++i) {
            KxModule* m = e.plugin->module(i);
            if (!m->hasDefaults())
                continue;
            const AnyDict defaults = m->defaultAttrs();
            for (const std::string& key : overrideKeys())
                m->setAttr(key.c_str(), defaults.get(key));
        }
    m_pendingOverrides.clear();
    for (const auto& [name, v] : overrides) {
        if (v.type() != Any::Dict)
            continue;
        // With several modules of one name, only the one module() finds first gets the override.
        if (KxModule* m = module(name.c_str())) {
            applyOverride(m, v.asDict());
            continue;
        }
        // No module has this name yet, so only the keys can be checked now. The kinds are checked
        // in applyOverride() once adoptModule() meets the module and its defaults are known.
        AnyDict kept;
        for (const auto& [key, a] : v.asDict())
            if (isOverrideKey(key) && a.isValid())
                kept.set(key, a);
        if (!kept.empty())
            m_pendingOverrides.set(name, Any(kept));
    }
}

AnyDict KxRegistry::moduleDefaults(const char* name) const
{
    KxModule* m = module(name);
    return m ? m->defaultAttrs() : AnyDict();
}

// Builds file patterns from the decoders' "exts", in order of registration and without repeats.
// ".MPG", "*.mpg" and "mpg" all end as one "*.mpg".
AnyVector KxRegistry::inputExts(bool includeDisabled, bool includeWildcard) const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    AnyVector out;
    for (const Entry& e : m_plugins)
        for (int i = 0, n = e.plugin->nrModules(0); i < n; ++i) {
            KxModule* m = e.plugin->module(i);
            if (m->type() != KX_MODULE_DECODER)
                continue;
            Any disabled;
            m->getAttr("disabled", disabled);
            // Only a non-zero number disables a decoder; a missing value or one of another kind
            // leaves it enabled.
            if (!includeDisabled && disabled.isNumber() && disabled.asInt64() != 0)
                continue;
            Any exts;
            m->getAttr("exts", exts);
            if (exts.type() != Any::Vector)
                continue;
            for (const Any& x : exts.asVector()) {
                if (!x.isText())
                    continue;
                std::string ext = x.asString();
                // Tolerate "*.mpg" and ".mpg" as well as "mpg".
                if (ext.rfind("*.", 0) == 0)
                    ext.erase(0, 2);
                else if (ext.rfind('.', 0) == 0)
                    ext.erase(0, 1);
                // The unsigned char parameter matters: std::tolower is undefined for negative
                // values, which a plain char can hold for bytes above 127.
                std::transform(ext.begin(), ext.end(), ext.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                // Entries such as "." or "*." have nothing left after the prefix is removed.
                if (ext.empty())
                    continue;
                std::string pattern;
                // Both "*" and "*.*" arrive here as "*". It stays a bare "*", since "*.*" would
                // not match names without a dot.
                if (ext == "*") {
                    if (!includeWildcard)
                        continue;
                    pattern = "*";
                } else {
                    pattern = "*." + ext;
                }
                const Any p(pattern);
                if (!out.contains(p))
                    out.append(p);
            }
        }
    return out;
}

void KxRegistry::setDbgOption(const char* name, const Any& value)
{
    if (!name)
        return;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_dbgOptions.set(name, value);
}

// Returns a copy made under the lock, so a later setDbgOption() cannot change what the caller
// holds.
Any KxRegistry::getDbgOption(const char* name) const
{
    if (!name)
        return Any();
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_dbgOptions.get(name);
}
