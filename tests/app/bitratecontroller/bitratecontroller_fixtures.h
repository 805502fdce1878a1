#pragma once
// An encode pipe on the test plug-in's fake P2 multiplexer with a fake video and a fake
// audio encoder, whose rate descriptions ("bitrateRange", "bitrate") the tests set.

#include <gtest/gtest.h>

#include <memory>

#include "kx_media_fixtures.h"
#include "kx_plugin_copy.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/encodepipe.h"

namespace ratetest {

class FakePipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::loadPluginCopy(KX_TEST_FAKES_PLUGIN_FILE, "libkxtestfakes_plugin.so");
        pipe.reset(KxEncodePipe::create());
        ASSERT_EQ(pipe->setMuxer("testp2mux"), 0) << pipe->errorDesc();
    }
    // Adds a stream of the type and gives its encoder.
    KxCodec* addEncoder(int type)
    {
        EXPECT_EQ(pipe->addStream(type), 0) << pipe->errorDesc();
        return pipe->encoder(type, pipe->nrStreams(type) - 1);
    }
    // Sets the encoder's offered modes and its current setting.
    static void describe(KxCodec* enc, const AnyVector& modes, const KxBitrate& current)
    {
        ASSERT_EQ(enc->setParam("bitrateRange", Any(modes)), 0);
        ASSERT_EQ(enc->setParam("bitrate", Any(current)), 0);
    }
    static Any mode(int type, const Any& range) { return Any(AnyDict{{"type", type}, {"range", range}}); }
    static KxBitrate bitrate(KxCodec* enc) { return enc->getParam("bitrate").asBitrate(); }

    std::unique_ptr<KxEncodePipe> pipe;
};

} // namespace ratetest
