// The output page's audio format controls: sample rates, channel counts, AAC profiles,
// the Dolby Digital channel button and the channel mapping dialog run from the page.

#include <QComboBox>
#include <QListWidget>

#include "audiochannels.h"
#include "encode_format.h"
#include "encode_format_fixtures.h"
#include "ui_audiochannels.h"

using namespace enctest;

namespace {

// The sine source is mono; "-ac 2" makes the file stereo, which gives the mapping test its two
// input channels.
std::string stereoClip()
{
    return kxfix::make("page_stereo.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                           "-ac", "2", "-c:a", "pcm_s16le"});
}

TEST_F(FormatTest, RatesAndChannelCountsComeFromTheEncodersLists)
{
    makePage();
    output("testp2mux", 0, 1);
    select(target()->stream(KX_STREAM_AUDIO, 0));
    KxCodec* audio = encoder(KX_STREAM_AUDIO);
    // Drops the prompts recorded during setup, so the check for no records at the end covers only
    // the changes made from here on.
    script->clear();
    // The two equal rates collapse into a single entry, and a list with one choice is disabled.
    // The channel range 1 to 2 gives two entries, so that list stays enabled.
    configure(audio, {{"samplerateRange", AnyVector{48000, 48000}}, {"samplerate", 48000}, {"channelsRange", AnyVector{1, 2}}, {"channels", 2}});
    EXPECT_EQ(items(ui()->samplerate), QStringList{"48000 Hz"});
    EXPECT_FALSE(ui()->samplerate->isEnabled());
    EXPECT_EQ(items(ui()->stereo), (QStringList{"1", "2"}));
    EXPECT_EQ(ui()->stereo->currentText(), "2");
    EXPECT_TRUE(ui()->stereo->isEnabled());
    EXPECT_TRUE(ui()->audioType->isHidden());

    // With described channel counts the page shows each name but stores its value: entry 0 reads
    // "Mono" and writes channels 1. Likewise, rate entry 1 writes 44100.
    configure(audio, {{"samplerateRange", AnyVector{32000, 44100, 48000}},
                      {"channelsRangeDesc", AnyVector{AnyDict{{"value", 1}, {"name", "Mono"}},
                                                      AnyDict{{"value", 2}, {"name", "Stereo"}}}}});
    EXPECT_EQ(items(ui()->samplerate), (QStringList{"32000 Hz", "44100 Hz", "48000 Hz"}));
    EXPECT_EQ(items(ui()->stereo), (QStringList{"Mono", "Stereo"}));
    activate(ui()->samplerate, 1);
    EXPECT_EQ(audio->getParam("samplerate"), Any(44100));
    activate(ui()->stereo, 0);
    EXPECT_EQ(audio->getParam("channels"), Any(1));
    EXPECT_TRUE(script->records().isEmpty());
}

// Covers both missing parameters and both orders: first the encoder is configured and then
// selected, later it is selected and then configured.
TEST_F(FormatTest, AnEncoderWithoutChannelListsIsReported)
{
    makePage();
    output("testp2mux", 0, 1);
    script->clear();
    configure(encoder(KX_STREAM_AUDIO), {{"channels", 2}});
    select(target()->stream(KX_STREAM_AUDIO, 0));
    const auto boxes = recordsTitled("Invalid audio codec");
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.first().kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(boxes.first().text, "Audio codec testaenc does not support 'channelsRange'");

    // Set up again because the first half gave its encoder "channels", the very parameter that
    // must be absent for the second message.
    output("testp2mux", 0, 1);
    select(target()->stream(KX_STREAM_AUDIO, 0));
    script->clear();
    configure(encoder(KX_STREAM_AUDIO), {{"channelsRange", AnyVector{1, 2}}});
    ASSERT_FALSE(recordsTitled("Invalid audio codec").isEmpty());
    EXPECT_EQ(recordsTitled("Invalid audio codec").first().text, "Audio codec testaenc does not support 'channels'");
}

TEST_F(FormatTest, AacProfilesFollowWhatTheEncoderAllows)
{
    makePage();
    output("mp4mux", 0, 1);
    page->onSetCodec(target()->stream(KX_STREAM_AUDIO, 0), "aacaenc");
    ASSERT_EQ(encoderName(KX_STREAM_AUDIO), "aacaenc");
    select(target()->stream(KX_STREAM_AUDIO, 0));
    // With heAllowed at 0 just one profile is left, so the list is disabled but remains visible
    // with its label.
    ASSERT_EQ(encoder(KX_STREAM_AUDIO)->getParam("heAllowed"), Any(0));
    EXPECT_EQ(items(ui()->audioType), QStringList{"Low Complexity"});
    EXPECT_FALSE(ui()->audioType->isEnabled());
    EXPECT_FALSE(ui()->audioType->isHidden());
    EXPECT_FALSE(ui()->atypeLabel->isHidden());

    QComboBox combo;
    QWidget label;
    // Calls the function on bare widgets, showing that it fills the list without the page.
    updateAacProfiles(encoder(KX_STREAM_AUDIO), &combo, &label);
    EXPECT_EQ(combo.count(), 1);
    page->onSetCodec(target()->stream(KX_STREAM_AUDIO, 0), "mpegaenc");
    EXPECT_TRUE(ui()->audioType->isHidden());
}

TEST_F(FormatTest, TheChannelButtonOfADolbyEncoderOpensItsSettingsDialog)
{
    makePage();
    output("mpegpsmux", 0, 1);
    linkClip(stereoClip());
    page->onSetCodec(target()->stream(KX_STREAM_AUDIO, 0), "ddproaenc");
    select(target()->stream(KX_STREAM_AUDIO, 0));
    qputenv("KXREGTEST_SERVES", "ddproaenc");
    qputenv("KXREGTEST_EDIT", "0");
    int fmt = 0;
    QObject::connect(page.get(), &Encode::fmtChanged, [&fmt] { ++fmt; });
    script->clear();
    // click() does nothing on a disabled button, so it is enabled by hand first.
    ui()->multichannel->setEnabled(true);
    ui()->multichannel->click();
    EXPECT_GE(fmt, 1) << "the settings dialog ran";
    EXPECT_TRUE(recordsTitled("Audio Channel Mapping").isEmpty());
}

TEST_F(FormatTest, ChannelMappingFromThePageStoresTheMapAndTheCount)
{
    makePage();
    output("mpegpsmux", 0, 1);
    // Without a source there is nothing to map.
    select(target()->stream(KX_STREAM_AUDIO, 0));
    // This click comes before any clip is linked, so the page must explain the problem in a
    // message box.
    ui()->multichannel->click();
    ASSERT_FALSE(recordsTitled("Cannot configure channel mapping...").isEmpty());
    EXPECT_EQ(recordsTitled("Cannot configure channel mapping...").first().text,
              "Source for this audio stream is not set, please define source first.");

    linkClip(stereoClip());
    select(target()->stream(KX_STREAM_AUDIO, 0));
    ASSERT_EQ(encoderName(KX_STREAM_AUDIO), "mpegaenc");
    // Starts at 2 so that the 1 read later must come from the dialog.
    ASSERT_EQ(encoder(KX_STREAM_AUDIO)->setParam("channels", 2), 0);
    // The user picks mono and takes its default mapping.
    answerDialogs([](QDialog* d) {
        auto* mapping = qobject_cast<AudioChannels*>(d);
        if (!mapping)
            return 0;
        QComboBox* count = mapping->form()->channels;
        // Finds mono by its value, not by its position in the list.
        count->setCurrentIndex(count->findData(1));
        // Accepts only if the default mapping has enabled OK; otherwise the dialog is cancelled
        // and the checks below fail.
        return mapping->form()->ok->isEnabled() ? 1 : 0;
    });
    ui()->multichannel->click();
    EXPECT_EQ(encoder(KX_STREAM_AUDIO)->getParam("channels"), Any(1));
    InputStream* src = firstSourceOf(KX_STREAM_AUDIO);
    ASSERT_NE(src, nullptr);
    // The map is kept with the source, looked up by encoder, output count 1 and input count 2. It
    // has one entry for the single output channel, holding 0.
    EXPECT_EQ(lookupChannelMap(*src->audioChannelMaps(), "mpegaenc", 1, 2), AnyVector{0});
    EXPECT_EQ(ui()->stereo->currentData().toInt(), 1);

    // Cancelled: nothing changes.
    answerDialogs([](QDialog*) { return 0; });
    // The count stays at the 1 stored by the accepted run, so a cancelled dialog neither resets
    // nor rewrites it.
    ui()->multichannel->click();
    EXPECT_EQ(encoder(KX_STREAM_AUDIO)->getParam("channels"), Any(1));
}

} // namespace
