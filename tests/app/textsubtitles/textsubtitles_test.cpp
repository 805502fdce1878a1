// The text and MPEG subtitle panels: what they show of the video holder's hidden
// "subtitle" filter, what each edit writes and how it reaches the holder, and linking a
// text subtitle into a chain the holder collected.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "../filterholder2/chain_fixtures.h"
#include "kxplugcore/codec.h"
#include "kxprompt.h"
#include "textsubtitles/mpegsubtitles.h"
#include "textsubtitles/textsubtitles.h"
#include "ui_mpegsubtitles.h"
#include "ui_textsubtitles.h"

namespace {

// A clip with a text subtitle stream (SubRip in Matroska), 2 s.
std::string subtitledClip()
{
    // The line shows from 0.2 s to 1.5 s, inside the 2 s of video.
    const std::string srt = kxfix::writeText("sub.srt", "1\n00:00:00,200 --> 00:00:01,500\nA line\n\n");
    // The picture comes from ffmpeg's test source as input 0, the subtitle from the text file as
    // input 1; the two -map options put one stream of each into the clip.
    return kxfix::make("sub.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-i", srt,
                                   "-map", "0:v", "-map", "1:s", "-c:v", "mpeg4", "-c:s", "srt", "-f", "matroska"});
}

// Binds a holder to the clip's video stream and gives the holder's own "subtitle" filter to the
// panel. An edit can then be followed from the panel to the codec, through the filterChanged
// signals, and into the filters stored in the stream.
class SubtitlePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = chaintest::openClip(chaintest::clip25());
        ASSERT_NE(file, nullptr);
        // The filters must exist before the stream is bound and "subtitle" is looked up.
        holder.createVideoFilters();
        chaintest::bindQuietly(holder, file->stream(KX_STREAM_VIDEO, 0));
        subtitle = holder.findFilter("subtitle");
        ASSERT_NE(subtitle, nullptr);
        ASSERT_NE(subtitle->codec(), nullptr);
        // Comes last, because the panel works on the filter found above and on its codec.
        panel.setFilter(subtitle);
    }
    KxCodec* codec() { return subtitle->codec(); }
    // Reads the stream's stored filters and not the codec, so it shows whether a change got past
    // the holder.
    const AnyDict& stored() { return file->stream(KX_STREAM_VIDEO, 0)->filters().findFilter("subtitle"); }

    InputFile* file = nullptr;
    FilterHolder holder;
    FilterWidget* subtitle = nullptr;
    // Declared after the holder, so the panel is destroyed before the holder whose filter it
    // points to.
    TextSubtitles panel;
};

} // namespace

TEST_F(SubtitlePanelTest, ShowsTheFilterAndSendsNothing)
{
    const Any range = codec()->getParam("encodingRange");
    ASSERT_EQ(range.type(), Any::Vector);
    EXPECT_EQ(panel.form().encoding->count(), range.asVector().size());
    EXPECT_EQ(panel.form().encoding->itemText(1).toStdString(), range.asVector().at(1).asDict().get("name").asString());

    // Written straight to the codec, behind the panel's back; the panel is expected to show the
    // values only after readFilterParams().
    codec()->setParam("delay", Any(0.0));
    codec()->setParam("speed", Any(1.25));
    codec()->setParam("encoding", Any(2));
    codec()->setParam("font_size", Any(31));
    // The spies start after the values are set, so they count only what reading causes.
    QSignalSpy changed(subtitle, &FilterWidget::filterChanged);
    chaintest::HubSpies hub;
    panel.readFilterParams();
    // Two decimals are shown even for a whole number.
    EXPECT_EQ(panel.form().delay->text(), "0.00");
    EXPECT_EQ(panel.form().speed->text(), "1.25");
    EXPECT_EQ(panel.form().fontSize->value(), 31);
    // The entry's data is the value sent to the codec; its position in the list is a different
    // thing.
    EXPECT_EQ(panel.form().encoding->currentData().toInt(), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(hub.total(), 0);

    codec()->setParam("encoding", Any(4711));
    panel.readFilterParams();
    // An unknown value leaves nothing selected. Falling back to the first entry would show an
    // encoding that the filter does not use.
    EXPECT_EQ(panel.form().encoding->currentIndex(), -1) << "no entry carries it";
}

// The character sets go by the user's words, the reader's name in brackets, never the
// reader's name alone ("SHIFT_JIS").
TEST_F(SubtitlePanelTest, EncodingsAreNamedInUserWords)
{
    // With an empty list the loop below would pass without checking anything.
    ASSERT_GT(panel.form().encoding->count(), 0);
    for (int i = 0; i < panel.form().encoding->count(); ++i) {
        const QString text = panel.form().encoding->itemText(i);
        EXPECT_FALSE(text.contains(QLatin1Char('_'))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(" (")) && text.endsWith(QLatin1Char(')'))) << text.toStdString();
    }
}

TEST_F(SubtitlePanelTest, EveryEditReachesTheHolderAsTheSubtitleFilters)
{
    struct Case {
        const char* name;
        std::function<void(TextSubtitles&)> edit;
        const char* param;
        Any want;
    };
    // The cases share one panel and run in order, each starting from the values the earlier ones
    // left.
    const std::vector<Case> cases = {
        {"font size", [](TextSubtitles& p) { p.form().fontSize->setValue(40); }, "font_size", Any(40)},
        {"encoding",
         [](TextSubtitles& p) {
             p.form().encoding->setCurrentIndex(3);
             // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the
             // user, so the test emits it. The same goes for editingFinished() after setText()
             // below.
             emit p.form().encoding->activated(3);
         },
         "encoding", Any(3)},
        {"delay",
         [](TextSubtitles& p) {
             p.form().delay->setText("250.5");
             emit p.form().delay->editingFinished();
         },
         "delay", Any(250.5)},
        {"no number in delay",
         [](TextSubtitles& p) {
             // Text that is not wholly a number counts as 0, not as its leading 12.5. The case
             // before stored 250.5, so the 0 is a visible change.
             p.form().delay->setText("12.5x");
             emit p.form().delay->editingFinished();
         },
         "delay", Any(0.0)},
        {"speed",
         [](TextSubtitles& p) {
             p.form().speed->clear();
             // Typed as key events, so the field's own input checks take part.
             QTest::keyClicks(p.form().speed, "1.5");
             QTest::keyClick(p.form().speed, Qt::Key_Return);
         },
         "speed", Any(1.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy panelChanged(&panel, &FilterWidget::filterChanged);
        QSignalSpy changed(subtitle, &FilterWidget::filterChanged);
        chaintest::HubSpies hub;
        c.edit(panel);
        EXPECT_EQ(codec()->getParam(c.param), c.want);
        // One signal for a finished edit, even where several keys were typed.
        ASSERT_EQ(changed.count(), 1);
        // The signal names the holder's filter and not the panel, since that is the object the
        // holder knows.
        EXPECT_EQ(changed.at(0).at(0).value<FilterWidget*>(), subtitle);
        EXPECT_EQ(panelChanged.at(0).at(0).value<FilterWidget*>(), subtitle);
        EXPECT_EQ(hub.filters.count(), 1);
        EXPECT_EQ(stored().get(c.param), c.want) << "stored into the stream";
    }
}

TEST_F(SubtitlePanelTest, ASpeedOutsideTheRangeIsNeverSent)
{
    codec()->setParam("speed", Any(1.0));
    // Created after the codec's speed is set, so that only the typed value could be counted.
    QSignalSpy changed(subtitle, &FilterWidget::filterChanged);
    panel.form().speed->clear();
    QTest::keyClicks(panel.form().speed, "9");
    QTest::keyClick(panel.form().speed, Qt::Key_Return);
    // The refused 9 leaves the old value in force; it is not clamped to the nearest allowed speed.
    EXPECT_EQ(codec()->getParam("speed"), Any(1.0));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SubtitlePanelTest, TheFontComesThroughThePromptLayerAsWideText)
{
    KxPrompt::Script script;
    // The blank and the é would expose a path that is cut short or passed on in a narrow encoding.
    const QString font = QString::fromUtf8("/fonts/Schrift é.ttf");
    // One answer for two clicks: the first gets this path, the second finds none left and counts
    // as cancelled.
    script.pushPath(font);
    QSignalSpy changed(subtitle, &FilterWidget::filterChanged);
    panel.form().loadFontFile->click();
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::OpenFile);
    EXPECT_EQ(script.records()[0].title, "Select font file");
    const Any f = codec()->getParam("font_filename");
    // The type is checked before the value, because a narrow string holding the same path would
    // not do.
    ASSERT_EQ(f.type(), Any::WString);
    EXPECT_EQ(f.asWString(), font.toStdU16String());
    EXPECT_EQ(panel.form().fontFile->text(), font);
    EXPECT_EQ(changed.count(), 1);

    panel.form().loadFontFile->click(); // cancelled
    // Cancelling sends nothing and keeps the font chosen before.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(panel.form().fontFile->text(), font);
}

TEST(MpegSubtitles, ThePaletteChangesNothing)
{
    MpegSubtitles panel;
    EXPECT_STREQ(panel.filterName(), "dummy");
    QComboBox* combo = panel.form().comboBox;
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "IFO palette");
    EXPECT_EQ(combo->itemText(1), "Default");
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    QSignalSpy params(&panel, &FilterWidget::filterParamsChanged);
    combo->setCurrentIndex(1);
    // Emitted by hand to act as a user's choice, which setCurrentIndex() alone does not report.
    emit combo->activated(1);
    panel.readFilterParams();
    // Counts cannot be negative, so a sum of 0 means that neither signal came.
    EXPECT_EQ(changed.count() + params.count(), 0);
}

TEST(TextSubtitleLink, SwitchesTheCollectedSubtitleEntryOn)
{
    InputFile* f = chaintest::openClip(subtitledClip());
    ASSERT_NE(f, nullptr);
    InputStream* video = f->stream(KX_STREAM_VIDEO, 0);
    InputStream* sub = f->stream(KX_STREAM_SUBPIC, 0);
    ASSERT_TRUE(video && sub);
    FilterHolder holder;
    holder.createVideoFilters();
    chaintest::bindQuietly(holder, video);
    // Activating another filter makes the holder write out its chain, and with it an entry for
    // "subtitle" that is not switched on.
    holder.onActivateFilter("flipper"); // the holder stores its chain into the stream
    ASSERT_FALSE(video->filters().isSet("subtitle"));
    // The entry sits first among the custom filters although isSet() denies it, so linking has to
    // search that list as well.
    ASSERT_EQ(video->filters().customFilters().at(0).asDict().get("name"), Any("subtitle"));

    // Must find the collected entry and switch it on; adding a new one would leave two subtitle
    // filters in the stream.
    video->setTextSubtitle(sub);
    EXPECT_FALSE(video->filters().isSet("subtitle")) << "no second entry";
    int index = -1;
    const AnyDict& entry = video->filters().findFilter("subtitle", &index);
    // Index 0 is the place seen before linking, so it is the same entry.
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(entry.get("_on").asBool());
    EXPECT_TRUE(entry.get("subtitle_filename").isText());

    // Passing nullptr unlinks the subtitle: the filter must read as off, and no separate entry may
    // appear.
    video->setTextSubtitle(nullptr);
    EXPECT_FALSE(video->filters().findFilter("subtitle").get("_on").asBool());
    EXPECT_FALSE(video->filters().isSet("subtitle"));
}
