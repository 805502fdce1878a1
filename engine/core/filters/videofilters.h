#pragma once
// Video filter modules of the core (internal declarations, shared with the registration
// and the tests through the registry only).

#include <string>
#include <vector>

#include "kxplugcore/filters.h"
#include "kxplugcore/picturefit.h"
#include "ffgraph.h"

struct SwsContext;

namespace kxf {

// A video filter over a libavfilter graph that is rebuilt when its description or the
// input's shape changes.
class GraphVideoFilter : public KxFilter {
public:
    GraphVideoFilter() : KxFilter(Video) {}

protected:
    // The graph for this input ([in] ... [out]); empty passes the frame through. Pictures
    // appended to `extra` become inputs [x0], [x1], ...
    virtual std::string graphDesc(const AVFrame* in, std::vector<const AVFrame*>& extra) = 0;
    // Last chance to adjust the frame handed to the graph (time stamps, commands).
    virtual void beforePush(AVFrame* f) {}
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override;
    void onReset() override { m_graph.reset(); }
    void settingsChanged(const char*) override { m_dirty = true; }
    // Milliseconds of the current frame (from its time, else its number and rate).
    int64_t frameMs() const;

    FfGraph m_graph;
    bool m_dirty = true;
    int64_t m_counter = 0;
};

class Flipper : public KxFilter {
public:
    Flipper();
protected:
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override;
};

class Cropper : public GraphVideoFilter {
public:
    Cropper();
    void outputSize(int w, int h, int pixFmt, int& outW, int& outH) override;
protected:
    bool onGetParam(const char* name, Any& value) override;
    bool onSetParam(const char* name, const Any& value, int& rc) override;
    std::string graphDesc(const AVFrame* in, std::vector<const AVFrame*>& extra) override;
private:
    double pixelAspect() const;
    void wholeFrame();
    void applyMode();
    void clampBox();
    void update()
    {
        applyMode();
        clampBox();
        m_dirty = true;
    }

    int m_w = 0, m_h = 0;
    double m_frameAspect = 0.0;
    int m_mode = 1;
    double m_cropAspect = 4.0 / 3.0;
    KxRect m_box;
    int m_padTop = 0, m_padLeft = 0, m_padRight = 0, m_padBottom = 0;
};

class Deinterlace : public KxFilter {
public:
    Deinterlace();
    void outputSize(int w, int h, int pixFmt, int& outW, int& outH) override;
protected:
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override;
};

class Brightness : public GraphVideoFilter {
public:
    Brightness();
protected:
    std::string graphDesc(const AVFrame* in, std::vector<const AVFrame*>& extra) override;
};

class Logo : public GraphVideoFilter {
public:
    Logo();
    ~Logo() override;
protected:
    bool onSetParam(const char* name, const Any& value, int& rc) override;
    bool onGetParam(const char* name, Any& value) override;
    std::string graphDesc(const AVFrame* in, std::vector<const AVFrame*>& extra) override;
private:
    KxAvFrame m_logo;
};

class AnimatedLogo : public GraphVideoFilter {
public:
    AnimatedLogo();
protected:
    std::string graphDesc(const AVFrame* in, std::vector<const AVFrame*>& extra) override;
};

class Timecode : public GraphVideoFilter {
public:
    Timecode();
    // The time stamp that carries what is printed for a frame: its number, or the
    // milliseconds of its timecode.
    static int64_t stampOf(int64_t position, const KxFramerate& rate, const MediaTime& pts, int64_t counter,
                           bool frameNumber);
protected:
    std::string graphDesc(const AVFrame* in, std::vector<const AVFrame*>& extra) override;
    void beforePush(AVFrame* f) override;
};

class Subtitle : public GraphVideoFilter {
public:
    Subtitle();
protected:
    std::string graphDesc(const AVFrame* in, std::vector<const AVFrame*>& extra) override;
    void beforePush(AVFrame* f) override;
};

// "outWidth", "outHeight" (0: the input's), "FOURCC" (0: the input's format) and
// "frameAspect": the display aspect of the frame made; when it is set, a picture of
// another display aspect is fitted in between black bars as the encoders fit it
// (kxFitPicture), else the picture is stretched to the frame. "interlaced" 1: the frame
// made is coded interlaced, so an interlaced picture whose height changes is scaled field
// by field (picturefit.h).
class Scaler : public KxFilter {
public:
    Scaler();
    ~Scaler() override;
    void outputSize(int w, int h, int pixFmt, int& outW, int& outH) override;
protected:
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override;
private:
    KxSwsContext m_sws;
    KxPictureFitter m_fit;
};

// Load a picture file as an RGBA frame (null on failure, with a reason).
KxAvFrame loadPicture(const std::string& path, std::string& err);

} // namespace kxf
