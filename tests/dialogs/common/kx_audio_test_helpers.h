#pragma once
// Shared by the audio encoder plug-in tests (MPEG audio, PCM): a codec whose parameter
// reads can throw, the debug output of a stretch of code, the Info window's colours, and
// choosing in a window as a user does.

#include <cstring>
#include <set>
#include <string>

#include <QColor>
#include <QComboBox>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "kx_dialog_test_helpers.h"
#include "kxplugcore/exceptions.h"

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

} // namespace kxdlgtest
