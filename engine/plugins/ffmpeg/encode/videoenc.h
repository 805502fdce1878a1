#pragma once
// Factories of the encoder codecs of the FFmpeg plug-in.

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

// True for the MPEG-1 types of the MPEG video block.
bool mpegvIsMpeg1(int type);

} // namespace kxff

// Adds the encoder modules to the plug-in.
void kxffRegisterEncodeModules(KxPlugin& plugin);
