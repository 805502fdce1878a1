/*
 * Edits chapter points kept as the items of a combo box, each carrying its frame number as user
 * data, and signals when a point is set, deleted or jumped to. The combo box is the only store,
 * and m_currFrame decides what the add, previous and next buttons act on. m_updating is set while
 * the code itself changes the combo box, so that onChapter does not take this for a choice by the
 * user. After a change updateState brings the buttons and the selection back in line with the
 * current frame.
 */
#include "chapterlist.h"

#include "icons/kxicons.h"
#include "kxplugcore/kxhelpers.h"
#include "kxprompt.h"
#include "style/kxstyle.h"
#include "ui_chapterlist.h"

ChapterList::ChapterList(QWidget* parent) : QFrame(parent), ui(std::make_unique<Ui::ChapterListClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    QList<QWidget*> buttons{ui->prev, ui->next, ui->add, ui->clear};
    setSegmentedStyle(buttons, ui->btnFrame);
    connect(ui->prev, &QToolButton::clicked, this, &ChapterList::onPrev);
    connect(ui->next, &QToolButton::clicked, this, &ChapterList::onNext);
    connect(ui->add, &QToolButton::clicked, this, &ChapterList::toggleChapter);
    connect(ui->clear, &QToolButton::clicked, this, &ChapterList::onClear);
    connect(ui->chapters, qOverload<int>(&QComboBox::currentIndexChanged), this, &ChapterList::onChapter);
    updateState();
}

ChapterList::~ChapterList() = default;

void ChapterList::points(AnyVector& out) const
{
    for (int f : pointList())
        out.append(Any(f));
}

QList<int> ChapterList::pointList() const
{
    QList<int> list;
    for (int i = 0; i < ui->chapters->count(); ++i)
        list.append(frameAt(i));
    return list;
}

int ChapterList::frameAt(int index) const
{
    return ui->chapters->itemData(index, Qt::UserRole).toInt();
}

int ChapterList::itemOf(int frame) const
{
    return ui->chapters->findData(frame, Qt::UserRole);
}

int ChapterList::prevPoint() const
{
    // Strictly before the current frame, so a point on it does not count: with points 10, 50, 90
    // and current frame 50 the result is 10. Frame 0 can be a point, hence -1 for none.
    int best = -1;
    for (int f : pointList())
        if (f < m_currFrame && f > best)
            best = f;
    return best;
}

int ChapterList::nextPoint() const
{
    int best = -1;
    for (int f : pointList())
        if (f > m_currFrame && (best < 0 || f < best))
            best = f;
    return best;
}

void ChapterList::updateState()
{
    // The old value is put back at the end, so a call made while the flag is already set does not
    // lift it early.
    const bool before = m_updating;
    m_updating = true;
    const bool any = ui->chapters->count() > 0;
    ui->chapters->setEnabled(any);
    ui->clear->setEnabled(any);
    ui->add->setEnabled(m_frameCount > 0);
    ui->add->setIcon(QIcon(QStringLiteral(":/icons/images/insert.png")));
    // When the current frame is no chapter point, itemOf gives -1 and the combo box shows no
    // selection.
    ui->chapters->setCurrentIndex(itemOf(m_currFrame));
    ui->prev->setEnabled(prevPoint() >= 0);
    ui->next->setEnabled(nextPoint() >= 0);
    m_updating = before;
}

void ChapterList::reset(int frameCount, KxFramerate framerate)
{
    m_frameCount = frameCount;
    // The flag is set from the rate itself, whatever the caller passed; toggleChapter uses it to
    // format the labels.
    framerate.setDf(framerate.is29p() || framerate.is59i());
    m_rate = framerate;
    m_currFrame = 0;
    m_updating = true;
    ui->chapters->clear();
    m_updating = false;
    updateState();
}

void ChapterList::setCurrFrame(int frame)
{
    m_currFrame = frame;
    updateState();
}

void ChapterList::toggleChapter()
{
    const int frame = m_currFrame;
    const int at = itemOf(frame);
    m_updating = true;
    if (at >= 0) {
        // Removing the selected item makes the combo box select a neighbour, which without
        // m_updating would be reported as a jump to that chapter.
        ui->chapters->removeItem(at);
        ui->chapters->setCurrentIndex(-1);
        m_updating = false;
        updateState();
        emit chapterDeleted(frame);
        return;
    }
    char buf[32];
    KxTimecode(frame, m_rate).pprint(buf, m_rate.df());
    const int prev = prevPoint();
    // Inserting right after the nearest earlier point keeps the items in frame order: with points
    // 10 and 90, frame 50 goes to position 1; with no earlier point it goes to 0.
    const int pos = prev >= 0 ? itemOf(prev) + 1 : 0;
    ui->chapters->insertItem(pos, QString::asprintf("[%d] %s", frame, buf), frame);
    ui->chapters->setCurrentIndex(pos);
    ui->chapters->setEnabled(true);
    m_updating = false;
    updateState();
    // Emitted last, so a receiver that asks for the points already gets the new list.
    emit chapterSet(frame);
}

void ChapterList::moveTo(int frame)
{
    if (frame < 0)
        return;
    const int index = itemOf(frame);
    m_updating = true;
    ui->chapters->setCurrentIndex(index);
    m_updating = false;
    // m_currFrame is not changed here; selection and buttons follow the jump once setCurrFrame is
    // called with the new frame.
    updateState();
    emit movedToChapter(frame, index);
}

void ChapterList::onNext()
{
    moveTo(nextPoint());
}

void ChapterList::onPrev()
{
    moveTo(prevPoint());
}

void ChapterList::onChapter(int index)
{
    if (m_updating || index < 0)
        return;
    const int frame = frameAt(index);
    updateState();
    emit movedToChapter(frame, index);
}

void ChapterList::onClear()
{
    const auto answer = KxPrompt::question(this, tr("Confirm delete"), tr("Delete all chapter points?"),
                                           QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::No)
        return;
    m_updating = true;
    ui->chapters->clear();
    m_updating = false;
    updateState();
}

void ChapterList::setChapterPt(int frame)
{
    // toggleChapter works on the current frame, so the given frame takes its place for the call
    // and the real one is put back after. The signal goes out while the given frame is still set.
    const int keep = m_currFrame;
    m_currFrame = frame;
    updateState();
    toggleChapter();
    m_currFrame = keep;
    updateState();
}

void ChapterList::setChapterPts(AnyVector points)
{
    // Entries that are not numbers are skipped. Distinct frames may come in any order: 90, 10, 50
    // end up as 10, 50, 90.
    for (int i = 0; i < points.size(); ++i)
        if (points[i].isNumber())
            setChapterPt(points[i].asInt());
}

#include "moc_chapterlist.cpp"
