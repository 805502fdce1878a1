#pragma once
// Shared by the audio encoder plug-in tests (MPEG audio, PCM): a codec whose parameter
// reads can throw, the debug output of a stretch of code, the Info window's colours, and
// choosing in a window as a user does.

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "kx_dialog_test_helpers.h"
#include "kx_frame_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxdlg/dlgmessages.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxprompt.h"

namespace kxdlgtest {

// An AnsweringCodec whose reads of the names in `throwing` throw, as an engine does for
// a parameter it cannot answer.
class ThrowingCodec : public AnsweringCodec {
public:
    using AnsweringCodec::AnsweringCodec;
    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override
    {
        if (throwing.count(name))
            KxParamException::raise("cannot read '%s'", name);
        AnsweringCodec::getParam(name, v);
    }
    std::set<std::string> throwing;
};

// Collects the Qt debug output while it lives.
class DebugOutput {
public:
    DebugOutput() { m_previous = qInstallMessageHandler(&DebugOutput::collect); }
    ~DebugOutput() { qInstallMessageHandler(m_previous); }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtDebugMsg)
            lines() << text;
    }
    QtMessageHandler m_previous = nullptr;
};

// The colour of the Info window's text that starts with `start` (invalid when none does).
inline QColor colourOf(QTextEdit* info, const QString& start)
{
    for (QTextBlock b = info->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().startsWith(start))
                return it.fragment().charFormat().foreground().color();
        }
    }
    return QColor();
}

// Chooses the item with `text` in a combo box the way a user does (textActivated).
inline void choose(QComboBox* combo, const QString& text)
{
    ASSERT_NE(combo, nullptr);
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    emit combo->textActivated(combo->itemText(i));
}

// The texts of a combo box's items.
inline QStringList comboTexts(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// A window built directly on a parameter set, with the plug-in's libraries bound first
// and the prompt layer scripted.
template <class Dialog, class Set, int (*Bind)(void*)>
class AudioDialogFixture : public ::testing::Test {
protected:
    void TearDown() override { kxClearMessageTexts(); }

    std::unique_ptr<Dialog> open(unsigned flags)
    {
        EXPECT_EQ(Bind(nullptr), 0);
        return std::make_unique<Dialog>(&set, flags, nullptr);
    }
    template <class W>
    static W* find(QObject* root, const char* name)
    {
        W* w = root->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QString text(QObject* root, const char* combo) { return find<QComboBox>(root, combo)->currentText(); }

    Set set{};
    KxPrompt::Script script;
};

// Runs the built plug-in's edit on an engine codec: once its window shows, `act` chooses
// in it and OK is clicked. The titles of the windows shown.
inline std::vector<QString> editAndAccept(SettingsDlg& entry, KxCodec* codec, std::function<void(QDialog*)> act)
{
    KxPrompt::Script script;
    std::vector<QString> windows;
    script.setFallback([&windows, act](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return a;
        windows.push_back(r.dialog->windowTitle());
        QDialog* d = r.dialog;
        QTimer::singleShot(0, d, [d, act] {
            act(d);
            d->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
            if (d->isVisible())
                d->reject();
        });
        a.result = d->exec();
        return a;
    });
    EXPECT_EQ(entry.edit(codec, nullptr), 0);
    return windows;
}

// Two seconds of a tone (stereo or mono) through an opened pipe's first audio stream, then
// the pipe is closed.
inline void writeTone(KxEncodePipe& pipe, int rate, int channels)
{
    const int block = 1152;
    for (int64_t at = 0; at < 2 * rate; at += block) {
        KxPcm pcm = kxfix::toneBlock(rate, channels, block, at);
        ASSERT_EQ(pipe.writeSamples(0, &pcm), 0) << pipe.errorDesc();
    }
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

} // namespace kxdlgtest
