// The order of a filter chain and the processing pipe that runs it.

#include "kxplugcore/filterchain.h"

#include <memory>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/process.h"
#include "kxplugcore/registry.h"

namespace {

// Turns a filter state into an ordered list of the entries that are switched on, then into an
// opened pipe of codecs. An entry counts only when it is a dictionary whose "_on" is a number that
// reads as true. kxMakeProcessPipe inserts filters in the order kxFilterChain pushed them, so that
// order decides how they are chained.
bool isOn(const Any& v)
{
    if (v.type() != Any::Dict)
        return false;
    const Any& on = v.asDict().get("_on");
    return on.isNumber() && on.asBool();
}

void addCustom(std::vector<KxChainEntry>& chain, const AnyVector& list, KxChainEntry::Place place)
{
    // The name later serves as the module to create, so an entry without a text name is passed
    // over silently.
    for (const Any& e : list)
        if (isOn(e) && e.asDict().get("name").isText())
            chain.push_back(KxChainEntry{e.asDict().get("name").asString(), e.asDict(), place});
}

} // namespace

std::vector<KxChainEntry> kxFilterChain(const FiltersState& state)
{
    std::vector<KxChainEntry> chain;
    AnyVector front, back;
    KxUtil::getSortedEffects(state.customFilters(), front, back, true);
    auto builtin = [&](const char* name) {
        const Any& v = state.get(name);
        if (isOn(v))
            chain.push_back(KxChainEntry{name, v.asDict(), KxChainEntry::Builtin});
    };
    // With flipper, cropper, another built-in X, a front effect A and a back effect B on, the
    // chain is flipper, A, cropper, X, B.
    builtin("flipper");
    addCustom(chain, front, KxChainEntry::Front);
    builtin("cropper");
    builtin("deinterlace");
    // "startstop" is the stream's trimming as its panel keeps it in the chain: the in/out
    // points carry it, it is no filter.
    for (const auto& [key, v] : state)
        if (key != "flipper" && key != "cropper" && key != "deinterlace" && key != "startstop" &&
            key != "customFilters" && isOn(v))
            chain.push_back(KxChainEntry{key, v.asDict(), KxChainEntry::Builtin});
    addCustom(chain, back, KxChainEntry::Back);
    return chain;
}

// Returns null with the reason in `err`; otherwise the caller owns the opened pipe, which may hold
// no filters.
KxProcessPipe* kxMakeProcessPipe(const FiltersState& state, int type, std::string& err)
{
    std::unique_ptr<KxProcessPipe> p = kxNewCodec<KxProcessPipe>(type == KX_STREAM_VIDEO ? "vprocess" : "aprocess");
    if (!p) {
        err = "no processing pipe for the filters";
        return nullptr;
    }
    for (const KxChainEntry& e : kxFilterChain(state)) {
        // A "name" inside the state wins over the key the entry was stored under.
        const std::string mod =
            e.state.get("name").isText() ? e.state.get("name").asString() : e.module;
        KxCodec* f = kx_registry()->newCodec(mod.c_str());
        if (!f) {
            kx_log()->warning("Can not restore filter %s, non existent filter", mod.c_str());
            continue;
        }
        int r;
        try {
            r = e.state.isSet("name") ? f->restore(e.state) : f->setParamDict(e.state);
        } catch (const KxException&) {
            r = -1;
        }
        // A failed restore only warns: the filter still joins the pipe, while an unknown module is
        // skipped.
        if (r != 0)
            kx_log()->warning("Can not restore filter %s from state dict", mod.c_str());
        p->insertFilter(f, -1);
    }
    if (p->open() != 0) {
        err = std::string("cannot open the filters: ") + p->errorDesc();
        return nullptr;
    }
    return p.release();
}
