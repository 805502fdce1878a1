// The output streams tree: drag and drop from the input tree, the input panel's add
// requests, the context menus, the Delete key, the double click and the slots that add
// and remove streams, programs and links.

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScopedValueRollback>
#include <QMimeData>
#include <QSignalBlocker>

#include <algorithm>
#include <vector>

#include "eventmapper.h"
#include "inputtreedrag.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "modelutil.h"
#include "outputfile.h"
#include "outputstreamsbox.h"
#include "outputtree.h"
#include "project.h"

namespace {

// The kind tells what _dragSource points to, an InputFile for DragFile or an InputStream for
// DragStream. It decides the cast in dragEnterEvent, _dropTargets and dropEvent, so kind and
// source have to be set together.
enum DragKind { DragFile = 2,
                DragStream = 3 };

quintptr addressOf(const void* p)
{
    return reinterpret_cast<quintptr>(p);
}

// An action carries the row's address as a number. The row may be deleted while the menu is open,
// so the value is only good for a lookup through liveRow.
QVariant rowData(const QTreeWidgetItem* row)
{
    return QVariant::fromValue(static_cast<qulonglong>(addressOf(row)));
}

// The row of `list` whose address a menu action carries (compared, never dereferenced).
OutTreeItem* liveRow(const QList<OutTreeItem*>& list, const QVariant& data)
{
    const quintptr a = static_cast<quintptr>(data.toULongLong());
    for (OutTreeItem* row : list)
        if (addressOf(row) == a)
            return row;
    // Reached when the row went away in the meantime, for instance through a rebuild. The menu
    // action then does nothing.
    return nullptr;
}

// Receivers get the address of a list that is a local variable of the caller, so they must read it
// during the emission and not keep the pointer.
void emitInputsChanged(const OutputStreamList& list)
{
    if (EventMapper* hub = eventMapper())
        emit hub->outputStreamInputsChanged(&list);
}

} // namespace

void OutputTree::setStatus(const QString& text)
{
    if (_status)
        _status->setText(text);
}

const QObject* OutputTree::dragSourceOf(const QDropEvent* e) const
{
    // Qt reports a null source when the drag started in another application.
    return e ? e->source() : nullptr;
}

void OutputTree::runMenu(QMenu* menu, const QPoint& globalPos)
{
    menu->exec(globalPos);
}

// ------------------------------------------------------------------ drag state

bool OutputTree::resolveDrag(const QDropEvent* e, int& kind, void*& source, bool* wholeFile) const
{
    const InputTreeDrag d = readInputTreeDrag(e->mimeData(), dragSourceOf(e));
    if (wholeFile)
        *wholeFile = d.file != nullptr;
    if (d.file) {
        // A file without streams is refused. A file with a single stream turns into a stream drag,
        // so a subtitle file can be dropped on a video row as an overlay, while wholeFile still
        // remembers that a file row was dragged.
        const int n = d.file->streams().count();
        if (n == 0)
            return false;
        kind = n == 1 ? DragStream : DragFile;
        source = n == 1 ? static_cast<void*>(d.file->streams().at(0)) : static_cast<void*>(d.file);
        return source != nullptr;
    }
    if (d.stream) {
        kind = DragStream;
        source = d.stream;
        return true;
    }
    return false;
}

bool OutputTree::isCurrentDrag(const QDropEvent* e) const
{
    int kind = 0;
    void* source = nullptr;
    // The drag data is resolved anew at each event and compared with what dragEnterEvent stored. A
    // file closed during the drag therefore makes the later move or drop fail here, before
    // _dragSource is used.
    return _dragActive && resolveDrag(e, kind, source) && kind == _dragKind && source == _dragSource;
}

void OutputTree::endDrag()
{
    // Deletes the temporary rows along with those of their streams that still have no source. A
    // drop that wants to keep its row takes it out of _emptySlots before coming here.
    _removeTempSlots();
    _markItems({});
    setPalette(_normalPalette);
    _dragActive = false;
}

OutTreeItem* OutputTree::addTempSlot(QTreeWidgetItem* parent, OutputStream* os)
{
    auto* row = new OutStreamItem(parent, os);
    // The flag is what _removeTempSlots looks for. The row starts hidden and is entered in
    // _emptySlots only, not in _streamItems.
    row->_transient = true;
    row->setHidden(true);
    row->setExpanded(true);
    _emptySlots.append(row);
    return row;
}

bool OutputTree::feedsOutput(const InputStream* s, OutTreeItem* program) const
{
    OutputFile* out = output();
    if (!out || !s)
        return false;
    OutputStreamList inProgram;
    // The row's position in _programItems is the program index. Without a program row, all streams
    // of the output are searched.
    if (program)
        out->programStreams(inProgram, static_cast<int>(_programItems.indexOf(program)));
    const OutputStreamList* streams = program ? &inProgram : out->streams();
    for (OutputStream* os : *streams)
        if (os && os->type() == s->type())
            for (InputStream* src : os->sources())
                if (src && src->isSame(s))
                    return true;
    return false;
}

bool OutputTree::allLinked(InputFile* f, OutTreeItem* program) const
{
    bool any = false;
    for (int t : KX_STREAM_TYPES) {
        any = any || f->nrStreams(t) > 0;
        if (!unlinkedStreams(f, t, program).isEmpty())
            return false;
    }
    // A file without any stream is not reported as linked, although no unlinked stream was found
    // either.
    return any;
}

QList<InputStream*> OutputTree::unlinkedStreams(InputFile* f, int type, OutTreeItem* program) const
{
    QList<InputStream*> list;
    // The file's order is kept, and fillSlots relies on it when it pairs slots with streams. A
    // null file gives an empty list.
    for (int j = 0; f && j < f->nrStreams(type); ++j)
        if (InputStream* s = f->stream(type, j); s && !feedsOutput(s, program))
            list.append(s);
    return list;
}

void OutputTree::makeFileSlots(InputFile* f)
{
    OutputFile* out = output();
    OutTreeItem* target = targetItem();
    setPalette(_dropPalette);
    if (!out || !target)
        return;
    if (!_programItems.isEmpty()) {
        for (int t : KX_STREAM_TYPES) {
            const int n = f->nrStreams(t);
            const int c = out->canAddStreams(t);
            if (n == 0 || c < 0)
                continue;
            const int r = std::min(n, c);
            std::vector<int> free;
            for (OutTreeItem* p : _programItems) {
                free.push_back(countEmptySlots(p, t));
                kx_dbg()->log(KX_DBG_VERBOSE, "[OutputTree] program PID %d, type %d: %d free",
                              static_cast<OutProgramItem*>(p)->_programPid, t, free.back());
            }
            // Each pass makes sure that a program has room for one more stream of this type. With
            // r = 2 and free counts 1 and 0, the first pass uses up the first program's slot and
            // gives the second a temporary one. In the second pass both counts are 0, so both get
            // a temporary row.
            for (int pass = 0; pass < r; ++pass) {
                OutputStream* created = nullptr;
                for (int i = 0; i < _programItems.size(); ++i) {
                    if (free[i] != 0 || !_allowTempSlots) {
                        --free[i];
                        continue;
                    }
                    // At most one stream is made per pass, and all programs lacking a slot in that
                    // pass show a row for it. A pass thus uses up no more than one of the streams
                    // the output may still take.
                    if (!created && out->canAddStreams(t) > 0)
                        created = out->addStream(t);
                    if (!created)
                        break;
                    kx_dbg()->log(KX_DBG_VERBOSE, "[OutputTree] temporary slot in program PID %d, type %d",
                                  static_cast<OutProgramItem*>(_programItems.at(i))->_programPid, t);
                    addTempSlot(_programItems.at(i), created);
                }
            }
        }
        return;
    }
    if (!_allowTempSlots)
        return;
    for (int t : KX_STREAM_TYPES) {
        // Slots the output already has are subtracted from what the file could fill. With 4
        // streams still allowed, 3 unlinked in the file and 1 open slot, k is 2, which makes 3
        // slots in all. A zero or negative k adds nothing.
        const int k = std::min(out->canAddStreams(t), static_cast<int>(unlinkedStreams(f, t).size())) -
                      out->nrUnlinkedStreams(t);
        for (int i = 0; i < k && out->canAddStreams(t) > 0; ++i) {
            OutputStream* os = out->addStream(t);
            if (!os)
                break;
            kx_dbg()->log(KX_DBG_VERBOSE, "[OutputTree] creating slot, type %d, stream %d", t, os->number());
            addTempSlot(target, os);
        }
    }
}

bool OutputTree::makeStreamSlots(InputStream* s)
{
    OutputFile* out = output();
    OutTreeItem* target = targetItem();
    if (!out || !target)
        return false;
    const int t = s->type();
    const int c = out->canAddStreams(t);
    // The drag is turned away at the door only if the stream could go nowhere: no stream of its
    // type can be added, none exists to be replaced, and it is not a subtitle that could overlay a
    // video stream.
    if (c < 1 && out->nrStreams(t) == 0 && (t != KX_STREAM_SUBPIC || out->nrStreams(KX_STREAM_VIDEO) == 0))
        return false;
    setPalette(_dropPalette);
    // A file linked already gets no further stream for its one stream (a program may take
    // it all the same: the drop decides per program).
    if (!_allowTempSlots || c <= 0 || (_dragWholeFile && _programItems.isEmpty() && feedsOutput(s)))
        return true;
    if (!_programItems.isEmpty()) {
        // Only programs without an open slot of this type need a row. They all get one for the
        // same new stream, and the drop later decides which program takes it.
        QList<OutTreeItem*> needy;
        for (OutTreeItem* p : _programItems)
            if (countEmptySlots(p, t) == 0)
                needy.append(p);
        if (needy.isEmpty())
            return true;
        if (OutputStream* os = out->addStream(t))
            for (OutTreeItem* p : needy)
                addTempSlot(p, os);
    } else if (out->nrUnlinkedStreams(t) == 0) {
        if (OutputStream* os = out->addStream(t))
            addTempSlot(target, os);
    }
    return true;
}

// ------------------------------------------------------------------ drag events

void OutputTree::dragEnterEvent(QDragEnterEvent* e)
{
    int kind = 0;
    void* source = nullptr;
    bool wholeFile = false;
    // Another program's data, a file closed since, or any other number: not ours.
    if (!hasInputTreeFormat(e->mimeData()) || !resolveDrag(e, kind, source, &wholeFile)) {
        e->ignore();
        return;
    }
    // A drag that neither left nor dropped would still have its temporary streams in the model.
    // They go before new ones are made.
    if (_dragActive)
        endDrag();
    {
        // Deselecting rows here only clears the view for the drag marks. The guard and the blocker
        // keep it from changing the project's selected stream or reaching listeners of the tree.
        const QScopedValueRollback<bool> guard(_inUpdate, true);
        const QSignalBlocker blocker(this);
        if (QTreeWidgetItem* current = currentItem())
            current->setSelected(false);
        if (OutTreeItem* target = targetItem())
            target->setSelected(false);
        _dragKind = kind;
        _dragSource = source;
        _dragWholeFile = wholeFile;
        if (kind == DragFile) {
            makeFileSlots(static_cast<InputFile*>(source));
        } else if (!makeStreamSlots(static_cast<InputStream*>(source))) {
            e->ignore();
            return;
        }
    }
    // isCurrentDrag() demands this flag, so move and drop events are refused unless the slots were
    // set up first.
    _dragActive = true;
    QTreeWidget::dragEnterEvent(e);
    // The base class accepts or ignores the event by its own mime type rules, so the action and
    // the acceptance are set after its call to have the last word. dragMoveEvent does the same.
    e->setDropAction(e->proposedAction());
    e->accept();
}

void OutputTree::dragMoveEvent(QDragMoveEvent* e)
{
    if (!hasInputTreeFormat(e->mimeData()))
        KX_MODEL_FAIL("OutputTree.dragMoveEvent: drag data of another kind");
    QList<OutTreeItem*> targets;
    bool keepMarks = false;
    // _dropTargets returns true for a refusal. The marks are then cleared, so no rows of an
    // earlier position stay promised to the drag.
    if (!isCurrentDrag(e) || _dropTargets(itemAt(e->position().toPoint()), _dragSource, _dragKind, targets, keepMarks)) {
        _markItems({});
        e->ignore();
        return;
    }
    if (!keepMarks)
        _markItems(targets);
    QTreeWidget::dragMoveEvent(e);
    e->setDropAction(e->proposedAction());
    e->accept();
}

void OutputTree::dragLeaveEvent(QDragLeaveEvent* e)
{
    _markItems({});
    setPalette(_normalPalette);
    _removeTempSlots();
    setStatus(QString());
    // The temporary rows have been deleted by now, so this shows whatever stream rows remain.
    for (OutTreeItem* row : _streamItemList())
        row->setHidden(false);
    _dragActive = false;
    QTreeWidget::dragLeaveEvent(e);
}

void OutputTree::dropEvent(QDropEvent* e)
{
    if (!hasInputTreeFormat(e->mimeData())) {
        e->ignore();
        return;
    }
    setStatus(QString());
    // The base class's dropEvent is not called, since this class carries out the drop on the
    // project model. Its clean-up, ending the auto scroll and the view's dragging state, has to be
    // done by hand.
    stopAutoScroll();
    setState(NoState);
    if (!isCurrentDrag(e)) {
        endDrag();
        e->ignore();
        return;
    }
    if (_dragKind == DragStream)
        dropStream(static_cast<InputStream*>(_dragSource));
    else
        dropFile();
    _dragActive = false;
    e->setDropAction(e->proposedAction());
    e->accept();
}

// ------------------------------------------------------------------ drop targets

bool OutputTree::_dropTargets(QTreeWidgetItem* row, void* source, int kind, QList<OutTreeItem*>& targets,
                              bool& keepMarks)
{
    targets.clear();
    keepMarks = false;
    if (!source || !output() || !targetItem())
        return true;
    if (kind == DragStream)
        return streamTargets(row, static_cast<InputStream*>(source), targets);
    return fileTargets(row, static_cast<InputFile*>(source), targets, keepMarks);
}

// Picks the single row a dragged stream would go to. On a stream row it replaces the source or
// adds an overlay, and on a target row, a program row or empty space it looks for an open slot.
// Returning true refuses the position, and the status line usually says why.
bool OutputTree::streamTargets(QTreeWidgetItem* row, InputStream* s, QList<OutTreeItem*>& targets)
{
    OutputFile* out = output();
    const int t = s->type();
    const QString label = sourceLabel(s);
    auto* r = static_cast<OutTreeItem*>(row);
    if (r && (r->type() == OutSourceRow || r->type() == OutOverlayRow))
        r = streamItem(r);
    // With temporary slots switched off, a position that is not on a stream row is redirected to
    // an existing one. The target row and empty space lead to the first stream, and a program row
    // to its own first child. The type checks below still apply.
    if (!_allowTempSlots) {
        const QList<OutTreeItem*> streams = _streamItemList();
        if (streams.isEmpty())
            return true;
        if (!r || r->type() == OutTargetRow)
            r = streams.first();
        else if (r->type() == OutProgramRow)
            r = r->childCount() > 0 ? static_cast<OutTreeItem*>(r->child(0)) : streams.first();
    }
    if (r && r->isStreamRow()) {
        OutputStream* os = outputStream(r);
        if (!os)
            return true;
        if (os->type() == t) {
            setStatus(r->_transient ? tr("Add new stream...") : tr("Set stream source..."));
            if (OutTreeItem* src = sourceItem(r))
                src->_markText = label;
            targets.append(r);
            return false;
        }
        if (os->type() == KX_STREAM_VIDEO && t == KX_STREAM_SUBPIC) {
            InputStream* video = os->source(0);
            if (!video) {
                setStatus(tr("Can't add subtitle overlay, must set video source first"));
                return true;
            }
            // A bitmap subtitle can only overlay video from the same file. Other subtitle kinds
            // may come from any file, as long as the video stream has a source.
            if (s->subtitleType() == KX_SUBTITLE_BITMAP && !(s->file() && s->file()->isSameFile(video->file()))) {
                setStatus(tr("Can't add MPEG subtitle overlay, must be from the same source as video"));
                return true;
            }
            if (OutTreeItem* overlay = overlayItem(r))
                overlay->_markText = label;
            r->_markChild = OutOverlayRow;
            targets.append(r);
            setStatus(tr("Add subtitle overlay..."));
            return false;
        }
        setStatus(tr("Not allowed... wrong stream type"));
        return true;
    }
    if (r && r->type() != OutTargetRow && r->type() != OutProgramRow)
        return true;
    OutTreeItem* parent = targetItem();
    // Empty space below the rows means the last program and the target row means the first one.
    // Over a program row, that program itself is used.
    if (!_programItems.isEmpty())
        parent = !r ? _programItems.last() : r->type() == OutTargetRow ? _programItems.first()
                                                                       : r;
    if (_dragWholeFile && feedsOutput(s, _programItems.isEmpty() ? nullptr : parent)) {
        setStatus(tr("The file's streams are linked already"));
        return true;
    }
    if (OutTreeItem* slot = findEmptySlot(parent, t)) {
        setStatus(slot->_transient ? tr("Add new stream...") : tr("Set stream source..."));
        if (OutTreeItem* src = sourceItem(slot))
            src->_markText = label;
        targets.append(slot);
        return false;
    }
    // If streams of this type exist, the output has no room for another. If there are none, the
    // type itself is not accepted. tr() leaves %1 in place for typeName to fill.
    setStatus(typeName(t, out->nrStreams(t) > 0 ? tr("No more %1 streams allowed") : tr("Streams of type %1 not allowed")));
    return true;
}

// Walks the slots in order and gives each the next unlinked stream of its own type. With one video
// and two audio slots and a file offering one video and three audio streams, three pairs result
// and the last audio stream is left out. Slots of a type that has run out are skipped.
void OutputTree::fillSlots(const QList<OutTreeItem*>& slotRows, InputFile* f, QList<OutTreeItem*>& targets,
                           OutTreeItem* program)
{
    KxAVS3plet<QList<InputStream*>> free;
    for (int t : KX_STREAM_TYPES)
        free.at(t) = unlinkedStreams(f, t, program);
    for (OutTreeItem* row : slotRows) {
        const int t = row->type();
        if (!KxAVS3plet<int>::isType(t) || free.at(t).isEmpty())
            continue;
        InputStream* s = free.at(t).takeFirst();
        if (OutTreeItem* src = sourceItem(row))
            src->_markText = sourceLabel(s);
        targets.append(row);
        // Appended together with targets, so entry i of one list belongs to entry i of the other.
        // dropFile pairs them by index.
        _fileDropSources.append(s);
    }
}

bool OutputTree::fileTargets(QTreeWidgetItem* row, InputFile* f, QList<OutTreeItem*>& targets, bool& keepMarks)
{
    OutputFile* out = output();
    auto* r = static_cast<OutTreeItem*>(row);
    if (!_programItems.isEmpty()) {
        if (!r)
            r = _programItems.last();
        else if (r->type() == OutTargetRow)
            r = _programItems.first();
    }
    if (r && (r->type() == OutSourceRow || r->type() == OutOverlayRow))
        r = streamItem(r);
    // The pointer is over a slot made for this very drag. The marks stay, and so must
    // _fileDropSources, which is why this return comes before the list is cleared.
    if (r && r->isStreamRow() && r->_transient && _emptySlots.contains(r)) {
        keepMarks = true;
        return false;
    }
    _fileDropSources.clear();
    if (r && r->isStreamRow()) {
        // Replacing the sources of existing streams, the row under the pointer first.
        QList<OutTreeItem*> candidates = _streamItemList();
        candidates.removeAll(r);
        // The row under the pointer moves to the front and receives the file's first stream of its
        // type. With audio #0, #1 and #2, the pointer on #2 and a file with two audio streams, #2
        // gets the first, #0 the second, and #1 keeps its source.
        candidates.prepend(r);
        OutTreeItem* program = programItem(r);
        // With two or more programs the replacement stays inside the one under the pointer, so the
        // other programs' rows are not touched. With fewer there is nothing to separate.
        const bool perProgram = _programItems.size() >= 2;
        if (perProgram) {
            QList<OutTreeItem*> inProgram;
            for (OutTreeItem* c : candidates)
                if (programItem(c) == program)
                    inProgram.append(c);
            candidates = inProgram;
        }
        for (int t : KX_STREAM_TYPES) {
            // No more streams are replaced than the file can supply or the output, or the program,
            // has of this type.
            const int n = std::min(f->nrStreams(t), perProgram ? countChildren(program, t) : out->nrStreams(t));
            int j = 0;
            for (OutTreeItem* c : candidates) {
                if (j >= n)
                    break;
                if (c->type() != t)
                    continue;
                if (OutTreeItem* src = sourceItem(c))
                    src->_markText = sourceLabel(f->stream(t, j));
                targets.append(c);
                _fileDropSources.append(f->stream(t, j));
                ++j;
            }
        }
        setStatus(targets.isEmpty() ? tr("Not allowed") : tr("Add stream(s) from file, replace existing..."));
        return targets.isEmpty();
    }
    if (r && r->type() == OutProgramRow) {
        QList<OutTreeItem*> slotRows;
        for (OutTreeItem* s : _emptySlots)
            if (s->parent() == r)
                slotRows.append(s);
        // A program takes the file's streams that feed none of its own.
        fillSlots(slotRows, f, targets, r);
        setStatus(!targets.isEmpty() ? tr("Add streams from file, keep already linked if any...")
                  : allLinked(f, r)  ? tr("The file's streams are linked already")
                                     : tr("Not allowed"));
        return targets.isEmpty();
    }
    if (r && r->type() != OutTargetRow)
        return true;
    // updateView() enters the output's own open slots first and addTempSlot appends after them, so
    // existing empty streams are filled before newly made ones.
    fillSlots(_emptySlots, f, targets);
    setStatus(!targets.isEmpty() ? tr("Add streams from file, keep existing...")
              : allLinked(f)     ? tr("The file's streams are linked already")
                                 : tr("No more streams allowed"));
    return targets.isEmpty();
}

// ------------------------------------------------------------------ drops

void OutputTree::dropStream(InputStream* s)
{
    OutputFile* out = output();
    if (_markedItems.size() != 1)
        KX_MODEL_FAIL("OutputTree.dropEvent: exactly one marked row expected");
    if (_markedItems.isEmpty() || !out) {
        endDrag();
        return;
    }
    OutTreeItem* r = _markedItems.first();
    // The row has to leave the list before endDrag(), which otherwise treats it as an unused
    // temporary slot and deletes it.
    _emptySlots.removeAll(r);
    OutputStream* os = outputStream(r);
    OutTreeItem* program = programItem(r);
    // Read now, because changed() rebuilds all rows later on. Without programs the row is null and
    // the index is -1, and addToProgram is then skipped.
    const int programIndex = _programItems.indexOf(program);
    if (!os) {
        endDrag();
        return;
    }
    if (s->type() != os->type()) {
        bool overlaid = false;
        if (os->type() == KX_STREAM_VIDEO && s->type() == KX_STREAM_SUBPIC) {
            // Dropping the overlay the stream already has ends the drag without a change signal.
            if (!os->overlays().contains(s)) {
                os->setOverlay(s, 0);
                overlaid = true;
            }
        } else {
            KX_MODEL_FAIL("OutputTree.dropEvent: a stream of another type");
        }
        endDrag();
        if (overlaid)
            changed();
        return;
    }
    // The stream is already fed by this source, so the drag ends without touching the model or
    // announcing anything.
    if (os->source(0) && os->source(0)->isSame(s)) {
        endDrag();
        return;
    }
    os->setSource(s);
    // A temporary stream is only shown under a program row and joins the program here, at the
    // drop.
    if (program)
        out->addToProgram(programIndex, os);
    // The order counts: unused temporary streams leave the model first, then changed() validates
    // and rebuilds, and only then can _setCurrentStream find the new row of the stream.
    endDrag();
    changed();
    _setCurrentStream(os);
    OutputStreamList list;
    list.append(os);
    emitInputsChanged(list);
}

void OutputTree::dropFile()
{
    OutputStreamList list;
    OutputStream* firstVideo = nullptr;
    bool linked = false;
    // Copies are taken because endDrag() empties _markedItems and _fileDropSources is cleared
    // below.
    const QList<OutTreeItem*> marked = _markedItems;
    // The streams the marks promised (the marks and the list are made together).
    const QList<InputStream*> promised = _fileDropSources;
    _fileDropSources.clear();
    for (int i = 0; i < marked.size(); ++i) {
        OutTreeItem* row = marked.at(i);
        const int t = row->type();
        if (!KxAVS3plet<int>::isType(t))
            continue;
        InputStream* s = i < promised.size() ? promised.at(i) : nullptr;
        OutputStream* os = outputStream(row);
        if (!s || !os || os->sources().contains(s))
            continue;
        os->setSource(s);
        list.append(os);
        if (t == KX_STREAM_VIDEO && !firstVideo)
            firstVideo = os;
        // Once linked, the row must no longer count as an empty slot, or endDrag() would delete it
        // with the unused ones.
        _emptySlots.removeAll(row);
        linked = true;
    }
    endDrag();
    if (linked) {
        changed();
        if (firstVideo)
            _setCurrentStream(firstVideo);
    }
    emitInputsChanged(list);
}

void OutputTree::_removeTempSlots()
{
    const QScopedValueRollback<bool> guard(_inUpdate, true);
    OutputFile* out = output();
    // Collected first, since the loop below removes entries from _emptySlots and deletes the rows.
    QList<OutTreeItem*> temporary;
    for (OutTreeItem* row : _emptySlots)
        if (row->_transient)
            temporary.append(row);
    for (OutTreeItem* row : temporary) {
        // Another slot's turn may already have removed this stream, so the address is looked up in
        // the output's list before it is dereferenced.
        auto* os = reinterpret_cast<OutputStream*>(static_cast<quintptr>(row->data(0, Qt::UserRole).toULongLong()));
        // The same stream may have a slot in several programs: only the first removes it.
        if (out && out->streams()->contains(os) && !os->source(0))
            out->removeStream(os);
        if (QTreeWidgetItem* parent = row->parent(); parent && parent->type() == OutProgramRow)
            kx_dbg()->log(KX_DBG_VERBOSE, "[OutputTree] temporary slot taken from program PID %d",
                          static_cast<OutProgramItem*>(parent)->_programPid);
        _emptySlots.removeAll(row);
        // The row has to leave all lists before it is deleted, or they would keep a dangling
        // pointer.
        forgetRow(row);
        delete row;
    }
}

void OutputTree::forgetRow(QTreeWidgetItem* row)
{
    // Children go as well, because _markedItems can hold source rows, which markSources puts
    // there, and deleting a stream row deletes them too.
    for (int i = 0; i < row->childCount(); ++i)
        forgetRow(row->child(i));
    auto* r = static_cast<OutTreeItem*>(row);
    _streamItems.removeAll(r);
    _emptySlots.removeAll(r);
    _markedItems.removeAll(r);
    _programItems.removeAll(r);
    _savedSelection.removeAll(row);
}

void OutputTree::_setCurrentStream(OutputStream* os)
{
    if (!os || os->type() != KX_STREAM_VIDEO)
        return;
    QElapsedTimer timer;
    timer.start();
    OutTreeItem* row = _findStreamItem(os);
    if (!row)
        return;
    // The rebuild may have selected this row already. The current item is reset first, so that
    // setting it below is a real change.
    if (selectedItems().contains(row))
        setCurrentItem(nullptr);
    setCurrentItem(row);
    kx_dbg()->log(KX_DBG_VERBOSE, "[OutputTree::_setCurrentStream] elapsed %fs",
                  static_cast<double>(timer.nsecsElapsed()) / 1e9);
}

// ------------------------------------------------------------------ the input panel's requests

void OutputTree::addStream(InputStream* is)
{
    OutputFile* out = output();
    Project* p = project();
    if (!is) {
        KX_MODEL_FAIL("OutputTree.addStream: invalid argument 'is'");
        return;
    }
    if (!out || !p)
        return;
    StreamSelection& sel = p->selection();
    const int t = is->type();
    OutputStream* os = nullptr;
    // The selected stream is used if its type fits, then the first stream without a source, then
    // the first stream of the type, whose source is replaced. A new stream is added only when the
    // output has none of this type.
    if (sel.selected && sel.selected->type() == t)
        os = sel.selected;
    else if (!(os = out->firstUnlinkedStream(t)))
        os = out->stream(t, 0);
    if (os)
        os->setSource(is);
    else if (out->canAddStreams(t) > 0)
        os = out->addStream(is);
    if (!os)
        return;
    p->validateSelection();
    // Read before the selection is overwritten, so that outputStreamChecked goes out only when the
    // tick really moves.
    const bool wasChecked = sel.checked.video == os;
    if (os->type() == KX_STREAM_VIDEO) {
        // Set before outputStreamsChanged, so that the rebuild selects and ticks the right row.
        // The rebuild runs guarded and does not announce the tick, which is why
        // outputStreamChecked is emitted separately below.
        sel.current.video = os;
        sel.checked.video = os;
        sel.selected = os;
    }
    EventMapper* hub = eventMapper();
    if (hub)
        emit hub->outputStreamsChanged();
    if (hub && os->type() == KX_STREAM_VIDEO && !wasChecked)
        emit hub->outputStreamChecked(os, true);
    OutputStreamList list;
    list.append(os);
    emitInputsChanged(list);
}

void OutputTree::addStreamsFromFile(InputFile* f)
{
    linkFile(f, true);
}

int OutputTree::linkStreamsFromFile(InputFile* f)
{
    return linkFile(f, false);
}

// Pairs streams by position within each type. With three audio streams in the file and two in the
// output, the first two are linked to the existing ones, and the third is added only if addFurther
// is set.
int OutputTree::linkFile(InputFile* f, bool addFurther)
{
    OutputFile* out = output();
    Project* p = project();
    if (!f || !out || !p)
        return 0;
    OutputStreamList list;
    OutputStream* firstVideo = nullptr;
    bool tried = false;
    for (int t : KX_STREAM_TYPES) {
        const int count = f->nrStreams(t);
        const int n = std::min(count, out->nrStreams(t));
        for (int j = 0; j < n; ++j) {
            OutputStream* os = out->stream(t, j);
            InputStream* s = f->stream(t, j);
            // A stream that already has this source is left alone and does not count in the
            // result.
            if (!os || !s || (os->source(0) && os->source(0)->isSame(s)))
                continue;
            os->setSource(s);
            list.append(os);
            if (t == KX_STREAM_VIDEO && !firstVideo)
                firstVideo = os;
        }
        for (int j = n; addFurther && j < count; ++j) {
            // A stream that feeds the output already is not added a second time.
            InputStream* s = f->stream(t, j);
            if (!s || feedsOutput(s))
                continue;
            // An attempt counts even if no stream came of it, so validation and the change signal
            // still follow.
            tried = true;
            if (OutputStream* os = out->addStream(s))
                list.append(os);
        }
    }
    if (list.isEmpty() && !tried)
        return 0;
    p->validateSelection();
    EventMapper* hub = eventMapper();
    StreamSelection& sel = p->selection();
    // Only an existing video stream that got a new source takes the selection and the tick. A
    // video stream added by the second loop does not set firstVideo.
    if (firstVideo) {
        const bool wasChecked = sel.checked.video == firstVideo;
        sel.current.video = firstVideo;
        sel.checked.video = firstVideo;
        sel.selected = firstVideo;
        if (hub)
            emit hub->outputStreamsChanged();
        if (hub && !wasChecked)
            emit hub->outputStreamChecked(firstVideo, true);
    } else if (hub) {
        emit hub->outputStreamsChanged();
    }
    if (!list.isEmpty())
        emitInputsChanged(list);
    return list.size();
}

// ------------------------------------------------------------------ adding and removing

void OutputTree::addProgram()
{
    OutputFile* out = output();
    if (!out || !out->hasPrograms())
        return;
    ProgramInfo info;
    out->addProgram(&info);
    // Taken right after adding, when the new program is the last one. With three programs its
    // index is 2.
    const int index = out->nrPrograms() - 1;
    for (int t : KX_STREAM_TYPES) {
        // The new program starts with one open slot of each type the output still has room for. If
        // the limit for audio is reached, it simply gets none.
        if (out->canAddStreams(t) <= 0)
            continue;
        if (OutputStream* os = out->addStream(t))
            out->addToProgram(index, os);
    }
    changed();
}

void OutputTree::addSlot(int type)
{
    OutputFile* out = output();
    if (!out || out->canAddStreams(type) <= 0)
        return;
    if (!out->addStream(type))
        KX_MODEL_FAIL("OutputTree.addSlot: no stream made");
    changed();
}

void OutputTree::removeCurrent()
{
    QTreeWidgetItem* row = currentItem();
    if (!row)
        return;
    switch (row->type()) {
    case OutVideoRow:
    case OutAudioRow:
    case OutSubtitleRow:
        _removeStream(row);
        break;
    case OutProgramRow:
        _removeProgram(row);
        break;
    case OutSourceRow:
        _removeSource(row);
        break;
    case OutOverlayRow:
        _removeOverlay(row);
        break;
    default:
        break;
    }
}

void OutputTree::_removeStream(QTreeWidgetItem* row)
{
    OutputFile* out = output();
    OutputStream* os = outputStream(row);
    // The output keeps at least one stream, so removing the last one is ignored.
    if (!out || !os || out->nrStreams(255) < 2)
        return;
    // Subtitle streams need a video stream beside them. With one video and one subtitle stream the
    // video stays, but the subtitle stream can be removed.
    if (row->type() == OutVideoRow && out->nrStreams(KX_STREAM_SUBPIC) > 0 && out->nrStreams(KX_STREAM_VIDEO) < 2)
        return;
    out->removeStream(os);
    _emptySlots.removeAll(static_cast<OutTreeItem*>(row));
    changed();
}

void OutputTree::_removeProgram(QTreeWidgetItem* row)
{
    OutputFile* out = output();
    if (!row || row->type() != OutProgramRow) {
        KX_MODEL_FAIL("OutputTree._removeProgram");
        return;
    }
    const int index = _programItems.indexOf(static_cast<OutTreeItem*>(row));
    if (!out || index < 0)
        return;
    out->removeProgram(index);
    changed();
}

void OutputTree::_removeSource(QTreeWidgetItem* row)
{
    if (!row || row->type() != OutSourceRow) {
        KX_MODEL_FAIL("OutputTree._removeSource");
        return;
    }
    OutputStream* os = outputStream(row->parent());
    // Only the link is cut. The stream stays in the output, and the rebuild lists its row as an
    // open slot again.
    if (os && os->nrSources() > 0)
        os->clearSources();
    changed();
}

void OutputTree::_removeOverlay(QTreeWidgetItem* row)
{
    if (!row || row->type() != OutOverlayRow) {
        KX_MODEL_FAIL("OutputTree._removeOverlay");
        return;
    }
    // An overlay row sits below the source row, so the stream row is two levels up.
    OutputStream* os = outputStream(row->parent() ? row->parent()->parent() : nullptr);
    if (os && os->nrOverlays() > 0)
        os->removeOverlay(0);
    changed();
}

// ------------------------------------------------------------------ keys, mouse and menus

void OutputTree::keyPressEvent(QKeyEvent* e)
{
    // Delete is not passed on to the base class, even when there is no current row.
    if (e->key() == Qt::Key_Delete) {
        if (currentItem()) {
            e->accept();
            removeCurrent();
        }
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void OutputTree::mouseDoubleClickEvent(QMouseEvent*)
{
    // A double click switches between the two ways of adding streams: with temporary slots off,
    // the box's buttons are enabled, and the other way round. The base class is not called, so its
    // own double click handling does not run.
    _allowTempSlots = !_allowTempSlots;
    if (_box)
        _box->enableStreamButtons(!_allowTempSlots);
}

void OutputTree::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    auto* row = static_cast<OutTreeItem*>(itemAt(e->pos()));
    if (row && row->isStreamRow()) {
        QMenu menu(this);
        _removeAction->setData(rowData(row));
        menu.addAction(_removeAction);
        AnyDict params;
        if (OutputStream* os = outputStream(row))
            os->muxerStreamParams(params);
        QActionGroup* group = nullptr;
        if (!_programItems.isEmpty()) {
            menu.addSeparator();
            group = new QActionGroup(&menu);
            group->setExclusive(true);
            // The program whose PID matches the stream's own parameter is ticked. If that
            // parameter is missing or not a number, no entry is.
            const Any& programPid = params.get("program_PID");
            for (OutTreeItem* p : _programItems) {
                auto* prog = static_cast<OutProgramItem*>(p);
                QAction* a = group->addAction(
                    tr("Program #%1 (%2)").arg(prog->_programNumber).arg(prog->_programPid));
                a->setCheckable(true);
                a->setChecked(programPid.isNumber() && programPid.asInt() == prog->_programPid);
                a->setData(rowData(row));
                menu.addAction(a);
            }
        }
        connect(&menu, &QMenu::triggered, this, &OutputTree::_onMenuAction);
        // Valid only while the menu runs, because the group belongs to the menu on the stack.
        // _onMenuAction uses it to recognise a program entry, and it is reset before the menu is
        // destroyed.
        _programGroup = group;
        runMenu(&menu, e->globalPos());
        _programGroup = nullptr;
        return;
    }
    if (row && row->type() == OutProgramRow) {
        // The last remaining program cannot be removed.
        _removeProgramAction->setEnabled(_programItems.size() >= 2);
        _removeProgramAction->setData(rowData(row));
        runMenu(_programMenu, e->globalPos());
        return;
    }
    // Source, overlay and placeholder rows have no menu. The target row and empty space share the
    // main one.
    if (row && row->type() != OutTargetRow)
        return;
    _addProgramAction->setEnabled(!_programItems.isEmpty());
    runMenu(_mainMenu, e->globalPos());
}

void OutputTree::_onMenuAction(QAction* a)
{
    OutputFile* out = output();
    if (!a || !out)
        return;
    if (a == _removeAction) {
        if (OutTreeItem* row = liveRow(_streamItemList(), a->data()))
            _removeStream(row);
        return;
    }
    if (a == _clearAction) {
        if (out->clearSources())
            changed();
        return;
    }
    if (a == _addProgramAction) {
        addProgram();
        return;
    }
    if (a == _removeProgramAction) {
        if (OutTreeItem* row = liveRow(_programItems, a->data()))
            _removeProgram(row);
        return;
    }
    // The group lists its actions in the order they were added, which follows _programItems, so
    // the position is the program index. An unknown action, or one arriving with no group set,
    // gives a negative value and is ignored.
    const int program = _programGroup ? _programGroup->actions().indexOf(a) : -1;
    if (program < 0)
        return;
    if (OutputStream* os = outputStream(liveRow(_streamItemList(), a->data()))) {
        out->addToProgram(program, os);
        changed();
    }
}
