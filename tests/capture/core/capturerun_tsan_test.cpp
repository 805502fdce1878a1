// A timed capture across the library's capture thread and the waiting main thread.

#include <gtest/gtest.h>

#include "../../engine/media/push/kx_push_fixtures.h"
#include "capture_run_fixtures.h"

// Runs one second of picture and sound from the test source through a whole timed capture, then
// checks the closing message and that both streams are one second long to within a picture, so the
// capture thread and the waiting thread are exercised together.
TEST(CaptureThreads, TimedCaptureFromTheTestSource)
{
    kxfix::loadPlugins();
    setenv("KX_GRABHOST_TESTSOURCE", "on", 1);
    kxcap::CaptureSession session;
    captest::fillMenu(session);
    captest::Console console;
    const std::string out = kxfix::path("tsan.mpg");
    const KxCaptureSelection sel = captest::selection(0, 0, captest::preset("DVD"), 1, out);
    ASSERT_EQ(session.runCapture(&sel), 0);
    EXPECT_NE(console.text().find("***** Capture time elapsed       *****\n"), std::string::npos);
    EXPECT_NEAR(kxfix::streamSeconds(out, "v"), 1.0, 0.04);
    EXPECT_NEAR(kxfix::streamSeconds(out, "a"), 1.0, 0.04);
}
