// The output page of a program whose engine found no plug-ins: every built-in preset
// names modules that are missing, the first one included. Applying it at start-up says so
// once and leaves the output as it was, instead of falling back to itself without end.

#include <gtest/gtest.h>

#include "encode.h"
#include "kx_app_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxprompt.h"
#include "outputfile.h"
#include "presetmenu.h"
#include "project.h"

namespace {

TEST(EncodeWithoutEngine, AFirstPresetThatCannotBeAppliedIsReportedOnce)
{
    KxPrompt::Script script;
    OutputFile* target = project()->target();
    const int streams = target->nrStreams(KX_STREAM_ALL);
    Encode page;
    ASSERT_GT(page.presetMenu()->count(), 0);
    ASSERT_FALSE(page.presetMenu()->presetAt(0)->isValid());
    page.loadDialogPlugins(QString::fromStdString(kxfix::path("no-dialogs")));
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records().first().kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records().first().title, QStringLiteral("Can not apply preset"));
    EXPECT_EQ(target->nrStreams(KX_STREAM_ALL), streams);
    EXPECT_EQ(target->encodePipe()->muxer(), nullptr);
    EXPECT_FALSE(target->hasPreset());
}

} // namespace
