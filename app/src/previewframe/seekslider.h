#pragma once
// The preview's seek slider: a horizontal slider over the frames of the previewed stream
// that also marks the in/out range (a red "[" at the in frame, a red "]" at the out frame,
// each with a line towards its end of the slider) and the chapter points of a chapter list
// (small dark triangles on the bottom edge). Values are frame numbers. GUI thread only.

#include <QPointer>
#include <QSlider>

class ChapterList;

class SeekSlider : public QSlider {
    Q_OBJECT

public:
    explicit SeekSlider(QWidget* parent = nullptr);

    int start() const { return m_start; }
    int stop() const { return m_stop; }
    bool startStopShown() const { return m_startStopOn; }
    ChapterList* chapterList() const;
    // The x of a value's mark in widget pixels, from the style's slider geometry.
    int markX(int value) const;

public slots:
    void setStartStop(int start, int stop);
    void startStopOn(bool on);
    // The list whose points are drawn (not owned; null draws none). Its point changes repaint.
    void setChapterlist(ChapterList* list);

protected:
    void paintEvent(QPaintEvent* e) override;
    // Horizontal wheel turns are left to the parent; vertical ones move the slider, also
    // without the focus (KxWheel::FreeProperty).
    void wheelEvent(QWheelEvent* e) override;

private:
    int m_start = 0;
    int m_stop = 0;
    bool m_startStopOn = false;
    QPointer<ChapterList> m_chapters;
};
