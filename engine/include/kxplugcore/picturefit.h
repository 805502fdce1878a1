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
//
// An interlaced picture that goes into an interlaced output is scaled field by field when
// its height changes: each field on its own, luma and chroma at the places its lines take
// in the frame, woven again into the output frame. Scaled as one picture, every output
// line would mix the two instants of the fields. Its rectangle then has a position and a
// height that are multiples of 4, so that every field (of the chroma, too) keeps its lines.

#include "kxplugcore/avptr.h"
#include "kxplugcore/kxdefs.h"

#include <cstddef>
#include <cstdint>

struct AVBufferPool;
struct AVFrame;
struct SwsContext;

struct KxPictureRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where a picture of display aspect `inAspect` goes in a frame of `width` x `height` whose
// display aspect is `outAspect`; either aspect 0 or less: the whole frame.
KXCORE_API KxPictureRect kxFitPicture(double inAspect, double outAspect, int width, int height);
// The same for a picture scaled field by field (position and height multiples of 4).
KXCORE_API KxPictureRect kxFitFields(double inAspect, double outAspect, int width, int height);

// Brings pictures to one frame size and pixel format by that rule, keeping its scaler
// and its buffers between pictures: the buffer of a picture it handed out comes back to it
// once its taker has let go of it. One thread at a time.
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
    // when the scaler refuses the conversion. With `byField` (an interlaced picture for an
    // interlaced output) a change of height scales each field on its own.
    KxAvFrame fit(const AVFrame* in, int width, int height, int pixFmt, double outAspect, int swsFlags,
                  bool byField = false);
    // Lets go of the scaler and the buffers.
    void reset();

private:
    KxAvFrame newPicture(int width, int height, int pixFmt) const;
    // A picture of that shape to hand out (its only reference): its buffer one that came
    // back, else a new one.
    KxAvFrame outPicture(int width, int height, int pixFmt);
    // Scales `in` into `dst` (a picture with buffers of the size and format to make), as
    // one picture or field by field.
    bool scale(const AVFrame* in, AVFrame* dst, int swsFlags, bool byField);
    // The scaler of the whole picture (`k` -1) or of field `k` (0 top, 1 bottom) for these
    // shapes; null when refused.
    SwsContext* scaler(int k, const AVFrame* in, int w, int h, int pixFmt, int swsFlags);

    // The scalers of the whole picture and of the top and the bottom field, each working on
    // swscale's own threads: the scaling is done in slices side by side, whose lines are
    // the same as one thread makes.
    KxSwsContext m_sws[3];
    int m_shape[3][6] = {}; // what each scaler was made for
    KxAvFrame m_placed;     // the scaled picture before it goes between black bars
    // The buffers of the pictures handed out, of the shape below: a fresh buffer costs the
    // system a page fault for every 4 KiB of it, a frame of 1080 lines some 770. Each
    // plane's place in the buffer and its line size are those of the first picture made.
    AVBufferPool* m_pool = nullptr;
    int m_poolShape[3] = {};
    ptrdiff_t m_planeAt[4] = {};
    int m_lineSize[4] = {};
};
