// Plug-in filters in the video chain: the holder makes a panel for the test plug-in's
// video filter, adding it opens its parameter dialog, and it is placed one past the last
// row.

#include <gtest/gtest.h>

#include "chain_fixtures.h"
#include "filterconfig_fixtures.h"

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new cfgtest::Environment);

} // namespace

TEST(CustomChain, AddingThePluginFilterOpensItsDialogAndPlacesItLast)
{
    InputFile* f = chaintest::openClip(chaintest::clip25());
    ASSERT_NE(f, nullptr);
    FilterHolder holder;
    holder.createVideoFilters();
    chaintest::bindQuietly(holder, f->stream(KX_STREAM_VIDEO, 0));
    FilterWidget* custom = holder.findFilter("testvfilter");
    ASSERT_NE(custom, nullptr);
    EXPECT_FALSE(custom->isBuiltin());
    holder.onActivateFilter("flipper");
    holder.onActivateFilter("brightness");
    holder.findFilter("brightness")->codec()->setParam("_position", Any(1));
    KxPrompt::Script script;
    holder.onActivateFilter("testvfilter");
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
    EXPECT_EQ(chaintest::rows(holder), (std::vector<std::string>{"flipper", "brightness", "testvfilter"}));
    EXPECT_EQ(chaintest::position(custom), 2);
}
