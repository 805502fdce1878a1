// The mouse wheel over the output page, with wheel turns as a user's arrive (kx_wheel.h):
// a DVD linked to a clip, every filter a user can add added to both chains, and for the
// target, the video and the audio stream in turn every tab and every filter panel shown;
// turned over each field that has not the focus, the wheel changes no value the page shows
// and nothing of the output's settings. A combo box with the focus still takes it.
// Offscreen, and in the entry test_app_encode2/xvfb on an X server.

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include "encode_fixtures.h"
#include "filterholder2.h"
#include "kx_wheel.h"
#include "ui_filterholder2.h"

using namespace enctest;

namespace {

class EncodeWheel : public EncodeTest {
protected:
    // The page on the screen, its window active, with a clip linked to a DVD and every
    // filter of both chains' "add" menus added.
    void showDvdPage()
    {
        makePage();
        linkClip(clipPath(2));
        choosePreset(kDvd);
        ASSERT_EQ(target()->nrLinkedStreams(nullptr, nullptr), 2);
        page->resize(1000, 740);
        page->move(0, 0);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
            select(project()->target()->stream(type, 0));
            FilterHolder* holder = holderOf(type);
            ASSERT_NE(holder, nullptr);
            for (QAction* add : holder->addFilterMenu()->actions())
                if (add->isEnabled() && !add->isSeparator() && !add->menu())
                    add->trigger();
            QApplication::processEvents();
        }
    }

    FilterHolder* holderOf(int type) const
    {
        return type == KX_STREAM_VIDEO ? static_cast<FilterHolder*>(page->filterHolder()) : page->audioFilterHolder();
    }

    // The output's settings, as the project saves them.
    static AnyDict outputState()
    {
        AnyDict state;
        EXPECT_EQ(pipe()->store(state), 0);
        return state;
    }

    // Turns the wheel over every enabled value control the page shows now, without the
    // focus, a few notches each way; nothing may change.
    void turnOverEveryField(const std::string& where, int& turned)
    {
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!kxfix::isValueControl(w) || !w->isVisible() || !w->isEnabled())
                continue;
            ui()->outputFile->setFocus(Qt::TabFocusReason);
            ASSERT_FALSE(kxfix::isValueControl(QApplication::focusWidget()));
            const QPoint at = kxfix::middleOf(w);
            QWidget* under = kxfix::widgetUnderPointer(at);
            if (under != w && !w->isAncestorOf(under))
                continue; // another part of the page lies over it (a list's view)
            ++turned;
            const auto before = kxfix::valuesShown(page.get());
            const AnyDict settings = outputState();
            for (int notches : {-3, 3}) {
                EXPECT_TRUE(kxfix::turnWheel(at, notches));
                EXPECT_EQ(kxfix::changedValues(before, page.get()), "")
                    << where << ": " << notches << " notches over '" << kxfix::controlName(w) << "'";
                EXPECT_TRUE(outputState() == settings)
                    << where << ": " << notches << " notches over '" << kxfix::controlName(w) << "'";
                EXPECT_FALSE(kxfix::isValueControl(QApplication::focusWidget()))
                    << "the wheel gave '" << kxfix::controlName(QApplication::focusWidget()) << "' the focus";
            }
        }
    }
};

TEST_F(EncodeWheel, TurnedOverFieldsWithoutTheFocusItChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(showDvdPage());
    int turned = 0;
    int panels = 0;
    const struct {
        const char* what;
        OutputStream* stream; // null: the target
        int filters;          // the stream type whose filter panels are shown, 0 none
    } selections[] = {
        {"target", nullptr, 0},
        {"video", project()->target()->stream(KX_STREAM_VIDEO, 0), KX_STREAM_VIDEO},
        {"audio", project()->target()->stream(KX_STREAM_AUDIO, 0), KX_STREAM_AUDIO},
    };
    for (const auto& s : selections) {
        if (s.stream)
            select(s.stream);
        else
            selectTarget();
        QTabWidget* tabs = ui()->tabWidget;
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabEnabled(i) || !tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            const std::string where = std::string(s.what) + ", tab " + tabs->tabText(i).toStdString();
            turnOverEveryField(where, turned);
            FilterHolder* holder = s.filters ? holderOf(s.filters) : nullptr;
            if (!holder || !holder->isVisible())
                continue;
            // Each filter panel of the chain, chosen in its list.
            QListWidget* list = holder->form().filterList;
            for (int row = 0; row < list->count(); ++row) {
                list->setCurrentRow(row);
                QApplication::processEvents();
                ++panels;
                turnOverEveryField(where + ", filter " + list->item(row)->text().toStdString(), turned);
            }
        }
    }
    EXPECT_GT(turned, 10);
    EXPECT_GT(panels, 4);
}

TEST_F(EncodeWheel, AComboBoxWithTheFocusTakesTheWheel)
{
    ASSERT_NO_FATAL_FAILURE(showDvdPage());
    select(project()->target()->stream(KX_STREAM_VIDEO, 0));
    ui()->tabWidget->setCurrentWidget(ui()->tabVideo);
    QApplication::processEvents();
    QComboBox* combo = nullptr;
    for (QComboBox* cb : ui()->tabVideo->findChildren<QComboBox*>())
        if (!combo && cb->isVisible() && cb->isEnabled() && cb->count() > 1)
            combo = cb;
    ASSERT_NE(combo, nullptr);
    combo->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(combo->hasFocus());
    const QString before = combo->currentText();
    EXPECT_TRUE(kxfix::turnWheel(kxfix::middleOf(combo), combo->currentIndex() < combo->count() - 1 ? -1 : 1));
    EXPECT_NE(combo->currentText(), before) << kxfix::controlName(combo);
}

} // namespace
