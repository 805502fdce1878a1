// Every dialog plug-in of the program is offered: the engine has a codec it serves, and
// the output page offers each such codec (an encoder a multiplexer carries, as the page's
// lists are made, or a multiplexer). A plug-in whose codecs the engine does not know loads
// and is never offered.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dialogwalk.h"
#include "kx_muxer_offers.h"

namespace {

// What the output page's lists can offer: the encoders each multiplexer carries, and the
// multiplexers.
std::set<std::string> offeredOnTheOutputPage()
{
    std::set<std::string> offered;
    for (const auto& [muxer, offer] : kxfix::muxerOffers())
        for (const char* key : {"vcodecs", "acodecs", "muxers"}) {
            const Any& list = offer.get(key);
            if (list.type() == Any::Vector)
                for (const Any& name : list.asVector())
                    offered.insert(name.asString());
        }
    return offered;
}

class OfferedDialogs : public ::testing::TestWithParam<std::string> {};

TEST_P(OfferedDialogs, ServeCodecsTheOutputPageOffers)
{
    const std::string& dialog = GetParam();
    ASSERT_FALSE(dialog.empty()) << "a plug-in of the program is not named libkx<dialog>_dlg.so";
    const std::vector<std::string> modules = dlgwalk::modulesOf(dialog.c_str());
    EXPECT_FALSE(modules.empty()) << "the engine has no codec the plug-in serves";
    const std::set<std::string> offered = offeredOnTheOutputPage();
    for (const std::string& module : modules)
        EXPECT_TRUE(offered.count(module)) << module << ": no multiplexer carries it";
}

// Every plug-in the program's registry finds.
INSTANTIATE_TEST_SUITE_P(Dialogs, OfferedDialogs, ::testing::ValuesIn(dlgwalk::pluginDialogs()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             return i.param.empty() ? std::string("unnamed_") + std::to_string(i.index) : i.param;
                         });

} // namespace
