#pragma once
// Factories of the encoder and multiplexer codecs of the FFmpeg plug-in.

class KxCodec;
class KxPlugin;

namespace kxff {

KxCodec* newMpegVEnc();
KxCodec* newH264VEnc();
KxCodec* newMpeg4VEnc();
KxCodec* newMj2kVEnc();
KxCodec* newRawVEnc();
KxCodec* newVc1VEnc();

KxCodec* newMpegAEnc();
KxCodec* newPcmAEnc();
KxCodec* newAacAEnc();
KxCodec* newDdProAEnc();
KxCodec* newDdPlusProAEnc();
KxCodec* newRawAEnc();

KxCodec* newMpegPsMux();
KxCodec* newMpegTsMux();
KxCodec* newMp4Mux();
KxCodec* newRawMux();

// True for the MPEG-1 types of the MPEG video block.
bool mpegvIsMpeg1(int type);

} // namespace kxff

// Adds the encoder and multiplexer modules to the plug-in.
void kxffRegisterEncodeModules(KxPlugin& plugin);
