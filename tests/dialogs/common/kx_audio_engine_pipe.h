#pragma once
// An encode pipe with one audio stream of an engine encoder, for the engine tests of the
// audio dialog plug-ins.

#include <memory>

#include <gtest/gtest.h>

#include "kxdlg/dlgapi.h"
#include "kxplugcore/encodepipe.h"

namespace kxdlgtest {

// `pipe` made anew with the multiplexer `muxer` (of the multiplex type `muxType` unless it is
// negative) and one audio stream of the engine's `encoder` at `rate` Hz, which the plug-in whose
// entry is `supported` must serve; the encoder in `engine`.
inline ::testing::AssertionResult audioEnginePipe(std::unique_ptr<KxEncodePipe>& pipe, const char* muxer,
                                                  const char* encoder, int rate, KxCodecSupportedFn supported,
                                                  KxCodec*& engine, int muxType = -1)
{
    pipe.reset(KxEncodePipe::create());
    if (!pipe)
        return ::testing::AssertionFailure() << "no encode pipe";
    if (pipe->setMuxer(muxer) != 0)
        return ::testing::AssertionFailure() << muxer << ": " << pipe->errorDesc();
    if (muxType >= 0 && pipe->muxer()->setParam("type", muxType) != 0)
        return ::testing::AssertionFailure() << muxer << " refuses the type " << muxType;
    if (pipe->addStream(KX_STREAM_AUDIO, encoder) < 0)
        return ::testing::AssertionFailure() << encoder << ": " << pipe->errorDesc();
    engine = pipe->audioEncoder(0);
    if (!engine)
        return ::testing::AssertionFailure() << "no audio encoder in the pipe";
    if (supported(engine->name()) != 0)
        return ::testing::AssertionFailure() << "the plug-in does not serve " << engine->name();
    if (engine->setParam("samplerate", rate) != 0)
        return ::testing::AssertionFailure() << encoder << " refuses " << rate << " Hz";
    return ::testing::AssertionSuccess();
}

} // namespace kxdlgtest
