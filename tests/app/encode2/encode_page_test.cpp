// The output page on a real project and engine: what it shows after start-up, the tab
// rule, the codec and multiplexer combos with the order of their notifications, the
// transport-stream rate adjustment, the output extension, the settings dialogs, the
// summary of a starting transcode and the details viewer.

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

#include "anytree.h"
#include "anytreedlg.h"
#include "encode_fixtures.h"
#include "kxplugcore/registry.h"
#include "streamsettings.h"

using namespace enctest;

namespace {

// The page's signals and the hub's format and stream signals, in the order they came.
struct Sequence {
    // Page and hub signals share this one list, so a test can compare their relative order. A test
    // that measures a second step has to clear it first, or the entries of the first step still
    // count.
    std::vector<std::string> names;
    // The argument of each encodingEnabled, stored together with its entry in names. Clearing
    // names leaves these flags in place.
    std::vector<bool> encodingFlags;
    // Recording starts with this call, so tests make it after their set-up steps, whose signals
    // would otherwise be in the list. The page is the context of each connection, which ends when
    // the page is deleted. A second call on the same page would record each signal twice.
    void watch(Encode* page)
    {
        QObject::connect(page, &Encode::fmtChanged, page, [this] { names.push_back("fmtChanged"); });
        QObject::connect(page, &Encode::filenameChanged, page, [this] { names.push_back("filenameChanged"); });
        QObject::connect(page, &Encode::encodingEnabled, page, [this](bool on) {
            names.push_back("encodingEnabled");
            encodingFlags.push_back(on);
        });
        // A signal that carries a stream gets a name of its own, so a test that expects the plain
        // "outputFormatChanged" fails if a stream came with it.
        QObject::connect(eventMapper(), &EventMapper::outputFormatChanged, page, [this](OutputStream* os) {
            names.push_back(os ? "outputFormatChanged(stream)" : "outputFormatChanged");
        });
        QObject::connect(eventMapper(), &EventMapper::outputStreamsChanged, page,
                         [this] { names.push_back("outputStreamsChanged"); });
    }
    int count(const std::string& name) const { return int(std::count(names.begin(), names.end(), name)); }
};

// The module names a combo offers, in item order.
QStringList itemData(const QComboBox* combo)
{
    QStringList data;
    for (int i = 0; i < combo->count(); ++i)
        data << combo->itemData(i).toString();
    return data;
}

// What the combo of a module type must hold: the registry's modules of the type that the
// pipe offers under `key`, in registry order, with their display names.
void expectOffered(const QComboBox* combo, int moduleType, const char* key, const std::string& current)
{
    const Any available = EncodeTest::target()->encodePipe()->getParam("availableCodecs");
    // The check guards the dictionary access below. A failed ASSERT returns from this helper only;
    // the calling test goes on.
    ASSERT_EQ(available.type(), Any::Dict);
    const AnyVector& offered = available.asDict().get(key).asVector();
    QStringList names;
    QStringList texts;
    // The loop runs over the registry and filters by the pipe's list, which fixes the expected
    // order: with registry A, B, C and the pipe offering C, A, the combo must hold A, C.
    for (const Any& info : kx_registry()->modules(moduleType)) {
        const Any& name = info.asDict().get("name");
        if (!offered.contains(name))
            continue;
        names << QString::fromStdString(name.asString());
        texts << QString::fromUtf8(kx_registry()->module(name.asString().c_str())->displayName());
    }
    EXPECT_EQ(itemData(combo), names) << key;
    // The comparison above doesn't stop on failure, so the two lengths can still differ here; the
    // second bound keeps texts.at(i) in range.
    for (int i = 0; i < combo->count() && i < texts.size(); ++i)
        EXPECT_EQ(combo->itemText(i), texts.at(i));
    // A combo without a choice is disabled: one entry or none gives false, two give true.
    EXPECT_EQ(combo->isEnabled(), combo->count() > 1) << key;
    EXPECT_EQ(combo->currentData().toString(), QString::fromStdString(current)) << key;
}

TEST_F(EncodeTest, StartsOnTheTargetPagesWithTheFirstPresetApplied)
{
    makePage();
    EXPECT_EQ(tabs(), (std::vector<Tab>{{"Multiplexer", true}, {"Post Process", true}}));
    EXPECT_EQ(currentTab(), QStringLiteral("Multiplexer"));
    // isHidden() tells the widget's own state. isVisible() would also be false for a child of a
    // window that isn't shown, and so would prove nothing about the page's rule.
    EXPECT_TRUE(ui()->toggleDetails->isHidden());
    EXPECT_TRUE(ui()->treeDetails->isHidden());
    // A missing key reads as 0 too, so this accepts both a stored 0 and no entry at all.
    EXPECT_EQ(QSettings().value(QStringLiteral("output/showDetails")).toInt(), 0);
    // The three buttons share one shortcut because the command behind it picks the dialog by the
    // current page, as the advanced settings test below shows.
    for (QToolButton* b : {ui()->videoAdvanced, ui()->audioAdvanced, ui()->muxerAdvanced})
        EXPECT_TRUE(b->toolTip().endsWith(QStringLiteral(" Ctrl+A"))) << b->objectName().toStdString();
    EXPECT_TRUE(ui()->outputBrowse->toolTip().endsWith(QStringLiteral(" Ctrl+T")));
    EXPECT_TRUE(ui()->multichannel->toolTip().endsWith(QStringLiteral(" Ctrl+M")));
    // The form's design: the pages it brings and the pages the page adds.
    EXPECT_EQ(ui()->tabWidget->findChild<QWidget*>(QStringLiteral("tabAFilters")), page->audioFiltersPage());
    EXPECT_EQ(page->audioFilterHolder()->objectName(), QStringLiteral("AFilterHolder"));
    EXPECT_EQ(ui()->tabWidget->height(), 180);

    KxPreset* first = menu()->presetAt(0);
    ASSERT_NE(first, nullptr);
    // The menu must return the very object it lists first, while the output is compared by name
    // only.
    EXPECT_EQ(menu()->currentPreset(), first);
    EXPECT_EQ(target()->preset()->name(), first->name());
    EXPECT_FALSE(ui()->deletePreset->isEnabled());
    EXPECT_GT(target()->nrStreams(KX_STREAM_ALL), 0);
    EXPECT_TRUE(boxTitles().isEmpty()) << boxTitles().join(',').toStdString();
}

// ---- tab rule ----------------------------------------------------------------------------------

struct TabCase {
    const char* muxer;
    // The flag expected for the "PID" tab when a video stream is selected under this multiplexer.
    bool pid;
};

class TabRule : public EncodeTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabRule, AVideoStreamWithoutSourceShowsItsPages)
{
    makePage();
    page->onSetMuxer(GetParam().muxer);
    // Without this check a refused multiplexer would leave the old one in place, and the "PID"
    // expectation would be tested against the wrong module.
    ASSERT_EQ(muxerName(), GetParam().muxer);
    // A stream is added only if the output has none, so that index 0 exists for the selection
    // below.
    if (target()->nrStreams(KX_STREAM_VIDEO) == 0) {
        ASSERT_NE(target()->addStream(KX_STREAM_VIDEO), nullptr);
    }
    // The stream was added directly on the output, so the test announces it itself. The selection
    // is validated before the signal, so the listeners don't run on a stale one.
    project()->validateSelection();
    emit eventMapper()->outputStreamsChanged();
    select(target()->stream(KX_STREAM_VIDEO, 0));
    // "Filters" carries false here because the stream has no source; with a linked clip the same
    // tab of an audio stream carries true in the next test.
    EXPECT_EQ(tabs(), (std::vector<Tab>{{"Video", true}, {"Filters", false}, {"PID", GetParam().pid}, {"Subtitle", false}}));
    EXPECT_EQ(currentTab(), QStringLiteral("Video"));
    selectTarget();
    EXPECT_EQ(tabs(), (std::vector<Tab>{{"Multiplexer", true}, {"Post Process", true}}));
}

INSTANTIATE_TEST_SUITE_P(Muxers, TabRule,
                         ::testing::Values(TabCase{"mpegpsmux", false}, TabCase{"mptsmux", true},
                                           TabCase{"mpegtsmux", true}));

TEST_F(EncodeTest, FilterPagesFollowTheSelectedStreamType)
{
    makePage();
    choosePreset(kDvd);
    linkClip(clipPath());
    OutputStream* video = target()->stream(KX_STREAM_VIDEO, 0);
    OutputStream* audio = target()->stream(KX_STREAM_AUDIO, 0);
    ASSERT_GT(video->nrSources(), 0);
    ASSERT_GT(audio->nrSources(), 0);
    select(video);
    // Video and audio have different filter pages under the same title "Filters", so the checks
    // that follow compare the widgets and not the tab texts.
    ui()->tabWidget->setCurrentWidget(ui()->tabFilters);
    select(audio);
    EXPECT_EQ(tabs(), (std::vector<Tab>{{"Audio", true}, {"Filters", true}, {"PID", false}}));
    EXPECT_EQ(ui()->tabWidget->currentWidget(), page->audioFiltersPage());
    select(video);
    EXPECT_EQ(ui()->tabWidget->currentWidget(), ui()->tabFilters);

    // "PID" current while the multiplexer has no PIDs falls back to the stream's own page.
    ui()->tabWidget->setCurrentWidget(page->streamSettings());
    select(audio);
    EXPECT_EQ(currentTab(), QStringLiteral("Audio"));
}

TEST_F(EncodeTest, CropViewTogglePicksTheVideoFiltersPageOnly)
{
    makePage();
    linkClip(clipPath());
    // Audio comes first to show that the signal leaves the page alone for it. The second emission
    // repeats the same value true, so the page has to react to each emission and not only to a
    // change of the flag.
    select(target()->stream(KX_STREAM_AUDIO, 0));
    emit eventMapper()->cropViewToggled(true);
    EXPECT_NE(ui()->tabWidget->currentWidget(), ui()->tabFilters);
    select(target()->stream(KX_STREAM_VIDEO, 0));
    emit eventMapper()->cropViewToggled(true);
    EXPECT_EQ(ui()->tabWidget->currentWidget(), ui()->tabFilters);
}

TEST_F(EncodeTest, ALoadedProjectsOutputNameIsShown)
{
    makePage();
    const QString name = QString::fromStdString(kxfix::path("loaded.mpg"));
    // The name is set behind the page's back; the field learns of it from projectLoaded.
    ASSERT_EQ(target()->setFilename(qStringToAny(name)), 0);
    emit eventMapper()->projectLoaded();
    EXPECT_EQ(ui()->outputFile->filename(), name);
    // A project without a name empties the field.
    ASSERT_EQ(target()->setFilename(Any("")), 0);
    emit eventMapper()->projectLoaded();
    EXPECT_EQ(ui()->outputFile->filename(), QString());
}

// ---- codec and multiplexer combos -----------------------------------------------------------

TEST_F(EncodeTest, CodecCombosOfferThePipesModulesInRegistryOrder)
{
    makePage();
    choosePreset(kDvd);
    // Only a video stream is selected, yet all three combos are checked: the audio and multiplexer
    // lists must be filled as well.
    select(target()->stream(KX_STREAM_VIDEO, 0));
    expectOffered(ui()->videoCodec, 7, "vcodecs", encoderName(KX_STREAM_VIDEO));
    expectOffered(ui()->audioCodec, 6, "acodecs", encoderName(KX_STREAM_AUDIO));
    expectOffered(ui()->muxer, 10, "muxers", muxerName());
}

TEST_F(EncodeTest, ChoosingEncodersNotifiesInOrder)
{
    makePage();
    choosePreset(kMpeg2Ts);
    select(target()->stream(KX_STREAM_VIDEO, 0));
    Sequence seq;
    seq.watch(page.get());

    // The encoder in use: nothing.
    emit ui()->videoCodec->activated(ui()->videoCodec->currentIndex());
    EXPECT_TRUE(seq.names.empty());

    // Finds the first entry that isn't in use: with A in use and entries A, B the result is 1. It
    // stays -1 if there is no other entry.
    int other = -1;
    for (int i = 0; i < ui()->videoCodec->count() && other < 0; ++i)
        if (ui()->videoCodec->itemData(i).toString() != QString::fromStdString(encoderName(KX_STREAM_VIDEO)))
            other = i;
    ASSERT_GE(other, 0) << "only one video encoder offered";
    // The name is read before the switch, since the index might mean another entry once the combo
    // has been refilled.
    const std::string chosen = ui()->videoCodec->itemData(other).toString().toStdString();
    emit ui()->videoCodec->activated(other);
    EXPECT_EQ(encoderName(KX_STREAM_VIDEO), chosen);
    // The whole list is compared, so an extra, missing or repeated signal fails as well as a wrong
    // order.
    EXPECT_EQ(seq.names, (std::vector<std::string>{"fmtChanged", "outputFormatChanged", "filenameChanged"}));
    // Emitting activated doesn't move the combo's index, so a match here means that the refresh
    // has set the combo to the new encoder.
    EXPECT_EQ(ui()->videoCodec->currentData().toString(), QString::fromStdString(chosen));

    // A Dolby Digital professional encoder has its own channel dialog.
    choosePreset(kDvd);
    select(target()->stream(KX_STREAM_AUDIO, 0));
    // findData() gives -1 for an absent module. Both indexes are looked up once and used across
    // the first switch, which relies on the audio list staying the same when only the encoder
    // changes.
    const int dolby = ui()->audioCodec->findData(QStringLiteral("ddproaenc"));
    const int plain = ui()->audioCodec->findData(QStringLiteral("mpegaenc"));
    ASSERT_GE(dolby, 0);
    ASSERT_GE(plain, 0);
    emit ui()->audioCodec->activated(plain);
    EXPECT_FALSE(ui()->stereo->isHidden());
    EXPECT_TRUE(ui()->dolbyChannels->isHidden());
    emit ui()->audioCodec->activated(dolby);
    EXPECT_EQ(encoderName(KX_STREAM_AUDIO), "ddproaenc");
    EXPECT_TRUE(ui()->stereo->isHidden());
    EXPECT_FALSE(ui()->dolbyChannels->isHidden());
}

TEST_F(EncodeTest, AMuxerChangeAnnouncesTheStreamsOnceAndTheCombosFollow)
{
    makePage();
    choosePreset(kDvd);
    Sequence seq;
    seq.watch(page.get());
    const int mp4 = ui()->muxer->findData(QStringLiteral("mp4mux"));
    ASSERT_GE(mp4, 0);
    emit ui()->muxer->activated(mp4);
    EXPECT_EQ(muxerName(), "mp4mux");
    EXPECT_EQ(seq.count("outputStreamsChanged"), 1);
    EXPECT_EQ(ui()->muxer->currentData().toString(), QStringLiteral("mp4mux"));
    // The expected list is read from the pipe again, so this checks the video combo against what
    // the pipe offers under the new multiplexer.
    expectOffered(ui()->videoCodec, 7, "vcodecs", encoderName(KX_STREAM_VIDEO));
    // The same multiplexer again: nothing.
    seq.names.clear();
    page->onSetMuxer("mp4mux");
    EXPECT_TRUE(seq.names.empty());
}

// ---- transport-stream rate adjustment -------------------------------------------------------

enum class PresetKind { Builtin,
                        Custom };
struct TsCase {
    int profile;
    PresetKind kind;
    // Value handed to setDisableTSAdjust(): with 1 the built-in constant-rate preset is left
    // unadjusted.
    int disableSetting;
    int expected;
};

class TsAdjust : public EncodeTest, public ::testing::WithParamInterface<TsCase> {};

TEST_P(TsAdjust, VideoEncodersAdjustOnlyForBuiltInConstantRatePresets)
{
    const TsCase c = GetParam();
    // Set before the page exists, because the page applies its first preset as it starts.
    appSettings()->setDisableTSAdjust(c.disableSetting);
    makePage();
    if (c.kind == PresetKind::Builtin) {
        choosePreset(c.profile);
    } else {
        // A pipe of its own serves to build the user preset, so the output isn't touched. The
        // preset then gets the same profile number as the built-in one, which leaves its being a
        // user preset as the difference under test.
        std::unique_ptr<KxEncodePipe> p(KxEncodePipe::create());
        ASSERT_EQ(p->applyProfile(c.profile, 1), 0);
        KxPreset preset(p.get(), Any("cbr user"), true);
        preset.setProfile(c.profile);
        ASSERT_EQ(page->addUserPreset(preset), 0);
        // Adding a preset doesn't apply it; that takes this second call.
        page->onPreset(QStringLiteral("cbr user"));
        ASSERT_EQ(target()->preset()->name(), "cbr user");
    }
    ASSERT_EQ(muxerName(), "mptsmux");
    OutputStreamList videos;
    target()->streamsOfType(videos, KX_STREAM_VIDEO);
    // With no video stream the loop below would check nothing and the test would pass.
    ASSERT_GT(videos.count(), 0);
    for (int i = 0; i < videos.count(); ++i) {
        const Any v = videos.at(i)->encoder()->getParam("tsAdjust");
        // A value that isn't a number becomes -1, which no case expects, so an encoder without the
        // parameter fails visibly.
        EXPECT_EQ(v.isNumber() ? v.asInt() : -1, c.expected) << "stream " << i;
    }
}

// The first case is the only one that adjusts. Each of the others changes one thing from it, the
// setting, the profile or the kind of preset, and expects 0.
INSTANTIATE_TEST_SUITE_P(Cases, TsAdjust,
                         ::testing::Values(TsCase{kMpeg2TsCbr, PresetKind::Builtin, 0, 1},
                                           TsCase{kMpeg2TsCbr, PresetKind::Builtin, 1, 0},
                                           TsCase{kMpeg2Ts, PresetKind::Builtin, 0, 0},
                                           TsCase{kMpeg2TsCbr, PresetKind::Custom, 0, 0}));

// ---- output extension -----------------------------------------------------------------------

struct ExtensionCase {
    const char* name;
    const char* expected;
};

class Extension : public EncodeTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(Extension, TheNameTakesTheMultiplexersExtension)
{
    makePage();
    // Gives a known start that differs from mp4mux; choosing the multiplexer already in use does
    // nothing, so the extension would not be touched.
    page->onSetMuxer("mpegpsmux");
    const QString dir = QString::fromStdString(kxfix::tempDir());
    page->enableOutNameChange(false);
    page->setFilename(dir + QLatin1Char('/') + QLatin1String(GetParam().name));
    Sequence seq;
    seq.watch(page.get());
    page->onSetMuxer("mp4mux");
    const QString expected = dir + QLatin1Char('/') + QLatin1String(GetParam().expected);
    EXPECT_EQ(ui()->outputFile->filename(), expected);
    EXPECT_EQ(anyToQString(target()->filename()), expected);
    // Stops the test before front() is called on an empty vector.
    ASSERT_EQ(seq.count("encodingEnabled"), 1);
    EXPECT_TRUE(seq.encodingFlags.front());
    const auto enabled = std::find(seq.names.begin(), seq.names.end(), "encodingEnabled");
    // If encodingEnabled were the last signal, the next position would be the end of the list and
    // must not be read.
    ASSERT_NE(enabled + 1, seq.names.end());
    EXPECT_EQ(*(enabled + 1), "filenameChanged");
}

// The names cover a replaced suffix, a missing one, a dot in the folder and a dot in the name. For
// "dir.v1/clip" the dot before the slash is no suffix, so ".mp4" is appended; for "take.2.mpg"
// only ".mpg" goes.
INSTANTIATE_TEST_SUITE_P(Names, Extension,
                         ::testing::Values(ExtensionCase{"movie.mpg", "movie.mp4"},
                                           ExtensionCase{"movie", "movie.mp4"},
                                           ExtensionCase{"dir.v1/clip", "dir.v1/clip.mp4"},
                                           ExtensionCase{"take.2.mpg", "take.2.mp4"}));

TEST_F(EncodeTest, ANameWithTheSuffixLeavesThePipesNameAlone)
{
    makePage();
    page->onSetMuxer("mp4mux");
    const QString name = QString::fromStdString(kxfix::path("kept.mp4"));
    page->setFilename(name);
    // Both names end in ".mp4", so the extension needs no change and the only difference left is
    // the one between the field and the pipe.
    ASSERT_EQ(target()->setFilename(Any("elsewhere.mp4")), 0);
    Sequence seq;
    seq.watch(page.get());
    page->updateView();
    // The suffix stays; the same-name check hands the field's name to the pipe again.
    EXPECT_EQ(anyToQString(target()->filename()), name);
    EXPECT_EQ(seq.count("encodingEnabled"), 0);
}

// ---- settings dialogs -----------------------------------------------------------------------

struct DialogCase {
    // Text for KXREGTEST_EDIT, which decides how the dialog run ends: "0" counts as accepted, "-1"
    // and "throw" don't.
    const char* edit;
    bool refreshes;
};

class VideoDialog : public EncodeTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(VideoDialog, OnlyAnAcceptedRunRefreshes)
{
    makePage();
    choosePreset(kDvd);
    select(target()->stream(KX_STREAM_VIDEO, 0));
    // Both variables are set before updateView(), because the button's state is settled in a
    // refresh and not when the environment changes.
    qputenv("KXREGTEST_SERVES", encoderName(KX_STREAM_VIDEO).c_str());
    qputenv("KXREGTEST_EDIT", GetParam().edit);
    page->updateView();
    // click() does nothing on a disabled button, so without this check the cases that expect no
    // signals would pass even if no dialog had run.
    ASSERT_TRUE(ui()->videoAdvanced->isEnabled());
    const std::string before = encoderName(KX_STREAM_VIDEO);
    Sequence seq;
    seq.watch(page.get());
    ui()->videoAdvanced->click();
    // An accepted dialog sends the same three signals as a change of encoder, though the encoder
    // stays the same.
    const std::vector<std::string> refresh{"fmtChanged", "outputFormatChanged", "filenameChanged"};
    EXPECT_EQ(seq.names, GetParam().refreshes ? refresh : std::vector<std::string>());
    EXPECT_EQ(encoderName(KX_STREAM_VIDEO), before);
    EXPECT_TRUE(boxTitles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Results, VideoDialog,
                         ::testing::Values(DialogCase{"0", true}, DialogCase{"-1", false},
                                           DialogCase{"throw", false}));

TEST_F(EncodeTest, AdvancedSettingsCommandOpensTheDialogOfTheCurrentPage)
{
    makePage();
    choosePreset(kDvd);
    select(target()->stream(KX_STREAM_VIDEO, 0));
    // Holds only if KXREGTEST_SERVES doesn't name this encoder when the test starts.
    ASSERT_FALSE(ui()->videoAdvanced->isEnabled());
    // No plug-in serves the encoder: the registry says so.
    page->onAdvancedSettings();
    ASSERT_EQ(boxTitles(), QStringList{QStringLiteral("No advanced dialog")});

    // A plug-in appears after the last refresh: the command does not look at the button.
    qputenv("KXREGTEST_SERVES", encoderName(KX_STREAM_VIDEO).c_str());
    qputenv("KXREGTEST_EDIT", "0");
    Sequence seq;
    seq.watch(page.get());
    page->onAdvancedSettings();
    EXPECT_EQ(seq.count("fmtChanged"), 1);
    // The one box is the earlier "No advanced dialog"; the second command added none.
    EXPECT_EQ(boxTitles().size(), 1);

    // The elementary-stream multiplexer's dialog is built in.
    page->onSetMuxer("rawmux");
    // The command follows the current page, so the output has to be selected to reach the
    // multiplexer's dialog.
    selectTarget();
    page->onAdvancedSettings();
    ASSERT_FALSE(script->records().isEmpty());
    EXPECT_EQ(script->records().last().kind, KxPrompt::Kind::Dialog);
    EXPECT_EQ(script->records().last().title, QStringLiteral("Elementary Stream Settings"));
}

// ---- transcode summary and details ----------------------------------------------------------

TEST_F(EncodeTest, TranscodingTogglesThePageAndLogsTheSettings)
{
    makePage();
    choosePreset(kDvd);
    const std::string clip = clipPath();
    linkClip(clip);
    const QString out = QString::fromStdString(kxfix::path("summary.mpg"));
    page->setFilename(out);
    page->transcodingToggle(true);
    EXPECT_FALSE(page->isEnabled());
    // Taken between the two toggles, so nothing logged when the page is enabled again is counted.
    const std::vector<std::string> log = userLog();
    // Counts lines that contain the text, not occurrences: a line that holds it twice counts once.
    auto has = [&log](const std::string& text) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(has("Input:"), 1);
    // The " (" after the path ties the match to the end of the name, so a longer path that begins
    // the same way doesn't count.
    EXPECT_EQ(has("Source: " + clip + " ("), 1);
    EXPECT_EQ(has("Video source"), 0);
    EXPECT_EQ(has("Output settings:"), 1);
    EXPECT_EQ(has("Filename: " + out.toStdString()), 1);
    EXPECT_EQ(has("<i>VIDEO</i>: <b>"), 1);
    EXPECT_EQ(has("AUDIO</i>: <b>"), 1);
    EXPECT_EQ(has("multiplexing: <b>"), 1);
    EXPECT_EQ(has("kbps"), 1);
    page->transcodingToggle(false);
    EXPECT_TRUE(page->isEnabled());
}

TEST_F(EncodeTest, ASummaryWithoutSourcesHasNoSourceLine)
{
    makePage();
    page->transcodingToggle(true);
    const std::vector<std::string> log = userLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Input:"), log.end());
    // The first letter is left out so that both "Source:" and a line with "source:" in it would be
    // caught.
    for (const std::string& l : log)
        EXPECT_EQ(l.find("ource:"), std::string::npos) << l;
}

TEST_F(EncodeTest, DetailsShowTheOutputsTaskDictionary)
{
    makePage();
    choosePreset(kDvd);
    AnyDict expected;
    target()->save(expected, 0, nullptr);
    // Stays -1 if no dialog of the expected type appears, which no dictionary size can equal.
    int topRows = -1;
    // The rows are counted inside the answer, while the dialog is at hand; the request then gets
    // its default answer.
    script->setFallback([&topRows](const KxPrompt::Request& r) {
        if (auto* dlg = qobject_cast<AnyTreeDlg*>(r.dialog))
            topRows = dlg->tree()->topLevelItemCount();
        return KxPrompt::defaultAnswer(r);
    });
    page->onToggleDetails();
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records().first().kind, KxPrompt::Kind::Dialog);
    EXPECT_EQ(topRows, expected.size());

    // Created after the dialog part, so the two signals expected below come from showing and
    // hiding the tree in the page.
    QSignalSpy toggled(page.get(), &Encode::detailsToggled);
    page->onShowDetails();
    EXPECT_FALSE(ui()->treeDetails->isHidden());
    EXPECT_EQ(QSettings().value(QStringLiteral("output/showDetails")).toInt(), 1);
    EXPECT_EQ(ui()->treeDetails->topLevelItem(0)->text(0), QStringLiteral("output settings"));
    page->onHideDetails();
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_FALSE(toggled.at(1).at(0).toBool());
}

// A page deleted while a field of it holds the focus (its window gone without being closed
// first): the field reports its last edit as it loses the focus, and the page takes it
// while it still is one, as when the window closes.
TEST_F(EncodeTest, APageDeletedWhileItsFileNameHasTheFocusTakesTheNameFirst)
{
    makePage();
    linkClip(clipPath(2));
    page->show();
    // Keyboard focus needs an active window, so the window must be exposed and active before the
    // field can take it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ui()->outputFile->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ui()->outputFile->hasFocus());
    // With the old name selected, the typed text replaces it instead of being added to it.
    ui()->outputFile->selectAll();
    QTest::keyClicks(ui()->outputFile, QStringLiteral("typed_name"));
    // From here the page and its form are gone, so the result can be read only from the project's
    // output, which outlives them.
    page.reset();
    EXPECT_TRUE(anyToQString(target()->filename()).contains(QStringLiteral("typed_name")))
        << anyToQString(target()->filename()).toStdString();
}

} // namespace
