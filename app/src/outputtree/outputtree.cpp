// The output streams tree: construction, rebuild, selection and check handling, the
// in-place editors, marking, the reactions to the input side and the row functions.
// Drag and drop, menus, keys and the add/remove slots live in outputtree_edit.cpp.

#include "outputtree.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScopedValueRollback>
#include <QMouseEvent>
#include <QPainter>

#include "comboitemdelegate.h"
#include "outputstreamsbox.h"
#include "eventmapper.h"
#include "helpers.h"
#include "kxicons.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "modelutil.h"
#include "outputfile.h"
#include "project.h"

namespace {

// Rows carry a model address as a plain number in UserRole of column 0. A null row, or one where
// the role was not set, gives 0, which reads as a null pointer after the cast in outputStream().
quintptr rowPointer(const QTreeWidgetItem* row)
{
    return row ? static_cast<quintptr>(row->data(0, Qt::UserRole).toULongLong()) : 0;
}

} // namespace

// ------------------------------------------------------------------ construction

OutputTree::OutputTree(QWidget* parent) : QTreeWidget(parent)
{
    kxInitIcons();
    setupColumns();
    setRootIsDecorated(false);
    setSortingEnabled(false);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setAllColumnsShowFocus(true);
    setFont(QApplication::font("QMenu"));

    _normalPalette = palette();
    // The inactive highlight takes the active colour, so a selected row keeps its look when the
    // window loses activation. _dropPalette is copied after this step and then overrides both
    // groups, so drag colours do not depend on activation either.
    _normalPalette.setBrush(QPalette::Inactive, QPalette::Highlight,
                            _normalPalette.brush(QPalette::Active, QPalette::Highlight).color());
    setPalette(_normalPalette);
    _dropPalette = _normalPalette;
    _dropPalette.setBrush(QPalette::Active, QPalette::Highlight, QColor(255, 255, 189));
    _dropPalette.setBrush(QPalette::Inactive, QPalette::Highlight, QColor(255, 255, 189));

    _mainMenu = new QMenu(this);
    _clearAction = _mainMenu->addAction(tr("Clear streams"));
    _mainMenu->addSeparator();
    _addProgramAction = _mainMenu->addAction(tr("Add program"));
    _addProgramAction->setEnabled(false);
    _programMenu = new QMenu(this);
    _removeProgramAction = _programMenu->addAction(tr("Remove program"));
    // Owned by the tree and not by a menu, because contextMenuEvent adds it to a menu built on the
    // stack and the action has to outlive that menu.
    _removeAction = new QAction(tr("Remove"), this);

    connect(this, &QTreeWidget::itemSelectionChanged, this, &OutputTree::_onItemSelectionChanged);
    connect(this, &QTreeWidget::itemChanged, this, &OutputTree::_onItemChanged);
    connect(_mainMenu, &QMenu::triggered, this, &OutputTree::_onMenuAction);
    connect(_programMenu, &QMenu::triggered, this, &OutputTree::_onMenuAction);
    if (EventMapper* hub = eventMapper()) {
        // SIGNAL and SLOT turn the signatures into strings, so a renamed slot or a changed
        // parameter type still compiles. Keep these texts in step with the slot declarations in
        // the header.
        hub->connectTo(SIGNAL(addOutputStreamsFromFile(InputFile*)), this, SLOT(addStreamsFromFile(InputFile*)));
        hub->connectTo(SIGNAL(addOutputStream(InputStream*)), this, SLOT(addStream(InputStream*)));
        hub->connectTo(SIGNAL(inputStreamChecked(InputStream*, bool)), this,
                       SLOT(onInputStreamChecked(InputStream*, bool)));
        hub->connectTo(SIGNAL(outputStreamsChanged()), this, SLOT(updateView()));
        hub->connectTo(SIGNAL(aboutToRemoveInputFile(InputFile*)), this, SLOT(onAboutToRemoveInputFile(InputFile*)));
        hub->connectTo(SIGNAL(aboutToLoadProject()), this, SLOT(onAboutToLoadProject()));
    }

    // The selection is reset before the first updateView(), which reads it to select and tick
    // rows. Nothing starts selected or ticked, and the current stream of each type is the output's
    // first one.
    if (Project* p = project()) {
        StreamSelection& sel = p->selection();
        sel.selected = nullptr;
        for (int t : KX_STREAM_TYPES) {
            sel.current.at(t) = p->target()->stream(t, 0);
            sel.checked.at(t) = nullptr;
        }
    }
    _delegate = new ComboItemDelegate(this);
    setItemDelegateForColumn(1, _delegate);
    updateView();
}

OutputTree::~OutputTree() = default;

void OutputTree::setupColumns()
{
    // The column count comes first, since the resize modes below address sections 0 to 2. With the
    // last section not stretched, column 2 keeps its 24 pixels and column 1 takes the remaining
    // width.
    if (columnCount() != 3)
        setColumnCount(3);
    header()->hide();
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(1, QHeaderView::Stretch);
    header()->setSectionResizeMode(2, QHeaderView::Fixed);
    header()->resizeSection(2, 24);
    header()->setStretchLastSection(false);
}

void OutputTree::setBox(OutputStreamsBox* box, QLabel* status)
{
    // Both are kept in QPointers, so they turn null when the widgets are destroyed. Their users,
    // setStatus and mouseDoubleClickEvent, test them before each use.
    _box = box;
    _status = status;
}

OutputFile* OutputTree::output() const
{
    Project* p = project();
    return p ? p->target() : nullptr;
}

void OutputTree::changed()
{
    // Validation has to precede the signal, because the signal is connected to updateView(), which
    // reads the selection while building rows. That rebuild also deletes all rows, so a caller
    // must fetch what it needs from a row before calling this.
    if (Project* p = project())
        p->validateSelection();
    if (EventMapper* hub = eventMapper())
        emit hub->outputStreamsChanged();
}

// ------------------------------------------------------------------ labels

QString OutputTree::typeName(int type, const QString& format)
{
    const char* name = type == KX_STREAM_VIDEO ? "video" : type == KX_STREAM_AUDIO ? "audio"
                                                       : type == KX_STREAM_SUBPIC  ? "subtitle"
                                                                                   : "other";
    // A plain text replacement is used, so a format without %1 passes through unchanged. For
    // audio, "No more %1 streams allowed" becomes "No more audio streams allowed".
    return QString(format).replace(QLatin1String("%1"), QLatin1String(name));
}

QString OutputTree::sourceLabel(const InputStream* s)
{
    if (!s)
        return QString();
    const InputFile* file = s->file();
    const QString name = file ? QFileInfo(anyToQString(file->filename())).fileName() : QString();
    QString stream = typeName(s->type(), QStringLiteral("%1")) + QStringLiteral(" #%1").arg(s->number());
    // cloneIndex counts from 0 and the label from 1, so the clone with index 0 is shown as " (1)".
    if (file && file->cloneParent())
        stream += QStringLiteral(" (%1)").arg(file->cloneParent()->cloneIndex(file) + 1);
    return QStringLiteral("%1 %2").arg(name, stream);
}

// ------------------------------------------------------------------ rebuild

void OutputTree::updateView()
{
    // Clearing, ticking and selecting rows raise itemChanged and itemSelectionChanged, and the
    // guard keeps their handlers from taking these for user actions. It restores the previous
    // value instead of writing false, so it also works inside an already guarded section.
    const QScopedValueRollback<bool> guard(_inUpdate, true);
    // The rows go now: no list may keep them.
    _programItems.clear();
    _emptySlots.clear();
    _streamItems.clear();
    _markedItems.clear();
    _savedSelection.clear();
    // The delegate has to drop its editor before clear() deletes the row being edited.
    if (_delegate)
        _delegate->forgetEditor();
    clear();
    OutputFile* out = output();
    KxEncodePipe* pipe = out ? out->encodePipe() : nullptr;
    // Without a project or an encode pipe the tree stays empty. targetItem() is then null, and the
    // marking and drag functions test for that.
    if (!pipe)
        return;
    // A non-null pipe means that output() found a project, so project() can be dereferenced here
    // without another test.
    const StreamSelection& sel = project()->selection();

    QString muxerText;
    if (KxMuxer* mux = pipe->muxer()) {
        if (std::string(mux->name()) == "rawmux") {
            muxerText = QStringLiteral("Elementary stream(s)");
        } else {
            // The displayed name comes from the muxer's own module, then from the registry entry
            // of that name, and as a last resort it is the bare muxer name.
            KxModule* m = mux->module() ? mux->module() : kx_registry()->module(mux->name());
            muxerText = QString::fromUtf8(m ? m->displayName() : mux->name());
        }
    }
    auto* target = new OutTreeItem(this, OutTargetRow, QStringLiteral("Target"), muxerText);
    target->setFlags(target->flags() | Qt::ItemIsEditable);
    target->setIcon(2, QIcon(QStringLiteral(":/icons/images/eye2.png")));
    target->setToolTip(2, tr("Preview selected output stream"));
    target->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<quintptr>(pipe))));
    target->setExpanded(true);

    if (out->nrStreams(255) == 0)
        new OutTreeItem(target, OutPlaceholderRow, QStringLiteral("No streams"),
                        QStringLiteral("[Drag streams/files from Input]"));

    auto addStreamRow = [&](QTreeWidgetItem* parent, OutputStream* os) {
        auto* row = new OutStreamItem(parent, os);
        // A stream without a source is an open slot for drops. Clearing _transient separates it
        // from the slots made during a drag, which _removeTempSlots deletes together with their
        // streams.
        if (!os->source(0)) {
            row->_transient = false;
            _emptySlots.append(row);
        }
        _streamItems.append(row);
        // Only a video or subtitle stream that has a source gets a check box. Its state is taken
        // from the project's selection, so ticks survive the rebuild although the rows are new.
        const bool checkable = os->type() != KX_STREAM_AUDIO && os->source(0);
        setItemCheckable(row, checkable);
        if (checkable)
            row->setCheckState(2, sel.checked.get(os->type()) == os ? Qt::Checked : Qt::Unchecked);
        if (sel.selected == os)
            row->setSelected(true);
        row->setExpanded(true);
    };

    if (out->hasPrograms()) {
        const int n = out->nrPrograms();
        for (int i = 0; i < n; ++i) {
            ProgramInfo info;
            out->program(i, &info);
            auto* prog = new OutProgramItem(target, info);
            // Rows are appended in program order, so a row's position in _programItems is the
            // program index handed to OutputFile. feedsOutput, dropStream and _removeProgram
            // depend on this.
            _programItems.append(prog);
            kx_dbg()->log(KX_DBG_VERBOSE, "[OutputTree] Program: %d", i);
            OutputStreamList list;
            out->programStreams(list, i);
            for (OutputStream* os : list)
                addStreamRow(prog, os);
            prog->setExpanded(true);
        }
    } else {
        for (int t : KX_STREAM_TYPES) {
            OutputStreamList list;
            out->streamsOfType(list, t);
            for (OutputStream* os : list)
                addStreamRow(target, os);
        }
        // With no stream selected the target row shows the selection. The guard is still active,
        // so muxerItemFocused is not emitted for it.
        if (!sel.selected)
            target->setSelected(true);
    }
    for (int i = 0; i < _streamItems.size(); ++i) {
        OutputStream* os = outputStream(_streamItems.at(i));
        kx_dbg()->log(KX_DBG_VERBOSE, "[OutputTree] Stream: %d os: %p eps: %p type: %d", i,
                      static_cast<void*>(os), os ? static_cast<void*>(os->encoder()) : nullptr,
                      os ? os->type() : 0);
    }
}

// Source and overlay rows climb to their stream row and use its index, so a stream and its
// children share one background band. The second stream under a parent has index 1 and gets Base,
// and so does its source row. Target and program rows find no stream row and are not filled. The
// fill comes first so that the base class draws the contents over it.
void OutputTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeWidgetItem* row = itemFromIndex(index);
    QTreeWidgetItem* stream = row;
    while (stream && !(stream->type() == OutVideoRow || stream->type() == OutAudioRow || stream->type() == OutSubtitleRow))
        stream = stream->parent();
    if (stream && stream->parent()) {
        const int i = stream->parent()->indexOfChild(stream);
        painter->fillRect(option.rect, option.palette.brush(i % 2 ? QPalette::Base : QPalette::AlternateBase));
    }
    QTreeWidget::drawRow(painter, option, index);
}

// ------------------------------------------------------------------ selection and checks

void OutputTree::_onItemSelectionChanged()
{
    if (_inUpdate)
        return;
    Project* p = project();
    if (!p)
        return;
    StreamSelection& sel = p->selection();
    const QList<QTreeWidgetItem*> rows = selectedItems();
    // An empty selection clears only the selected stream. The current stream per type and the
    // ticks stay as they were.
    if (rows.isEmpty()) {
        sel.selected = nullptr;
        return;
    }
    QTreeWidgetItem* row = rows.first();
    // A click on a source or overlay row counts as a click on the stream it belongs to.
    if (row->type() == OutSourceRow || row->type() == OutOverlayRow)
        row = streamItem(row);
    if (!row)
        return;
    switch (row->type()) {
    case OutTargetRow:
        sel.selected = nullptr;
        emit muxerItemFocused();
        break;
    case OutVideoRow:
    case OutAudioRow:
    case OutSubtitleRow: {
        OutputStream* os = outputStream(row);
        // Selecting the same stream again stops here, so outputStreamSelected is not repeated for
        // it.
        if (!os || os == sel.selected)
            return;
        // The type of a stream row doubles as the stream type, so it can index the per-type
        // selection directly.
        sel.current.at(row->type()) = os;
        sel.selected = os;
        if (EventMapper* hub = eventMapper())
            emit hub->outputStreamSelected(os);
        // The selection is recorded and announced before the tick is set. Setting it raises
        // itemChanged, which leads through _onItemChanged to _onItemChecked, where the tick leaves
        // the earlier stream of this type.
        if ((row->flags() & Qt::ItemIsUserCheckable) && row->checkState(2) != Qt::Checked)
            row->setCheckState(2, Qt::Checked);
        break;
    }
    default:
        break;
    }
}

// Column 2 reports ticks. For column 1, UserRole holds the name picked in the in-place editor, and
// an empty name means that something else in the cell changed.
void OutputTree::_onItemChanged(QTreeWidgetItem* row, int column)
{
    if (_inUpdate || !row)
        return;
    if (column == 2) {
        _onItemChecked(row, row->checkState(2) == Qt::Checked);
        return;
    }
    if (column != 1)
        return;
    const QString name = row->data(1, Qt::UserRole).toString();
    if (name.isEmpty())
        return;
    {
        // The picked name is consumed once read. Writing the empty string raises itemChanged
        // again, and the guard keeps that from re-entering this function.
        const QScopedValueRollback<bool> guard(_inUpdate, true);
        row->setData(1, Qt::UserRole, QString());
    }
    const QByteArray bytes = name.toLocal8Bit();
    if (row->type() == OutTargetRow) {
        OutputFile* out = output();
        // Picking the name already in use announces nothing. When there is no muxer yet, any pick
        // counts as a change, and the encoder branch below follows the same rule.
        KxMuxer* mux = out && out->encodePipe() ? out->encodePipe()->muxer() : nullptr;
        if (!mux || name != QString::fromUtf8(mux->name()))
            emit setMuxer(bytes.constData());
    } else if (row->type() == OutVideoRow || row->type() == OutAudioRow || row->type() == OutSubtitleRow) {
        OutputStream* os = outputStream(row);
        if (!os)
            return;
        KxEncoder* enc = os->encoder();
        if (!enc || name != QString::fromUtf8(enc->name()))
            emit setCodec(os, bytes.constData());
    }
}

// Ticks behave like radio buttons within each stream type. With video #0 ticked and video #1
// clicked, #0 is unticked under the guard, checked becomes #1, and one outputStreamChecked with
// true goes out for #1. No separate signal is sent for #0.
void OutputTree::_onItemChecked(QTreeWidgetItem* row, bool checked)
{
    auto* r = static_cast<OutTreeItem*>(row);
    if (!r->isStreamRow())
        return;
    OutputStream* os = outputStream(r);
    Project* p = project();
    if (!os || !p)
        return;
    StreamSelection& sel = p->selection();
    const int type = r->type();
    OutTreeItem* s = _findStreamItem(sel.checked.get(type));
    EventMapper* hub = eventMapper();
    if (checked) {
        if (r == s)
            return;
        if (s && (s->flags() & Qt::ItemIsUserCheckable)) {
            const QScopedValueRollback<bool> guard(_inUpdate, true);
            s->setCheckState(2, Qt::Unchecked);
        }
        sel.checked.at(type) = os;
        if (hub)
            emit hub->outputStreamChecked(os, true);
        return;
    }
    // Unticking the ticked video row puts the tick back and leaves the selection alone. Video can
    // only be switched by ticking another row, while a subtitle tick can be taken off.
    if (type == OutVideoRow && r == s) {
        const QScopedValueRollback<bool> guard(_inUpdate, true);
        r->setCheckState(2, Qt::Checked);
        return;
    }
    if (sel.checked.get(type) == os)
        sel.checked.at(type) = nullptr;
    if (hub)
        emit hub->outputStreamChecked(os, false);
}

void OutputTree::onInputStreamChecked(InputStream*, bool on)
{
    Project* p = project();
    if (!on || !p)
        return;
    // The guard is needed here: without it, unticking the video row would reach _onItemChecked,
    // which would set the tick again.
    const QScopedValueRollback<bool> guard(_inUpdate, true);
    StreamSelection& sel = p->selection();
    for (int t : {1, 4}) {
        OutputStream* os = sel.checked.get(t);
        if (!os)
            continue;
        OutTreeItem* row = _findStreamItem(os);
        if (!row)
            KX_MODEL_FAIL("OutputTree.onInputStreamChecked: a checked stream without a row");
        else if (row->flags() & Qt::ItemIsUserCheckable)
            row->setCheckState(2, Qt::Unchecked);
        // The entry is cleared before the signal, so listeners already find the type unticked.
        // This happens even when no row was found for the stream.
        sel.checked.at(t) = nullptr;
        if (EventMapper* hub = eventMapper())
            emit hub->outputStreamChecked(os, false);
    }
}

// ------------------------------------------------------------------ in-place editors

void OutputTree::mousePressEvent(QMouseEvent* e)
{
    // The base class goes first, so the click has already changed the selection. The row is looked
    // up afterwards and not carried across the handlers that this runs.
    QTreeWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(e->position().toPoint());
    if (!index.isValid() || index.column() != 1)
        return;
    QTreeWidgetItem* row = itemFromIndex(index);
    if (row && (row->flags() & Qt::ItemIsEditable))
        editItem(row, 1);
}

OutTreeItem* OutputTree::rowOf(const QModelIndex& index) const
{
    return static_cast<OutTreeItem*>(itemFromIndex(index));
}

// ------------------------------------------------------------------ marking

void OutputTree::_markItems(const QList<OutTreeItem*>& rows)
{
    if (!targetItem())
        return;
    // The list is also the work list of a drop, since dropStream and dropFile act on exactly these
    // rows. The loop below visits all stream rows, so rows missing from the list lose their mark
    // and an empty list clears them all.
    _markedItems = rows;
    const QScopedValueRollback<bool> guard(_inUpdate, true);
    for (OutTreeItem* row : _streamItemList())
        row->setMarked(rows.contains(row));
}

QList<OutTreeItem*> OutputTree::_sourceItems() const
{
    QList<OutTreeItem*> l;
    for (OutTreeItem* row : _streamItems)
        if (auto* source = static_cast<OutTreeItem*>(row->child(0)); source && source->type() == OutSourceRow)
            l.append(source);
    return l;
}

void OutputTree::markSources(bool on)
{
    if (on) {
        // A second request to mark must not get past this point. It would replace _savedSelection
        // with the selection that the first request has already emptied.
        if (_markingSources)
            return;
        const QScopedValueRollback<bool> guard(_inUpdate, true);
        _savedSelection = selectedItems();
        for (QTreeWidgetItem* row : _savedSelection)
            row->setSelected(false);
        _markedItems = _sourceItems();
        for (OutTreeItem* row : _markedItems)
            row->setMarked(true);
        setPalette(_dropPalette);
        _markingSources = true;
        return;
    }
    const QScopedValueRollback<bool> guard(_inUpdate, true);
    setPalette(_normalPalette);
    for (OutTreeItem* row : _markedItems)
        row->setMarked(false);
    // These rows still exist, because updateView() empties the saved list and forgetRow() takes
    // deleted rows out of it. After a rebuild in between there is nothing to restore.
    for (QTreeWidgetItem* row : _savedSelection)
        row->setSelected(true);
    _markedItems.clear();
    _savedSelection.clear();
    _markingSources = false;
}

void OutputTree::markSources()
{
    markSources(false);
}

// ------------------------------------------------------------------ the input side

void OutputTree::onAboutToRemoveInputFile(InputFile* file)
{
    OutputFile* out = output();
    if (!file || !out)
        return;
    // One flag for all streams lets the loops finish before changed() rebuilds the tree, and it
    // rebuilds once at most.
    bool any = false;
    for (OutputStream* os : *out->streams()) {
        for (InputStream* s : file->streams()) {
            if (!s)
                continue;
            if (s->type() == KX_STREAM_SUBPIC && os->overlays().find(s)) {
                os->removeOverlay(0);
                any = true;
            }
            if (s->type() == os->type() && os->sources().find(s)) {
                os->clearSources();
                any = true;
            }
        }
    }
    if (any)
        changed();
}

void OutputTree::onAboutToLoadProject()
{
    OutputFile* out = output();
    if (!out)
        return;
    if (out->nrStreams(255) == 0)
        return;
    out->clearStreams();
    changed();
}

// ------------------------------------------------------------------ row functions

OutTreeItem* OutputTree::targetItem() const
{
    QTreeWidgetItem* t = topLevelItem(0);
    return t && t->type() == OutTargetRow ? static_cast<OutTreeItem*>(t) : nullptr;
}

// Rows nest as stream, source, overlay, so a source row answers with its parent and an overlay row
// with its grandparent. Passing a target, program or placeholder row is a caller's error, so
// callers check the row type first.
OutTreeItem* OutputTree::streamItem(QTreeWidgetItem* row) const
{
    if (!row) {
        KX_MODEL_FAIL("OutputTree.streamItem: no row");
        return nullptr;
    }
    switch (row->type()) {
    case OutVideoRow:
    case OutAudioRow:
    case OutSubtitleRow:
        return static_cast<OutTreeItem*>(row);
    case OutSourceRow:
        return static_cast<OutTreeItem*>(row->parent());
    case OutOverlayRow:
        return row->parent() ? static_cast<OutTreeItem*>(row->parent()->parent()) : nullptr;
    default:
        KX_MODEL_FAIL("OutputTree.streamItem: not a stream row");
        return nullptr;
    }
}

OutputStream* OutputTree::outputStream(QTreeWidgetItem* row) const
{
    if (!row)
        return nullptr;
    if (row->type() == OutSourceRow || row->type() == OutOverlayRow) {
        KX_MODEL_FAIL("OutputTree.outputStream: a source or overlay row in place of its stream row");
        row = streamItem(row);
    }
    // This test has to precede the cast: the target row keeps the address of the encode pipe in
    // the same role, which is no OutputStream.
    if (!row || !static_cast<OutTreeItem*>(row)->isStreamRow())
        return nullptr;
    return reinterpret_cast<OutputStream*>(rowPointer(row));
}

OutTreeItem* OutputTree::programItem(QTreeWidgetItem* row) const
{
    OutTreeItem* s = row ? streamItem(row) : nullptr;
    // The parent of a stream row is the target row when the output has no programs, and the result
    // is then null.
    QTreeWidgetItem* parent = s ? s->parent() : nullptr;
    return parent && parent->type() == OutProgramRow ? static_cast<OutTreeItem*>(parent) : nullptr;
}

OutTreeItem* OutputTree::sourceItem(QTreeWidgetItem* streamRow) const
{
    return streamRow ? static_cast<OutTreeItem*>(streamRow->child(0)) : nullptr;
}

OutTreeItem* OutputTree::overlayItem(QTreeWidgetItem* streamRow) const
{
    if (!streamRow || streamRow->type() != OutVideoRow)
        return nullptr;
    QTreeWidgetItem* source = streamRow->child(0);
    return source ? static_cast<OutTreeItem*>(source->child(0)) : nullptr;
}

// The model is asked about each child instead of relying on _emptySlots. The list keeps the row
// order, so findEmptySlot returns the topmost slot, or null through value(0) when there is none.
QList<OutTreeItem*> OutputTree::emptySlotRows(QTreeWidgetItem* parent, int type) const
{
    QList<OutTreeItem*> l;
    if (!parent || (parent->type() != OutTargetRow && parent->type() != OutProgramRow))
        return l;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* c = parent->child(i);
        if (c->type() != type)
            continue;
        OutputStream* os = outputStream(c);
        if (os && !os->source(0))
            l.append(static_cast<OutTreeItem*>(c));
    }
    return l;
}

OutTreeItem* OutputTree::findEmptySlot(QTreeWidgetItem* parent, int type) const
{
    return emptySlotRows(parent, type).value(0);
}

int OutputTree::countEmptySlots(QTreeWidgetItem* parent, int type) const
{
    return static_cast<int>(emptySlotRows(parent, type).size());
}

// Row types are tested as bits against the mask, and a mask of 0 stands for 255. fileTargets
// passes a single stream type to count only the rows of that type.
int OutputTree::countChildren(QTreeWidgetItem* row, int typeMask) const
{
    if (!row)
        return 0;
    if (typeMask == 0)
        typeMask = 255;
    int n = 0;
    for (int i = 0; i < row->childCount(); ++i)
        if (row->child(i)->type() & typeMask)
            ++n;
    return n;
}

// Walks the tree itself because _streamItems lacks the slots made during a drag: addTempSlot
// enters those in _emptySlots only.
QList<OutTreeItem*> OutputTree::_streamItemList() const
{
    QList<OutTreeItem*> l;
    OutTreeItem* target = targetItem();
    if (!target)
        return l;
    for (int i = 0; i < target->childCount(); ++i) {
        auto* c = static_cast<OutTreeItem*>(target->child(i));
        if (c->isStreamRow()) {
            l.append(c);
        } else if (c->type() == OutProgramRow) {
            for (int j = 0; j < c->childCount(); ++j)
                if (auto* s = static_cast<OutTreeItem*>(c->child(j)); s->isStreamRow())
                    l.append(s);
        }
    }
    return l;
}

// Only addresses are compared, so the stream is not dereferenced. A stream with rows under several
// programs yields the first of them.
OutTreeItem* OutputTree::_findStreamItem(const OutputStream* os) const
{
    if (!os)
        return nullptr;
    for (OutTreeItem* row : _streamItemList())
        if (rowPointer(row) == reinterpret_cast<quintptr>(os))
            return row;
    return nullptr;
}

void OutputTree::setItemCheckable(QTreeWidgetItem* row, bool on)
{
    if (!row)
        return;
    if (on) {
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    } else {
        row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
        // Taking the flag away is not enough, since Qt draws a check box for as long as the role
        // holds a value.
        row->setData(2, Qt::CheckStateRole, QVariant());
    }
}

#include "moc_outputtree.cpp"
