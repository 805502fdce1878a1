#pragma once
// The built-in settings dialog of the elementary-stream muxer "rawmux": split video into
// one file per frame, compress raw frames to PNG, split audio into one file per channel.
// The options are the muxer's int parameters "splitVideo", "rawAsPng" and "splitAudio";
// which of them apply follows from the encoders the muxer carries ("videoCodecs",
// "audioCodecs").

#include "kxdlg/dlgapi.h"

class RawMuxSettings : public SettingsDlg {
public:
    // Shows the dialog modally over the muxer and writes the options on OK. 0 whether
    // accepted or cancelled (the caller refreshes); -1 without a muxer.
    int edit(KxCodec* muxer, QWidget* parent) override;
};
