/*
 * Mirrors an encode pipe as one parent row with three fixed child rows, each row holding a
 * borrowed codec pointer. setCodec stores the pointer and calls the virtual refresh, so the pipe
 * row updates its children through the same path that serves a plain row.
 */
#include "codectreeitem.h"

#include <QCoreApplication>
#include <QTreeWidget>

#include "kxplugcore/encodepipe.h"

int CodecTreeItem::setCodec(KxCodec* codec)
{
    m_codec = codec;
    return refresh();
}

int CodecTreeItem::refresh()
{
    return 0;
}

namespace {

// Gives the row the codec: a refresh when it already holds it, else setCodec.
void update(CodecTreeItem* row, KxCodec* codec)
{
    if (row->codec() == codec)
        row->refresh();
    else
        row->setCodec(codec);
}

} // namespace

int EncodePipeTreeItem::refresh()
{
    // The cast also gives null for a null codec, so no codec and a codec that is no pipe are
    // treated alike.
    auto* pipe = dynamic_cast<KxEncodePipe*>(m_codec);
    if (!pipe) {
        setText(0, QCoreApplication::translate("EncodePipeTreeItem", "No encoder"));
        setText(1, QString());
        return -1;
    }
    setText(0, QStringLiteral("output settings"));
    CodecTreeItem* video = nullptr;
    CodecTreeItem* audio = nullptr;
    CodecTreeItem* muxer = nullptr;
    // Three children mean that an earlier refresh made them, so they are used again. The static
    // casts rely on the order video, audio, muxer, which addChild below must keep.
    if (childCount() == 3) {
        video = static_cast<CodecTreeItem*>(child(0));
        audio = static_cast<CodecTreeItem*>(child(1));
        muxer = static_cast<CodecTreeItem*>(child(2));
    } else {
        video = new VideoEncTreeItem();
        audio = new AudioEncTreeItem();
        muxer = new MuxerTreeItem();
        for (CodecTreeItem* r : {video, audio, muxer}) {
            r->setCodec(nullptr);
            addChild(r);
        }
    }
    update(muxer, pipe->muxer());
    update(video, pipe->videoEncoder(0));
    update(audio, pipe->audioEncoder(0));
    if (QTreeWidget* tree = treeWidget()) {
        setExpanded(true);
        for (CodecTreeItem* r : {video, audio, muxer})
            r->setExpanded(r->codec() != nullptr);
        tree->resizeColumnToContents(0);
    }
    return 0;
}
