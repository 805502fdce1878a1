/*
 * Shows the opened files with their streams and properties as a three-column tree, manages which
 * streams are previewed, closes files and starts drags. A changed check box arrives through
 * itemChanged, passes to onStreamCheckChanged, and from there reaches the stream objects and the
 * event mapper. m_activeVideo and m_activeText hold the rows now in the preview, and m_updating
 * keeps check changes made by the code itself from running the rules again. These row pointers,
 * like the context menu and drag state, must be cleared before a file row is deleted.
 */
#include "qinputtreewidget.h"
#include "qinputtreewidget_p.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QUrl>

#include <cmath>
#include <cstring>

#include "appsettings.h"
#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputconfrunner.h"
#include "inputfile.h"
#include "inputlinklabel.h"
#include "inputtreedrag.h"
#include "inputtreeitem.h"
#include "kxicons.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/kxtext.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/kxhelpers.h"
#include "modelutil.h"
#include "outputfile.h"
#include "project.h"
#include "kxprompt.h"

namespace {

// As the x of m_press this means that no drag can start. A press on a row has a position inside
// the view, so it cannot equal this value.
constexpr int kNoDrag = -666;
const char* const kItemModelFormat = "application/x-qabstractitemmodeldatalist";

// The key texts handed to inputStreamChanged live for the whole run.
const char* stableKey(const char* key)
{
    // A listed key is answered with this array's own pointer, which outlives the label that
    // supplied the text. A key outside the list, or null, comes back as it was passed.
    static const char* const keys[] = {"duration", "FOURCC", "frameAspect", "framerate", "encoding"};
    for (const char* k : keys)
        if (key && std::strcmp(k, key) == 0)
            return k;
    return key;
}

} // namespace

// ---- construction ------------------------------------------------------------------------

QInputTreeWidget::QInputTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
    kxInitIcons();
    // The drag reader compares a drag's source with the registered trees, so without this call no
    // drop target would accept a drag from this tree.
    registerInputTree(this);
    setFont(QApplication::font("QMenu"));

    QPalette pal = palette();
    QLinearGradient base(0, 0, 0, 400);
    base.setColorAt(0, QColor(255, 255, 255));
    base.setColorAt(1, QColor(180, 180, 180));
    QLinearGradient alternate(0, 0, 0, 400);
    alternate.setColorAt(0, QColor(220, 220, 220));
    alternate.setColorAt(1, QColor(128, 128, 128));
    // All three colour groups get the same brushes, so the background stays the same when the
    // window loses focus or the tree is disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setBrush(g, QPalette::Base, QBrush(base));
        pal.setBrush(g, QPalette::AlternateBase, QBrush(alternate));
    }
    setPalette(pal);
    resize(400, 300);

    setupHeader();
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    connect(this, &QTreeWidget::itemExpanded, this, &QInputTreeWidget::_onItemExpanded);
    connect(this, &QTreeWidget::itemChanged, this, &QInputTreeWidget::_onItemChanged);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &QInputTreeWidget::_onItemDoubleClicked);
    // Without an event mapper the tree still works, but its preview is not cleared when an output
    // stream is checked.
    if (EventMapper* hub = eventMapper())
        hub->connectTo(SIGNAL(outputStreamChecked(OutputStream*, bool)), this,
                       SLOT(_onOutputStreamChecked(OutputStream*, bool)));
}

// The first two titles are replaced only while they are empty or still Qt's default column
// numbers, so titles set earlier survive. Qt counts from 1 here, so column 0 is compared with "1"
// and column 1 with "2". The third column is set up anew on each call.
void QInputTreeWidget::setupHeader()
{
    if (columnCount() != 3)
        setColumnCount(3);
    QTreeWidgetItem* item = headerItem();
    if (item->text(0).isEmpty() || item->text(0) == QLatin1String("1"))
        item->setText(0, QStringLiteral("Name"));
    if (item->text(1).isEmpty() || item->text(1) == QLatin1String("2"))
        item->setText(1, QStringLiteral("Value"));
    item->setText(2, QStringLiteral(" "));
    item->setIcon(2, QIcon(QStringLiteral(":/icons/images/eye2.png")));
    item->setToolTip(2, tr("Preview selected input stream"));
    QHeaderView* h = header();
    // Left on, this would widen the icon column, which is the last one. The value column takes the
    // spare width instead, and the icon column stays at 24 pixels.
    h->setStretchLastSection(false);
    h->setSectionResizeMode(0, QHeaderView::Interactive);
    h->setSectionResizeMode(1, QHeaderView::Stretch);
    h->setSectionResizeMode(2, QHeaderView::Fixed);
    h->resizeSection(2, 24);
    h->setSectionsMovable(false);
}

// Recognises the header by what setupHeader leaves behind: three columns and an icon on the third.
bool QInputTreeWidget::hasOwnHeader() const
{
    return columnCount() == 3 && !headerItem()->icon(2).isNull();
}

QInputTreeWidget::~QInputTreeWidget()
{
    // The address must leave the list of live trees here, or a later object at the same address
    // could pass for an input tree.
    unregisterInputTree(this);
}

// ---- lookups -----------------------------------------------------------------------------

InputTreeItem* QInputTreeWidget::fileItem(int fileIndex) const
{
    // Qt answers an index out of range with null, so callers may pass -1 or an index past the end.
    QTreeWidgetItem* r = topLevelItem(fileIndex);
    return r && r->type() == InputTreeItem::FileRow ? static_cast<InputTreeItem*>(r) : nullptr;
}

// Gives the index of the first file whose pipe reports this name, or -1. Rows without a decode
// pipe are skipped.
int QInputTreeWidget::findFile(const Any& filename) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        KxDecodePipe* pipe = decodePipe(i);
        if (!pipe)
            continue;
        const Any name = pipe->getParam("filename");
        // Texts compare by their characters: a wide and a narrow text of one name are equal.
        const bool same = name.isText() && filename.isText() ? name.asString() == filename.asString()
                                                             : name == filename;
        if (same)
            return i;
    }
    return -1;
}

KxDecodePipe* QInputTreeWidget::decodePipe(int fileIndex) const
{
    InputTreeItem* r = fileItem(fileIndex);
    return r ? r->decodePipe() : nullptr;
}

void QInputTreeWidget::scrollToFile(int fileIndex)
{
    if (QTreeWidgetItem* r = topLevelItem(fileIndex))
        scrollToItem(r, QAbstractItemView::PositionAtTop);
}

// Type and number must both match, because a number is counted within a type: video 0 and audio 0
// can stand in the same file.
InputTreeItem* QInputTreeWidget::findStreamItem(int fileIndex, int type, int number) const
{
    InputTreeItem* f = fileItem(fileIndex);
    if (!f)
        return nullptr;
    for (int i = 0; i < f->childCount(); ++i) {
        auto* c = static_cast<InputTreeItem*>(f->child(i));
        if (!c->isStreamRow())
            continue;
        const InputStream* s = c->stream();
        if (s && s->type() == type && s->number() == number)
            return c;
    }
    return nullptr;
}

// Takes the first property whose name contains the text, in any letter case: "frames" finds
// "Number of Frames" but not "Framerate". The order of the rows decides when several names match.
InputTreeItem* QInputTreeWidget::findPropertyRow(QTreeWidgetItem* streamRow, const QString& text)
{
    if (!streamRow || !static_cast<InputTreeItem*>(streamRow)->isStreamRow()) {
        KX_MODEL_FAIL("QInputTreeWidget.findPropertyRow: not a stream row");
        return nullptr;
    }
    for (int i = 0; i < streamRow->childCount(); ++i)
        if (streamRow->child(i)->text(0).contains(text, Qt::CaseInsensitive))
            return static_cast<InputTreeItem*>(streamRow->child(i));
    return nullptr;
}

InputStream* QInputTreeWidget::activeVideoStream() const
{
    return m_activeVideo ? m_activeVideo->stream() : nullptr;
}

InputStream* QInputTreeWidget::activeTextSubtitleStream() const
{
    return m_activeText ? m_activeText->stream() : nullptr;
}

// ---- overrides ---------------------------------------------------------------------------

bool QInputTreeWidget::isUsedByTarget(const InputStream* stream) const
{
    const Project* p = project();
    // With no project or no target nothing can be in use, so the settings stay open to change.
    if (!stream || !p || !p->target())
        return false;
    // Two InputStream objects count as the same source when they share an original, so comparing
    // the pointers alone would miss some streams in use.
    const InputStream* original = stream->original();
    for (OutputStream* os : *p->target()->streams()) {
        if (!os)
            continue;
        for (InputStream* src : os->sources())
            if (src && (src == stream || src->original() == original))
                return true;
    }
    return false;
}

// The signal takes a non-const char pointer, hence the cast. Callers in this class pass 0 for a
// setting of the stream itself and 1 for a change in the text subtitle attached to it.
void QInputTreeWidget::emitStreamChanged(InputStream* stream, int what, const char* key)
{
    if (EventMapper* hub = eventMapper())
        emit hub->inputStreamChanged(stream, what, const_cast<char*>(key));
}

// Has runInputConf change one setting, then rewrites the rows whose values depend on it and
// announces the change. Some of those rows are found by their position relative to the edited row
// and others by their name, so a change in the order or naming of property rows must be followed
// here.
void QInputTreeWidget::onOverride(InputLinkLabel* label)
{
    if (!label)
        return;
    InputStream* stream = label->stream();
    QTreeWidgetItem* row = label->row();
    const char* key = stableKey(label->paramName());
    if (!stream || !row || !row->parent())
        return;
    if (isUsedByTarget(stream)) {
        KxPrompt::information(this, tr("Configure stream"),
                              tr("It is not possible to change settings for this stream.\nIt is added to the current "
                                 "target.\nPlease remove it from the target first.\n"));
        return;
    }
    // On a false result no row is refreshed and no change is announced.
    if (!runInputConf(key, stream, this))
        return;
    rememberJ2kFramerate(stream, key);
    label->refresh();

    QTreeWidgetItem* streamRow = row->parent();
    const int at = streamRow->indexOfChild(row);
    KxDecodePipe* pipe = stream->decodePipe();
    // The row below the frame aspect shows the pixel aspect, which depends on it.
    if (std::strcmp(key, "frameAspect") == 0) {
        if (QTreeWidgetItem* next = streamRow->child(at + 1))
            next->setText(1, ratioText(stream->param("pixelAspect"), 10000) + QLatin1Char(' '));
    }
    // A new video frame rate also affects the file summary and three other properties. With the
    // rate at index 3, row 4 gets the field dominance, row 5 the frame count and row 0 the
    // duration.
    if (std::strcmp(key, "framerate") == 0 && stream->type() == KX_STREAM_VIDEO) {
        if (QTreeWidgetItem* fileRow = streamRow->parent())
            fileRow->setText(1, fileSummary(pipe));
        KxFramerate fr;
        const bool hasRate = framerateOf(stream->param("framerate"), fr);
        if (QTreeWidgetItem* next = streamRow->child(at + 1))
            next->setText(1, fieldDominance(hasRate ? fr.interlaced() : 0, true) + QLatin1Char(' '));
        if (QTreeWidgetItem* frames = streamRow->child(at + 2))
            frames->setText(1, QString::asprintf("%d ", pipe ? pipe->frameCount(stream->number()) : 0));
        // The duration cell holds either a link label, which covers the cell and has to refresh
        // itself, or plain text.
        if (QTreeWidgetItem* duration = streamRow->child(0)) {
            if (auto* link = qobject_cast<InputLinkLabel*>(itemWidget(duration, 1)))
                link->refresh();
            else
                duration->setText(1, formatHms(secondsOf(stream->param("duration"))) + QLatin1Char(' '));
        }
    }
    // The times of a subtitle stream depend on its frame rate, so both positions and the duration
    // are read afresh from the pipe instead of from the stream's parameters.
    if (std::strcmp(key, "framerate") == 0 && stream->type() == KX_STREAM_SUBPIC) {
        AnyDict info;
        if (pipe)
            pipe->getStreamInfo(KX_STREAM_SUBPIC, stream->number(), info);
        const struct {
            const char* label;
            const char* key;
        } rows[] = {{"First position", "first"}, {"Last position", "last"}, {"Duration", "duration"}};
        for (const auto& r : rows)
            if (QTreeWidgetItem* pr = findPropertyRow(streamRow, QString::fromLatin1(r.label)))
                pr->setText(1, anyToText(info.get(r.key)) + QLatin1Char(' '));
        // If the preview video uses this subtitle, the same stream is set on it again and the
        // change is announced for the video, under a key of its own. The return below skips the
        // general signal, also for a subtitle outside the preview.
        if (m_activeVideo && m_activeVideo->stream() && m_activeVideo->stream()->textSubtitle() == stream) {
            m_activeVideo->stream()->setTextSubtitle(stream);
            emitStreamChanged(m_activeVideo->stream(), 1, "text_subpic_framerate");
        }
        return;
    }
    // Follows the same path as the subtitle frame rate, but no other row has to be rewritten.
    if (std::strcmp(key, "encoding") == 0 && stream->type() == KX_STREAM_SUBPIC) {
        if (m_activeVideo && m_activeVideo->stream() && m_activeVideo->stream()->textSubtitle() == stream) {
            m_activeVideo->stream()->setTextSubtitle(stream);
            emitStreamChanged(m_activeVideo->stream(), 1, "text_subpic_encoding");
        }
        return;
    }
    // With the testgen pipe the duration also determines the frame count and the length of the
    // generated audio, so rows of another stream change too.
    if (std::strcmp(key, "duration") == 0 && pipe && std::strcmp(pipe->name(), "testgen") == 0) {
        if (InputTreeItem* frames = findPropertyRow(streamRow, QStringLiteral("frames")))
            frames->setText(1, QString::asprintf("%d ", intOf(stream->param("frames"))));
        QTreeWidgetItem* fileRow = streamRow->parent();
        for (int i = 0; fileRow && i < fileRow->childCount(); ++i) {
            auto* c = static_cast<InputTreeItem*>(fileRow->child(i));
            if (c->type() != InputTreeItem::AudioRow)
                continue;
            InputStream* audio = c->stream();
            if (InputTreeItem* samples = findPropertyRow(c, QStringLiteral("Samples"))) {
                const Any v = audio ? audio->param("samples") : Any();
                samples->setText(1, QString::asprintf("%lld ", v.isNumber() ? static_cast<long long>(v.asInt64()) : 0LL));
            }
            if (InputTreeItem* d = findPropertyRow(c, QStringLiteral("Duration")))
                d->setText(1, formatHms(secondsOf(audio ? audio->param("duration") : Any())) + QLatin1Char(' '));
            // Only the first audio row of the file is brought up to date.
            break;
        }
    }
    emitStreamChanged(stream, 0, key);
}

// ---- preview selection -------------------------------------------------------------------

InputTreeItem* QInputTreeWidget::firstVideoRow(QTreeWidgetItem* fileRow) const
{
    // A null fileRow ends the loop before it starts and gives null.
    for (int i = 0; fileRow && i < fileRow->childCount(); ++i)
        if (fileRow->child(i)->type() == InputTreeItem::VideoRow)
            return static_cast<InputTreeItem*>(fileRow->child(i));
    return nullptr;
}

// Finds the bitmap subtitle laid over a video: it is in the same file, and its number equals the
// video's subpicOverlay. With an index of 2, subtitle 2 is the answer, but a text subtitle with
// that number is passed over. A negative index means no overlay.
InputTreeItem* QInputTreeWidget::overlayRow(InputTreeItem* videoRow) const
{
    const InputStream* v = videoRow ? videoRow->stream() : nullptr;
    QTreeWidgetItem* fileRow = videoRow ? videoRow->parent() : nullptr;
    if (!v || !fileRow)
        return nullptr;
    const int index = v->subpicOverlay();
    if (index < 0)
        return nullptr;
    for (int i = 0; i < fileRow->childCount(); ++i) {
        auto* c = static_cast<InputTreeItem*>(fileRow->child(i));
        if (c->type() != InputTreeItem::SubtitleRow)
            continue;
        const InputStream* s = c->stream();
        if (s && s->number() == index && s->subtitleType() == KX_SUBTITLE_BITMAP)
            return c;
    }
    return nullptr;
}

// A row without a check box has no check state, and setting one would give it a box, so it is left
// alone. Null is accepted, which lets callers pass on the result of overlayRow directly. Unless
// m_updating is set, a real change comes back through _onItemChanged and runs the preview rules.
void QInputTreeWidget::setRowChecked(QTreeWidgetItem* row, bool checked)
{
    if (row && row->data(2, Qt::CheckStateRole).isValid())
        row->setCheckState(2, checked ? Qt::Checked : Qt::Unchecked);
}

void QInputTreeWidget::_onItemChanged(QTreeWidgetItem* row, int column)
{
    // Qt sends itemChanged for new texts as well, and for check marks set by this class. Only a
    // change in the check column outside an update goes on to the rules.
    if (m_updating || column != 2 || !row)
        return;
    auto* r = static_cast<InputTreeItem*>(row);
    if (!r->isStreamRow())
        return;
    onStreamCheckChanged(r, row->checkState(2) == Qt::Checked);
}

// Lets one video and one text subtitle be active at a time, plus a bitmap overlay from the video's
// own file. Example: checking video B while A is active unchecks A and its overlay, takes the text
// subtitle from A, marks B's own overlay, gives B the text subtitle and announces B alone.
void QInputTreeWidget::onStreamCheckChanged(InputTreeItem* row, bool checked)
{
    InputStream* s = row ? row->stream() : nullptr;
    if (!s)
        return;
    EventMapper* hub = eventMapper();
    auto announce = [hub](InputStream* stream, bool on) {
        if (hub)
            emit hub->inputStreamChecked(stream, on);
    };
    const int type = row->type();
    if (type != InputTreeItem::VideoRow && type != InputTreeItem::SubtitleRow) {
        KX_MODEL_FAIL("QInputTreeWidget.onStreamCheckChanged: a check change on a row without a check box");
        return;
    }
    const int subType = type == InputTreeItem::SubtitleRow ? s->subtitleType() : 0;

    if (checked) {
        if (type == InputTreeItem::VideoRow) {
            if (row == m_activeVideo)
                return;
            // From here on each setCheckState comes straight back through itemChanged. The guard
            // drops these calls, and its destructor restores the old value on every way out.
            QScopedValueRollback<bool> updating(m_updating, true);
            if (m_activeVideo) {
                // Must be looked up before m_activeVideo changes, since the overlay is found
                // through the old video's row.
                InputTreeItem* previousOverlay = overlayRow(m_activeVideo);
                setRowChecked(m_activeVideo, false);
                setRowChecked(previousOverlay, false);
                if (m_activeText && m_activeVideo->stream())
                    m_activeVideo->stream()->setTextSubtitle(nullptr);
            }
            m_activeVideo = row;
            setRowChecked(overlayRow(row), true);
            s->setSubpicOverlay(s->subpicOverlay());
            // The text subtitle is not bound to a file, so it moves on to the new video.
            if (m_activeText)
                s->setTextSubtitle(m_activeText->stream());
            if (KxDecodePipe* pipe = s->decodePipe())
                pipe->enableStream(KX_STREAM_VIDEO, s->number());
            announce(s, true);
            return;
        }
        if (subType == KX_SUBTITLE_TEXT) {
            if (row == m_activeText)
                return;
            QScopedValueRollback<bool> updating(m_updating, true);
            if (m_activeText)
                setRowChecked(m_activeText, false);
            // Kept even when no video is active; the video rule above hands it to the next video
            // that is checked.
            m_activeText = row;
            if (m_activeVideo && m_activeVideo->stream())
                m_activeVideo->stream()->setTextSubtitle(s);
            announce(s, true);
            return;
        }
        if (subType == KX_SUBTITLE_BITMAP) {
            // A bitmap subtitle can lie only over a video of its own file. If that file already
            // supplies the preview video, just the overlay index changes.
            if (m_activeVideo && m_activeVideo->parent() == row->parent()) {
                QScopedValueRollback<bool> updating(m_updating, true);
                // Read before setSubpicOverlay, because overlayRow answers by the index that is
                // about to be replaced.
                InputTreeItem* current = overlayRow(m_activeVideo);
                if (current != row)
                    setRowChecked(current, false);
                m_activeVideo->stream()->setSubpicOverlay(s->number());
                announce(s, true);
                return;
            }
            // The active video, if there is one, belongs to another file, so the first video of
            // the subtitle's file becomes the preview video.
            InputTreeItem* video = firstVideoRow(row->parent());
            if (!video || !video->stream())
                return;
            // Set before the video is checked, so that the video rule finds this row as the
            // overlay. No guard is taken in this branch, because the check on the video row has to
            // get through to the rules.
            video->stream()->setSubpicOverlay(s->number());
            if (video->checkState(2) == Qt::Checked)
                onStreamCheckChanged(video, true); // built checked: the rule runs all the same
            else
                setRowChecked(video, true); // the check runs the video rule
            return;
        }
        QScopedValueRollback<bool> updating(m_updating, true);
        announce(s, true);
        return;
    }

    QScopedValueRollback<bool> updating(m_updating, true);
    if (type == InputTreeItem::VideoRow) {
        // The guard keeps the subtitle rule from running, so the overlay loses its check mark
        // while the video keeps its overlay index. Checking the video again therefore marks the
        // same overlay.
        setRowChecked(overlayRow(row), false);
        if (row == m_activeVideo)
            m_activeVideo = nullptr;
        announce(s, false);
        return;
    }
    if (subType == KX_SUBTITLE_TEXT) {
        // Cleared only if the video still uses this very subtitle, so another one set in the
        // meantime stays.
        if (m_activeVideo && m_activeVideo->stream() && m_activeVideo->stream()->textSubtitle() == s)
            m_activeVideo->stream()->setTextSubtitle(nullptr);
        if (row == m_activeText)
            m_activeText = nullptr;
        announce(s, false);
        return;
    }
    if (subType == KX_SUBTITLE_BITMAP) {
        if (!m_activeVideo)
            KX_MODEL_FAIL("QInputTreeWidget.onStreamCheckChanged: subpicture unchecked without a preview video");
        else if (m_activeVideo->parent() == row->parent() && m_activeVideo->stream())
            m_activeVideo->stream()->setSubpicOverlay(-1);
    }
    announce(s, false);
}

// Checking an output stream ends the preview of the input streams. The rows are unchecked under
// the guard, so the rules do not run and the signals are sent by hand. Unchecking an output stream
// brings no input stream back.
void QInputTreeWidget::_onOutputStreamChecked(OutputStream*, bool checked)
{
    if (!checked)
        return;
    EventMapper* hub = eventMapper();
    QScopedValueRollback<bool> updating(m_updating, true);
    if (InputTreeItem* video = m_activeVideo) {
        InputTreeItem* overlay = overlayRow(video);
        setRowChecked(video, false);
        setRowChecked(overlay, false);
        // Cleared before the signal, so a slot that asks for activeVideoStream already gets null.
        m_activeVideo = nullptr;
        if (hub)
            emit hub->inputStreamChecked(video->stream(), false);
    }
    if (InputTreeItem* text = m_activeText) {
        setRowChecked(text, false);
        m_activeText = nullptr;
        if (hub)
            emit hub->inputStreamChecked(text->stream(), false);
    }
}

// Setting the check mark works like a click on the box, as the change runs through itemChanged. A
// row that is already checked causes no change and so no signal.
void QInputTreeWidget::selectStream(int fileIndex, int type, int number)
{
    InputTreeItem* row = findStreamItem(fileIndex, type, number);
    if (!row) {
        KX_MODEL_FAIL("QInputTreeWidget.selectStream: no such stream row");
        return;
    }
    setRowChecked(row, true);
}

// ---- removal -----------------------------------------------------------------------------

void QInputTreeWidget::removeSelected()
{
    removeSelected(true);
}

// Closes one file per call, even if several are selected: the one that holds the first selected
// row at whatever level, or the first file if nothing is selected. In an empty tree nothing
// happens.
void QInputTreeWidget::removeSelected(bool ask)
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    QTreeWidgetItem* row = selected.isEmpty() ? topLevelItem(0) : selected.first();
    while (row && row->parent())
        row = row->parent();
    if (!row)
        return;
    removeFile(indexOfTopLevelItem(row), ask);
}

// Must run while the rows are still in the tree, since it follows their parents and looks up the
// pressed row by position. A null pointer counts as outside the file.
void QInputTreeWidget::forgetRowsOf(QTreeWidgetItem* fileRow)
{
    auto inside = [fileRow](QTreeWidgetItem* r) {
        for (; r; r = r->parent())
            if (r == fileRow)
                return true;
        return false;
    };
    if (inside(m_activeVideo))
        m_activeVideo = nullptr;
    if (inside(m_activeText))
        m_activeText = nullptr;
    if (inside(m_contextRow))
        m_contextRow = nullptr;
    // The press is stored as a point, not as a row. After the removal the same point could lie
    // over a row of another file and start a drag of that one.
    if (QTreeWidgetItem* pressed = m_press.x() != kNoDrag ? itemAt(m_press) : nullptr; inside(pressed))
        m_press = QPoint(kNoDrag, 0);
}

// The order matters: ask, uncheck, drop the stored pointers, delete, then signal. The preview
// rules need the rows alive, and fileRemoved carries the index the file had before it was taken
// out.
void QInputTreeWidget::removeFile(int fileIndex, bool ask)
{
    InputTreeItem* fileRow = fileItem(fileIndex);
    if (!fileRow)
        return;
    const InputFile* file = fileRow->file();
    AppSettings* settings = appSettings();
    // The question appears only for a file still referenced and while the setting is 0. "Always
    // yes" stores 1, so later closings go through unasked. Without a settings object the file is
    // closed without a question.
    if (ask && file && !file->isUnreferenced() && settings && settings->warnCloseUsedFile() == 0) {
        QMessageBox box(QMessageBox::Warning, tr("Confirm file close..."),
                        tr("This file is used as source for current task. If you close it, it will be removed from "
                           "output task too. Do you wish to remove it?"),
                        QMessageBox::NoButton, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box.addButton(QMessageBox::YesToAll)->setText(tr("Always yes"));
        box.addButton(QMessageBox::Yes);
        box.addButton(QMessageBox::No);
        const int answer = KxPrompt::execDialog(&box, box.windowTitle());
        if (answer == QMessageBox::YesToAll)
            settings->setWarnCloseUsedFile(1);
        else if (answer != QMessageBox::Yes)
            return;
    }

    // Unchecking runs the preview rules, which announce every stream that leaves the preview.
    bool hadVideo = false;
    {
        // Forced to false because, under a guard left on by a caller, the rules would be skipped
        // and m_activeVideo would be dropped without a signal.
        QScopedValueRollback<bool> updating(m_updating, false);
        for (int i = 0; i < fileRow->childCount(); ++i) {
            QTreeWidgetItem* c = fileRow->child(i);
            // The state is read when each row's turn comes, because unchecking a video may already
            // have cleared an overlay further down.
            if (c->data(2, Qt::CheckStateRole).isValid() && c->checkState(2) == Qt::Checked) {
                if (c->type() == InputTreeItem::VideoRow)
                    hadVideo = true;
                c->setCheckState(2, Qt::Unchecked);
            }
        }
    }
    forgetRowsOf(fileRow);
    if (m_contextFile == fileIndex)
        m_contextFile = -1;
    // Qt hands over the item when it is taken out. Deleting it also deletes its stream and
    // property rows, but not the InputFile, which the row only points to.
    delete takeTopLevelItem(fileIndex);

    if (topLevelItemCount() == 0)
        emit removeEnabled(false);
    emit fileRemoved(fileIndex);

    // If a checked video went with the file, the first remaining video stream with number 0 takes
    // its place, searched from the top file down. Otherwise the preview is left as it is.
    if (hadVideo) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            const InputTreeItem* f = fileItem(i);
            if (!f)
                continue;
            for (int j = 0; j < f->childCount(); ++j) {
                auto* c = static_cast<InputTreeItem*>(f->child(j));
                if (c->type() == InputTreeItem::VideoRow && c->stream() && c->stream()->number() == 0) {
                    setRowChecked(c, true);
                    return;
                }
            }
        }
    }
}

// ---- context menu, double click, keys -----------------------------------------------------

void QInputTreeWidget::setContextMenu(QMenu* menu)
{
    // The entries of an earlier call go first, so a repeated call does not double them. A deleted
    // QAction leaves its menu, so the first action read below is never one of these.
    delete m_closeAction.data();
    delete m_addAction.data();
    delete m_separator.data();
    m_menu = menu;
    if (!menu)
        return;
    // Inserting before null appends, which covers an empty menu. A menu with A and B ends up as
    // add entry, separator, A, B, close entry.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    m_addAction = new QAction(tr("Add to output project"), menu);
    connect(m_addAction, &QAction::triggered, this, &QInputTreeWidget::_onAddToOutput);
    menu->insertAction(first, m_addAction);
    m_separator = menu->insertSeparator(first);
    m_closeAction = new QAction(QIcon(QStringLiteral(":/icons/images/minus videoaudio 2.png")), tr("Close"), menu);
    connect(m_closeAction, &QAction::triggered, this, &QInputTreeWidget::_onCloseAction);
    menu->addAction(m_closeAction);
}

void QInputTreeWidget::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_menu) {
        e->ignore();
        return;
    }
    auto* row = static_cast<InputTreeItem*>(itemAt(e->pos()));
    if (row) {
        InputTreeItem* stream = row->streamRow();
        InputTreeItem* file = row->fileRow();
        // A property row stands for its stream, so adding from it takes the stream, while closing
        // uses the index of the whole file.
        m_contextRow = stream ? stream : file;
        m_contextFile = file ? indexOfTopLevelItem(file) : -1;
    } else {
        m_contextRow = nullptr;
        m_contextFile = -1;
    }
    // Over empty space the close entry stays visible but disabled, while the add entry and its
    // separator are hidden.
    const bool over = m_contextRow != nullptr;
    if (m_closeAction)
        m_closeAction->setEnabled(over);
    if (m_addAction)
        m_addAction->setVisible(over);
    if (m_separator)
        m_separator->setVisible(over);
    // popup returns at once, so the clicked row and file index are kept in members for the action
    // that may follow.
    m_menu->popup(e->globalPos());
    e->accept();
}

void QInputTreeWidget::_onAddToOutput()
{
    if (m_contextRow)
        _onItemDoubleClicked(m_contextRow, 0);
}

void QInputTreeWidget::_onCloseAction()
{
    if (m_contextFile >= 0)
        removeFile(m_contextFile, true);
    // Dropped after use, since the index may now belong to another file.
    m_contextFile = -1;
}

void QInputTreeWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A double click adds the row to the output. With Qt's own handling left on it would also
    // expand or collapse the row, so that is off during the base call and then restored.
    const bool expands = expandsOnDoubleClick();
    setExpandsOnDoubleClick(false);
    QTreeWidget::mouseDoubleClickEvent(e);
    setExpandsOnDoubleClick(expands);
}

void QInputTreeWidget::_onItemDoubleClicked(QTreeWidgetItem* row, int)
{
    auto* r = static_cast<InputTreeItem*>(row);
    EventMapper* hub = eventMapper();
    if (!r || !hub)
        return;
    // A file row offers all of its file, a stream row just itself; a double click on a property
    // row does nothing.
    if (r->isFileRow())
        emit hub->addOutputStreamsFromFile(r->file());
    else if (r->isStreamRow())
        emit hub->addOutputStream(r->stream());
}

void QInputTreeWidget::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete) {
        removeSelected(true);
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

// ---- drag source -------------------------------------------------------------------------

void QInputTreeWidget::mousePressEvent(QMouseEvent* e)
{
    QTreeWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    // Only the position is noted here; the drag starts in mouseMoveEvent once the mouse has moved
    // far enough. Property rows and empty space cannot be dragged.
    auto* row = static_cast<InputTreeItem*>(itemAt(pos));
    if (row && (row->isFileRow() || row->isStreamRow()))
        m_press = pos;
    else
        m_press = QPoint(kNoDrag, 0);
}

void QInputTreeWidget::mouseMoveEvent(QMouseEvent* e)
{
    // The base class is not called, so moving with the button held neither extends the selection
    // nor starts Qt's own item drag.
    if (m_press.x() == kNoDrag || !(e->buttons() & Qt::LeftButton))
        return;
    // The Manhattan length adds both axes: a move from (50, 40) to (56, 45) counts 6 + 5 = 11 and
    // starts a drag if the required distance is 10.
    if ((e->position().toPoint() - m_press).manhattanLength() >= QApplication::startDragDistance())
        startDrag(Qt::CopyAction);
}

void QInputTreeWidget::dragEnterEvent(QDragEnterEvent* e)
{
    // The tree is a source of drags, not a target, so it turns down drags of its own rows too.
    e->ignore();
}

namespace {

// What a file or stream row carries: video, audio, subtitles.
bool dragFacts(InputTreeItem* row, KxDecodePipe* pipe, bool& video, bool& audio, bool& subtitles)
{
    // A file row is judged by the stream counts of its pipe, which must not be null here. A stream
    // row is judged by its own type and sets exactly one flag.
    if (row->isFileRow()) {
        video = pipe->nrStreams(KX_STREAM_VIDEO) > 0;
        audio = pipe->nrStreams(KX_STREAM_AUDIO) > 0;
        subtitles = pipe->nrStreams(KX_STREAM_SUBPIC) > 0;
    } else {
        video = row->type() == InputTreeItem::VideoRow;
        audio = row->type() == InputTreeItem::AudioRow;
        subtitles = row->type() == InputTreeItem::SubtitleRow;
    }
    return video || audio || subtitles;
}

} // namespace

QString QInputTreeWidget::dragPictureFor(bool hasVideo, bool hasAudio)
{
    if (hasVideo && hasAudio)
        return QStringLiteral(":/icons/images/muxer.png");
    if (hasVideo)
        return QStringLiteral(":/icons/images/video.png");
    // Everything without video gets this picture, a row with subtitles alone included.
    return QStringLiteral(":/icons/images/audio.png");
}

// The caller owns the result. Null means that the row cannot be dragged: it is no file or stream
// row, has no pipe, or carries no video, audio or subtitles.
QMimeData* QInputTreeWidget::mimeDataForRow(QTreeWidgetItem* item) const
{
    auto* row = static_cast<InputTreeItem*>(item);
    if (!row || !(row->isFileRow() || row->isStreamRow()))
        return nullptr;
    KxDecodePipe* pipe = row->decodePipe();
    if (!pipe) {
        KX_MODEL_FAIL("QInputTreeWidget.mimeDataForRow: a dragged row without decode pipe");
        return nullptr;
    }
    bool video = false, audio = false, subtitles = false;
    if (!dragFacts(row, pipe, video, audio, subtitles))
        return nullptr;
    // Created after the last check, so no early return has to delete it.
    auto* data = new QMimeData;
    if (row->isStreamRow()) {
        data->setData(QString::fromLatin1(kxMimeInputStream), inputTreeDragNumber(row->stream()));
    } else {
        data->setUrls({QUrl::fromLocalFile(anyToQString(pipe->getParam("filename")))});
        data->setData(QString::fromLatin1(kxMimeDecoder), inputTreeDragNumber(pipe));
    }
    data->setData(QString::fromLatin1(kItemModelFormat), QByteArray());
    return data;
}

void QInputTreeWidget::startDrag(Qt::DropActions)
{
    auto* row = static_cast<InputTreeItem*>(m_press.x() != kNoDrag ? itemAt(m_press) : nullptr);
    // Cleared once the row is known and before the drag runs, so further moves cannot start a
    // second drag from the same press.
    m_press = QPoint(kNoDrag, 0);
    QMimeData* data = mimeDataForRow(row);
    // Past this point the row and its pipe are known to exist, which dragFacts relies on.
    if (!data)
        return;
    bool video = false, audio = false, subtitles = false;
    dragFacts(row, row->decodePipe(), video, audio, subtitles);
    auto* drag = new QDrag(this);
    // The QDrag takes ownership of the data, and Qt deletes the QDrag itself after the drag.
    drag->setMimeData(data);
    drag->setPixmap(QPixmap(dragPictureFor(video, audio)));
    drag->exec(Qt::CopyAction);
}

#include "moc_qinputtreewidget.cpp"
