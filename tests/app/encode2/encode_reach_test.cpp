// The output page in the main window of a 1024 x 768 screen, with every built-in preset and
// every stream of it selected in turn: each list, number and button of each tab shows its
// text whole (a list's current item with its icon), and nothing the page or its boxes show
// reads like a name of the code (a word joined by an underscore, a 0x code).

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>

#include "encode_fixtures.h"
#include "kx_text_fit.h"

using namespace enctest;

namespace {

// A name of the code inside a text: a word joined by an underscore, or a hexadecimal code.
QString codeNameIn(const QString& text)
{
    static const QRegularExpression kName(QStringLiteral("\\b[A-Za-z0-9]+_[A-Za-z0-9_]*[A-Za-z0-9]\\b|\\b0x[0-9A-Fa-f]+\\b"));
    const QRegularExpressionMatch m = kName.match(text);
    return m.hasMatch() ? m.captured() : QString();
}

class OutputPageAt1024x768 : public EncodeTest {
protected:
    // The main window on a 1024 x 768 screen with a clip linked to the output, `check` run
    // on its page for every built-in preset and, within it, every row of the streams box
    // and every tab the row shows.
    void forEveryPresetStreamAndTab(const std::function<void(Encode* page, const std::string& where)>& check)
    {
        TranscoderMain win{QString(), QString()};
        win.resize(1024, 768);
        win.show();
        QApplication::processEvents();
        Encode* p = win.outputPage();
        InputFile* f = kxfix::openIntoProject(clipPath());
        ASSERT_NE(f, nullptr);
        p->streamsBox()->tree()->addStreamsFromFile(f);
        QApplication::processEvents();
        PresetMenu* presets = p->presetMenu();
        int checked = 0;
        for (int i = 0; i < presets->count(); ++i) {
            KxPreset* preset = presets->presetAt(i);
            if (preset->isCustom())
                continue;
            presets->setCurrent(i);
            emit presets->presetSelected(preset);
            QApplication::processEvents();
            QTreeWidget* tree = p->streamsBox()->tree();
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                tree->setCurrentItem(*it);
                QApplication::processEvents();
                QTabWidget* tabs = p->form()->tabWidget;
                for (int t = 0; t < tabs->count(); ++t) {
                    if (!tabs->isTabEnabled(t))
                        continue;
                    tabs->setCurrentIndex(t);
                    QApplication::processEvents();
                    check(p, "the preset \"" + anyToQString(Any(preset->name())).toStdString() + "\", the row \"" +
                                 (*it)->text(0).toStdString() + " " + (*it)->text(1).toStdString() + "\", the tab \"" +
                                 tabs->tabText(t).toStdString() + "\"");
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 0);
    }
};

TEST_F(OutputPageAt1024x768, ShowsEveryTextWhole)
{
    forEveryPresetStreamAndTab([](Encode* page, const std::string& where) {
        // The window keeps to the width of the screen.
        EXPECT_LE(page->window()->minimumSizeHint().width(), 1024) << where;
        EXPECT_EQ(page->window()->width(), 1024) << where;
        for (QWidget* w : page->form()->tabWidget->currentWidget()->findChildren<QWidget*>()) {
            if (!w->isVisible() || !(qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)))
                continue;
            const QString text = qobject_cast<QComboBox*>(w) ? qobject_cast<QComboBox*>(w)->currentText()
                                                             : qobject_cast<QAbstractSpinBox*>(w)->text();
            EXPECT_EQ(kxfix::widthLacking(w), 0)
                << where << ": " << w->objectName().toStdString() << " cuts \"" << text.toStdString() << "\"";
        }
    });
}

TEST_F(OutputPageAt1024x768, SpeaksTheUsersWords)
{
    forEveryPresetStreamAndTab([](Encode* page, const std::string& where) {
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            QStringList texts;
            if (auto* combo = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < combo->count(); ++i)
                    texts << combo->itemText(i);
            else if (auto* label = qobject_cast<QLabel*>(w))
                texts << label->text();
            for (const QString& text : texts)
                EXPECT_TRUE(codeNameIn(text).isEmpty()) << where << ": " << w->objectName().toStdString() << " shows \""
                                                        << codeNameIn(text).toStdString() << "\" in \"" << text.toStdString() << "\"";
        }
    });
    // The boxes of the presets the output cannot take among them.
    for (const KxPrompt::Script::Record& r : script->records())
        EXPECT_TRUE(codeNameIn(r.title + QLatin1Char(' ') + r.text).isEmpty())
            << "a box reads \"" << r.title.toStdString() << ": " << r.text.toStdString() << "\"";
}

} // namespace
