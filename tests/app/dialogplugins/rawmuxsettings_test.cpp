// The built-in settings dialog of the elementary-stream muxer: which options apply for
// which encoders, what OK and Cancel write, and a real split into frame files.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialogpluginregistry.h"
#include "kx_app_fixtures.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxprompt.h"
#include "rawmuxdlg.h"
#include "rawmuxsettings.h"
#include "halvexapp/qtranscoder.h"

namespace {

namespace fs = std::filesystem;

// A muxer object carrying the given encoders, with the three options.
class FakeRawMux : public KxCodec {
public:
    FakeRawMux(AnyVector video, AnyVector audio, int splitVideo = 0, int png = 0, int splitAudio = 0)
        : m_video(std::move(video)), m_audio(std::move(audio))
    {
        // The options are declared parameters holding the test's starting values, so whatever the
        // dialog writes with setParam can be read back through param().
        declareParam("splitVideo", Any::Int32, Any(splitVideo));
        declareParam("rawAsPng", Any::Int32, Any(png));
        declareParam("splitAudio", Any::Int32, Any(splitAudio));
    }
    int param(const char* name) { return getParam(name).asInt(); }

protected:
    // Answers just the two encoder lists, which are kept as members and not declared as
    // parameters; for other names it returns false and leaves value untouched.
    bool onGetParam(const char* name, Any& value) override
    {
        if (std::string(name) == "videoCodecs") {
            value = m_video;
            return true;
        }
        if (std::string(name) == "audioCodecs") {
            value = m_audio;
            return true;
        }
        return false;
    }

private:
    AnyVector m_video;
    AnyVector m_audio;
};

// The widgets belong to the dialog, so these pointers are good only while it exists. A pointer is
// null when the form has no child of that name and type.
struct Boxes {
    QCheckBox* splitVideo;
    QCheckBox* png;
    QCheckBox* splitAudio;
    QDialogButtonBox* buttons;
};

// The values fill Boxes by position, so they must stay in the order of its fields: three of them
// have the same type, and a swap would still compile.
Boxes boxesOf(QDialog* d)
{
    return {d->findChild<QCheckBox*>(QStringLiteral("splitVideo")), d->findChild<QCheckBox*>(QStringLiteral("png")),
            d->findChild<QCheckBox*>(QStringLiteral("splitAudio")),
            d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))};
}

// Runs the edit with `act` working the shown dialog; act presses OK or Cancel.
int editWith(KxCodec* muxer, const std::function<void(QDialog*, const Boxes&)>& act, QString* title = nullptr)
{
    // The handler holds act and title by reference, which is sound because it is replaced again
    // before editWith returns.
    KxPrompt::Handler previous = KxPrompt::setHandler([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        // Message boxes and the like get the default answer, so act is run for dialogs alone.
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return KxPrompt::defaultAnswer(r);
        if (title)
            *title = r.dialog->windowTitle();
        const Boxes b = boxesOf(r.dialog);
        EXPECT_TRUE(b.splitVideo && b.png && b.splitAudio && b.buttons);
        // EXPECT_TRUE reports a missing widget but does not stop, so this second check keeps act
        // from using a null pointer.
        if (b.splitVideo && b.png && b.splitAudio && b.buttons)
            act(r.dialog, b);
        // The handler runs no event loop of its own. The click made in act has already accepted or
        // rejected the dialog, and that result becomes the answer.
        a.result = r.dialog->result();
        return a;
    });
    RawMuxSettings settings;
    const int rc = settings.edit(muxer, nullptr);
    KxPrompt::setHandler(previous);
    return rc;
}

// Goes through click(), so the dialog's own button connections run just as for a user. The form
// must contain the requested standard button.
void press(const Boxes& b, QDialogButtonBox::StandardButton which)
{
    b.buttons->button(which)->click();
}

// Starts with rawAsPng at 1 although this encoder cannot use it: the box comes up cleared and
// disabled, and OK then replaces the stored 1 with 0.
TEST(RawMuxDlg, MotionJpeg2000SplitsVideoButNeverCompressesToPng)
{
    FakeRawMux mux({"mj2kvenc"}, {"rawaenc"}, 1, 1, 0);
    QString title;
    const int rc = editWith(
        &mux, [](QDialog*, const Boxes& b) {
            EXPECT_TRUE(b.splitVideo->isEnabled());
            EXPECT_TRUE(b.splitVideo->isChecked());
            EXPECT_FALSE(b.png->isEnabled());
            EXPECT_FALSE(b.png->isChecked()); // not available: the form's state
            // Toggling split in both directions shows that it never enables PNG here. The loop
            // ends on true, which is why splitVideo is 1 after OK.
            for (bool on : {false, true}) {
                b.splitVideo->setChecked(on);
                EXPECT_FALSE(b.png->isEnabled()) << on;
            }
            press(b, QDialogButtonBox::Ok);
        },
        &title);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(title, QStringLiteral("Elementary Stream Settings"));
    EXPECT_EQ(mux.param("splitVideo"), 1);
    EXPECT_EQ(mux.param("rawAsPng"), 0);
}

// The raw encoder is second in the list, so a match on the first entry alone would not enable PNG.
// Unticking split disables PNG but keeps its tick, so OK stores splitVideo 0 together with
// rawAsPng 1.
TEST(RawMuxDlg, RawVideoPngFollowsSplitAndIsWrittenEvenWhenDisabled)
{
    FakeRawMux mux({"mpegvenc", "rawvenc"}, {"rawaenc"}, 1, 0, 1);
    const int rc = editWith(&mux, [](QDialog*, const Boxes& b) {
        EXPECT_TRUE(b.splitVideo->isChecked());
        EXPECT_TRUE(b.png->isEnabled());
        EXPECT_TRUE(b.splitAudio->isEnabled());
        EXPECT_TRUE(b.splitAudio->isChecked());
        b.png->setChecked(true);
        b.splitVideo->setChecked(false);
        EXPECT_FALSE(b.png->isEnabled());
        EXPECT_TRUE(b.png->isChecked());
        b.splitVideo->setChecked(true);
        EXPECT_TRUE(b.png->isEnabled());
        b.splitVideo->setChecked(false);
        press(b, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(mux.param("splitVideo"), 0);
    EXPECT_EQ(mux.param("rawAsPng"), 1);
    EXPECT_EQ(mux.param("splitAudio"), 1);
}

// With a raw encoder the stored PNG value 1 is still shown as a tick; the box is merely disabled
// because splitVideo is 0. Compare the Motion JPEG 2000 case, where the tick is dropped too.
TEST(RawMuxDlg, PngStartsDisabledWhenVideoIsNotSplit)
{
    FakeRawMux mux({"rawvenc"}, {}, 0, 1, 0);
    editWith(&mux, [](QDialog*, const Boxes& b) {
        EXPECT_FALSE(b.splitVideo->isChecked());
        EXPECT_TRUE(b.png->isChecked());
        EXPECT_FALSE(b.png->isEnabled());
        press(b, QDialogButtonBox::Cancel);
    });
}

// All three options start at 1 while neither list holds a raw encoder, so the zeros read at the
// end can only have been written by OK.
TEST(RawMuxDlg, WithoutRawAudioSplitAudioIsOffAndWrittenAsZero)
{
    FakeRawMux mux({"mpegvenc"}, {"mpegaenc", "aacaenc"}, 1, 1, 1);
    const int rc = editWith(&mux, [](QDialog*, const Boxes& b) {
        EXPECT_FALSE(b.splitAudio->isEnabled());
        EXPECT_FALSE(b.splitAudio->isChecked());
        EXPECT_FALSE(b.splitVideo->isEnabled());
        EXPECT_FALSE(b.splitVideo->isChecked());
        EXPECT_FALSE(b.png->isEnabled());
        press(b, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(mux.param("splitAudio"), 0);
    EXPECT_EQ(mux.param("splitVideo"), 0);
    EXPECT_EQ(mux.param("rawAsPng"), 0);
}

// Cancel returns 0 just as OK does, so a caller cannot tell the two apart by the return value; the
// unchanged parameters are what prove that nothing was written.
TEST(RawMuxDlg, CancelWritesNothingAndStillAsksForARefresh)
{
    FakeRawMux mux({"rawvenc"}, {"rawaenc"}, 0, 0, 0);
    const int rc = editWith(&mux, [](QDialog*, const Boxes& b) {
        b.splitVideo->setChecked(true);
        b.png->setChecked(true);
        b.splitAudio->setChecked(true);
        press(b, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(rc, 0);
    for (const char* p : {"splitVideo", "rawAsPng", "splitAudio"})
        EXPECT_EQ(mux.param(p), 0) << p;
}

TEST(RawMuxDlg, NoMuxerNoDialog)
{
    // Script records the prompt requests, so an empty record shows that edit() returned -1 before
    // it asked for any dialog.
    KxPrompt::Script script;
    RawMuxSettings settings;
    EXPECT_EQ(settings.edit(nullptr, nullptr), -1);
    EXPECT_TRUE(script.records().isEmpty());
}

// A generated 10-frame clip through "rawmux" with "mj2kvenc", video split set in the
// dialog, comes out as 10 frame files.
TEST(RawMuxDlg, SplitVideoThroughTheDialogWritesOneFilePerFrame)
{
    const std::string clip = kxfix::make("rawmux_ten.mkv", {"-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25",
                                                            "-frames:v", "10", "-c:v", "ffv1", "-f", "matroska"});
    ASSERT_FALSE(clip.empty());
    const std::string dir = kxfix::path("rawmux_split");
    // Frame files left by an earlier run would be counted below, so the folder is emptied first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(clip)));
    ASSERT_TRUE(in);
    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    ASSERT_EQ(out->setMuxer("rawmux"), 0) << out->errorDesc();
    ASSERT_GE(out->addStream(KX_STREAM_VIDEO, "mj2kvenc"), 0);
    // The encoder's size matches the 128x96 of the generated clip.
    out->videoEncoder(0)->setParam("width", 128);
    out->videoEncoder(0)->setParam("height", 96);
    // Starts from 0 so that the 1 read after the dialog must come from the ticked box.
    out->muxer()->setParam("splitVideo", Any(0));

    // The registry is a temporary that has scanned no folder, so the dialog it returns does not
    // depend on plug-ins found on disk.
    std::unique_ptr<SettingsDlg> dlg(DialogPluginRegistry().createDialog("rawmux", nullptr));
    ASSERT_TRUE(dlg);
    KxPrompt::Handler previous = KxPrompt::setHandler([](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        const Boxes b = boxesOf(r.dialog);
        EXPECT_TRUE(b.splitVideo->isEnabled());
        b.splitVideo->setChecked(true);
        press(b, QDialogButtonBox::Ok);
        a.result = r.dialog->result();
        return a;
    });
    EXPECT_EQ(dlg->edit(out->muxer(), nullptr), 0);
    KxPrompt::setHandler(previous);
    EXPECT_EQ(out->muxer()->getParam("splitVideo").asInt(), 1);

    out->setParam("filename", Any(dir + "/clip.j2k"));
    QTranscoder t;
    // The spy has to be connected before transcode() starts, or an early end signal would be
    // missed.
    QSignalSpy done(&t, &QTranscoder::transcodeDone);
    t.setEncoder(out.get());
    ASSERT_EQ(t.link(in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
    // Waits up to 60 seconds while still processing events, which the signal may need in order to
    // arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 60000));
    t.stop();
    // Argument 1 of the signal is the error code and argument 2 its description.
    EXPECT_EQ(done.at(0).at(1).toInt(), 0) << done.at(0).at(2).toString().toStdString();
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".j2k")
            ++files;
    EXPECT_EQ(files, 10);
    // Numbering starts at 0, so the tenth frame of clip.j2k is clip_00009.j2k.
    EXPECT_EQ(kxfix::probe(dir + "/clip_00009.j2k", "v:0", "stream=codec_name"), "jpeg2000");
}

} // namespace
