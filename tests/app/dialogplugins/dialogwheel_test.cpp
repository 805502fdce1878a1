// The mouse wheel over every settings dialog (of each plug-in the program's registry
// finds), run as the program runs it, at 1024 x 768, with wheel turns as a user's arrive
// (kx_wheel.h): turned over a field that has not the focus, the wheel changes nothing
// (every value shown stays, and the block written on OK is the block OK writes untouched)
// and scrolls the page the field lies in; a combo box or spin box with the focus still
// takes the wheel. The DVD keeps the field order the pointer
// crossed, and the AVC dialog still takes its OK. Offscreen, and in the entry
// test_app_dialogwheel/xvfb on an X server.

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dialogwalk.h"
#include "hostdialog.h"
#include "kx_media_fixtures.h"
#include "kx_wheel.h"
#include "kxblocks/h264_v_settings.h"
#include "kxblocks/mpeg_v_settings.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"

namespace dialogwheel {

using dlgwalk::shownByItsRules;
using kxfix::isValueControl;

std::string fieldName(const QWidget* w)
{
    return kxfix::controlName(w);
}

// The scroll area `w` lies in, if any.
QScrollArea* areaOf(QWidget* w, QWidget* dialog)
{
    for (QWidget* at = w->parentWidget(); at && at != dialog; at = at->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(at))
            return area;
    return nullptr;
}

// Brings `w` into view as a user does: its tab and page chosen, the scroll areas around it
// moved until it lies in the middle of their view, where the page can move both ways.
void bringIntoView(QWidget* w, QWidget* dialog)
{
    dlgwalk::bringIntoView(w, dialog, [w](QScrollArea* area) {
        const QPoint in = w->mapTo(area->widget(), QPoint(0, 0));
        area->verticalScrollBar()->setValue(in.y() + w->height() / 2 - area->viewport()->height() / 2);
        area->horizontalScrollBar()->setValue(in.x() + w->width() / 2 - area->viewport()->width() / 2);
    });
}

// The dialog as a user sees it on a screen of 1024 x 768 (a window no taller than 95 % of
// it), shown and active.
void atScreenSize(QDialog* d)
{
    d->setMaximumHeight(std::min(d->maximumHeight(), int(0.95 * 768)));
    d->resize(QSize(1024, 768).boundedTo(d->maximumSize()).expandedTo(d->minimumSize()));
    d->move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
}

// Takes the focus away from every value control: to the dialog's OK button.
void focusElsewhere(QDialog* d)
{
    if (QAbstractButton* ok = hostdlg::okButton(d))
        ok->setFocus(Qt::TabFocusReason);
    const QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(!focus || !isValueControl(focus)) << fieldName(focus);
}

// The codec's settings block, as bytes.
QByteArray blockBytes(KxCodec* codec)
{
    const Any v = codec->getParam("settings");
    return v.type() == Any::Block ? QByteArray(reinterpret_cast<const char*>(v.data()), v.size()) : QByteArray();
}

struct WheelCase {
    std::string module;
    bool anyEnabled = true; // a combo box or spin box of the dialog is enabled
};

void PrintTo(const WheelCase& c, std::ostream* os)
{
    *os << c.module;
}

// Over the engine's encoder the AAC dialog and the MP4 multiplexer's show every field
// disabled (the engine does not write them): nothing there takes the wheel.
const char* const kAllDisabled[] = {"aacaenc", "mp4mux"};

// The dialog of each plug-in the program's registry finds, over its first module.
std::vector<WheelCase> allCases()
{
    std::vector<WheelCase> cases;
    for (const std::string& module : dlgwalk::firstModules())
        cases.push_back({module, std::find(std::begin(kAllDisabled), std::end(kAllDisabled), module) == std::end(kAllDisabled)});
    return cases;
}

class DialogWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(DialogWheel, TurnedOverFieldsWithoutTheFocusItChangesNothingAndScrollsThePage)
{
    const WheelCase& c = GetParam();
    const char* module = c.module.c_str();
    // The block OK writes when nothing is touched.
    auto untouched = hostdlg::newCodec(module);
    ASSERT_NE(untouched, nullptr);
    const int okResult = hostdlg::edit(module, untouched.get(), [](QDialog*) { return hostdlg::End::Ok; });

    auto codec = hostdlg::newCodec(module);
    int fields = 0;
    int scrollable = 0;
    int scrolled = 0;
    const int rc = hostdlg::edit(module, codec.get(), [&](QDialog* d) {
        atScreenSize(d);
        if (::testing::Test::HasFatalFailure())
            return hostdlg::End::Cancel;
        for (QWidget* w : d->findChildren<QWidget*>()) {
            if (!isValueControl(w) || !shownByItsRules(w, d))
                continue;
            ++fields;
            bringIntoView(w, d);
            focusElsewhere(d);
            QScrollArea* area = areaOf(w, d);
            const bool canScroll = area && area->verticalScrollBar()->maximum() > 0;
            scrollable += canScroll;
            bool moved = false;
            // Away from the user and towards, a few notches each, from the field's middle.
            for (int notches : {3, -3}) {
                bringIntoView(w, d);
                const QPoint at = kxfix::middleOf(w);
                QWidget* under = kxfix::widgetUnderPointer(at);
                EXPECT_TRUE(under == w || w->isAncestorOf(under)) << fieldName(w) << " is not under the pointer";
                const auto before = kxfix::valuesShown(d);
                const int page = area ? area->verticalScrollBar()->value() : 0;
                EXPECT_TRUE(kxfix::turnWheel(at, notches));
                EXPECT_EQ(kxfix::changedValues(before, d), "") << notches << " notches over '" << fieldName(w) << "'";
                moved = moved || (area && area->verticalScrollBar()->value() != page);
                EXPECT_FALSE(QApplication::focusWidget() && isValueControl(QApplication::focusWidget()))
                    << "the wheel gave '" << fieldName(QApplication::focusWidget()) << "' the focus";
            }
            if (canScroll) {
                EXPECT_TRUE(moved) << "the page under '" << fieldName(w) << "' did not scroll";
                scrolled += moved;
            }
        }
        return hostdlg::End::Ok;
    });
    EXPECT_GT(fields, 0);
    EXPECT_EQ(rc, okResult);
    EXPECT_EQ(blockBytes(codec.get()).toHex().toStdString(), blockBytes(untouched.get()).toHex().toStdString());
    EXPECT_EQ(scrolled, scrollable);
}

TEST_P(DialogWheel, AComboBoxOrSpinBoxWithTheFocusTakesTheWheel)
{
    const WheelCase& c = GetParam();
    auto codec = hostdlg::newCodec(c.module.c_str());
    ASSERT_NE(codec, nullptr);
    int tried = 0;
    hostdlg::edit(c.module.c_str(), codec.get(), [&](QDialog* d) {
        atScreenSize(d);
        if (::testing::Test::HasFatalFailure())
            return hostdlg::End::Cancel;
        // The first combo box with a choice left, then the first spin box, as the dialog
        // shows them then (a change may disable another field).
        for (const bool wantCombo : {true, false}) {
            QWidget* w = nullptr;
            for (QWidget* at : d->findChildren<QWidget*>()) {
                if (w || !at->isEnabled() || !shownByItsRules(at, d))
                    continue;
                if (auto* cb = qobject_cast<QComboBox*>(at); wantCombo && cb && cb->count() > 1)
                    w = cb;
                if (auto* sb = qobject_cast<QSpinBox*>(at); !wantCombo && sb && sb->maximum() > sb->minimum())
                    w = sb;
            }
            if (!w)
                continue;
            ++tried;
            bringIntoView(w, d);
            w->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(w->hasFocus()) << fieldName(w);
            // Towards the end that has room: down the list (towards the user) or up the
            // numbers (away from the user).
            int notches = 1;
            if (auto* cb = qobject_cast<QComboBox*>(w))
                notches = cb->currentIndex() < cb->count() - 1 ? -1 : 1;
            else if (auto* sb = qobject_cast<QSpinBox*>(w))
                notches = sb->value() < sb->maximum() ? 1 : -1;
            QScrollArea* area = areaOf(w, d);
            const int page = area ? area->verticalScrollBar()->value() : 0;
            const QString before = kxfix::valueShown(w);
            EXPECT_TRUE(kxfix::turnWheel(kxfix::middleOf(w), notches));
            EXPECT_NE(kxfix::valueShown(w), before) << fieldName(w);
            if (area)
                EXPECT_EQ(area->verticalScrollBar()->value(), page) << fieldName(w);
        }
        return hostdlg::End::Cancel;
    });
    EXPECT_EQ(tried > 0, c.anyEnabled);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogWheel, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<WheelCase>& i) { return i.param.module; });

// The MPEG-1/2 video dialog over a DVD's encoder (PAL, interlaced, bottom field first): a
// dozen notches each way with the pointer over "Field Order". The block keeps the order,
// and the DVD the pipe writes carries it in every picture.
TEST(DialogWheelFiles, TheDvdKeepsTheFieldOrderThePointerCrossed)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(pipe->applyProfile(0x1000002, 1), 0) << pipe->errorDesc();
    KxCodec* video = pipe->videoEncoder(0);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(hostdlg::blockOf<mpeg_v_settings>(video).topfirst, 0);
    const int rc = hostdlg::edit("mpegvenc", video, [](QDialog* d) {
        atScreenSize(d);
        QComboBox* order = nullptr;
        for (QComboBox* cb : d->findChildren<QComboBox*>())
            if (cb->property("kxField").toString() == QLatin1String("Field Order"))
                order = cb;
        EXPECT_NE(order, nullptr);
        if (!order || ::testing::Test::HasFatalFailure())
            return hostdlg::End::Cancel;
        EXPECT_EQ(order->currentText(), QStringLiteral("Bot Field First"));
        EXPECT_TRUE(order->isEnabled());
        focusElsewhere(d);
        for (int notches : {-12, 12}) {
            bringIntoView(order, d);
            EXPECT_TRUE(kxfix::turnWheel(kxfix::middleOf(order), notches));
            EXPECT_EQ(order->currentText(), QStringLiteral("Bot Field First")) << notches;
        }
        return hostdlg::End::Ok;
    });
    EXPECT_EQ(rc, 0);
    const mpeg_v_settings s = hostdlg::blockOf<mpeg_v_settings>(video);
    EXPECT_EQ(s.topfirst, 0);
    EXPECT_EQ(s.prog_seq, 0);

    // The DVD's pictures (its video alone), moving so that the encoder codes each field.
    ASSERT_EQ(pipe->removeStream(KX_STREAM_AUDIO, 0), 0) << pipe->errorDesc();
    const std::string out = kxfix::path("wheel_dvd.mpg");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    for (int n = 0; n < 12; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, 720, 576), 0);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < f.height(p); ++y)
                for (int x = 0; x < f.width(p); ++x)
                    f.plane(p)[y * f.stride(p) + x] = uint8_t(p ? 128 : ((x + 5 * n + (y & 1) * 7) ^ y) & 0xff);
        ASSERT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
    }
    ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg2video");
    std::string frames;
    ASSERT_EQ(kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "frame=interlaced_frame,top_field_first", "-of", "flat", out},
                         &frames),
              0);
    int pictures = 0;
    for (const auto& [key, value] : kxfix::flatValues(frames)) {
        if (key.find(".top_field_first") != std::string::npos) {
            ++pictures;
            EXPECT_EQ(value, "0") << key;
        }
        if (key.find(".interlaced_frame") != std::string::npos)
            EXPECT_EQ(value, "1") << key;
    }
    EXPECT_EQ(pictures, 12);
}

// The AVC dialog with 20 notches each way over "Bit-depth Chroma": the depth stays 8 bits
// and the dialog takes its OK.
TEST(DialogWheelFiles, TheAvcDialogKeepsItsBitDepthAndTakesItsOk)
{
    kxfix::loadPlugins();
    auto codec = hostdlg::newCodec("h264venc");
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(hostdlg::blockOf<h264_v_settings>(codec.get()).bit_depth_chroma, 8);
    bool closedByOk = false;
    const int rc = hostdlg::edit("h264venc", codec.get(), [&closedByOk](QDialog* d) {
        atScreenSize(d);
        QComboBox* chroma = nullptr;
        for (QComboBox* cb : d->findChildren<QComboBox*>())
            if (cb->property("kxField").toString() == QLatin1String("Bit-depth Chroma"))
                chroma = cb;
        EXPECT_NE(chroma, nullptr);
        if (!chroma || ::testing::Test::HasFatalFailure())
            return hostdlg::End::Cancel;
        const QString depth = chroma->currentText();
        focusElsewhere(d);
        for (int notches : {-20, 20}) {
            bringIntoView(chroma, d);
            EXPECT_TRUE(kxfix::turnWheel(kxfix::middleOf(chroma), notches));
            EXPECT_EQ(chroma->currentText(), depth) << notches;
        }
        if (QAbstractButton* ok = hostdlg::okButton(d))
            ok->click();
        closedByOk = !d->isVisible() && d->result() == QDialog::Accepted;
        return hostdlg::End::Ok;
    });
    EXPECT_TRUE(closedByOk);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(hostdlg::blockOf<h264_v_settings>(codec.get()).bit_depth_chroma, 8);
}

} // namespace dialogwheel
