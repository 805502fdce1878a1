#pragma once
// Rows of the output page's details tree: the encode pipe of the project's target with
// one row each for its first video encoder, first audio encoder and multiplexer.

#include <QTreeWidgetItem>

class KxCodec;

class CodecTreeItem : public QTreeWidgetItem {
public:
    CodecTreeItem() = default;
    explicit CodecTreeItem(QTreeWidget* tree) : QTreeWidgetItem(tree) {}
    explicit CodecTreeItem(QTreeWidgetItem* parent) : QTreeWidgetItem(parent) {}

    // Stores the codec (not owned) and refreshes the row; the result is refresh()'s.
    virtual int setCodec(KxCodec* codec);
    // The base row shows nothing of its own.
    virtual int refresh();

    KxCodec* codec() const { return m_codec; }

protected:
    KxCodec* m_codec = nullptr;
};

class VideoEncTreeItem : public CodecTreeItem {
public:
    using CodecTreeItem::CodecTreeItem;
};

class AudioEncTreeItem : public CodecTreeItem {
public:
    using CodecTreeItem::CodecTreeItem;
};

class MuxerTreeItem : public CodecTreeItem {
public:
    using CodecTreeItem::CodecTreeItem;
};

class EncodePipeTreeItem : public CodecTreeItem {
public:
    using CodecTreeItem::CodecTreeItem;
    // "No encoder" and -1 without a pipe; else the three child rows are brought up to
    // date with the pipe's multiplexer and first encoders, and 0.
    int refresh() override;
};
