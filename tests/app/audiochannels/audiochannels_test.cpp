// The audio channel mapping dialog on a real project: the channel names the engine
// gives, the mapping it starts from (stored, or the engine's default), what the user's
// checks do, the summary, and a mapping carried through a transcode.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <cmath>
#include <filesystem>

#include "audiochannels.h"
#include "halvexapp.h"
#include "kx_assert_recorder.h"
#include "kx_fidelity.h"
#include "kx_media_fixtures.h"
#include "kx_plugin_copy.h"
#include "kx_project_fixtures.h"
#include "kx_transcode_wait.h"
#include "kxplugcore/encodepipe.h"
#include "outputfile.h"
#include "process.h"
#include "project.h"
#include "ui_audiochannels.h"

#include "kx_qt_print.h"

namespace {

// Six channels of silence with a 1 kHz tone in the third one only.
std::string thirdChannelTone()
{
    return kxfix::make("tone_in_third.wav", {"-f", "lavfi", "-i",
                                             "aevalsrc=0|0|0.5*sin(2*PI*1000*t)|0|0|0:s=48000:d=2:c=5.1",
                                             "-c:a", "pcm_s16le"});
}

std::string stereoClip()
{
    return kxfix::make("stereo.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                      "-ac", "2", "-c:a", "pcm_s16le"});
}

class Mapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::loadPluginCopy(KX_TEST_FAKES_PLUGIN_FILE, "libkxtestfakes_plugin.so");
        clearModel();
    }
    void TearDown() override
    {
        dialog.reset();
        clearModel();
    }
    static void clearModel()
    {
        project()->target()->clearStreams();
        project()->inputFiles()->clearAll();
        project()->selection() = StreamSelection();
    }
    static OutputFile* target() { return project()->target(); }

    // An output whose one audio stream is fed by the clip's first audio stream.
    OutputStream* output(const std::string& clip, const char* muxer = "mpegpsmux")
    {
        InputFile* f = kxfix::openIntoProject(clip);
        EXPECT_NE(f, nullptr) << clip;
        if (!f)
            return nullptr;
        EXPECT_EQ(target()->setMuxer(muxer), 0);
        OutputStream* os = target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
        EXPECT_NE(os, nullptr);
        return os;
    }
    Ui::AudioChannels* load(OutputStream* os)
    {
        dialog = std::make_unique<AudioChannels>();
        dialog->setOutputStream(os);
        return dialog->form();
    }
    static QStringList texts(QListWidget* list)
    {
        QStringList l;
        for (int i = 0; i < list->count(); ++i)
            l << list->item(i)->text();
        return l;
    }
    // The input channels checked for the current output channel.
    static std::vector<int> checkedInputs(QListWidget* inputs)
    {
        std::vector<int> v;
        for (int i = 0; i < inputs->count(); ++i)
            if (inputs->item(i)->checkState() == Qt::Checked)
                v.push_back(i);
        return v;
    }
    static void setChecked(QListWidget* inputs, int i, bool on)
    {
        inputs->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

    std::unique_ptr<AudioChannels> dialog;
    // A case may choose the fake test multiplexer, which the console program lacks.
    kxfix::KeptTargetMuxer keptMuxer;
};

TEST_F(Mapping, ChannelNamesComeFromTheEncoderAndTheDefaultMapsChannelsInOrder)
{
    OutputStream* os = output(stereoClip());
    ASSERT_NE(os, nullptr);
    ASSERT_STREQ(os->encoder()->name(), "mpegaenc");
    ASSERT_EQ(os->encoder()->setParam("channels", 2), 0);
    Ui::AudioChannels* ui = load(os);
    EXPECT_EQ(dialog->windowTitle(), "Audio Channel Mapping");
    EXPECT_EQ(ui->inputChannels->count(), 2);
    EXPECT_EQ(ui->channels->currentData().toInt(), 2);
    // Output channel i of n is the encoder's name for the key (n << 8) | i.
    QStringList expected;
    for (int i = 0; i < 2; ++i) {
        Any key((2 << 8) | i);
        os->encoder()->getParam("channelName", key);
        ASSERT_TRUE(key.isText());
        expected << QString::fromStdString(key.asString());
    }
    EXPECT_EQ(texts(ui->outputChannels), expected);
    EXPECT_EQ(expected, (QStringList{"left", "right"}));
    EXPECT_EQ(ui->outputChannels->currentRow(), 0);
    EXPECT_EQ(checkedInputs(ui->inputChannels), std::vector<int>{0});
    ui->outputChannels->setCurrentRow(1);
    EXPECT_EQ(checkedInputs(ui->inputChannels), std::vector<int>{1});
    EXPECT_TRUE(ui->ok->isEnabled());
    EXPECT_EQ(dialog->channelMap(), (AnyVector{0, 1}));

    // Mono offers its own name; the count change starts from the default again.
    ui->channels->setCurrentIndex(ui->channels->findData(1));
    EXPECT_EQ(ui->outputChannels->count(), 1);
    EXPECT_EQ(dialog->channelMap(), AnyVector{0});
}

TEST_F(Mapping, ChecksConnectInputsAndTheSummarySaysMuteForAnUnfedChannel)
{
    OutputStream* os = output(stereoClip());
    ASSERT_NE(os, nullptr);
    Ui::AudioChannels* ui = load(os);
    ui->outputChannels->setCurrentRow(0);
    setChecked(ui->inputChannels, 0, false);
    const QStringList lines = ui->text->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("left")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("MUTE")) << lines[0].toStdString();
    EXPECT_FALSE(lines[1].contains("MUTE"));
    EXPECT_EQ(dialog->channelMap(), (AnyVector{-1, 1}));

    // Both inputs into the left channel: a mix.
    setChecked(ui->inputChannels, 0, true);
    setChecked(ui->inputChannels, 1, true);
    EXPECT_TRUE(ui->text->text().split('\n').at(0).contains(" + "));
    EXPECT_EQ(dialog->channelMap(), (AnyVector{AnyVector{0, 1}, 1}));
}

TEST_F(Mapping, StoredMapIsTheStartAndResetIgnoresIt)
{
    OutputStream* os = output(stereoClip());
    ASSERT_NE(os, nullptr);
    InputStream* src = os->source(0);
    src->setAudioChannelMap("mpegaenc", 2, AnyVector{1, 0});
    ASSERT_FALSE(lookupChannelMap(*src->audioChannelMaps(), "mpegaenc", 2, 2).empty());
    Ui::AudioChannels* ui = load(os);
    EXPECT_EQ(dialog->channelMap(), (AnyVector{1, 0}));
    EXPECT_EQ(checkedInputs(ui->inputChannels), std::vector<int>{1});

    ui->setDefault->click();
    EXPECT_EQ(dialog->channelMap(), (AnyVector{0, 1}));
    EXPECT_EQ(ui->outputChannels->currentRow(), 0);
    EXPECT_EQ(checkedInputs(ui->inputChannels), std::vector<int>{0});
    // The dialog itself changed nothing in the project.
    EXPECT_EQ(lookupChannelMap(*src->audioChannelMaps(), "mpegaenc", 2, 2), (AnyVector{1, 0}));
}

// An encoder whose channel count is none of those it offers: no count is chosen, and the
// dialog cannot be accepted until the user picks one.
TEST_F(Mapping, WithoutAChosenCountOkIsDisabled)
{
    OutputStream* os = output(stereoClip(), "testp2mux");
    ASSERT_NE(os, nullptr);
    KxCodec* enc = os->encoder();
    ASSERT_STREQ(enc->name(), "testaenc");
    ASSERT_EQ(enc->setParam("channels", 6), 0);
    ASSERT_EQ(enc->setParam("channelsRangeDesc",
                            Any(AnyVector{AnyDict{{"value", 1}, {"name", "Mono"}}, AnyDict{{"value", 2}, {"name", "Stereo"}}})),
              0);
    Ui::AudioChannels* ui = load(os);
    EXPECT_EQ(ui->channels->currentIndex(), -1);
    EXPECT_EQ(ui->outputChannels->count(), 0);
    EXPECT_EQ(ui->text->text(), "TextLabel");
    EXPECT_FALSE(ui->ok->isEnabled());
    dialog->onOk();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);

    ui->channels->setCurrentIndex(1);
    EXPECT_EQ(ui->outputChannels->count(), 2);
    EXPECT_TRUE(ui->ok->isEnabled());
    // The fake encoder names no channels: the usual names stand in.
    EXPECT_EQ(texts(ui->outputChannels), (QStringList{"left", "right"}));
}

TEST_F(Mapping, NullStreamIsReported)
{
    kxfix::AssertRecorder asserts;
    AudioChannels d;
    d.setOutputStream(nullptr);
    EXPECT_EQ(asserts.seen(), std::vector<std::string>{"src\\audiochannels(33)"});
    EXPECT_FALSE(d.form()->ok->isEnabled());
}

// Level of one channel of interleaved samples, in dB of full scale.
double channelDb(const std::vector<float>& samples, int channels, int channel)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels), ++n)
        sum += double(samples[i]) * samples[i];
    return n ? 10 * std::log10(sum / double(n) + 1e-20) : -200;
}

// The third channel of a six-channel source, alone in the left channel of a stereo MPEG
// audio stream, through the dialog and a transcode.
TEST_F(Mapping, MappedChannelReachesTheOutput)
{
    OutputStream* os = output(thirdChannelTone());
    ASSERT_NE(os, nullptr);
    ASSERT_EQ(os->source(0)->channels(), 6);
    ASSERT_EQ(os->encoder()->setParam("channels", 2), 0);
    Ui::AudioChannels* ui = load(os);
    ASSERT_EQ(ui->inputChannels->count(), 6);
    ui->outputChannels->setCurrentRow(0);
    for (int i = 0; i < 6; ++i)
        setChecked(ui->inputChannels, i, i == 2);
    ui->outputChannels->setCurrentRow(1);
    for (int i = 0; i < 6; ++i)
        setChecked(ui->inputChannels, i, false);
    ui->ok->click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const AnyVector map = dialog->channelMap();
    ASSERT_EQ(map, (AnyVector{2, -1}));
    os->source(0)->setAudioChannelMap(os->encoder()->name(), map.size(), map);

    const std::string out = kxfix::path("mapped.mpg");
    std::filesystem::remove(out);
    ASSERT_EQ(target()->setFilename(Any(out)), 0);
    Process process;
    QSignalSpy toggles(&process, &Process::transcodeToggle);
    ASSERT_EQ(process.start(), 0);
    ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles));
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), "2");
    const std::vector<float> sound = kxfix::decodeSound({"-i", out}, 48000);
    ASSERT_GT(sound.size(), 48000u);
    EXPECT_GT(channelDb(sound, 2, 0), -20);
    EXPECT_LT(channelDb(sound, 2, 1), -60);
}

} // namespace
