#pragma once
// Surroundings of the output tree tests: the application object with the engine plug-ins
// (and the test plug-in's fake subtitle multiplexer), clips opened as project input files,
// a tree whose drag source and context menus the tests control, and synthetic drags that
// carry what the input tree writes.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputfile.h"
#include "inputtreedrag.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kx_plugin_copy.h"
#include "kx_project_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "outputfile.h"
#include "outputtree.h"
#include "project.h"
#include "transcodermain.h"

#include "kx_qt_print.h"

namespace outtest {

// The application object in a temporary home, the engine plug-ins and the fake ones.
class Environment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    void prepare() override
    {
        kxfix::registerModelMetaTypes();
        kxfix::loadPluginCopy(KX_TEST_FAKES_PLUGIN_FILE, "libkxtestfakes_plugin.so");
    }
};

// Broken invariants reported while a test runs.
inline std::vector<std::string>& asserts()
{
    static std::vector<std::string> l;
    return l;
}
inline void assertHook(const char*, const char* message)
{
    asserts().push_back(message ? message : "");
}

// One video (176x144, 25 fps) and two MP2 audio streams in an MPEG-2 program stream, 1 s.
inline std::string clipPath()
{
    return kxfix::make("ps_v1a2.mpg",
                       {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=880:sample_rate=48000:duration=1", "-map", "0:v", "-map", "1:a", "-map",
                        "2:a", "-c:v", "mpeg2video", "-b:v", "1M", "-g", "12", "-c:a", "mp2", "-b:a", "128k",
                        "-ac", "2", "-f", "vob"});
}

// A tree whose drags come from `source` and whose context menus are answered by `answer`
// (given the menu; it may trigger one of its actions) instead of running modally.
class TestTree : public OutputTree {
public:
    using OutputTree::OutputTree;
    const QObject* source = nullptr;
    std::function<void(QMenu*)> answer;
    // What the last menu offered: text, enabled, checked; "-" for a separator.
    struct Entry {
        QString text;
        bool enabled;
        bool checked;
    };
    std::vector<Entry> lastMenu;

    // Answers the next menus with the entry of that text.
    void answerWith(const QString& text)
    {
        answer = [text](QMenu* menu) {
            for (QAction* a : menu->actions())
                if (a->text() == text) {
                    a->trigger();
                    return;
                }
            ADD_FAILURE() << "no menu entry " << text.toStdString();
        };
    }

protected:
    const QObject* dragSourceOf(const QDropEvent*) const override { return source; }
    void runMenu(QMenu* menu, const QPoint&) override
    {
        lastMenu.clear();
        for (QAction* a : menu->actions())
            lastMenu.push_back({a->isSeparator() ? QStringLiteral("-") : a->text(), a->isEnabled(), a->isChecked()});
        if (answer)
            answer(menu);
    }
};

// The data the input tree writes for a file row and for a stream row.
inline std::unique_ptr<QMimeData> fileDrag(const InputFile* f)
{
    auto d = std::make_unique<QMimeData>();
    d->setUrls({QUrl::fromLocalFile(anyToQString(f->filename()))});
    d->setData(QString::fromLatin1(kxMimeDecoder), inputTreeDragNumber(f->decodePipe()));
    d->setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), QByteArray());
    return d;
}
inline std::unique_ptr<QMimeData> streamDrag(const InputStream* s)
{
    auto d = std::make_unique<QMimeData>();
    d->setData(QString::fromLatin1(kxMimeInputStream), inputTreeDragNumber(s));
    d->setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), QByteArray());
    return d;
}
inline std::unique_ptr<QMimeData> rawDrag(const char* format, const QByteArray& number)
{
    auto d = std::make_unique<QMimeData>();
    d->setData(QString::fromLatin1(format), number);
    d->setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), QByteArray());
    return d;
}

class OutputTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(clipPath().empty());
        clearModel();
        asserts().clear();
        kxSetAssertHook(&assertHook);
        registerInputTree(&inputTree);
    }
    void TearDown() override
    {
        spies.clear();
        box.reset();
        tree.reset();
        unregisterInputTree(&inputTree);
        clearModel();
        kxSetAssertHook(nullptr);
    }
    static void clearModel()
    {
        project()->target()->clearStreams();
        project()->inputFiles()->clearAll();
        project()->selection() = StreamSelection();
    }
    static OutputFile* target() { return project()->target(); }

    InputFile* open(const std::string& path)
    {
        KxDecodePipe* p = KxDecFactory::decodePipe(Any(path));
        if (!p)
            return nullptr;
        auto* f = new InputFile(p);
        project()->inputFiles()->append(f);
        return f;
    }
    InputFile* openClip()
    {
        InputFile* f = open(clipPath());
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(f->nrStreams(KX_STREAM_VIDEO), 1);
            EXPECT_EQ(f->nrStreams(KX_STREAM_AUDIO), 2);
        }
        return f;
    }
    InputFile* openSubtitles()
    {
        InputFile* f = open(kxfix::srt());
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(f->nrStreams(KX_STREAM_SUBPIC), 1);
        }
        return f;
    }

    // An output on `muxer` with `video` and `audio` source-less streams.
    void output(const char* muxer, int video, int audio, int subtitle = 0)
    {
        kxfix::sourcelessOutput(muxer, video, audio, subtitle);
    }
    // A second program on "mptsmux" (the muxer picks number and PID).
    void addProgramOnly()
    {
        ProgramInfo info;
        ASSERT_GE(target()->addProgram(&info), 0);
    }

    TestTree* makeTree()
    {
        tree = std::make_unique<TestTree>();
        tree->source = &inputTree;
        tree->resize(500, 600);
        tree->show();
        return tree.get();
    }
    void announce() { emit eventMapper()->outputStreamsChanged(); }

    // Spies on the hub and the tree, recording the order of every emission.
    void spyAll()
    {
        auto record = [this](const char* name) { return [this, name](auto&&...) { order.push_back(name); }; };
        QObject::connect(eventMapper(), &EventMapper::outputStreamsChanged, tree.get(), record("outputStreamsChanged"));
        QObject::connect(eventMapper(), &EventMapper::outputStreamInputsChanged, tree.get(),
                         [this](const OutputStreamList* l) {
                             order.push_back("outputStreamInputsChanged");
                             inputsChanged.emplace_back();
                             for (int i = 0; l && i < l->count(); ++i)
                                 inputsChanged.back().push_back(l->at(i));
                         });
        QObject::connect(eventMapper(), &EventMapper::outputStreamSelected, tree.get(), [this](OutputStream* os) {
            order.push_back("outputStreamSelected");
            selectedSignals.push_back(os);
        });
        QObject::connect(eventMapper(), &EventMapper::outputStreamChecked, tree.get(), [this](OutputStream* os, bool on) {
            order.push_back("outputStreamChecked");
            checkedSignals.emplace_back(os, on);
        });
        QObject::connect(tree.get(), &OutputTree::muxerItemFocused, tree.get(), record("muxerItemFocused"));
    }
    void clearSpies()
    {
        order.clear();
        inputsChanged.clear();
        selectedSignals.clear();
        checkedSignals.clear();
    }

    // Synthetic drag events on the tree's viewport; each answers whether it was accepted.
    bool dragEnter(const QMimeData* d, QPoint at = QPoint(250, 300))
    {
        QDragEnterEvent e(at, Qt::CopyAction, d, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &e);
        return e.isAccepted();
    }
    bool dragMove(const QMimeData* d, QPoint at)
    {
        QDragMoveEvent e(at, Qt::CopyAction, d, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &e);
        return e.isAccepted();
    }
    void dragLeave()
    {
        QDragLeaveEvent e;
        QApplication::sendEvent(tree->viewport(), &e);
    }
    bool drop(const QMimeData* d, QPoint at)
    {
        QDropEvent e(QPointF(at), Qt::CopyAction, d, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &e);
        return e.isAccepted();
    }
    // Enter, move to `at`, then drop there: whether the move was accepted.
    bool dragAndDrop(const QMimeData* d, const std::function<QPoint()>& at)
    {
        if (!dragEnter(d))
            return false;
        const QPoint p = at();
        const bool accepted = dragMove(d, p);
        if (accepted)
            drop(d, p);
        else
            dragLeave();
        return accepted;
    }
    QPoint pointOf(QTreeWidgetItem* row) const { return tree->visualItemRect(row).center(); }
    QPoint emptySpace() const { return QPoint(250, tree->viewport()->height() - 60); }

    // The stream rows in display order, as "column 0|column 1".
    QStringList streamRows() const
    {
        QStringList l;
        for (OutTreeItem* r : tree->_streamItemList())
            l << r->text(0) + QLatin1Char('|') + r->text(1);
        return l;
    }
    static bool hasCheckBox(QTreeWidgetItem* row)
    {
        return (row->flags() & Qt::ItemIsUserCheckable) && row->data(2, Qt::CheckStateRole).isValid();
    }

    QObject inputTree; // stands for the input panel's tree (a registered drag source)
    std::unique_ptr<TestTree> tree;
    std::unique_ptr<QWidget> box;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    std::vector<std::string> order;
    std::vector<std::vector<OutputStream*>> inputsChanged;
    std::vector<OutputStream*> selectedSignals;
    std::vector<std::pair<OutputStream*, bool>> checkedSignals;
};

} // namespace outtest
