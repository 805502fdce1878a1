// The parameter dialog of engine filters: its title, rows and editors, OK and Cancel
// through the panel, Reset to the project's defaults, and the live preview of a frame of
// a generated clip through the test plug-in's video filter.

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include "filterconfig_fixtures.h"
#include "filterparam/filterparam.h"
#include "kx_filter_fixtures.h"
#include "kxplugcore/filters.h"
#include "previewframe/qpreviewframe.h"
#include "project/project.h"

namespace {

using cfgtest::answerDialogs;
using cfgtest::boxes;
using cfgtest::editorOf;
using cfgtest::typeInto;

// Exercises CustomFilterConfig, the parameter dialog, both on its own and through the panel's
// configure(). Where configure() is used, answerDialogs supplies a function that edits the dialog
// while it is open and then closes it. Edits travel from an editor to the filter's codec in two
// ways: at once through the live preview, when the panel is bound to a decoded video frame, or on
// accept() when there is no preview. The tests compare stored states, signals and preview images
// before and after, to show that Cancel takes everything back and OK announces its changes once.
AnyDict stateOf(FilterWidget& panel)
{
    AnyDict d;
    panel.store(d);
    return d;
}

// Mean absolute difference of the grey levels of two images of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    // Two null images have equal sizes, so the null check is needed to avoid dividing by zero
    // below. The value -1 lies outside the possible 0 to 255, so it fails both the "greater than"
    // checks and the comparison with 0.
    if (a.size() != b.size() || a.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

TEST(FilterDialog, RowsFollowTheFiltersDescriptions)
{
    struct Case {
        const char* module;
        int audio;
        QString title;
        std::vector<QString> labels;
    };
    const std::vector<QString> shared{"count:", "Ratio:", "Label:", "Title:", "Invert:",
                                      "Input file:", "Output file:", "Mode:", "Limit:"};
    // The panel's own "_position" is declared by every filter before its parameters.
    std::vector<QString> video{"Position in chain:", "Strength:"};
    // Rows must come in the order of declaration. Video has 12 of them (2 + 9 + 1) and audio 10 (1
    // + 9).
    video.insert(video.end(), shared.begin(), shared.end());
    video.insert(video.end(), {"Level:"});
    std::vector<QString> audio{"Gain:"};
    audio.insert(audio.end(), shared.begin(), shared.end());
    for (const Case& c : {Case{"testvfilter", 0, "Video filter configuration dialog", video},
                          Case{"testafilter", 1, "Audio filter configuration dialog", audio}}) {
        SCOPED_TRACE(c.module);
        CustomFilterWidget panel(c.module, true, 1, nullptr, c.audio);
        KxPrompt::Script script;
        CustomFilterConfig dialog(&panel, nullptr, c.audio);
        // The constructor only makes the dialog; setFilter creates the rows from the filter's
        // descriptions and gives false when they cannot be used.
        ASSERT_TRUE(dialog.setFilter(panel.codec()));
        EXPECT_TRUE(script.records().isEmpty());
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(dialog.form().filterName->text(),
                  QString::fromUtf8(kx_registry()->module(c.module)->desc()));
        EXPECT_EQ(cfgtest::rowLabels(dialog), c.labels);
        ASSERT_EQ(dialog.editors().size(), static_cast<int>(c.labels.size()));
        EXPECT_TRUE(dialog.form().update->isHidden());
        // Only a video filter has a picture to show, so the audio dialog hides the preview area.
        EXPECT_EQ(dialog.form().preview->isHidden(), c.audio == 1);
        EXPECT_NE(dynamic_cast<FilterParamSlider*>(editorOf(dialog, c.audio ? "gain" : "strength")), nullptr);
        EXPECT_NE(dynamic_cast<FilterParamCheckBox*>(editorOf(dialog, "invert")), nullptr);
        EXPECT_NE(dynamic_cast<FilterParamDropDown*>(editorOf(dialog, "mode")), nullptr);
        EXPECT_TRUE(static_cast<FilterParamFileBrowse*>(editorOf(dialog, "report"))->saveMode());
        EXPECT_EQ(editorOf(dialog, "title")->value(), Any(u"Titel \u00e9"));
    }
}

// A panel of the test video filter bound to the clip, so that its dialog previews.
class BoundPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A clip that could not be made or decoded leaves the stream null. A fatal failure in
        // SetUp keeps the test body from running on a panel without a picture.
        ASSERT_NE(clip.stream, nullptr) << "the clip did not open";
        panel.setInputStream(clip.stream);
        ASSERT_NE(panel.codec(), nullptr);
    }
    // Declared before the panel, so it is destroyed after it: the panel is given a stream that
    // belongs to this clip.
    cfgtest::BoundClip clip;
    CustomFilterWidget panel{"testvfilter", true, 1, nullptr, 0};
};

TEST_F(BoundPanel, CancelAfterLivePreviewsLeavesTheFilterAsItWas)
{
    // The filter is switched on and given a known count before the spies exist, so signals from
    // restore are not counted.
    panel.restore(kxfix::filterState("testvfilter", {{"count", Any(5)}, {"_on", Any(1)}}));
    const AnyDict before = stateOf(panel);
    QSignalSpy on(&panel, &FilterWidget::filterOn), changed(&panel, &FilterWidget::filterChanged),
        params(&panel, &FilterWidget::filterParamsChanged);
    KxPrompt::Script script;
    bool previewed = false;
    answerDialogs(script, [&](CustomFilterConfig& d) {
        EXPECT_TRUE(d.hasSourceFrame());
        // 42 differs from the restored 5, which proves that the preview really wrote to the
        // filter. Otherwise the check that Cancel restores the state would pass without anything
        // to restore.
        typeInto(editorOf(d, "count"), QStringLiteral("42"));
        EXPECT_EQ(panel.codec()->getParam("count"), Any(42)) << "the preview wrote the edit";
        QTest::keyClick(static_cast<FilterParamSlider*>(editorOf(d, "strength"))->slider(), Qt::Key_PageDown);
        static_cast<FilterParamCheckBox*>(editorOf(d, "invert"))->checkBox()->setChecked(false);
        typeInto(editorOf(d, "label"), QStringLiteral("changed"));
        // Kept outside the function, because a dialog that never opened would also leave the state
        // unchanged.
        previewed = d.form().preview->hasImage();
        d.reject();
        return 0;
    });
    panel.configure();
    EXPECT_TRUE(previewed);
    EXPECT_EQ(stateOf(panel), before);
    EXPECT_EQ(panel.codec()->getParam("_previewMode"), Any(0));
    // The previews changed several parameters for a while, but a cancelled dialog must send none
    // of the three signals, so no listener reacts to values that are gone again.
    EXPECT_EQ(on.count() + changed.count() + params.count(), 0);
    EXPECT_EQ(boxes(script), std::vector<std::string>{"dialog|Video filter configuration dialog|CustomFilterConfig"});
}

TEST_F(BoundPanel, OkKeepsTheEditsAndAnnouncesThemOnce)
{
    QSignalSpy on(&panel, &FilterWidget::filterOn), changed(&panel, &FilterWidget::filterChanged);
    KxPrompt::Script script;
    answerDialogs(script, [&](CustomFilterConfig& d) {
        // Edits that send nothing until OK: a text left without Enter, a chosen file.
        editorOf(d, "ratio")->findChild<QLineEdit*>()->setText(QStringLiteral("0.25"));
        editorOf(d, "lut")->findChild<QLineEdit*>()->setText(QStringLiteral("/tmp/table.lut"));
        // Entry 1 of the list stands for the value "best", which is what the filter must receive.
        static_cast<FilterParamDropDown*>(editorOf(d, "mode"))->comboBox()->setCurrentIndex(1);
        typeInto(editorOf(d, "title"), QStringLiteral("\u00e9t\u00e9"));
        // One refused value does not stop the others: after OK the limit is still 10, while ratio,
        // lut, mode and title have their new values.
        editorOf(d, "limit")->findChild<QLineEdit*>()->setText(QStringLiteral("-1")); // refused
        d.accept();
        return 1;
    });
    panel.configure();
    KxCodec* f = panel.codec();
    EXPECT_EQ(f->getParam("ratio"), Any(0.25));
    EXPECT_EQ(f->getParam("lut"), Any("/tmp/table.lut"));
    EXPECT_EQ(f->getParam("mode"), Any("best"));
    EXPECT_EQ(f->getParam("title"), Any(u"\u00e9t\u00e9"));
    EXPECT_EQ(f->getParam("limit"), Any(10)) << "the refused value is not taken";
    EXPECT_EQ(f->getParam("_previewMode"), Any(0));
    // One signal for the whole dialog, however many parameters were edited.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(on.count(), 0);
    const std::vector<std::string> said = boxes(script);
    // Searched for, not compared as a whole list, because the opened dialog is recorded among the
    // boxes as well.
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "critical|Invalid param spec|Filter error. Filter \"testvfilter\" can not accept param \"limit\""),
              said.end());
}

TEST_F(BoundPanel, AScriptedAnswerClosesTheDialogAsItsButtonWould)
{
    // The function returns an answer without calling accept() or reject(). 0 has to act like
    // Cancel and 1 like OK, so the first pass puts the old count back and the second keeps 101.
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        const AnyDict before = stateOf(panel);
        QSignalSpy changed(&panel, &FilterWidget::filterChanged);
        KxPrompt::Script script;
        answerDialogs(script, [&](CustomFilterConfig& d) {
            typeInto(editorOf(d, "count"), QString::number(100 + answer));
            return answer;
        });
        panel.configure();
        // The answer doubles as the expected number of signals: none for Cancel, one for OK.
        EXPECT_EQ(changed.count(), answer);
        EXPECT_EQ(panel.codec()->getParam("count"), answer ? Any(101) : before.get("count"));
        EXPECT_EQ(panel.codec()->getParam("_previewMode"), Any(0));
    }
}

TEST_F(BoundPanel, ResetShowsTheProjectsDefaultsButNeverThePlace)
{
    // The project is not handed to the dialog, yet resetPreview takes the defaults from it, so it
    // must stay alive through both resets.
    Project project;
    AnyDict defaults = kxfix::filterState(
        "testvfilter", {{"count", Any(7)}, {"label", Any("dflt")}, {"_position", Any(5)}, {"strength", Any(0.5)}});
    // A key that is missing from the defaults must leave its editor alone; the 0.75 typed below
    // shows whether it does.
    defaults.remove("ratio");
    defaults.set("invert", Any("yes")); // damaged: no number
    FiltersState chain;
    chain.addCustomFilter(defaults);
    project.setDefaultFilters(KX_STREAM_VIDEO, chain);

    // Place 3 differs from the panel's initial 1 and from the default's 5, so the check below can
    // tell a kept place from a reset one.
    panel.codec()->setParam("_position", Any(3));
    CustomFilterConfig dialog(&panel, panel.decodePipe(), 0);
    ASSERT_TRUE(dialog.setFilter(panel.codec()));
    editorOf(dialog, "ratio")->findChild<QLineEdit*>()->setText(QStringLiteral("0.75"));
    // Taken before the reset, as the reference for the picture that the defaults produce.
    const QImage before = dialog.form().preview->image();
    dialog.resetPreview();
    EXPECT_EQ(editorOf(dialog, "count")->value(), Any(7));
    EXPECT_EQ(editorOf(dialog, "label")->value(), Any("dflt"));
    EXPECT_EQ(editorOf(dialog, "strength")->value(), Any(0.5));
    EXPECT_EQ(editorOf(dialog, "_position")->value(), Any(3)) << "the place is never reset";
    EXPECT_EQ(editorOf(dialog, "ratio")->value(), Any(0.75)) << "a parameter the default lacks keeps its value";
    EXPECT_EQ(editorOf(dialog, "invert")->value(), Any(1)) << "a damaged default leaves the editor";
    EXPECT_GT(meanDifference(before, dialog.form().preview->image()), 10) << "the preview shows the defaults";
    // Reset fills the editors and then refreshes the preview, which writes their values to the
    // filter without OK.
    EXPECT_EQ(panel.codec()->getParam("count"), Any(7)) << "written by the preview";

    // No entry for the filter: reported, and the editors stay.
    project.setDefaultFilters(KX_STREAM_VIDEO, FiltersState());
    cfgtest::AssertLog asserts;
    typeInto(editorOf(dialog, "count"), QStringLiteral("8"));
    dialog.resetPreview();
    EXPECT_EQ(asserts.positions, std::vector<std::string>{"src\\filterwidget(452)"});
    EXPECT_EQ(editorOf(dialog, "count")->value(), Any(8));
}

TEST_F(BoundPanel, TheLivePreviewShowsTheFrameThroughTheFilter)
{
    KxPrompt::Script script;
    CustomFilterConfig dialog(&panel, panel.decodePipe(), 0);
    ASSERT_TRUE(dialog.setFilter(panel.codec()));
    QPreviewFrame* preview = dialog.form().preview;
    // The frame is 720x576, which is 1.25 by pixels. A result of 1.333 shows that the display
    // aspect of the clip is used, and at a width of 320 it gives the height of 240.
    EXPECT_NEAR(dialog.frameAspect(), 4.0 / 3.0, 1e-3);
    EXPECT_EQ(preview->minimumSize(), QSize(320, 240));
    EXPECT_FALSE(preview->showOverlays());
    ASSERT_TRUE(preview->hasImage());
    // The starting picture, with inversion on at the initial strength; the later pictures are
    // measured against it.
    const QImage inverted = preview->image();

    // The decoder moves on; the dialog still has its frame.
    for (int i = 0; i < 3; ++i)
        panel.decodePipe()->decodeFrame(0);

    auto* strength = static_cast<FilterParamSlider*>(editorOf(dialog, "strength"));
    // Stands for the user holding the slider. While it is down, a new value must not refresh the
    // picture; letting go does.
    strength->slider()->setSliderDown(true);
    strength->slider()->setValue(0);
    EXPECT_EQ(preview->image(), inverted) << "dragging alone changes nothing";
    strength->slider()->setSliderDown(false);
    const QImage plain = preview->image();
    EXPECT_GT(meanDifference(inverted, plain), 20) << "releasing shows the new strength";

    // Strength 0 is the unfiltered frame: the same picture as with inversion off.
    strength->slider()->setValue(500);
    static_cast<FilterParamCheckBox*>(editorOf(dialog, "invert"))->checkBox()->setChecked(false);
    // Exactly 0 is required, not merely a small difference: inversion off at strength 500 must
    // give the same pixels as strength 0.
    EXPECT_EQ(meanDifference(plain, preview->image()), 0);
    // The message is evaluated only when the check fails, and then the list has at least one
    // entry, so front() never meets an empty list.
    EXPECT_TRUE(script.records().isEmpty()) << boxes(script).front();
}

TEST(FilterDialog, AnUnboundVideoPanelShowsNoPictureAndWritesOnlyOnOk)
{
    // This panel is given no input stream, so the dialog has no frame to filter.
    CustomFilterWidget panel("testvfilter", true, 1, nullptr, 0);
    CustomFilterConfig dialog(&panel, panel.decodePipe(), 0);
    ASSERT_TRUE(dialog.setFilter(panel.codec()));
    QPreviewFrame* preview = dialog.form().preview;
    EXPECT_FALSE(dialog.hasSourceFrame());
    EXPECT_EQ(dialog.frameAspect(), 0);
    EXPECT_EQ(preview->minimumWidth(), 320);
    // The width is fixed at 320, but an aspect of 0 gives no height to derive, so none is
    // reserved.
    EXPECT_EQ(preview->minimumHeight(), 0);
    EXPECT_FALSE(preview->hasImage());
    typeInto(editorOf(dialog, "count"), QStringLiteral("9"));
    // 3 is the filter's initial count. The typed 9 stays in the editor until accept() writes it.
    EXPECT_EQ(panel.codec()->getParam("count"), Any(3)) << "no preview, no write";
    dialog.accept();
    EXPECT_EQ(panel.codec()->getParam("count"), Any(9));
}

TEST(FilterDialog, AnAudioFilterIsWrittenOnlyOnOkAndRestoredOnCancel)
{
    CustomFilterWidget panel("testafilter", true, 1, nullptr, 1);
    // Cancel comes first because it leaves the filter unchanged; the pass with OK then starts from
    // the same state on the same panel.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        const AnyDict before = stateOf(panel);
        CustomFilterConfig dialog(&panel, nullptr, 1);
        ASSERT_TRUE(dialog.setFilter(panel.codec()));
        QTest::keyClick(static_cast<FilterParamSlider*>(editorOf(dialog, "gain"))->slider(), Qt::Key_PageUp);
        typeInto(editorOf(dialog, "count"), QStringLiteral("11"));
        // The key press and the typed count reach the editors only. Comparing the whole state also
        // covers the gain, which is not checked by name.
        EXPECT_EQ(stateOf(panel), before) << "no preview for sound";
        ok ? dialog.accept() : dialog.reject();
        EXPECT_EQ(panel.codec()->getParam("count"), ok ? Any(11) : before.get("count"));
    }
}

} // namespace
