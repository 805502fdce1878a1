// Module attributes, module information and overrides used from several threads at once
// (worker threads read what the GUI thread changes).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kxplugcore/registry.h"

namespace {

class NullCodec : public KxCodec {};

// Three readers query the registry and the module while this thread keeps changing overrides, an
// attribute and a debug option; the reads must stay valid throughout.
TEST(RegistryThreads, AttributesAndOverridesFromManyThreads)
{
    auto* p = new KxPlugin("threads", "threads test"); // lives until the process ends
    auto* m = new KxSimpleModule<NullCodec>("th_import", "Thread import", KX_MODULE_DECODER);
    m->setAttr("priority", Any(10));
    m->setAttr("exts", Any(AnyVector{Any("th")}));
    p->addModule(m);
    KxRegistry* r = kx_registry();
    r->addPlugin(p, "/nowhere/libthreads_plugin.so");

    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<long> reads{0};
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const AnyVector mods = r->modules(KX_MODULE_DECODER);
                const AnyVector exts = r->inputExts(true, true);
                AnyDict ov;
                r->getModuleOverrides(ov);
                Any prio = m->getAttr("priority");
                // A reader may meet the base value 10 or an override from 1 to 200, so just the
                // type can be checked.
                EXPECT_TRUE(prio.isNumber());
                (void)m->displayName();
                (void)r->getDbgOption("log_progress");
                ++reads;
            }
        });
    for (int i = 0; i < 200; ++i) {
        // The last round, i = 199, stores 200, which is the value expected after the loop; the
        // base 10 shows again once the overrides are emptied.
        r->setModuleOverrides(AnyDict{{"th_import", Any(AnyDict{{"priority", Any(i + 1)}})}});
        m->setAttr("disabled", Any(i & 1));
        r->setDbgOption("log_progress", Any(i));
    }
    // The 200 writes may end before the readers have done much, so stopping waits for ten finished
    // rounds.
    while (reads < 10)
        std::this_thread::yield();
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(m->getAttr("priority"), Any(200));
    r->setModuleOverrides(AnyDict());
    EXPECT_EQ(m->getAttr("priority"), Any(10));
}

} // namespace
