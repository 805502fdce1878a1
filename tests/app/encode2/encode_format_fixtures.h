#pragma once
// Surroundings of the format-control tests of the output page: besides the page fixture,
// the test plug-in's fake encoders (whose ranges a test sets), outputs made directly on
// the encode pipe, and the frame-size menu the page hands to its size spin boxes.

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <functional>

#include "encode_fixtures.h"
#include "kx_plugin_copy.h"
#include "kxplugcore/codec.h"

namespace enctest {

class FormatTest : public EncodeTest {
protected:
    void SetUp() override
    {
        EncodeTest::SetUp();
        kxfix::loadPluginCopy(KX_TEST_FAKES_PLUGIN_FILE, "libkxtestfakes_plugin.so");
    }
    void TearDown() override
    {
        EncodeTest::TearDown();
        appSettings()->setAutomatch(0);
        appSettings()->remove(QStringLiteral("misc/outFolder"));
    }

    // An output on `muxer` with source-less streams, announced to the page.
    void output(const char* muxer, int video, int audio, int subtitle = 0)
    {
        kxfix::sourcelessOutput(muxer, video, audio, subtitle);
        emit eventMapper()->outputStreamsChanged();
    }

    static KxCodec* encoder(int type, int n = 0) { return pipe()->encoder(type, n); }
    // The first source of the first output stream of the type (null without one).
    static InputStream* firstSourceOf(int type)
    {
        OutputStream* os = target()->stream(type, 0);
        return os && os->nrSources() > 0 ? os->source(0) : nullptr;
    }
    // Answers the next modal dialogs (and the boxes run as dialogs) with `answer`, which
    // may work the dialog first; everything else gets its default answer.
    void answerDialogs(std::function<int(QDialog*)> answer)
    {
        script->setFallback([answer](const KxPrompt::Request& r) {
            if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
                KxPrompt::Answer a;
                a.result = answer(r.dialog);
                return a;
            }
            return KxPrompt::defaultAnswer(r);
        });
    }
    QList<KxPrompt::Script::Record> recordsTitled(const QString& title) const
    {
        QList<KxPrompt::Script::Record> l;
        for (const KxPrompt::Script::Record& r : script->records())
            if (r.title == title)
                l << r;
        return l;
    }
    // Sets the encoder's parameters in order, then refreshes the page.
    void configure(KxCodec* enc, const std::vector<std::pair<const char*, Any>>& params)
    {
        ASSERT_NE(enc, nullptr);
        for (const auto& [name, value] : params)
            ASSERT_EQ(enc->setParam(name, value), 0) << name << " " << value.toString();
        page->updateView(15);
    }

    // The size menu of the spin boxes: the one top-level menu whose entries are sizes.
    static QMenu* sizeMenu()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w))
                if (!m->actions().isEmpty() && m->actions().first()->text().contains(QStringLiteral(" x ")))
                    return m;
        return nullptr;
    }
    static QStringList menuTexts(QMenu* menu)
    {
        QStringList l;
        if (menu)
            for (QAction* a : menu->actions())
                l << a->text();
        return l;
    }
    static QStringList items(const QComboBox* combo)
    {
        QStringList l;
        for (int i = 0; i < combo->count(); ++i)
            l << combo->itemText(i);
        return l;
    }
    // Picks the combo's item, as the user does.
    static void activate(QComboBox* combo, int index)
    {
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
};

// A page on an output with one stream of the fake video encoder, selected.
class FakeVideoPage : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        makePage();
        output("testp2mux", 1, 0);
        select(target()->stream(KX_STREAM_VIDEO, 0));
        video = encoder(KX_STREAM_VIDEO);
        ASSERT_NE(video, nullptr);
    }
    KxCodec* video = nullptr;
};

} // namespace enctest
