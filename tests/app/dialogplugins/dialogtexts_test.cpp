// The settings dialogs speak the user's words: no text a dialog shows (its title, labels,
// buttons, group titles, tabs, list items, tooltips, the Info Window, the boxes it puts up
// through the prompt layer) reads like a name of the code (UPPER_CASE_WITH_UNDERSCORES, a
// 0x code). Each dialog as the output page runs it, on a fresh codec, on one of each type
// the page offers and on every built-in preset's codecs, as it opens and after OK.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>

#include <memory>
#include <set>
#include <string>

#include "dialogwalk.h"
#include "hostdialog.h"
#include "kxdlg/unwritten.h"

namespace {

// A name of the code inside a text: a word joined by an underscore, or a hexadecimal code.
QString codeNameIn(const QString& text)
{
    static const QRegularExpression kName(QStringLiteral("\\b[A-Za-z0-9]+_[A-Za-z0-9_]*[A-Za-z0-9]\\b|\\b0x[0-9A-Fa-f]+\\b"));
    const QRegularExpressionMatch m = kName.match(text);
    return m.hasMatch() ? m.captured() : QString();
}

// Every text `d` shows, each with where it is.
std::vector<std::pair<std::string, QString>> textsOf(QDialog* d)
{
    std::vector<std::pair<std::string, QString>> texts{{"the title", d->windowTitle()}};
    for (QWidget* w : d->findChildren<QWidget*>()) {
        const std::string where = dlgwalk::nameOf(w).toStdString();
        if (!w->toolTip().isEmpty())
            texts.push_back({where + "'s tooltip", w->toolTip()});
        if (auto* label = qobject_cast<QLabel*>(w))
            texts.push_back({where, label->text()});
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts.push_back({where, button->text()});
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            texts.push_back({where, group->title()});
        else if (auto* edit = qobject_cast<QTextEdit*>(w))
            texts.push_back({where, edit->toPlainText()});
        else if (auto* line = qobject_cast<QLineEdit*>(w); line && !qobject_cast<QComboBox*>(w->parentWidget()))
            texts.push_back({where, line->text()});
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts.push_back({where + "'s item", combo->itemText(i)});
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                texts.push_back({where + "'s tab", tabs->tabText(i)});
        if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i)
                texts.push_back({where + "'s row", list->item(i)->text()});
    }
    return texts;
}

void expectUserWords(const std::vector<std::pair<std::string, QString>>& texts)
{
    for (const auto& [where, text] : texts)
        EXPECT_TRUE(codeNameIn(text).isEmpty())
            << where << " shows \"" << codeNameIn(text).toStdString() << "\" in \"" << text.toStdString() << "\"";
}

class DialogTexts : public ::testing::TestWithParam<std::string> {};

TEST_P(DialogTexts, AreTheUsersWords)
{
    const std::vector<dlgwalk::Run> runs = dlgwalk::runs(GetParam().c_str());
    ASSERT_FALSE(runs.empty());
    for (const dlgwalk::Run& run : runs) {
        SCOPED_TRACE(run.what);
        hostdlg::boxes().clear();
        bool shown = false;
        hostdlg::edit(
            run.module.c_str(), run.codec,
            [&](QDialog* d) {
                {
                    SCOPED_TRACE("as it opens");
                    expectUserWords(textsOf(d));
                }
                if (QAbstractButton* ok = hostdlg::okButton(d))
                    ok->click();
                QApplication::processEvents();
                if (d->isVisible()) {
                    SCOPED_TRACE("after OK");
                    expectUserWords(textsOf(d));
                }
                return hostdlg::End::Cancel;
            },
            &shown);
        EXPECT_TRUE(shown);
        for (const QString& box : hostdlg::boxes())
            EXPECT_TRUE(codeNameIn(box).isEmpty()) << "a box reads \"" << box.toStdString() << "\"";
    }
}

// Every dialog the program's registry finds.
INSTANTIATE_TEST_SUITE_P(Dialogs, DialogTexts, ::testing::ValuesIn(dlgwalk::dialogs()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// A video dialog's preset is the type the output page's Profile chose, by the page's name
// for it: the dialog names no preset of another maker or of the encoder library's code.
// Every video encoder with a dialog.
TEST(DialogPreset, NamesTheOutputPagesType)
{
    for (const std::string& name : dlgwalk::modulesOf()) {
        const char* module = name.c_str();
        if (kx_registry()->module(module)->type() != KX_MODULE_VENC)
            continue;
        std::unique_ptr<KxCodec> probe = hostdlg::newCodec(module);
        ASSERT_NE(probe, nullptr);
        const Any types = probe->getParam("allowedTypes");
        ASSERT_EQ(types.type(), Any::Vector) << module;
        for (const Any& t : types.asVector()) {
            const std::string name = t.asDict().get("name").asString();
            SCOPED_TRACE(std::string(module) + ", type \"" + name + "\"");
            std::unique_ptr<KxCodec> codec = hostdlg::newCodec(module);
            ASSERT_EQ(codec->setParam("type", t.asDict().get("type")), 0);
            QString shown;
            hostdlg::edit(module, codec.get(), [&](QDialog* d) {
                for (const char* list : {"presetList", "comboBox_PresetProfile"})
                    if (auto* combo = d->findChild<QComboBox*>(QString::fromLatin1(list)))
                        shown = combo->currentText();
                return hostdlg::End::Cancel;
            });
            EXPECT_EQ(shown.toStdString(), name);
        }
    }
}

// The names of the code the test looks for, and texts that are none.
TEST(DialogTexts, TheTestKnowsANameOfTheCode)
{
    for (const char* name : {"MPEG4_CUSTOM", "VC1_SILVERLIGHT", "H263_Profile3_Level70", "Profile 0x2030006:", "bit_rate"})
        EXPECT_FALSE(codeNameIn(QString::fromLatin1(name)).isEmpty()) << name;
    for (const char* text : {"MPEG-4", "H.263 Profile 3 Level 70", "Blu-ray VC-1", "iPOD 640x480", "16 x 16", "4:3 PAL"})
        EXPECT_TRUE(codeNameIn(QString::fromLatin1(text)).isEmpty()) << text;
}

} // namespace
