#pragma once
// How a picture goes into an output frame of another display aspect: the one rule of every
// output picture. The video encoders bring each picture to their coded size with it, and
// the "scaler" filter does the same when it is given the frame's display aspect
// ("frameAspect"), so the preview's output view shows what a transcode writes.
//
// A picture whose display aspect (its size with the sample aspect it carries) agrees with
// the frame's within 1 % fills the frame; otherwise it is scaled into a centred rectangle
// (even position and size) with black bars above and below or at the sides. A picture
// whose pixel shape nobody stated (sample aspect 0) fills the frame as it is.

#include "kxplugcore/avptr.h"
#include "kxplugcore/kxdefs.h"

struct AVFrame;

struct KxPictureRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where a picture of display aspect `inAspect` goes in a frame of `width` x `height` whose
// display aspect is `outAspect`; either aspect 0 or less: the whole frame.
KXCORE_API KxPictureRect kxFitPicture(double inAspect, double outAspect, int width, int height);

// Brings pictures to one frame size and pixel format by that rule, keeping its scaler
// and its buffer between pictures. One thread at a time.
class KXCORE_API KxPictureFitter {
public:
    KxPictureFitter();
    ~KxPictureFitter();
    KxPictureFitter(const KxPictureFitter&) = delete;
    KxPictureFitter& operator=(const KxPictureFitter&) = delete;

    // `in` as a `width` x `height` picture of pixel format `pixFmt` in a frame of display
    // aspect `outAspect` (0 or less: the picture fills the frame), scaled with `swsFlags`
    // (SWS_*). A picture that already is one is passed on as a new reference; a new one
    // carries no properties of `in` (times, sample aspect). Null when out of memory or
    // when the scaler refuses the conversion.
    KxAvFrame fit(const AVFrame* in, int width, int height, int pixFmt, double outAspect, int swsFlags);
    // Lets go of the scaler and the buffer.
    void reset();

private:
    KxAvFrame newPicture(int width, int height, int pixFmt) const;

    KxSwsContext m_sws;
    KxAvFrame m_placed; // the scaled picture before it goes between black bars
};
