// Every field of every settings dialog (of each plug-in the program's registry finds), run
// as the program runs it, can be brought into view and shows its value whole: at the
// dialog's own size and at 1024 x 768, each field its rules show is scrolled to (its tab,
// page and section chosen first) and must then lie inside every frame around it, wide
// enough for what it shows (a list's current item with its icon); a list shows an item,
// and the title bar shows the whole title.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dialogwalk.h"
#include "hostdialog.h"
#include "kx_text_fit.h"
#include "kxblocks/h264_v_settings.h"

namespace {

struct ReachCase {
    std::string module;
    void (*prepare)(KxCodec* codec);   // null: the codec as it comes
    void (*act)(QDialog* d) = nullptr; // what the user does first in the shown dialog
};

// AVC at a variable rate under the HRD rules: every row of its bitrate section is shown.
void avcBuffers(KxCodec* codec)
{
    h264_v_settings s = hostdlg::blockOf<h264_v_settings>(codec);
    s.bit_rate_mode = AVC_RATE_VARIABLE;
    s.hrd_maintain = 1;
    hostdlg::setBlock(codec, s);
}

// The user ticks "HRD conformance" in the shown AVC dialog: the buffer rows come in.
void avcTickHrd(QDialog* d)
{
    auto* hrd = d->findChild<QAbstractButton*>(QStringLiteral("hrdCheck"));
    ASSERT_NE(hrd, nullptr);
    ASSERT_FALSE(hrd->isChecked());
    hrd->click();
    QApplication::processEvents();
    ASSERT_TRUE(d->findChild<QWidget*>(QStringLiteral("bitrateBufferSpin"))->isVisibleTo(d));
}

void avcVariableRate(KxCodec* codec)
{
    h264_v_settings s = hostdlg::blockOf<h264_v_settings>(codec);
    s.bit_rate_mode = AVC_RATE_VARIABLE;
    s.hrd_maintain = 0;
    hostdlg::setBlock(codec, s);
}

// The cases of a module that show more of its dialog than its codec as it comes, in place
// of that.
const ReachCase kFullerCases[] = {
    {"h264venc", avcBuffers},
    {"h264venc", avcVariableRate, avcTickHrd},
};

// The first module of each dialog plug-in the program's registry finds: its fuller cases,
// else its codec as it comes.
std::vector<ReachCase> allCases()
{
    std::vector<ReachCase> cases;
    for (const std::string& module : dlgwalk::firstModules()) {
        bool fuller = false;
        for (const ReachCase& c : kFullerCases)
            if (c.module == module) {
                cases.push_back(c);
                fuller = true;
            }
        if (!fuller)
            cases.push_back({module, nullptr});
    }
    return cases;
}

void PrintTo(const ReachCase& c, std::ostream* os)
{
    *os << c.module;
}

std::string nameOf(const QWidget* w)
{
    const QVariant field = w->property("kxField");
    return (field.isValid() ? field.toString() : w->objectName()).toStdString();
}

// A control the user sets (not a part of another: a spin box's editor, a view's scroll bar).
bool isField(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (qobject_cast<const QLineEdit*>(w))
        return !qobject_cast<const QAbstractSpinBox*>(parent) && !qobject_cast<const QComboBox*>(parent);
    if (qobject_cast<const QAbstractSlider*>(w))
        return !qobject_cast<const QScrollBar*>(w);
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->isCheckable() && !qobject_cast<const QToolButton*>(w);
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// Scrolls `area` until the whole of `w` (inside it) is in view, as far as it can.
// (QScrollArea::ensureWidgetVisible shows an input's text cursor only.)
void scrollTo(QScrollArea* area, const QWidget* w)
{
    const QRect r(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
    const QSize view = area->viewport()->size();
    for (auto [bar, low, high, length] : {std::tuple{area->horizontalScrollBar(), r.left(), r.right(), view.width()},
                                          std::tuple{area->verticalScrollBar(), r.top(), r.bottom(), view.height()}}) {
        if (high - bar->value() >= length)
            bar->setValue(high - length + 1);
        if (low < bar->value())
            bar->setValue(low);
    }
}

// Brings `w` into view as a user does: its tab and page chosen, every scroll area around it
// scrolled to it.
void bringIntoView(QWidget* w, QWidget* dialog)
{
    dlgwalk::bringIntoView(w, dialog, [w](QScrollArea* area) { scrollTo(area, w); });
}

// The part of `w` none of its frames cuts off, in its own coordinates.
QRect unclipped(const QWidget* w, const QWidget* dialog)
{
    QRect r = w->rect();
    for (const QWidget* at = w; at && at != dialog; at = at->parentWidget()) {
        const QWidget* parent = at->parentWidget();
        const QRect inParent = QRect(at->mapTo(parent, QPoint(0, 0)), at->size());
        const QRect kept = inParent.intersected(parent->rect());
        r = r.intersected(QRect(w->mapFrom(parent, kept.topLeft()), kept.size()));
    }
    return r;
}

std::string rectText(const QRect& r)
{
    return std::to_string(r.width()) + " x " + std::to_string(r.height()) + " at " + std::to_string(r.x()) + ", " +
           std::to_string(r.y());
}

class FieldsInReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(FieldsInReach, AtTheDialogsSizeAndAt1024x768)
{
    const ReachCase& c = GetParam();
    auto codec = hostdlg::newCodec(c.module.c_str());
    ASSERT_NE(codec, nullptr);
    if (c.prepare)
        c.prepare(codec.get());
    bool shown = false;
    hostdlg::edit(
        c.module.c_str(), codec.get(),
        [&c](QDialog* d) {
            if (c.act)
                c.act(d);
            for (const QSize size : {d->size(), QSize(1024, 768)}) {
                // On a screen of that size a window is no taller than 95 % of it.
                if (size == QSize(1024, 768))
                    d->setMaximumHeight(std::min(d->maximumHeight(), int(0.95 * size.height())));
                d->resize(size.boundedTo(d->maximumSize()).expandedTo(d->minimumSize()));
                QApplication::processEvents();
                SCOPED_TRACE(testing::Message() << "at " << d->width() << " x " << d->height());
                int fields = 0;
                for (QWidget* w : d->findChildren<QWidget*>()) {
                    if (!isField(w) || !dlgwalk::shownByItsRules(w, d))
                        continue;
                    ++fields;
                    bringIntoView(w, d);
                    EXPECT_TRUE(w->isVisible()) << nameOf(w);
                    EXPECT_EQ(rectText(unclipped(w, d)), rectText(w->rect())) << nameOf(w) << " is cut off";
                    EXPECT_EQ(kxfix::widthLacking(w), 0) << nameOf(w) << " does not show all of what it holds";
                    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEnabled())
                        EXPECT_FALSE(combo->currentText().isEmpty()) << nameOf(w) << " shows nothing";
                }
                EXPECT_GT(fields, 0);
                // The title bar shows the whole title.
                EXPECT_EQ(kxfix::titleLacking(d), 0) << "the title \"" << d->windowTitle().toStdString() << "\" is cut";
                // Nothing needs scrolling sideways.
                for (QAbstractScrollArea* area : d->findChildren<QScrollArea*>())
                    if (area->isVisible())
                        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << area->objectName().toStdString();
            }
            return hostdlg::End::Cancel;
        },
        &shown);
    EXPECT_TRUE(shown);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, FieldsInReach, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<ReachCase>& i) {
                             return i.param.module + "_" + std::to_string(i.index);
                         });

} // namespace
