#pragma once
// The chapter list of the preview box: the chapter points of the previewed stream as frame
// numbers, shown as "[frame] timecode" items in ascending order, with buttons to move to
// the previous and next point, to add or remove a point at the current frame and to clear
// them all (after a question). The owner tells it the stream (reset) and the slider's
// position (setCurrFrame) and moves the slider on movedToChapter. GUI thread only.

#include <QFrame>
#include <QList>

#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/kxtypes.h"

namespace Ui {
class ChapterListClass;
}

class ChapterList : public QFrame {
    Q_OBJECT

public:
    explicit ChapterList(QWidget* parent = nullptr);
    ~ChapterList() override;

    // Every point, in list order, as integers.
    void points(AnyVector& out) const;
    QList<int> pointList() const;
    int frameCount() const { return m_frameCount; }
    int currFrame() const { return m_currFrame; }
    const KxFramerate& framerate() const { return m_rate; }
    Ui::ChapterListClass* form() const { return ui.get(); }

signals:
    void chapterSet(int frame);
    void chapterDeleted(int frame);
    void movedToChapter(int frame, int index);

public slots:
    // A new stream: no points; the rate's drop-frame flag follows 29.97p and 59.94i.
    void reset(int frameCount, KxFramerate framerate);
    void setCurrFrame(int frame);
    // Removes the point at the current frame, or adds one there.
    void toggleChapter();
    void onNext();
    void onPrev();
    void onChapter(int index);
    void onClear();
    // Toggles a point at `frame` as if the current frame were there.
    void setChapterPt(int frame);
    void setChapterPts(AnyVector points);

private:
    int itemOf(int frame) const;
    int frameAt(int index) const;
    // The largest point below / smallest above the current frame; -1 when none.
    int prevPoint() const;
    int nextPoint() const;
    void updateState();
    void moveTo(int frame);

    std::unique_ptr<Ui::ChapterListClass> ui;
    int m_frameCount = 0;
    int m_currFrame = 0;
    KxFramerate m_rate{0, 1};
    bool m_updating = false;
};
