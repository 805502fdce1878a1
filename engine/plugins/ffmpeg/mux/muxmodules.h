#pragma once
// Factories of the multiplexer codecs of the FFmpeg plug-in, and their registration.

class KxCodec;
class KxPlugin;

namespace kxff {

KxCodec* newMpegPsMux();
KxCodec* newMpegTsMux();
KxCodec* newMp4Mux();
KxCodec* newRawMux();

} // namespace kxff

// Adds the multiplexer modules to the plug-in, after the encoders (mux/register.cpp).
void kxffRegisterMuxModules(KxPlugin& plugin);
