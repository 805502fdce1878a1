// The dialog's conversions: a state received from a page, then the working copy.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <QComboBox>
#include <QSpinBox>

#include "containerpages.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/dlgmessages.h"
#include "mp2v_dialog_fixture.h"
#include "mp2v_page_helpers.h"
#include "mp2vmotion.h"
#include "motionestimationpage.h"
#include "mpeg2videoencoderdlg.h"
#include "ui_motionestimationpage.h"

using mp2vtest::kAllTabs;
using mp2vtest::paramSetOf;
using mp2vtest::stateOf;

namespace {

// One table row. type and pal pick the parameter set, start alters its settings, state stands for
// what a page sends, and expect checks the working copy that comes out.
struct Case {
    const char* name;
    int type;
    bool pal;
    // May be null; the set then reaches the dialog just as paramSetOf made it.
    std::function<void(mpeg_v_settings&)> start;
    ConfigState state;
    std::function<void(const mpeg_v_settings&)> expect;
};

// Each row gets its own parameter set and dialog, so no row can see settings left behind by an
// earlier one.
void run(const Case& c)
{
    auto set = paramSetOf(c.type, c.pal);
    // These changes go in before the dialog is built on the set, so they are its starting point
    // and not an edit made through it.
    if (c.start)
        c.start(set->settings);
    MPEG2VideoEncoderDlg dlg(set.get(), kAllTabs, nullptr);
    dlg.slotReceiveState(c.state);
    // The expectations sit in lambdas, so without the row's name a failure would be hard to place.
    SCOPED_TRACE(c.name);
    c.expect(dlg.workingCopy());
    kxClearMessageTexts();
}

} // namespace

TEST(Mp2vMapping, StatesIntoTheWorkingCopy)
{
    // MPEG-1 codes the shape of a pel, not of the picture, so one label gives two codes by frame
    // rate: 4:3 is 8 at 25 fps and 12 at 29.97. In constant-quantiser mode three different values
    // are packed one to a byte above a zero low byte: I 2, P 3 and B 4 give 0x04030200, which is
    // 67305984. Three values equal to a stored single one leave it as it was. The features_flags
    // rows mask first, so other bits may hold anything.
    const Case cases[] = {
        {"MPEG-1 25 fps 4:3", 0, true, nullptr, stateOf({{"Aspect Ratio", "4:3"}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.aspectratio, 8); }},
        {"MPEG-1 29.97 fps 4:3", 0, false, nullptr, stateOf({{"Aspect Ratio", "4:3"}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.aspectratio, 12); }},
        {"MPEG-1 25 fps 16:9", 0, true, nullptr, stateOf({{"Aspect Ratio", "16:9"}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.aspectratio, 3); }},
        {"MPEG-1 29.97 fps 16:9", 0, false, nullptr, stateOf({{"Aspect Ratio", "16:9"}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.aspectratio, 6); }},
        {"VBR rates", 4, true, [](mpeg_v_settings& s) { s.constant_bitrate = MP2V_RATE_VARIABLE; },
         stateOf({{"Target Bitrate", 4000}, {"Max Bitrate", 8000}}),
         [](const mpeg_v_settings& s) {
             // The state names no minimum, yet in variable mode the dialog sets one. The next row
             // starts with max_bit_rate 0 and expects the old minimum of 1234 to stay.
             EXPECT_DOUBLE_EQ(s.min_bit_rate, 1700000.0);
             // Rates travel in kbit/s and are kept in bit/s, so 4000 becomes 4000000.
             EXPECT_DOUBLE_EQ(s.avg_bit_rate, 4000000.0);
         }},
        {"VBR without a maximum", 4, true,
         [](mpeg_v_settings& s) { s.constant_bitrate = MP2V_RATE_VARIABLE; s.max_bit_rate = 0; s.min_bit_rate = 1234; },
         stateOf({{"Target Bitrate", 3000}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.min_bit_rate, 1234.0); }},
        {"CBR target", 4, true, [](mpeg_v_settings& s) { s.constant_bitrate = MP2V_RATE_CONSTANT; },
         stateOf({{"Target Bitrate", 4321}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.bit_rate, 4321000.0); }},
        {"CQ three quantisers", 4, true, [](mpeg_v_settings& s) { s.constant_bitrate = MP2V_RATE_CONST_QUANTIZER; s.mquant_value = 0; },
         stateOf({{"IQuant", 2}, {"PQuant", 3}, {"BQuant", 4}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(uint32_t(s.mquant_value), 67305984u); }},
        {"CQ single quantiser kept", 4, true, [](mpeg_v_settings& s) { s.constant_bitrate = MP2V_RATE_CONST_QUANTIZER; s.mquant_value = 5; },
         stateOf({{"IQuant", 5}, {"PQuant", 5}, {"BQuant", 5}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(uint32_t(s.mquant_value), 5u); }},
        {"search range", 4, true,
         [](mpeg_v_settings& s) { s.level = 8; s.M = 3; s.constrparms = 0; s.def_horizontal_size = 720; s.def_vertical_size = 576; },
         stateOf({{"Search Range", 32}}),
         [](const mpeg_v_settings& s) {
             // The range counts per frame of distance. With M at 3, entry 1 lies one frame after
             // its forward reference and two before its backward one, hence 32 forward and 64
             // backward.
             const motion_data_entry& r1 = s.motion_data[1];
             EXPECT_EQ(r1.sxf, 32);
             // The vertical range follows the picture's shape: 32 * 576 / 720 is 25.6, rounded to
             // 26.
             EXPECT_EQ(r1.syf, 26);
             // In MPEG-2 an f_code of 3 reaches from -32 to 31.5, so a range of 32 already needs
             // 4, while 26 still fits in 3.
             EXPECT_EQ(r1.forw_hor_f_code, 4);
             EXPECT_EQ(r1.forw_vert_f_code, 3);
             EXPECT_EQ(r1.sxb, 64);
             EXPECT_EQ(r1.syb, 52);
             EXPECT_EQ(r1.back_hor_f_code, 5);
             EXPECT_EQ(r1.back_vert_f_code, 4);
             // Entry 2 mirrors entry 1: two frames from the forward reference and one from the
             // backward.
             const motion_data_entry& r2 = s.motion_data[2];
             EXPECT_EQ(r2.sxf, 64);
             EXPECT_EQ(r2.syf, 52);
             EXPECT_EQ(r2.sxb, 32);
             EXPECT_EQ(r2.syb, 26);
             // Entry 0 spans all three frames. 78 is three times the rounded 26; scaling 96
             // directly would give 76.8.
             const motion_data_entry& r0 = s.motion_data[0];
             EXPECT_EQ(r0.sxf, 96);
             EXPECT_EQ(r0.syf, 78);
             // Both directions need 5 here, since 96 and 78 each lie beyond the 63.5 that code 4
             // can reach.
             EXPECT_EQ(r0.forw_hor_f_code, 5);
             EXPECT_EQ(r0.forw_vert_f_code, 5);
         }},
        {"HD colours", 2, true, [](mpeg_v_settings& s) { s.def_horizontal_size = 1920; s.def_vertical_size = 1080; },
         stateOf({{"Closed GOP", 1}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.color_primaries, 1); EXPECT_EQ(s.matrix_coefficients, 1); }},
        {"PAL colours", 4, true, nullptr, stateOf({{"Closed GOP", 1}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.color_primaries, 5); EXPECT_EQ(s.transfer_characteristics, 5); }},
        {"NTSC colours", 4, false, nullptr, stateOf({{"Closed GOP", 1}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.color_primaries, 6); EXPECT_EQ(s.matrix_coefficients, 6); }},
        {"progressive on", 4, false,
         [](mpeg_v_settings& s) { s.prog_seq = 0; s.prog_frame = 0; s.video_pulldown_flag = 1; },
         stateOf({{"Progressive Sequence", true}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.video_pulldown_flag, 4); EXPECT_EQ(s.prog_frame, 1); }},
        {"progressive off", 4, false,
         [](mpeg_v_settings& s) { s.prog_seq = 1; s.prog_frame = 1; s.video_pulldown_flag = 4; },
         stateOf({{"Progressive Sequence", false}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.video_pulldown_flag, 1); }},
        {"interlaced frame", 4, false,
         [](mpeg_v_settings& s) { s.prog_seq = 0; s.prog_frame = 1; s.video_pulldown_flag = 1; s.repeatfirst = 1; },
         stateOf({{"Picture Structure", "Interlaced Frame"}}),
         [](const mpeg_v_settings& s) {
             // MPEG-2 allows no repeated first field on an interlaced frame in an interlaced
             // sequence, so picking this structure has to clear the pulldown and the repeat flag
             // too.
             EXPECT_EQ(s.video_pulldown_flag, 0);
             EXPECT_EQ(s.repeatfirst, 0);
             // This is the outcome when the state has no Prediction/DCT field. The next row sends
             // "frame based" along with the structure and expects 1, so an explicit choice wins.
             EXPECT_EQ(s.frame_pred_dct_tab[2], 0);
         }},
        {"interlaced frame with prediction", 4, false,
         [](mpeg_v_settings& s) { s.prog_seq = 0; s.prog_frame = 1; },
         stateOf({{"Picture Structure", "Interlaced Frame"}, {"Prediction/DCT", "frame based"}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.frame_pred_dct_tab[0], 1); EXPECT_EQ(s.frame_pred_dct_tab[2], 1); }},
        {"DVD preset at 25 fps", 2, true, nullptr, stateOf({{"Video Type", "MPEG-2 DVD"}}),
         [](const mpeg_v_settings& s) {
             // The label alone moves the set from type 2 to type 4 and brings the sizes with it.
             // The height depends on the frame rate: 576 here, 480 in the next row.
             EXPECT_EQ(s.video_type, 4);
             EXPECT_EQ(s.def_horizontal_size, 720);
             EXPECT_EQ(s.def_vertical_size, 576);
         }},
        {"DVD preset at 29.97 fps", 2, false, nullptr, stateOf({{"Video Type", "MPEG-2 DVD"}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.def_vertical_size, 480); }},
        {"frame rate drop frame", 4, false, nullptr, stateOf({{"Frame Rate", "29.97 (DF)"}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.drop_frame_tc, 1); EXPECT_EQ(s.frame_rate_code, 4); }},
        {"leading B and GOP placement", 4, true, nullptr,
         stateOf({{"Leading Bs", "Only at start"}, {"Auto GOP Placement", "SCD Refined"}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.features_flags & 0x8F0u, 0xE0u); }},
        {"incoming field order", 4, true, nullptr, stateOf({{"Incoming Field Order", "Top Field First"}}),
         [](const mpeg_v_settings& s) { EXPECT_EQ(s.features_flags & 0x300000u, 0x100000u); }},
    };
    // The rows use EXPECT checks, which don't abort, so a failing row still lets the later ones
    // report.
    for (const Case& c : cases)
        run(c);
}

// Compares the whole settings block before and after, so a side effect on a field that no one
// thought of shows up as well.
TEST(Mp2vMapping, OnlyTheChromaInterMatrixChanges)
{
    auto set = paramSetOf(4, true);
    MPEG2VideoEncoderDlg dlg(set.get(), kAllTabs, nullptr);
    dlg.slotReceiveState(ConfigState()); // settle the dependency rules first
    // Held by value, so the next state cannot change it.
    const mpeg_v_settings before = dlg.workingCopy();
    // With 64 equal weights the check does not depend on the order in which the block stores them.
    QByteArray m(64, char(33));
    dlg.slotReceiveState(stateOf({{"Chroma Inter Matrix", m}}));
    mpeg_v_settings after = dlg.workingCopy();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(after.chroma_inter_q), 64), m);
    // Puts the old matrix back into the later copy; any difference still left must then lie
    // outside it.
    std::memcpy(after.chroma_inter_q, before.chroma_inter_q, 64);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
    kxClearMessageTexts();
}

// Goes through the real check box, so it covers the way from the page to the working copy and back
// to which controls are enabled.
TEST(Mp2vMapping, AutoAdjustTakesOverTheSearch)
{
    auto set = paramSetOf(4, true);
    // Starts above 0 so that the reset checked below can be seen.
    set->settings.qt_noise_sensitivity = 7;
    MPEG2VideoEncoderDlg dlg(set.get(), kAllTabs, nullptr);
    auto* motion = dlg.advancedPage()->motionEstimationPage()->form();
    motion->autoModeCheck->click();
    const mpeg_v_settings& s = dlg.workingCopy();
    EXPECT_EQ(s.motion_search_type, 17);
    EXPECT_EQ(s.rate_control_mode, 1);
    EXPECT_EQ(s.qt_noise_sensitivity, 0);
    EXPECT_FALSE(motion->searchRangeSpin->isEnabled());
    EXPECT_FALSE(motion->searchModeList->isEnabled());
    EXPECT_FALSE(motion->subPelModeList->isEnabled());
    // Noise sensitivity stays open to the user, although the click has just reset its value.
    EXPECT_TRUE(motion->noiseSpin->isEnabled());
    motion->autoModeCheck->click();
    EXPECT_TRUE(motion->searchRangeSpin->isEnabled());
    kxClearMessageTexts();
}

TEST(Mp2vMapping, HostIdsAndDisplaySizes)
{
    struct IdCase {
        int id, type;
    };
    // A failure prints the id in decimal, so 0x10113 appears as 65811.
    for (const IdCase& c : {IdCase{16, 14}, IdCase{0x1010, 4}, IdCase{0x10113, 32}, IdCase{0x10118, 46}, IdCase{99, 2}})
        EXPECT_EQ(videoTypeFromHostId(c.id), c.type) << c.id;
    struct SizeCase {
        int type, aspect, width, display;
    };
    // The display width depends on type, aspect code and coded width together. Type 25 at 1440
    // gives 1080 for code 2 (4:3) but 1440 for code 3 (16:9), while type 2 keeps its 704.
    for (const SizeCase& c : {SizeCase{3, 2, 480, 720}, SizeCase{4, 2, 704, 720}, SizeCase{14, 3, 352, 360},
                              SizeCase{25, 2, 1440, 1080}, SizeCase{25, 3, 1440, 1440}, SizeCase{25, 3, 704, 720},
                              SizeCase{2, 2, 704, 704}}) {
        // Zeroed first, so a display size found afterwards was written by setDisplaySize.
        mpeg_v_settings s{};
        s.video_type = c.type;
        s.aspectratio = c.aspect;
        s.def_horizontal_size = c.width;
        s.def_vertical_size = 576;
        setDisplaySize(&s);
        EXPECT_EQ(s.display_horizontal_size, c.display) << c.type << " " << c.width;
        // Only the width is adapted; in each row the height comes through as coded.
        EXPECT_EQ(s.display_vertical_size, 576);
    }
}
