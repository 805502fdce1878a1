// The MPEG-1/2 video dialog's fields as they reach the stream: each case changes fields in
// the dialog over the engine's "mpegvenc", presses OK, encodes a second of pictures through
// the engine into an elementary stream and reads the fields back from its headers. Fields
// the engine's encoder cannot write are shown disabled.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QTimer>
#include <QVariant>

#include "kx_media_fixtures.h"
#include "kxdlg/dlgmessages.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "mp2v_stream_reader.h"
#include "mp2vplugin.h"
#include "mpeg2videoencoderdlg.h"

namespace mp2vfields {

using Fields = std::vector<std::pair<const char*, QVariant>>;
using Params = std::vector<std::pair<const char*, Any>>;

// Returns a copy of the codec's block, or an all-zero one with a failed expectation when the size
// does not match.
mpeg_v_settings settingsOf(KxCodec* c)
{
    const Any v = c->getParam("settings");
    mpeg_v_settings s;
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(v.size(), int(sizeof s));
    if (v.size() == int(sizeof s))
        std::memcpy(&s, v.data(), sizeof s);
    return s;
}

// Sets `fields` in the dialog over `codec` (one change each, in order) and presses OK; the
// dialog's state after the changes goes to `shown`. edit()'s result.
int chooseInDialog(KxCodec* codec, const Fields& fields, ConfigState* shown)
{
    KxPrompt::Script script;
    // Everything is captured by reference, which holds because the script is used only while
    // edit() runs below.
    script.setFallback([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return a;
        auto* d = qobject_cast<MPEG2VideoEncoderDlg*>(r.dialog);
        // The timer is queued first and fires inside exec()'s event loop, so the changes are made
        // on the open dialog.
        QTimer::singleShot(0, r.dialog, [d, &fields, shown] {
            for (const auto& [name, value] : fields) {
                // Enablement is checked just before each change, since an earlier change can
                // switch a later field off. The order of `fields` therefore matters: "Progressive
                // Sequence" set to true disables "Scanning Order", so a case that needs both must
                // set the scan first.
                EXPECT_TRUE(d->fieldStates().isEnabled(QString::fromLatin1(name))) << name;
                ConfigState s;
                s.insert(QString::fromLatin1(name), value, true);
                d->slotReceiveState(s);
            }
            // Taken while the dialog is still open and before OK, so it shows the effect of the
            // changes alone. A null `shown` skips it.
            if (shown)
                *shown = d->fieldStates();
            d->findChild<QPushButton*>("buttonOk")->click();
            // A dialog that refuses OK would keep exec() running for ever; rejecting it lets
            // edit() return, and callers then judge the result.
            if (d->isVisible())
                d->reject();
        });
        a.result = r.dialog->exec();
        return a;
    });
    MP2VSettings entry;
    return entry.edit(codec, nullptr);
}

// A second of moving pictures through the pipe's video encoder into `out`.
void encodeSecond(KxEncodePipe& pipe, const std::string& out, int width, int height, int pictures)
{
    // A failed ASSERT leaves only this function, so the caller has to check for fatal failures
    // itself. The length really comes from `pictures`: 50 of them at 25 Hz make two seconds.
    ASSERT_EQ(pipe.open(Any(out)), 0) << pipe.errorDesc();
    for (int n = 0; n < pictures; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, width, height), 0);
        for (int p = 0; p < 3; ++p) {
            // Luma stays within 0 to 63 and chroma within 128 to 159, while both shift with n, so
            // there is motion to predict. At n = 1 the first chroma sample is 128 + (-1 & 31) =
            // 159.
            uint8_t* d = f.plane(p);
            for (int y = 0; y < f.height(p); ++y)
                for (int x = 0; x < f.width(p); ++x)
                    d[y * f.stride(p) + x] = uint8_t(p ? 128 + ((x - n) & 31) : ((x + 3 * n) ^ (y + 2 * n)) & 0x3f);
        }
        ASSERT_EQ(pipe.writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe.errorDesc();
    }
    // The file is complete only after close(), so callers read it back once this has returned.
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

// The video packets' bytes of a file, in bit/s over `seconds`.
double measuredRate(const std::string& file, double seconds)
{
    std::string sizes;
    EXPECT_EQ(kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of",
                          "csv=p=0", file},
                         &sizes),
              0);
    double bytes = 0;
    size_t at = 0;
    // atof stops at the newline, so each pass reads one size. For "1200\n800\n" the positions are
    // 0, 5 and 9, the sum is 2000 bytes, and over two seconds that gives 8000 bit/s.
    while (at < sizes.size()) {
        bytes += std::atof(sizes.c_str() + at);
        const size_t nl = sizes.find('\n', at);
        // A last line without a newline moves `at` to the end and so finishes the loop.
        at = nl == std::string::npos ? sizes.size() : nl + 1;
    }
    return bytes * 8 / seconds;
}

// The longest run of B pictures between two references, in coding order.
int longestBRun(const mp2vtest::Mp2vStream& s)
{
    int run = 0, longest = 0;
    for (const auto& p : s.pictures) {
        // Type 3 is a B picture and any other type resets the run. IPBBPBB gives 2, one less than
        // its P-frame distance of 3.
        run = p.type == 3 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// FFmpeg's decoder's exit code over a stream, stopping at the first damage it sees.
int decodeErrors(const std::string& file)
{
    // The two strict options turn a decoding error into a non-zero exit code, and the null output
    // throws the pictures away, so 0 means that the stream decoded to its end.
    return kxfix::run({"ffmpeg", "-v", "error", "-err_detect", "explode", "-xerror", "-i", file, "-f", "null", "-"});
}

// The picture types in coding order, as letters.
std::string typesOf(const mp2vtest::Mp2vStream& s)
{
    std::string t;
    // Types 1, 2 and 3 index into "IPB"; anything else becomes '?' instead of reading outside the
    // literal. The string serves as failure text.
    for (const auto& p : s.pictures)
        t += p.type >= 1 && p.type <= 3 ? "IPB"[p.type - 1] : '?';
    return t;
}

// Distances between I pictures in coding order.
std::vector<int> intraDistances(const mp2vtest::Mp2vStream& s)
{
    std::vector<int> d;
    int last = -1;
    for (int i = 0; i < int(s.pictures.size()); ++i)
        if (s.pictures[i].type == 1) {
            if (last >= 0)
                d.push_back(i - last);
            last = i;
        }
    return d;
}

// True only if f holds for all pictures. An empty stream gives false, so a failed parse cannot
// pass as a match.
template <class F>
bool everyPicture(const mp2vtest::Mp2vStream& s, F f)
{
    if (s.pictures.empty())
        return false;
    for (const auto& p : s.pictures)
        if (!f(p))
            return false;
    return true;
}

// Sixty-four different values from 8 to 71: none is zero, all fit a signed char, and an entry that
// lands in the wrong place shows up as a mismatch.
QByteArray rampMatrix()
{
    QByteArray m(64, 0);
    for (int i = 0; i < 64; ++i)
        m[i] = char(8 + i);
    return m;
}

} // namespace mp2vfields

using namespace mp2vfields;
using mp2vtest::Mp2vStream;

TEST(Mp2vFields, ReachTheStream)
{
    kxfix::loadPlugins();
    // One row of the table: encoder parameters go in first, then the dialog changes, and `expect`
    // judges the result. It gets the parsed headers, the file's path for the external tools, and
    // the dialog's state just before OK.
    struct Case {
        const char* name;
        int type; // the engine's video type the case starts from
        Fields fields;
        std::function<void(const Mp2vStream&, const std::string& file, const ConfigState& shown)> expect;
        // Applied after the common 352x288, so a width or height given here wins.
        Params params = {}; // set on the encoder first, as the output page sets them
        // The rate cases use two seconds, which gives the rate control more pictures to settle
        // over.
        int seconds = 1;
    };
    // Every case codes a small picture: the output page sets the size and the frame rate,
    // which the dialog shows without letting them change.
    const Case cases[] = {
        {"picture size", 2, {}, [](const Mp2vStream& s, const std::string&, const ConfigState& shown) {
             EXPECT_EQ(shown.fieldValue("Horizontal Size").toInt(), 320);
             EXPECT_FALSE(shown.isEnabled("Horizontal Size"));
             EXPECT_EQ(shown.fieldValue("Vertical Size").toInt(), 240);
             EXPECT_EQ(s.width, 320);
             EXPECT_EQ(s.height, 240);
         },
         {{"width", Any(320)}, {"height", Any(240)}}},
        {"aspect 4:3", 2, {{"Aspect Ratio", "4:3"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) { EXPECT_EQ(s.aspect, 2); }},
        {"aspect 16:9", 2, {{"Aspect Ratio", "16:9"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) { EXPECT_EQ(s.aspect, 3); }},
        {"aspect 1:1", 2, {{"Aspect Ratio", "1:1"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) { EXPECT_EQ(s.aspect, 1); }},
        {"MPEG-1 square pixels", 0, {{"Aspect Ratio", "1:1"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             // MPEG-1 has no sequence extension, so its absence shows that type 0 really produced
             // MPEG-1.
             EXPECT_FALSE(s.sequenceExtension);
             EXPECT_EQ(s.aspect, 1);
         }},
        {"frame rate 29.97", 2, {}, [](const Mp2vStream& s, const std::string&, const ConfigState& shown) {
             EXPECT_EQ(shown.fieldValue("Frame Rate").toString(), "29.97");
             EXPECT_FALSE(shown.isEnabled("Frame Rate"));
             // 30000/1001 is 29.97 Hz, which the sequence header stores as code 4; 50 Hz is code
             // 6.
             EXPECT_EQ(s.frameRateCode, 4);
         },
         {{"width", Any(352)}, {"height", Any(240)}, {"framerate", Any(KxFramerate(30000, 1001))}}},
        {"frame rate 50", 2, {}, [](const Mp2vStream& s, const std::string&, const ConfigState& shown) {
             EXPECT_EQ(shown.fieldValue("Frame Rate").toString(), "50.00");
             EXPECT_EQ(s.frameRateCode, 6);
         },
         {{"framerate", Any(KxFramerate(50, 1))}}},
        {"constant rate and buffer", 2, {{"Bitrate Mode", "Constant Bitrate"}, {"Target Bitrate", 3000}, {"Buffer Size", 80}}, [](const Mp2vStream& s, const std::string& file, const ConfigState&) {
             // The header counts the rate in units of 400 bit/s, so 3000000 is stored as 7500. The
             // buffer size goes through unchanged, since the dialog uses the header's own unit of
             // 16384 bits.
             EXPECT_EQ(s.bitRateValue, 3000000 / 400);
             EXPECT_EQ(s.vbvBufferValue, 80);
             // Within 10 % of the rate over the two seconds.
             EXPECT_NEAR(measuredRate(file, 2.0), 3000000.0, 300000.0);
         },
         {},
         2},
        {"variable rate and maximum", 2, {{"Bitrate Mode", "Variable Bitrate"}, {"Target Bitrate", 1500}, {"Max Bitrate", 6000}, {"Buffer Size", 112}}, [](const Mp2vStream& s, const std::string& file, const ConfigState&) {
             // With a variable rate the header carries the maximum, not the target: 6000000 / 400
             // = 15000.
             EXPECT_EQ(s.bitRateValue, 6000000 / 400);
             EXPECT_EQ(s.vbvBufferValue, 112);
             // A variable rate: above the target where the pictures need it, never above the
             // maximum over the two seconds.
             const double rate = measuredRate(file, 2.0);
             // The lower bound leaves 20 % below the target, which is 1,200,000 bit/s.
             EXPECT_GT(rate, 1500000.0 * 0.8);
             EXPECT_LT(rate, 6000000.0);
         },
         {},
         2},
        {"constant quantiser", 2, {{"Bitrate Mode", "Constant Quantizer"}, {"IQuant", 6}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.sliceQuantiser == 6; }));
         }},
        // FFmpeg ends a closed GOP with a reference picture: N - 1 a multiple of M.
        {"closed GOP length and B distance", 2, {{"Max. I-Frame Distance", 7}, {"Max. P-Frame Distance", 3}, {"Closed GOP", 1}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             ASSERT_GE(s.pictures.size(), 25u);
             for (int d : intraDistances(s))
                 EXPECT_EQ(d, 7) << typesOf(s);
             // A P picture every third position leaves two B pictures between references.
             EXPECT_EQ(longestBRun(s), 2);
         }},
        {"open GOP length and B distance", 2, {{"Max. I-Frame Distance", 6}, {"Max. P-Frame Distance", 3}, {"Closed GOP", 0}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             // The first GOP has no B pictures ahead of its I picture in coding order.
             const std::vector<int> d = intraDistances(s);
             ASSERT_GE(d.size(), 2u) << typesOf(s);
             for (size_t g = 1; g < d.size(); ++g)
                 EXPECT_EQ(d[g], 6) << typesOf(s);
             EXPECT_EQ(longestBRun(s), 2);
         }},
        {"no B pictures", 2, {{"Max. I-Frame Distance", 12}, {"Max. P-Frame Distance", 1}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_EQ(longestBRun(s), 0);
             for (int d : intraDistances(s))
                 EXPECT_LE(d, 12);
         }},
        {"closed GOPs", 2, {{"Max. I-Frame Distance", 6}, {"Closed GOP", 1}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             // Makes sure there are several GOPs, as the loop would prove nothing without them.
             ASSERT_GE(s.gops.size(), 3u);
             for (const auto& g : s.gops)
                 EXPECT_EQ(g.closed, 1);
         }},
        {"open GOPs", 2, {{"Max. I-Frame Distance", 6}, {"Closed GOP", 0}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             ASSERT_GE(s.gops.size(), 3u);
             // The first GOP is left out: no pictures come before it, so its flag says nothing
             // about the setting.
             for (size_t g = 1; g < s.gops.size(); ++g)
                 EXPECT_EQ(s.gops[g].closed, 0) << g;
         }},
        {"progressive sequence", 2, {{"Progressive Sequence", true}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_EQ(s.progressiveSequence, 1);
             // The sequence flag alone is not enough, because each picture header carries a
             // progressive flag of its own.
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.progressiveFrame == 1; }));
         }},
        {"interlaced, top field first", 2, {{"Progressive Sequence", false}, {"Picture Structure", "Interlaced Frame"}, {"Field Order", "Top Field First"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_EQ(s.progressiveSequence, 0);
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.topFieldFirst == 1 && p.progressiveFrame == 0; }));
         }},
        {"interlaced, bottom field first", 2, {{"Progressive Sequence", false}, {"Picture Structure", "Interlaced Frame"}, {"Field Order", "Bot Field First"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_EQ(s.progressiveSequence, 0);
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.topFieldFirst == 0 && p.progressiveFrame == 0; }));
         }},
        {"interlaced sequence of progressive frames", 2, {{"Progressive Sequence", false}, {"Picture Structure", "Progressive Frame"}}, [](const Mp2vStream& s, const std::string& file, const ConfigState&) {
             EXPECT_EQ(s.progressiveSequence, 0);
             // Decoding matters here because framePredFrameDct changes the macroblock syntax: when
             // it is 1, the motion and DCT type bits are left out. A header that disagreed with
             // the coded data would make the decoder lose its place.
             EXPECT_EQ(decodeErrors(file), 0);
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.progressiveFrame == 1 && p.framePredFrameDct == 1; }));
         }},
        {"frame-based prediction of interlaced frames", 2, {{"Progressive Sequence", false}, {"Picture Structure", "Interlaced Frame"}, {"Field Order", "Top Field First"}, {"Prediction/DCT", "frame based"}}, [](const Mp2vStream& s, const std::string& file, const ConfigState&) {
             EXPECT_EQ(s.progressiveSequence, 0);
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.topFieldFirst == 1; }));
             EXPECT_EQ(decodeErrors(file), 0);
             // The pictures stay marked as interlaced although prediction is frame based; the two
             // flags are independent here.
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.framePredFrameDct == 1 && p.progressiveFrame == 0; }));
         }},
        {"DC precision 10 bit", 2, {{"DC Precision", "10 bit"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             // The header stores the precision minus 8, so 10 bit is 2 and 9 bit is 1.
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.dcPrecision == 2; }));
         }},
        {"DC precision 9 bit", 2, {{"DC Precision", "9 bit"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.dcPrecision == 1; }));
         }},
        {"intra VLC table B.15", 2, {{"VLC Format", "B.15"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             // 1 selects table B.15 for intra blocks and 0 selects B.14.
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.intraVlc == 1; }));
         }},
        {"intra VLC table B.14", 2, {{"VLC Format", "B.14"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.intraVlc == 0; }));
         }},
        {"non-linear quantiser scale", 2, {{"Quantization Scale", "non linear"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.qScaleType == 1; }));
         }},
        {"alternate scan of interlaced pictures", 2, {{"Progressive Sequence", false}, {"Picture Structure", "Interlaced Frame"}, {"Scanning Order", "alternate"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_EQ(s.progressiveSequence, 0);
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.alternateScan == 1; }));
         }},
        {"progressive sequence after alternate scan", 2, {{"Progressive Sequence", false}, {"Scanning Order", "alternate"}, {"Progressive Sequence", true}}, [](const Mp2vStream& s, const std::string&, const ConfigState& shown) {
             // The alternate scan was chosen while it was still allowed. Going back to a
             // progressive sequence disables the field, and the earlier choice must not leak into
             // the pictures.
             EXPECT_FALSE(shown.isEnabled("Scanning Order"));
             EXPECT_EQ(s.progressiveSequence, 1);
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.progressiveFrame == 1 && p.alternateScan == 0; }));
         }},
        {"zig-zag scan", 2, {{"Scanning Order", "zigzag"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_TRUE(everyPicture(s, [](const auto& p) { return p.alternateScan == 0; }));
         }},
        {"chroma 4:2:2 of the 4:2:2 profile", 2, {{"Profile", "4:2:2"}, {"Chroma Format", "4:2:2"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_EQ(s.chromaFormat, 2);
             // 0x85 is the 4:2:2 profile at main level. Its code has the escape bit set, so it
             // does not split into profile and level digits as the next cases do.
             EXPECT_EQ(s.profileLevel, 0x85);
         }},
        {"main profile at main level", 2, {{"Profile", "Main"}, {"Level", "Main"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             // The high digit is the profile and the low one the level: 4 is Main and 8 is Main
             // level. Simple profile is 5, which gives 0x58.
             EXPECT_EQ(s.profileLevel, 0x48);
             EXPECT_EQ(s.chromaFormat, 1);
         }},
        {"simple profile", 2, {{"Max. P-Frame Distance", 1}, {"Profile", "Simple"}, {"Level", "Main"}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_EQ(s.profileLevel, 0x58);
             // Simple profile has no B pictures, which is why this case sets the P-frame distance
             // to 1 before choosing the profile.
             EXPECT_EQ(longestBRun(s), 0);
         }},
        {"own intra and inter matrices", 2, {{"Use Intra Matrix", true}, {"Intra Matrix", rampMatrix()}, {"Use Inter Matrix", true}, {"Inter Matrix", rampMatrix()}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             // The matrices are compared only if the stream carries them.
             ASSERT_TRUE(s.loadIntra);
             ASSERT_TRUE(s.loadInter);
             // Entry 0 is skipped, as the intra DC coefficient is not scaled by the matrix. The
             // rest must match the ramp in place, for example 18 at index 10.
             for (int i = 1; i < 64; ++i) {
                 EXPECT_EQ(s.intra[i], 8 + i) << i;
                 EXPECT_EQ(s.inter[i], 8 + i) << i;
             }
         }},
        {"default matrices", 2, {{"Use Intra Matrix", false}, {"Use Inter Matrix", false}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             // A clear load flag tells the decoder to use the standard's default matrices.
             EXPECT_FALSE(s.loadIntra);
             EXPECT_FALSE(s.loadInter);
         }},
        {"sequence end code", 2, {{"Write Sequence End Code", true}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) { EXPECT_TRUE(s.endCode); }},
        {"no sequence end code", 2, {{"Write Sequence End Code", false}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) { EXPECT_FALSE(s.endCode); }},
        {"sequence display extension", 2, {{"Write Sequence Display Extension", true}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             ASSERT_TRUE(s.displayExtension);
             EXPECT_EQ(s.videoFormat, 1); // PAL, as the 25 Hz picture rate says
             // Code 5 is the BT.470 B/G colour description, which goes with PAL, for primaries,
             // transfer and matrix alike.
             EXPECT_EQ(s.colourPrimaries, 5);
             EXPECT_EQ(s.transfer, 5);
             EXPECT_EQ(s.matrix, 5);
             // The display size equals the coded size that the loop below sets for cases without a
             // size of their own.
             EXPECT_EQ(s.displayWidth, 352);
             EXPECT_EQ(s.displayHeight, 288);
         }},
        {"no sequence display extension", 2, {{"Write Sequence Display Extension", false}}, [](const Mp2vStream& s, const std::string&, const ConfigState&) {
             EXPECT_FALSE(s.displayExtension);
         }},
    };
    // Each case builds its own pipe and encoder, so no setting carries over. A failed ASSERT in
    // this loop ends the whole test, whereas one inside a case's `expect` leaves only that lambda
    // and the next case still runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        ASSERT_TRUE(pipe);
        ASSERT_EQ(pipe->setMuxer("rawmux"), 0) << pipe->errorDesc();
        ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0) << pipe->errorDesc();
        // The pipe keeps ownership. The dialog edits this very encoder, so its changes are in
        // force when open() starts the encoding.
        KxCodec* codec = pipe->videoEncoder(0);
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(codec->setParam("type", Any(c.type)), 0);
        // The case's parameters come after the common size, and the later value for a name
        // replaces the earlier one: "picture size" ends at 320x240.
        Params params = {{"width", Any(352)}, {"height", Any(288)}};
        params.insert(params.end(), c.params.begin(), c.params.end());
        for (const auto& [name, value] : params)
            ASSERT_EQ(codec->setParam(name, value), 0) << name;
        ConfigState shown;
        EXPECT_EQ(chooseInDialog(codec, c.fields, &shown), 0);
        kxClearMessageTexts();
        // Read again after the dialog, so the frames fed in match the size and rate the encoder
        // will really use.
        const mpeg_v_settings s = settingsOf(codec);
        // The row's index in the table makes the name unique, starting at mp2v_field_0.m2v. This
        // works because `c` refers to the array element itself and is not a copy.
        const std::string out = kxfix::path(std::string("mp2v_field_") + std::to_string(&c - cases) + ".m2v");
        // Code 6 is 50 Hz, code 4 is 29.97 Hz rounded up to 30, and other codes count as 25. Two
        // seconds at 25 Hz make 50 pictures.
        const int pictures = c.seconds * (s.frame_rate_code == 6 ? 50 : s.frame_rate_code == 4 ? 30
                                                                                               : 25);
        // Without this wrapper a fatal failure in the helper would end only the helper, and the
        // code below would read an incomplete file.
        ASSERT_NO_FATAL_FAILURE(encodeSecond(*pipe, out, s.def_horizontal_size, s.def_vertical_size, pictures));
        const Mp2vStream stream = mp2vtest::readMp2v(kxfix::contents(out));
        // Stops on a stream that did not parse, before `expect` can draw conclusions from empty
        // data.
        ASSERT_GT(stream.sequenceHeaders, 0);
        ASSERT_FALSE(stream.pictures.empty());
        c.expect(stream, out, shown);
    }
}

// Through the host the engine's encoder codes the settings: what FFmpeg's encoder cannot
// follow is shown disabled, what it writes stays enabled.
TEST(Mp2vFields, FieldsTheEncoderCannotWriteAreDisabled)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxCodec> codec(kx_registry()->newCodec("mpegvenc"));
    ASSERT_TRUE(codec);
    ASSERT_EQ(codec->setParam("type", Any(2)), 0);
    // Only field states matter in this test, so the codec comes straight from the registry and
    // nothing is encoded. The interlaced choice is needed because a progressive sequence would
    // disable "Scanning Order", which is expected to be enabled below.
    ConfigState shown;
    EXPECT_EQ(chooseInDialog(codec.get(), {{"Progressive Sequence", false}, {"Picture Structure", "Interlaced Frame"}}, &shown), 0);
    kxClearMessageTexts();
    for (const char* name :
         {"Telecine", "Min. I-Frame Distance", "Leading Bs", "Auto GOP Placement", "Search Mode", "Sub Pixel Mode",
          "Search Range", "Noise Sensitivity", "Use Chroma Intra Matrix", "Use Chroma Inter Matrix",
          "Inverse Color Range", "Use Incoming Field Order", "Write SMPTE 328M Timecode",
          "Write Picture Display Extension", "Write Sequence Header Every GOP"})
        EXPECT_FALSE(shown.isEnabled(QString::fromLatin1(name))) << name;
    for (const char* name :
         {"Aspect Ratio", "Progressive Sequence", "Picture Structure", "Field Order", "Bitrate Mode", "Target Bitrate",
          "Max Bitrate", "Buffer Size", "Profile", "Level", "Max. I-Frame Distance", "Max. P-Frame Distance",
          "Closed GOP", "Chroma Format", "DC Precision", "Prediction/DCT", "Quantization Scale", "VLC Format",
          "Scanning Order", "Use Intra Matrix", "Use Inter Matrix", "Write Sequence Display Extension",
          "Write Sequence End Code"})
        EXPECT_TRUE(shown.isEnabled(QString::fromLatin1(name))) << name;
    // A VideoCD or SuperVCD block keeps its aspect through the dialog.
    for (int type : {1, 3}) {
        std::unique_ptr<KxCodec> disc(kx_registry()->newCodec("mpegvenc"));
        ASSERT_EQ(disc->setParam("type", Any(type)), 0);
        ConfigState discShown;
        // With no changes to make, the dialog is just opened and accepted.
        EXPECT_EQ(chooseInDialog(disc.get(), {}, &discShown), 0);
        kxClearMessageTexts();
        EXPECT_FALSE(discShown.isEnabled("Aspect Ratio")) << type;
    }
    // One quantiser codes every picture: the I pictures'.
    EXPECT_EQ(chooseInDialog(codec.get(), {{"Bitrate Mode", "Constant Quantizer"}}, &shown), 0);
    kxClearMessageTexts();
    EXPECT_TRUE(shown.isEnabled("IQuant"));
    EXPECT_FALSE(shown.isEnabled("PQuant"));
    EXPECT_FALSE(shown.isEnabled("BQuant"));
}
