/*
 * Builds the rows of the output tree and highlights them as drop targets. A stream row creates its
 * source rows from the OutputStream, and video sources each get an overlay row below them. Marking
 * starts at a row and, for stream rows, passes down to the first source or that source's overlay,
 * as _markChild selects. While marked, a row can show _markText in place of _normalText, and rows
 * flagged _transient are visible only for that time.
 */
#include "outtreeitem.h"

#include <QFont>
#include <QFontMetrics>
#include <QVariant>

#include "kxplugcore/codec.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "modelutil.h"
#include "outputfile.h"
#include "outputtree.h"

namespace {

const char* const kNoSource = "[ drag source here ]";
const char* const kNoOverlay = "[ drag subtitle stream here ]";

// The overlay row of source row `i` of a video stream.
void addOverlayRow(QTreeWidgetItem* sourceRow, OutputStream* os, int i)
{
    InputStream* overlay = os->overlay(i);
    auto* row = new OutTreeItem(sourceRow, OutOverlayRow, QStringLiteral("Overlay"),
                                overlay ? OutputTree::sourceLabel(overlay) : QString::fromLatin1(kNoOverlay));
    if (!overlay) {
        // Set after construction because init() clears the flag. The placeholder then stays hidden
        // until setMarked(true) shows it.
        row->_transient = true;
        row->setHidden(true);
    }
}

} // namespace

// ------------------------------------------------------------------ OutTreeItem

OutTreeItem::OutTreeItem(QTreeWidget* tree, int type, const QString& text0, const QString& text1)
    : QTreeWidgetItem(tree, type)
{
    setText(0, text0);
    setText(1, text1);
    init();
}

OutTreeItem::OutTreeItem(QTreeWidgetItem* parent, int type, const QString& text0, const QString& text1)
    : QTreeWidgetItem(parent, type)
{
    setText(0, text0);
    setText(1, text1);
    init();
}

OutTreeItem::~OutTreeItem() = default;

void OutTreeItem::init()
{
    _marked = false;
    _transient = false;
    _markText.clear();
    _normalText = text(1);
    _markChild = OutSourceRow;
    QFont f = font(0);
    // A row not attached to a tree keeps its own font for the height below.
    if (QTreeWidget* tree = treeWidget())
        f = tree->font();
    // The hint on column 2 sets a minimum for the whole row: a font height of 16 gives 20 pixels.
    setSizeHint(2, QSize(23, QFontMetrics(f).height() + 4));
}

void OutTreeItem::setMarked(bool on)
{
    if (_marked == on) {
        // Still marked while the pointer moves: the input a drop would link may differ.
        if (on)
            refreshMarkText();
        return;
    }
    _marked = on;
    setSelected(on);
    if (_transient)
        setHidden(!on);
    // Rows without a mark text keep their label and weight. The text must stay set until
    // unmarking, since this same test guards the restore.
    if (!_markText.isEmpty()) {
        QFont f = font(1);
        f.setWeight(on ? QFont::Bold : QFont::Normal);
        setFont(1, f);
        setText(1, on ? _markText : _normalText);
    }
    if (!isStreamRow())
        return;
    // _markChild must be chosen before marking and left alone until unmarking, or a different
    // child would be cleared than was marked.
    if (_markChild == OutSourceRow) {
        if (auto* source = static_cast<OutTreeItem*>(child(0)))
            source->setMarked(on);
    } else if (_markChild == OutOverlayRow) {
        QTreeWidgetItem* source = child(0);
        if (auto* overlay = static_cast<OutTreeItem*>(source ? source->child(0) : nullptr))
            overlay->setMarked(on);
        // Back to the default, so the next mark goes to the source row unless the overlay is
        // chosen again.
        if (!on)
            _markChild = OutSourceRow;
    }
}

void OutTreeItem::refreshMarkText()
{
    if (!_marked)
        return;
    if (!_markText.isEmpty() && text(1) != _markText)
        setText(1, _markText);
    if (!isStreamRow())
        return;
    QTreeWidgetItem* source = child(0);
    // Follows the same path as setMarked(); a null source falls through to the check below.
    QTreeWidgetItem* marked = _markChild == OutOverlayRow && source ? source->child(0) : source;
    if (marked)
        static_cast<OutTreeItem*>(marked)->refreshMarkText();
}

// ------------------------------------------------------------------ OutProgramItem

OutProgramItem::OutProgramItem(QTreeWidgetItem* parent, const ProgramInfo& info)
    : OutTreeItem(parent, OutProgramRow, QStringLiteral("Program #%1").arg(info.number),
                  QStringLiteral("ID: %1").arg(info.pid)),
      _programNumber(info.number),
      _programPid(info.pid)
{
}

OutProgramItem::~OutProgramItem() = default;

// ------------------------------------------------------------------ OutStreamItem

OutStreamItem::OutStreamItem(QTreeWidgetItem* parent, OutputStream* os)
    : OutTreeItem(parent, os->type(),
                  OutputTree::typeName(os->type(), QStringLiteral("%1")) + QStringLiteral(" #%1").arg(os->number()),
                  QString())
{
    if (KxEncoder* enc = os->encoder()) {
        // The encoder's own module comes first, then a registry lookup by name; if both are null,
        // the raw name is shown.
        KxModule* m = enc->module() ? enc->module() : kx_registry()->module(enc->name());
        setText(1, QString::fromUtf8(m ? m->displayName() : enc->name()));
        // init() saved the empty constructor text, which unmarking would otherwise restore.
        _normalText = text(1);
    }
    // Only the address is stored, so it is usable just as long as the stream exists.
    setData(0, Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<quintptr>(os))));
    const bool video = os->type() == OutVideoRow;
    const int sources = os->nrSources();
    if (sources == 0) {
        auto* source = new OutTreeItem(this, OutSourceRow, QStringLiteral("Source"), QString::fromLatin1(kNoSource));
        if (video)
            addOverlayRow(source, os, 0);
        source->setExpanded(true);
    }
    for (int i = 0; i < sources; ++i) {
        InputStream* s = os->source(i);
        if (!s)
            KX_MODEL_FAIL("OutStreamItem: a source without an input stream");
        const QString label = s ? OutputTree::sourceLabel(s) : QString();
        // One source is labelled "Source"; two become "Source #0" and "Source #1". A null input
        // still gets a row, with an empty label, so child index i matches source index i.
        auto* source = new OutTreeItem(this, OutSourceRow,
                                       sources > 1 ? QStringLiteral("Source #%1").arg(i) : QStringLiteral("Source"),
                                       label);
        if (video)
            addOverlayRow(source, os, i);
        source->setExpanded(true);
    }
    setFlags(flags() | Qt::ItemIsEditable);
}

OutStreamItem::~OutStreamItem() = default;
