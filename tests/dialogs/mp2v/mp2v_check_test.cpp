// The built-in settings check: one row per rule, each starting from passing defaults and
// breaking that rule; boundaries that pass; the option bits; every type's own defaults.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mp2v_check_helpers.h"
#include "mp2vcheck.h"
#include "mp2vdefaults.h"

using namespace mp2vtest;
using S = mpeg_v_settings;

namespace {

// One broken-settings case. BreaksExactlyItsRule takes the defaults for type and pal, applies
// change, runs the check with options and compares the outcome with code and message. The tables
// fill this struct by position, so reordering or inserting a field shifts the values in the rows
// of kMutations, kMutations2 and kMutations3.
struct Mutation {
    // Used by nameOf alone, to build the test name. The assertions compare code and message, and
    // EveryRuleTextHasARow takes its ids from message, so a rule id that disagrees with the start
    // of message goes unnoticed.
    const char* rule;
    // First argument of defaults(). It selects the starting block and, through it, which format
    // rules apply after the general ones. The same change can therefore hit different rules:
    // def_vertical_size = 480 gives V112 on type 4 PAL, V183 on type 9 PAL and V097 on type 3 PAL.
    int type;
    // 0 starts from the NTSC defaults, 1 from the PAL ones. It matters where limits depend on the
    // system: N = 16 breaks V111 on a PAL DVD, where the limit is 15, but would pass the NTSC
    // limit of 18.
    int pal;
    // A plain function pointer, so only lambdas without captures convert to it. It edits the block
    // in place after the defaults have passed. Where a single edit would trip another rule first,
    // the row changes several fields together, for example size() to move width and height at
    // once.
    void (*change)(S&);
    // 0: the rule is the first to fail. 2: the rule can only fail after an earlier one
    // (the first code is that rule's), so all rules are reported and this message must be
    // among them.
    unsigned options;
    // Code the check returns for the first rule that fails, which in rows with options 2 belongs
    // to an earlier rule. V169 shows this: 50 fps on PAL DVB first breaks the general level limit,
    // so the row expects 0x20028 although its message is V169. Codes from 0x20000 up mark general
    // rules and lower ones format rules. Different rules may share a code, as V037 and V038 do.
    int code;
    // Compared in full, so the formatted numbers count too: 29.97 fps is printed with two decimals
    // and bit rates as whole numbers. Where rules share a code, this text is what tells them
    // apart. The first four characters must be the rule id, because EveryRuleTextHasARow cuts them
    // out.
    const char* message;
};

// clang-format off
const Mutation kMutations[] = {
    // structure
    {"V135", 2, 0, [](S& s) { s.video_type = 44; }, 0, 0x2002c, "V135:Invalid video mpeg type (44), range is 0 .. 15."},
    {"V135", 2, 0, [](S& s) { s.video_type = -1; }, 0, 0x2002c, "V135:Invalid video mpeg type (-1), range is 0 .. 15."},
    {"V136", 2, 0, [](S& s) { s.N = 129; }, 0, 0x2002d, "V136:Invalid video I frame distance (129), range is 1 .. 128."},
    {"V137", 2, 0, [](S& s) { s.M = 9; }, 0, 0x2002e, "V137:Invalid video P frame distance (9), range is 1 .. 8."},
    {"V138", 2, 0, [](S& s) { s.N = 2; }, 0, 0x2002f, "V138:Invalid video I frame distance(2)/P frame distance(3) combination, I distance must be a greater then the P distance."},
    // value ranges
    {"V037", 0, 0, [](S& s) { s.aspectratio = 15; }, 0, 0x20007, "V037:Invalid video aspect ratio (15) for MPEG-1, range is 1 .. 14."},
    {"V038", 2, 0, [](S& s) { s.aspectratio = 5; }, 0, 0x20007, "V038:Invalid video aspect ratio (5) for MPEG-2, range is 1 .. 4."},
    {"V039", 0, 0, [](S& s) { s.frame_rate_code = 9; }, 0, 0x20008, "V039:Invalid video frame rate code (9), range is 1 .. 8."},
    {"V039", 2, 0, [](S& s) { s.frame_rate_code = 0; s.frame_rate = 0; }, 0, 0x20008, "V039:Invalid video frame rate code (0), range is 1 .. 8."},
    {"V040", 0, 0, [](S& s) { s.bit_rate = 100000; }, 0, 0x20009, "V040:Invalid video bit rate (100000) for MPEG-1, range is 192000 .. 15000000."},
    {"V041", 9, 0, [](S& s) { s.bit_rate = 300000001; }, 0, 0x20009, "V041:Invalid video bit rate (300000001) for MPEG-2, range is 192000 .. 300000000."},
    {"V042", 2, 0, [](S& s) { s.min_bit_rate = -1; }, 0, 0x2000c, "V042:Invalid video minimum bit rate (-1), must be >= 0."},
    {"V043", 2, 0, [](S& s) { s.min_bit_rate = 5000000; }, 0, 0x2000b, "V043:Invalid video average bit rate (4200000), must be >= minimum bit rate (5000000)."},
    {"V044", 2, 0, [](S& s) { s.avg_bit_rate = 9000000; }, 0, 0x2000a, "V044:Invalid video maximum bit rate (8000000), must be >= average bit rate (9000000)."},
    {"V045", 13, 0, [](S& s) { s.max_bit_rate = 15000001; }, 0, 0x2000a, "V045:Invalid video maximum bit rate (15000001) for MPEG-1, maximum is 15000000."},
    {"V046", 2, 0, [](S& s) { s.max_bit_rate = 300000001; }, 0, 0x2000a, "V046:Invalid video maximum bit rate (300000001) for MPEG-2, maximum is 300000000 (high level)."},
    {"V300", 2, 0, [](S& s) { s.avg_bit_rate = s.max_bit_rate = s.min_bit_rate = 0; }, 0, 0x2000a, "V300:Invalid video maximum bit rate (0) for constant quantization, recommended is max. allowed (level limit)."},
    {"V047", 0, 0, [](S& s) { s.vbv_buffer_size = 1024; }, 0, 0x2000d, "V047:Invalid video vbv buffer size (1024) for MPEG-1, range is 0 .. 1023."},
    {"V048", 2, 0, [](S& s) { s.vbv_buffer_size = 262144; }, 0, 0x2000d, "V048:Invalid video vbv buffer size (262144) for MPEG-2, range is 0 .. 262143."},
    {"V049", 2, 0, [](S& s) { s.chroma_format = 4; }, 0, 0x2000e, "V049:Invalid video chroma format (4), range is 1 .. 3."},
    {"V050", 19, 0, [](S& s) { s.video_format = 6; }, 0, 0x2000f, "V050:Invalid video format (6), range is 0 .. 5."},
    {"V051", 19, 0, [](S& s) { s.color_primaries = 3; }, 0, 0x20010, "V051:Invalid video color primaries (3), should be 1, 2 or 4 .. 7."},
    {"V052", 19, 0, [](S& s) { s.transfer_characteristics = 13; }, 0, 0x20011, "V052:Invalid video transfer characteristics (13), should be 1, 2 or 4 .. 12."},
    {"V053", 19, 0, [](S& s) { s.matrix_coefficients = 9; }, 0, 0x20012, "V053:Invalid video matrix coefficients (9), should be 1, 2 or 4 .. 8."},
    {"V054", 19, 0, [](S& s) { s.display_horizontal_size = 16384; }, 0, 0x20013, "V054:Invalid video display horizontal size (16384), range is 0 .. 16383."},
    {"V055", 19, 0, [](S& s) { s.display_vertical_size = -1; }, 0, 0x20014, "V055:Invalid video display vertical size (-1), range is 0 .. 16383."},
    {"V056", 2, 0, [](S& s) { s.dc_prec = 4; }, 0, 0x20015, "V056:Invalid video dc precision (4), range is 0 .. 3."},
    {"V057", 2, 0, [](S& s) { s.video_pulldown_flag = 3; }, 0, 0x20016, "V057:Invalid video pulldown flag (3), range is 0 .. 7."},
    {"V058", 0, 0, [](S& s) { s.motion_data[0].forw_hor_f_code = 8; }, 0, 0x20017, "V058:Invalid video motion_data[0].forw_hor_f_code (8) for MPEG-1, range is 1 .. 7."},
    {"V059", 0, 0, [](S& s) { s.motion_data[1].forw_vert_f_code = 0; }, 0, 0x20018, "V059:Invalid video motion_data[1].forw_vert_f_code (0) for MPEG-1, range is 1 .. 7."},
    {"V060", 2, 0, [](S& s) { s.motion_data[0].forw_hor_f_code = 10; }, 0, 0x20017, "V060:Invalid video motion_data[0].forw_hor_f_code (10) for MPEG-2, range is 1 .. 9."},
    {"V061", 2, 0, [](S& s) { s.motion_data[2].forw_vert_f_code = 0; }, 0, 0x20018, "V061:Invalid video motion_data[2].forw_vert_f_code (0) for MPEG-2, range is 1 .. 9."},
    {"V062", 2, 0, [](S& s) { s.motion_data[1].sxf = 0; }, 0, 0x20019, "V062:Invalid video motion_data[1].sxf (0), must be > 0."},
    {"V063", 2, 0, [](S& s) { s.motion_data[0].syf = -3; }, 0, 0x2001a, "V063:Invalid video motion_data[0].syf (-3), must be > 0."},
    {"V064", 0, 0, [](S& s) { s.motion_data[1].back_hor_f_code = 8; }, 0, 0x2001b, "V064:Invalid video motion_data[1].back_hor_f_code (8) for MPEG-1, range is 1 .. 7."},
    {"V065", 0, 0, [](S& s) { s.motion_data[2].back_vert_f_code = 0; }, 0, 0x2001c, "V065:Invalid video motion_data[2].back_vert_f_code (0) for MPEG-1, range is 1 .. 7."},
    {"V066", 2, 0, [](S& s) { s.motion_data[1].back_hor_f_code = 10; }, 0, 0x2001b, "V066:Invalid video motion_data[1].back_hor_f_code (10) for MPEG-2, range is 1 .. 9."},
    {"V067", 2, 0, [](S& s) { s.motion_data[2].back_vert_f_code = 10; }, 0, 0x2001c, "V067:Invalid video motion_data[2].back_vert_f_code (10) for MPEG-2, range is 1 .. 9."},
    {"V068", 2, 0, [](S& s) { s.motion_data[1].sxb = 0; }, 0, 0x2001d, "V068:Invalid video motion_data[1].sxb (0), must be > 0."},
    {"V069", 2, 0, [](S& s) { s.motion_data[2].syb = 0; }, 0, 0x2001e, "V069:Invalid video motion_data[2].syb (0), must be > 0."},
    // picture size
    {"V027", 0, 0, [](S& s) { s.def_horizontal_size = 4096; }, 0, 0x20000, "V027:Invalid video horizontal size (4096) for MPEG-1, range is 16 .. 4095."},
    {"V028", 0, 0, [](S& s) { s.def_vertical_size = 10; }, 0, 0x20001, "V028:Invalid video vertical size (10) for MPEG-1, range is 16 .. 4095."},
    {"V029", 2, 0, [](S& s) { s.def_horizontal_size = 1921; }, 0, 0x20002, "V029:Invalid video horizontal size (1921) for MPEG-2, range is 16 .. 1920."},
    {"V030", 2, 0, [](S& s) { s.def_vertical_size = 1153; }, 0, 0x20003, "V030:Invalid video vertical size (1153) for MPEG-2, range is 16 .. 1152."},
    {"V301", 39, 0, [](S& s) { s.level = 15; s.def_horizontal_size = 16385; }, 0, 0x20002, "V301:Invalid video horizontal size (16385) for MPEG-2, range is 16 .. 16384."},
    {"V302", 39, 0, [](S& s) { s.level = 15; s.def_vertical_size = 16385; }, 0, 0x20003, "V302:Invalid video vertical size (16385) for MPEG-2, range is 16 .. 16384."},
    {"V031", 2, 0, [](S& s) { s.def_horizontal_size = 1441; }, 0, 0x20004, "V031:Invalid video horizontal size(1441)/level combination."},
    {"V032", 2, 0, [](S& s) { s.def_horizontal_size = 721; }, 0, 0x20004, "V032:Invalid video horizontal size(721)/level combination."},
    {"V033", 2, 0, [](S& s) { s.def_vertical_size = 609; }, 0, 0x20005, "V033:Invalid video vertical size(609)/level combination."},
    {"V034", 2, 0, [](S& s) { s.level = 10; }, 0, 0x20004, "V034:Invalid video horizontal size(720)/level combination."},
    {"V035", 2, 0, [](S& s) { s.level = 10; s.def_horizontal_size = 352; }, 0, 0x20005, "V035:Invalid video vertical size(480)/level combination."},
    // MPEG-2 profile and level
    {"V070", 2, 0, [](S& s) { s.profile = 2; }, 0, 0x2001f, "V070:Invalid video MPEG-2 profile (2), must be 1, 4, 5 or 7."},
    {"V071", 2, 0, [](S& s) { s.level = 5; }, 0, 0x20020, "V071:Invalid video MPEG-2 level (5), must be 4, 6, 8 or 10."},
    {"V072", 2, 1, [](S& s) { s.level = 15; size(s, 352, 288); }, 0, 0x20021, "V072:Invalid video profile/level combination."},
    {"V073", 2, 0, [](S& s) { s.profile = 5; }, 0, 0x20022, "V073:Invalid video profile/ P frame distance(3) combination."},
    {"V074", 2, 0, [](S& s) { s.chroma_format = 2; }, 0, 0x20023, "V074:Invalid video profile/chroma format combination"},
    {"V075", 39, 0, [](S& s) { s.chroma_format = 3; }, 0, 0x20024, "V075:Invalid video profile/chroma format combination"},
    {"V076", 2, 0, [](S& s) { s.frame_rate = 24; s.repeatfirst = 1; }, 0, 0x20025, "V076:Invalid video profile/frame rate(24.00 fps)/repeatfirst(1) combination."},
    {"V077", 2, 0, [](S& s) { s.prog_seq = 1; s.repeatfirst = 1; }, 0, 0x20026, "V077:Invalid video profile/frame rate(29.97 fps)/progressive sequence(1)/repeatfirst(1) combination."},
    {"V078", 2, 0, [](S& s) { s.dc_prec = 3; }, 0, 0x20027, "V078:Invalid video profile/DC precision combination"},
    {"V079", 2, 0, [](S& s) { rateCode(s, 6); }, 0, 0x20028, "V079:Invalid video level/frame rate(50.00 fps) combination."},
    {"V080", 2, 0, [](S& s) { s.motion_data[0].forw_hor_f_code = 9; }, 0, 0x20017, "V080:Invalid video motion_data[0].forw_hor_f_code (9), must be <= 8."},
    {"V081", 2, 0, [](S& s) { s.motion_data[1].forw_vert_f_code = 6; }, 0, 0x20018, "V081:Invalid video motion_data[1].forw_vert_f_code (6), must be <= 5."},
    {"V081", 2, 0, [](S& s) { s.fieldpic = 1; s.motion_data[0].forw_vert_f_code = 5; }, 0, 0x20018, "V081:Invalid video motion_data[0].forw_vert_f_code (5), must be <= 4."},
    {"V082", 2, 0, [](S& s) { s.motion_data[1].back_hor_f_code = 9; }, 0, 0x2001b, "V082:Invalid video motion_data[1].back_hor_f_code (9), must be <= 8."},
    {"V083", 2, 0, [](S& s) { s.motion_data[2].back_vert_f_code = 6; }, 0, 0x2001c, "V083:Invalid video motion_data[2].back_vert_f_code (6), must be <= 5."},
    {"V084", 39, 0, [](S& s) { s.def_horizontal_size = 1936; }, 0, 0x20029, "V084:Invalid video horizontal size(1936)/profile/level combination, must be <= 1920."},
    {"V085", 2, 1, [](S& s) { s.def_vertical_size = 600; }, 0, 0x2002a, "V085:Invalid video vertical size(600)/profile/level combination, must be <= 576."},
    {"V086", 2, 0, [](S& s) { s.def_vertical_size = 576; }, 0, 0x2002b, "V086:Invalid video horizontal size(720)/vertical size(576)/frame rate(29.97 fps) combination."},
    {"V087", 2, 0, [](S& s) { s.max_bit_rate = 15000001; }, 0, 0x20009, "V087:Invalid video bit rate(15000001)/level combination, must be <= 15000000."},
    {"V087", 9, 0, [](S& s) { s.bit_rate = 15000001; }, 0, 0x20009, "V087:Invalid video bit rate(15000001)/level combination, must be <= 15000000."},
    {"V088", 2, 0, [](S& s) { s.vbv_buffer_size = 113; }, 0, 0x2000d, "V088:Invalid video vbv buffer size(113)/level combination, must be <= 112."},
    {"V153", 2, 0, [](S& s) { s.constrparms = 1; }, 0, 0x20038, "V153:Invalid video constrained parameters flag (1) for MPEG-2, must be 0."},
    // MPEG-1 and its constrained parameters
    {"V139", 1, 0, [](S& s) { s.def_horizontal_size = 784; }, 0, 0x20030, "V139:Invalid video constrained parameters setting (1) for width/height/frame rate."},
    {"V139", 1, 0, [](S& s) { rateCode(s, 5); s.def_vertical_size = 256; }, 0, 0x20030, "V139:Invalid video constrained parameters setting (1) for width/height/frame rate."},
    {"V140", 1, 0, [](S& s) { s.bit_rate = 1856001; }, 0, 0x20009, "V140:Invalid video bit rate(1856001)/constrained(1) combination, must be <= 1856000."},
    {"V141", 1, 0, [](S& s) { s.vbv_buffer_size = 21; }, 0, 0x2000d, "V141:Invalid video vbv buffer(21)/constrained(1) combination, must be <= 20."},
    {"V142", 1, 0, [](S& s) { s.motion_data[0].forw_hor_f_code = 5; }, 0, 0x20017, "V142:Invalid video motion_data[0].forw_hor_f_code (5) for MPEG-1, must be <= 4."},
    {"V143", 1, 0, [](S& s) { s.motion_data[1].forw_vert_f_code = 5; }, 0, 0x20018, "V143:Invalid video motion_data[1].forw_vert_f_code (5) for MPEG-1, must be <= 4."},
    {"V144", 1, 0, [](S& s) { s.motion_data[1].back_hor_f_code = 5; }, 0, 0x2001b, "V144:Invalid video motion_data[1].back_hor_f_code (5) for MPEG-1, must be <= 4."},
    {"V145", 1, 0, [](S& s) { s.motion_data[2].back_vert_f_code = 5; }, 0, 0x2001c, "V145:Invalid video motion_data[2].back_vert_f_code (5) for MPEG-1, must be <= 4."},
    {"V146", 0, 0, [](S& s) { s.prog_seq = 0; }, 0, 0x20031, "V146:Invalid video progressive sequence (0) for MPEG-1, must be 1."},
    {"V147", 0, 0, [](S& s) { s.chroma_format = 2; }, 0, 0x20032, "V147:Invalid video chroma format for MPEG-1, must be 4:2:0."},
    {"V148", 0, 0, [](S& s) { s.dc_prec = 1; }, 0, 0x20033, "V148:Invalid video DC precision for MPEG-1, must be 8 bit."},
    {"V149", 0, 0, [](S& s) { s.video_pulldown_flag = 1; }, 0, 0x20034, "V149:Invalid video pulldown flag for MPEG-1, must be none."},
    {"V150", 0, 0, [](S& s) { s.qscale_tab[1] = 1; }, 0, 0x20035, "V150:Invalid video qscale_tab[1] (1) for MPEG-1, must be 0."},
    {"V151", 0, 0, [](S& s) { s.intravlc_tab[2] = 1; }, 0, 0x20036, "V151:Invalid video intravlc_tab[2] (1) for MPEG-1, must be 0."},
    {"V152", 0, 0, [](S& s) { s.altscan_tab[0] = 1; }, 0, 0x20037, "V152:Invalid video altscan_tab[0] (1) for MPEG-1, must be 0."},
    // picture structure and rate control
    {"V154", 2, 0, [](S& s) { s.prog_seq = 1; }, 0, 0x20039, "V154:Invalid video progressive sequence(1)/progressive frame(0) combination, progressive frame must be 1."},
    {"V155", 0, 0, [](S& s) { s.fieldpic = 1; }, 0, 0x2003a, "V155:Invalid video progressive frame(1)/fieldpic(1) combination, fieldpic must be 0."},
    {"V156", 2, 0, [](S& s) { s.repeatfirst = 1; }, 0, 0x2003b, "V156:Invalid video progressive frame(0)/repeatfirst(1) combination, repeatfirst must be 0."},
    {"V156", 2, 0, [](S& s) { s.video_pulldown_flag = 2; }, 0, 0x2003b, "V156:Invalid video progressive frame(0)/repeatfirst(0) combination, repeatfirst must be 0."},
    {"V157", 2, 0, [](S& s) { s.prog_seq = 1; s.prog_frame = 1; }, 0, 0x2003c, "V157:Invalid video progressive sequence (1)/frame_pred_dct_tab[0](0) combination, must be 1."},
    {"V158", 0, 0, [](S& s) { s.topfirst = 1; }, 0, 0x2003d, "V158:Invalid video progressive sequence(1)/repeatfirst(0)/topfirst(1) combination, must be 0."},
    {"V158", 2, 0, [](S& s) { progressive(s); s.video_pulldown_flag = 1; }, 0, 0x2003d, "V158:Invalid video progressive sequence(1)/repeatfirst(0)/topfirst(0) combination, must be 0."},
    {"V158", 2, 0, [](S& s) { progressive(s); s.video_pulldown_flag = 2; s.repeatfirst = 1; }, 0, 0x2003d, "V158:Invalid video progressive sequence(1)/repeatfirst(1)/topfirst(0) combination, must be 0."},
    {"V159", 2, 0, [](S& s) { s.fixed_vbv_delay = 0; }, 0, 0x2003e, "V159:Invalid video constant bitrate(0)/fixed vbv delay(0) combination, must be 0 for CBR or 1 for VBR."},
    {"V159", 9, 0, [](S& s) { s.fixed_vbv_delay = 1; }, 0, 0x2003e, "V159:Invalid video constant bitrate(1)/fixed vbv delay(1) combination, must be 0 for CBR or 1 for VBR."},
    {"V160", 2, 0, [](S& s) { s.motion_data[0].sxf = 128; }, 0, 0x2003f, "V160:Invalid video motion_data[0].sxf(128)/forw_hor_f_code(5) combination."},
    {"V162", 2, 0, [](S& s) { s.motion_data[1].syf = 32; }, 0, 0x20040, "V162:Invalid video motion_data[1].syf(32)/forw_vert_f_code(3) combination."},
    {"V163", 2, 0, [](S& s) { s.motion_data[2].sxb = 32; }, 0, 0x20041, "V163:Invalid video motion_data[2].sxb(32)/back_hor_f_code(3) combination."},
    {"V164", 2, 0, [](S& s) { s.motion_data[1].syb = 64; }, 0, 0x20042, "V164:Invalid video motion_data[1].syb(64)/back_vert_f_code(4) combination."},

    // Video CD
    {"V089", 1, 0, [](S& s) { rateCode(s, 5); }, 0, 0x100, "V089:Invalid video frame rate (30.00 fps) for VCD, should be 23.98, 25.0 or 29.97 fps."},
    {"V091", 1, 1, [](S& s) { rateCode(s, 1); }, 0, 0x102, "V091:Invalid video vertical size (288) for VCD, should be 240."},
    {"V090", 1, 1, [](S& s) { s.def_vertical_size = 240; }, 0, 0x102, "V090:Invalid video vertical size (240) for VCD, should be 288."},
    {"V092", 1, 0, [](S& s) { s.def_horizontal_size = 336; }, 0, 0x101, "V092:Invalid video horizontal size (336) for VCD, should be 352."},
    {"V093", 1, 0, [](S& s) { vbr(s); }, 0, 0x103, "V093:Invalid video bitrate mode (VBR) for VCD, should be CBR"},
    {"V094", 1, 0, [](S& s) { s.bit_rate = 1139999; }, 0, 0x104, "V094:Invalid video bit rate (1139999) for VCD, range is 1140000 .. 1151929."},
    // Super Video CD
    {"V095", 3, 0, [](S& s) { s.frame_rate = 30; }, 0, 0x800, "V095:Invalid video frame rate (30.00 fps) for SVCD, should be 25.0 or 29.97 fps."},
    {"V098", 3, 0, [](S& s) { s.N = 19; }, 0, 0x801, "V098:Invalid video I frame distance (19) for NTSC SVCD, should be <= 18."},
    {"V099", 3, 0, [](S& s) { s.def_vertical_size = 576; }, 0, 0x802, "V099:Invalid video vertical size (576) for NTSC SVCD, should be 480."},
    {"V096", 3, 1, [](S& s) { s.N = 16; }, 0, 0x801, "V096:Invalid video I frame distance (16) for PAL SVCD, should be <= 15."},
    {"V097", 3, 1, [](S& s) { s.def_vertical_size = 480; }, 0, 0x802, "V097:Invalid video vertical size (480) for PAL SVCD, should be 576."},
    {"V100", 3, 0, [](S& s) { s.def_horizontal_size = 528; }, 0, 0x803, "V100:Invalid video horizontal size (528) for SVCD, should be 480."},
    {"V101", 3, 0, [](S& s) { setM(s, 4); }, 0, 0x804, "V101:Invalid video P frame distance (4) for SVCD, should be <= 3."},
    {"V102", 3, 0, [](S& s) { s.profile = 1; }, 0, 0x805, "V102:Invalid video profile for SVCD, should be main"},
    {"V103", 3, 0, [](S& s) { s.level = 6; }, 0, 0x806, "V103:Invalid video level for SVCD, should be main"},
    {"V104", 3, 0, [](S& s) { s.embed_SVCD_user_blocks = 0; }, 0, 0x807, "V104:Invalid video svcd embed SVCD user blocks settings (0), should be 1."},
    {"V105", 3, 0, [](S& s) { progressive(s); }, 0, 0x808, "V105:Invalid video progressive sequence (1) for SVCD, should be 0."},
    {"V106", 3, 0, [](S& s) { s.aspectratio = 4; }, 0, 0x809, "V106:Invalid video aspect ratio for SVCD, should be 4:3 or 16:9"},
    {"V107", 3, 0, [](S& s) { cbr(s); s.bit_rate = 2646849; }, 0, 0x80a, "V107:Invalid video bit rate (2646849) for SVCD, should be <= 2646848."},
    {"V108", 3, 0, [](S& s) { s.max_bit_rate = 2646849; }, 0, 0x80b, "V108:Invalid video maximum bit rate (2646849) for SVCD, should be <= 2646848."},
    {"V109", 3, 0, [](S& s) { s.vbv_buffer_size = 113; }, 2, 0x2000d, "V109:Invalid video vbv buffer size (113) for SVCD, should be <= 112."},
    // DVD, MPEG-2
    {"V110", 4, 0, [](S& s) { s.frame_rate = k2398; }, 0, 0x4000, "V110:Invalid video frame rate (23.98) for DVD, should be 25.0 or 29.97 fps."},
    {"V115", 4, 0, [](S& s) { s.N = 19; }, 0, 0x4001, "V115:Invalid video I frame distance (19) for NTSC DVD, should be <= 18."},
    {"V116", 4, 0, [](S& s) { s.def_vertical_size = 360; }, 0, 0x4003, "V116:Invalid video vertical size (360) for NTSC DVD, should be 480 or 240."},
    {"V117", 4, 0, [](S& s) { s.write_sde = 1; s.transfer_characteristics = 5; }, 0, 0x4004, "V117:Invalid video transfer characteristics for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M"},
    {"V118", 4, 0, [](S& s) { s.write_sde = 1; s.color_primaries = 5; }, 0, 0x4005, "V118:Invalid video color primaries for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M"},
    {"V111", 4, 1, [](S& s) { s.N = 16; }, 0, 0x4001, "V111:Invalid video I frame distance (16) for PAL DVD, should be <= 15."},
    {"V112", 4, 1, [](S& s) { s.def_vertical_size = 480; }, 0, 0x4003, "V112:Invalid video vertical size (480) for PAL DVD, should be 576 or 288."},
    {"V113", 4, 1, [](S& s) { s.write_sde = 1; s.transfer_characteristics = 4; }, 0, 0x4004, "V113:Invalid video transfer characteristics for PAL DVD, should be ITU-R BT.470-2 System B,G"},
    {"V114", 4, 1, [](S& s) { s.write_sde = 1; s.color_primaries = 4; }, 0, 0x4005, "V114:Invalid video color primaries for PAL DVD, should be ITU-R BT.470-2 System B,G"},
    {"V120", 4, 0, [](S& s) { s.profile = 1; }, 0, 0x4007, "V120:Invalid video profile for DVD, should be simple or main"},
    {"V121", 4, 0, [](S& s) { s.level = 6; }, 0, 0x4008, "V121:Invalid video level for DVD, should be main"},
    {"V166", 4, 0, [](S& s) { s.write_sh = 0; }, 0, 0x4011, "V166:Invalid write sequence header setting (disabled) for DVD, should be enabled"},
    {"V122", 4, 0, [](S& s) { s.def_vertical_size = 240; }, 0, 0x4009, "V122:Invalid video progressive sequence(0)/vertical size(240) combination for DVD, progressive sequence should be 1."},
    {"V123", 4, 0, [](S& s) { s.aspectratio = 1; }, 0, 0x400a, "V123:Invalid video aspect ratio for DVD, should be 4:3 or 16:9"},
    {"V124", 4, 1, [](S& s) { s.aspectratio = 3; size(s, 352, 288); }, 0, 0x400a, "V124:Invalid video aspect ratio/horizontal size(352) combination for DVD, aspect ratio should be 4:3."},
    {"V125", 4, 0, [](S& s) { cbr(s); s.bit_rate = 9800001; }, 0, 0x400b, "V125:Invalid video bit rate (9800001) for DVD, should be <= 9800000."},
    {"V126", 4, 0, [](S& s) { s.max_bit_rate = 9800001; }, 0, 0x400c, "V126:Invalid video maximum bit rate (9800001) for DVD, should be <= 9800000."},
    {"V127", 4, 0, [](S& s) { s.write_sde = 1; s.display_horizontal_size = 704; }, 0, 0x400d, "V127:Invalid video horizontal size(720)/display horizontal size(704) combination for DVD, display size should be 720 or 540."},
    {"V128", 4, 1, [](S& s) { size(s, 704, 288); }, 0, 0x4002, "V128:Invalid video horizontal size(704)/vertical size(288) combination for DVD, vertical size should be 480 or 576."},
    {"V255", 14, 0, [](S& s) { s.def_horizontal_size = 544; s.write_sde = 1; }, 0, 0x4015, "V255:Invalid video horizontal size(544)/display horizontal size(720) combination for DVD-VR, display size should be 480 or 540."},
    {"V255", 14, 0, [](S& s) { size(s, 352, 480); s.write_sde = 1; }, 0, 0x4015, "V255:Invalid video horizontal size(352)/display horizontal size(352) combination for DVD-VR, display size should be 270 or 360."},
    {"V129", 4, 0, [](S& s) { s.def_horizontal_size = 352; s.write_sde = 1; }, 0, 0x400d, "V129:Invalid video horizontal size(352)/display horizontal size(720) combination for DVD, display size should be 352 or 360."},
    {"V130", 4, 1, [](S& s) { size(s, 544, 576); }, 0, 0x4002, "V130:Invalid video horizontal size (544) for DVD, should be 720, 704 or 352."},
    {"V131", 4, 0, [](S& s) { s.write_pde = 1; s.frame_centre_horizontal_offset = 1441; }, 0, 0x400e, "V131:Invalid video horizontal size(720)/frame centre horizontal offset(1441) combination for DVD, offset range is -1440 .. 1440."},
    {"V132", 4, 0, [](S& s) { s.def_horizontal_size = 704; s.write_pde = 1; s.frame_centre_horizontal_offset = 1400; }, 0, 0x400e, "V132:Invalid video horizontal size(704)/frame centre horizontal offset(1400) combination for DVD, offset range is -1312 .. 1312."},
    {"V256", 14, 0, [](S& s) { s.def_horizontal_size = 480; s.write_pde = 1; s.frame_centre_horizontal_offset = -961; }, 0, 0x4016, "V256:Invalid video horizontal size(480)/frame centre horizontal offset(-961) combination for DVD-VR, offset range is -960 .. 960."},
    {"V256", 14, 0, [](S& s) { s.def_horizontal_size = 544; s.write_pde = 1; s.frame_centre_horizontal_offset = 1081; }, 0, 0x4016, "V256:Invalid video horizontal size(544)/frame centre horizontal offset(1081) combination for DVD-VR, offset range is -1080 .. 1080."},
    {"V256", 14, 0, [](S& s) { s.def_horizontal_size = 352; s.write_pde = 1; s.frame_centre_horizontal_offset = 657; }, 0, 0x4016, "V256:Invalid video horizontal size(352)/frame centre horizontal offset(657) combination for DVD-VR, offset range is -656 .. 656."},
    {"V133", 4, 0, [](S& s) { s.write_pde = 1; s.frame_centre_vertical_offset = 2; }, 0, 0x400f, "V133:Invalid video frame centre vertical offset (2) for DVD, should be 0."},
    {"V119", 4, 0, [](S& s) { s.write_sde = 1; s.display_vertical_size = 576; }, 0, 0x4006, "V119:Invalid video vertical size(480)/display vertical size(576) combination for DVD, they should be equal."},
    {"V134", 4, 0, [](S& s) { s.write_sde = 1; s.matrix_coefficients = 7; }, 0, 0x4010, "V134:Invalid video matrix coefficients for DVD, should be ITU-R BT.470-2 System B,G or SMPTE 170M"},
    // DVD, MPEG-1
    {"V110", 13, 0, [](S& s) { rateCode(s, 2); }, 0, 0x4000, "V110:Invalid video frame rate (24.00) for DVD, should be 25.0 or 29.97 fps."},
    {"V248", 13, 0, [](S& s) { s.def_horizontal_size = 368; }, 0, 0x4012, "V248:Invalid video horizontal size (368) for MPEG-1 DVD, should be 352."},
    {"V115", 13, 0, [](S& s) { s.N = 19; }, 0, 0x4001, "V115:Invalid video I frame distance (19) for NTSC DVD, should be <= 18."},
    {"V252", 13, 0, [](S& s) { s.def_vertical_size = 256; }, 0, 0x4014, "V252:Invalid video vertical size (256) for MPEG-1 NTSC DVD, should be 240."},
    {"V253", 13, 0, [](S& s) { s.aspectratio = 8; }, 0, 0x4013, "V253:Invalid video aspect ratio for MPEG-1 NTSC DVD, should be 12(4:3)"},
    {"V254", 15, 0, [](S& s) { s.aspectratio = 8; }, 0, 0x4013, "V254:Invalid video aspect ratio for MPEG-1 NTSC DVD-VR, should be 12(4:3) or 6(16:9)"},
    {"V111", 13, 1, [](S& s) { s.N = 16; }, 0, 0x4001, "V111:Invalid video I frame distance (16) for PAL DVD, should be <= 15."},
    {"V249", 13, 1, [](S& s) { s.def_vertical_size = 240; }, 0, 0x4014, "V249:Invalid video vertical size (240) for MPEG-1 PAL DVD, should be 288."},
    {"V250", 13, 1, [](S& s) { s.aspectratio = 12; }, 0, 0x4013, "V250:Invalid video aspect ratio for MPEG-1 PAL DVD, should be 8(4:3)"},
    {"V251", 15, 1, [](S& s) { s.aspectratio = 12; }, 0, 0x4013, "V251:Invalid video aspect ratio for MPEG-1 PAL DVD-VR, should be 8(4:3) or 3(16:9)"},
    {"V166", 13, 0, [](S& s) { s.write_sh = 0; }, 0, 0x4011, "V166:Invalid write sequence header setting (disabled) for DVD, should be enabled"},
    {"V257", 13, 0, [](S& s) { s.constrparms = 1; }, 0, 0x4017, "V257:Invalid constrained parameters flag (1) for MPEG-1 DVD, should be 0."},
    {"V257", 13, 0, [](S& s) { cbr(s); s.bit_rate = 1700000; }, 0, 0x4017, "V257:Invalid constrained parameters flag (0) for MPEG-1 DVD, should be 1."},
    {"V140", 13, 0, [](S& s) { s.max_bit_rate = 1856001; }, 0, 0x20009, "V140:Invalid video bit rate(1856001)/constrained(1) combination, must be <= 1856000."},
    // DVB
    {"V167", 8, 0, [](S& s) { s.profile = 1; }, 0, 0x12000, "V167:Invalid video profile (1) for DVB, should be simple or main."},
    {"V170", 8, 0, [](S& s) { s.def_vertical_size = 360; }, 0, 0x12001, "V170:Invalid video vertical size (360) for NTSC DVB SDTV, should be 480 or 240."},
    {"V171", 8, 0, [](S& s) { s.frame_rate = 20; }, 0, 0x12002, "V171:Invalid video frame rate (20.00) for NTSC DVB SDTV, should be 23.98, 24.0, 29.97 or 30.0 fps."},
    {"V168", 8, 1, [](S& s) { s.def_vertical_size = 480; }, 0, 0x12001, "V168:Invalid video vertical size (480) for PAL DVB SDTV, should be 576 or 288."},
    {"V169", 8, 1, [](S& s) { s.frame_rate = 50; }, 2, 0x20028, "V169:Invalid video frame rate (50.00) for PAL DVB SDTV, should be 25.0 fps."},
    {"V172", 8, 0, [](S& s) { s.chroma_format = 2; }, 2, 0x20023, "V172:Invalid video chroma format for DVB, must be 4:2:0."},
    {"V173", 8, 0, [](S& s) { s.write_sh = 0; }, 0, 0x12004, "V173:Invalid write sequence header setting (disabled) for DVB, should be enabled."},
    {"V174", 8, 0, [](S& s) { s.level = 4; }, 0, 0x12005, "V174:Invalid video aspect ratio for DVB HDTV, should be 16:9 or 2.21:1."},
    {"V175", 8, 0, [](S& s) { s.def_vertical_size = 240; }, 0, 0x12006, "V175:Invalid video horizontal size(720)/vertical size(240) combination for DVB SDTV, vertical size should be 480 or 576."},
    {"V176", 8, 0, [](S& s) { size(s, 640, 240); }, 0, 0x12006, "V176:Invalid video horizontal size(640)/vertical size(240) combination for DVB SDTV, vertical size should be 480."},
    {"V178", 8, 0, [](S& s) { size(s, 352, 360); }, 2, 0x12001, "V178:Invalid video horizontal size(352)/vertical size(360) combination for DVB SDTV, vertical size should be 480 or 240."},
    {"V177", 8, 1, [](S& s) { size(s, 352, 480); }, 2, 0x12001, "V177:Invalid video horizontal size(352)/vertical size(480) combination for DVB SDTV, vertical size should be 576 or 288."},
    {"V179", 8, 0, [](S& s) { size(s, 704, 480); }, 0, 0x12006, "V179:Invalid video horizontal size (704) for DVB, should be 720, 640, 544, 480 or 352."},
    // MicroMV
    {"V180", 9, 0, [](S& s) { s.profile = 1; }, 0, 0x13000, "V180:Invalid video profile for MicroMV, should be main"},
    {"V181", 9, 0, [](S& s) { s.level = 6; }, 0, 0x13001, "V181:Invalid video level for MicroMV, should be main"},
    {"V185", 9, 0, [](S& s) { s.N = 16; }, 0, 0x13002, "V185:Invalid video I frame distance (16) for NTSC MicroMV, should be <= 15."},
    {"V186", 9, 0, [](S& s) { s.def_vertical_size = 360; }, 0, 0x13003, "V186:Invalid video vertical size (360) for NTSC MicroMV, should be 480."},
    {"V187", 9, 0, [](S& s) { s.frame_rate = 30; }, 0, 0x13004, "V187:Invalid video frame rate (30.00) for NTSC MicroMV, should be 29.97 fps."},
    {"V182", 9, 1, [](S& s) { s.N = 13; }, 0, 0x13002, "V182:Invalid video I frame distance (13) for PAL MicroMV, should be <= 12."},
    {"V183", 9, 1, [](S& s) { s.def_vertical_size = 480; }, 0, 0x13003, "V183:Invalid video vertical size (480) for PAL MicroMV, should be 576."},
    {"V184", 9, 1, [](S& s) { s.frame_rate = 50; }, 2, 0x20028, "V184:Invalid video frame rate (50.00) for PAL MicroMV, should be 25.0 fps"},
    {"V188", 9, 0, [](S& s) { setM(s, 4); }, 0, 0x13005, "V188:Invalid video P frame distance (4) for MicroMV, should be <= 3."},
    {"V189", 9, 0, [](S& s) { s.write_sh = 0; }, 0, 0x13006, "V189:Invalid write sequence header setting (disabled) for MicroMV, should be enabled"},
    {"V190", 9, 0, [](S& s) { s.aspectratio = 1; }, 0, 0x13007, "V190:Invalid video aspect ratio for MicroMV, should be 4:3 or 16:9"},
    {"V191", 9, 0, [](S& s) { s.def_horizontal_size = 704; }, 0, 0x13008, "V191:Invalid video horizontal size(704) for MicroMV, should be 720."},
};

// D-VHS at standard definition: main level, 720 wide, progressive 29.97 or 25 fps.
void dvhsSd(S& s)
{
    // Level 8 is main level and puts the block under the SDTV rules. dvhs720 also picks a 720 wide
    // picture, but keeps the default level and so meets the HDTV rules instead (V202 to V206).
    s.level = 8;
    // Has to be read before rateCode replaces the code. The D-VHS PAL defaults carry code 6 (50
    // fps). After the next step the code is 3, so testing for 6 at the size() call would choose
    // 480 lines for PAL.
    const bool pal = s.frame_rate_code == 6;
    // Halves the default rates: 50 fps becomes 25 (code 3), anything else becomes 29.97 (code 4).
    // At main level 50 fps would already break the general rule V079 with 0x20028, as the V195 row
    // shows, and no SDTV rule could then be the first to fail.
    rateCode(s, pal ? 3 : 4);
    // Main level allows at most 15000000 (V087), so the ceiling has to come down together with the
    // level. 8000000 stays under it and above the average set next, which V044 demands.
    s.max_bit_rate = 8000000;
    // Both rate fields get the same value, because which one the rules read depends on the rate
    // mode: bit_rate for constant, avg_bit_rate for variable. The average must lie between minimum
    // and maximum, and here 0 <= 6000000 <= 8000000 holds.
    s.bit_rate = s.avg_bit_rate = 6000000;
    // Zero passes V042, which refuses negative values, and cannot exceed the average, which V043
    // would refuse.
    s.min_bit_rate = 0;
    // 112 is the largest buffer for main profile at main level, the value ProfileLevelTable
    // expects for 4/8. With 113 the general rule V088 would fail ahead of the D-VHS rules.
    s.vbv_buffer_size = 112;
    // Comes last and uses the saved pal flag. The rows then override single fields of this passing
    // picture: V196 sets 360 lines, and V224 calls size() again with 640x240.
    size(s, 720, pal ? 576 : 480);
}

// D-VHS at 1440x1080, interlaced, 29.97 fps. Unlike its neighbours it ignores the system of the
// starting block: the rate is fixed, and the rows that need a PAL rate call rateCode again
// afterwards (V210 with code 3, V211 with code 6).
void dvhs1440(S& s)
{
    // The D-VHS defaults are progressive 1280x720, while V215 wants progressive sequence 0 at this
    // width, so the scan flags have to be switched before the picture can pass.
    interlaced(s);
    // 29.97 fps is one of the two rates V213 accepts for NTSC at this size. V211 later moves to 50
    // fps, which makes 1440 * 1080 * 50 = 77760000 samples per second, and the general sample rate
    // rule V086 then fails first with 0x2002b.
    rateCode(s, 4);
    // Allowed only because the sequence is now interlaced: V158 refuses topfirst 1 in a
    // progressive sequence without repeatfirst. The V215 row turns the block progressive again
    // through the helper and still expects the D-VHS code 0x14008 first, not V158's 0x2003d.
    s.topfirst = 1;
    // 1080 is the one height the 1440 wide rules accept: 720 lines fail V212 at NTSC rates and
    // V210 at PAL rates.
    size(s, 1440, 1080);
}

void dvhs720(S& s)
{
    // Code 6 is 50 fps and marks the PAL defaults. This helper leaves the rate alone, so the code
    // can be tested directly here. PAL gets 720x576 and NTSC 720x480, the two heights V202
    // accepts.
    size(s, 720, s.frame_rate_code == 6 ? 576 : 480);
}

// D-VHS at 1920x1080, interlaced, at 25 or 29.97 fps. Passes as it stands (see the "DVHS 1920"
// entry in kPassing). The rows V216 to V220 each spoil one property of it.
void dvhs1920(S& s)
{
    // At this width interlaced pictures go with 25 or 29.97 fps. The V220 row shows the link:
    // switching to 24 fps while the sequence stays interlaced makes the check ask for progressive
    // sequence 1.
    interlaced(s);
    // The condition is evaluated before the call, so the old code is still there to be tested. PAL
    // goes from code 6 to 3, that is from 50 to 25 fps. Staying at 50 would give 1920 * 1080 * 50
    // = 103680000 samples per second and fail V086 first, as the V217 row expects.
    rateCode(s, s.frame_rate_code == 6 ? 3 : 4);
    // The height is the same for both systems. Only the frame rate tells PAL from NTSC at this
    // size.
    size(s, 1920, 1080);
}

// HD DVD at standard definition width. The HD DVD rules branch on the width, so this moves the
// block from the 1920x1080 branch to the 720 one, where V505, V507, V508, V511 and V512 have their
// own limits.
void hdDvd720(S& s)
{
    // Code 2 is 4:3 in MPEG-2. At 720 wide both 4:3 and 16:9 are accepted, and the V505 row uses
    // code 1 to break this. At the default 1920 wide code 2 alone already fails V503.
    s.aspectratio = 2;
    // Here PAL is recognised by code 3, not by 6 as in the D-VHS helpers, because the HD DVD
    // defaults run at 25 or 29.97 fps. Height and rate must agree: NTSC lines at 25 fps fail V507.
    // size() also moves the display width, so a row wanting 540 there has to set it afterwards.
    size(s, 720, s.frame_rate_code == 3 ? 576 : 480);
}

// The 544 wide counterpart of hdDvd720. This branch treats pulldown differently: on PAL the 544
// rows want no pulldown at all (V510), while at 720 the PAL rows accept 2:2.
void hdDvd544(S& s)
{
    s.aspectratio = 2;
    // Same choice by code 3 as at 720. V514 accepts 480 and 576 lines here, and the V514 row then
    // sets 512, which is neither.
    size(s, 544, s.frame_rate_code == 3 ? 576 : 480);
}

// The 352 wide HD DVD picture, using the half-height variants. The rule behind V515 also admits
// 480 and 576 lines at this width, so these heights are one valid choice out of four.
void hdDvd352(S& s)
{
    s.aspectratio = 2;
    // 288 lines belong to 25 fps and 240 to 29.97. The V507 row proves the link by putting 288
    // lines on the NTSC block without changing its rate.
    size(s, 352, s.frame_rate_code == 3 ? 288 : 240);
}

// HD DVD at 1280x720. This picture must be progressive at a high frame rate, so scan, rate and
// size move together. As it stands it passes, as the "HD DVD 1280x720 at 59.94" entry in kPassing
// checks.
void hdDvd1280(S& s)
{
    // Uses the helper instead of setting prog_seq alone, because a progressive sequence also needs
    // prog_frame 1 (V154) and frame_pred_dct_tab set (V157). Otherwise those general rules would
    // fail before an HD DVD rule is reached.
    progressive(s);
    // Code 7 is 59.94 fps. The rows derive other cases by overwriting frame_rate: 29.97 without
    // pulldown gives V507, and 29.97 with pulldown 4 gives V513.
    rateCode(s, 7);
    size(s, 1280, 720);
}

// Blu-ray at 1280x720, progressive, 59.94 fps. The steps match hdDvd1280, but the block comes from
// the type 27 defaults, so the rows built on it meet the Blu-ray rules with code 0x19500.
void bd1280(S& s)
{
    // V821 demands progressive sequence 1 at this size. Going through the helper keeps the
    // dependent general rules V154 and V157 satisfied. The V821 row then clears only prog_seq,
    // which leaves the Blu-ray rule as the first to fail.
    progressive(s);
    // 59.94 is one of four rates accepted at 1280x720, next to 23.98, 24.0 and 50.0. The 1920 wide
    // progressive picture takes only the two film rates, so the V803 row lowers the rate to 24
    // before it raises the height to 1080.
    rateCode(s, 7);
    size(s, 1280, 720);
}

// Sets a pulldown mode for the HD DVD rows in such a way that the HD DVD rule is the first to
// fail. It leaves the frame rate alone: pulldownOn(s, 1) on the 29.97 fps defaults gives V512,
// which asks for 23.98 fps.
void pulldownOn(S& s, int pd)
{
    s.video_pulldown_flag = pd;
    // Without this the general rule V156 could fail first: the type 2 row with pulldown flag 2 and
    // prog_frame 0 expects 0x2003b. The rows based on hdDvd1280 set video_pulldown_flag directly,
    // since progressive() has already made the frames progressive.
    s.prog_frame = 1;
}

const Mutation kMutations2[] = {
    // D-VHS
    {"V192", 10, 0, [](S& s) { s.profile = 1; }, 0, 0x14000, "V192:Invalid video profile for DVHS, should be main"},
    {"V193", 10, 0, [](S& s) { s.level = 10; }, 2, 0x20004, "V193:Invalid video level for DVHS, should be main, high1440 or high"},
    {"V196", 10, 0, [](S& s) { dvhsSd(s); s.def_vertical_size = 360; }, 0, 0x14002, "V196:Invalid video vertical size (360) for NTSC DVHS SDTV, should be 480 or 240."},
    {"V197", 10, 0, [](S& s) { dvhsSd(s); s.frame_rate = 20; }, 0, 0x14003, "V197:Invalid video frame rate (20.00) for NTSC DVHS SDTV, should be 23.98, 24.0, 29.97 or 30.0 fps."},
    {"V194", 10, 1, [](S& s) { dvhsSd(s); s.def_vertical_size = 480; }, 0, 0x14002, "V194:Invalid video vertical size (480) for PAL DVHS SDTV, should be 576 or 288."},
    {"V195", 10, 1, [](S& s) { dvhsSd(s); s.frame_rate = 50; }, 2, 0x20028, "V195:Invalid video frame rate (50.00) for PAL DVHS SDTV, should be 25.0 fps."},
    {"V199", 10, 0, [](S& s) { s.def_vertical_size = 576; }, 0, 0x14002, "V199:Invalid video vertical size (576) for NTSC DVHS HDTV, should be 480, 720 or 1080."},
    {"V198", 10, 1, [](S& s) { s.def_vertical_size = 480; }, 0, 0x14002, "V198:Invalid video vertical size (480) for PAL DVHS HDTV, should be 576, 720 or 1080."},
    {"V200", 10, 0, [](S& s) { s.chroma_format = 2; }, 2, 0x20023, "V200:Invalid video chroma format for DVHS, must be 4:2:0"},
    {"V201", 10, 0, [](S& s) { s.write_sh = 0; }, 0, 0x14005, "V201:Invalid write sequence header setting (disabled) for DVHS, should be enabled"},
    {"V222", 10, 0, [](S& s) { dvhsSd(s); s.frame_rate = 24; s.prog_seq = 0; }, 0, 0x14008, "V222:Invalid video progressive sequence (0) for DVHS SDTV, should be 1."},
    {"V224", 10, 0, [](S& s) { dvhsSd(s); size(s, 640, 240); }, 0, 0x14006, "V224:Invalid video horizontal size(640)/vertical size(240) combination for DVHS SDTV, vertical size should be 480."},
    {"V226", 10, 0, [](S& s) { dvhsSd(s); size(s, 352, 360); }, 2, 0x14002, "V226:Invalid video horizontal size(352)/vertical size(360) combination for DVHS SDTV, vertical size should be 480 or 240."},
    {"V225", 10, 1, [](S& s) { dvhsSd(s); size(s, 352, 480); }, 2, 0x14002, "V225:Invalid video horizontal size(352)/vertical size(480) combination for DVHS SDTV, vertical size should be 576 or 288."},
    {"V227", 10, 0, [](S& s) { dvhsSd(s); size(s, 352, 240); s.prog_seq = 0; }, 0, 0x14008, "V227:Invalid video progressive sequence (0) for DVHS SDTV, should be 1."},
    {"V223", 10, 0, [](S& s) { dvhsSd(s); size(s, 704, 240); }, 0, 0x14006, "V223:Invalid video horizontal size(704)/vertical size(240) combination for DVHS SDTV, vertical size should be 480 or 576."},
    {"V228", 10, 0, [](S& s) { dvhsSd(s); size(s, 600, 480); }, 0, 0x14006, "V228:Invalid video horizontal size (600) for DVHS, should be 720, 704, 640, 544, 480 or 352."},
    {"V212", 10, 0, [](S& s) { dvhs1440(s); s.def_vertical_size = 720; }, 0, 0x14006, "V212:Invalid video horizontal size(1440)/vertical size(720) combination for NTSC DVHS HDTV, vertical size should be 1080."},
    {"V213", 10, 0, [](S& s) { dvhs1440(s); s.frame_rate = 24; }, 0, 0x14003, "V213:Invalid video frame rate (24.00) for NTSC DVHS HDTV, should be 29.97 or 30.0 fps."},
    {"V210", 10, 0, [](S& s) { dvhs1440(s); rateCode(s, 3); s.def_vertical_size = 720; }, 0, 0x14006, "V210:Invalid video horizontal size(1440)/vertical size(720) combination for PAL DVHS HDTV, vertical size should be 1080."},
    {"V211", 10, 0, [](S& s) { dvhs1440(s); rateCode(s, 6); }, 2, 0x2002b, "V211:Invalid video frame rate (50.00) for PAL DVHS HDTV, should be 25.0 fps."},
    {"V214", 10, 0, [](S& s) { dvhs1440(s); s.aspectratio = 2; }, 0, 0x14007, "V214:Invalid video aspect ratio for DVHS HDTV, should be 16:9."},
    {"V215", 10, 0, [](S& s) { dvhs1440(s); progressive(s); }, 0, 0x14008, "V215:Invalid video progressive sequence (1) for DVHS HDTV, should be 0."},
    {"V202", 10, 0, [](S& s) { size(s, 720, 720); }, 0, 0x14006, "V202:Invalid video horizontal size(720)/vertical size(720) combination for DVHS HDTV, vertical size should be 480 or 576."},
    {"V203", 10, 0, [](S& s) { dvhs720(s); s.aspectratio = 1; }, 0, 0x14007, "V203:Invalid video aspect ratio for 720 DVHS HDTV, should be 4:3 or 16:9"},
    {"V205", 10, 0, [](S& s) { dvhs720(s); s.frame_rate = k2997; }, 0, 0x14003, "V205:Invalid video frame rate (29.97) for NTSC DVHS 720 HDTV, should be 59.94 fps."},
    {"V204", 10, 1, [](S& s) { dvhs720(s); s.frame_rate = 25; }, 0, 0x14003, "V204:Invalid video frame rate (25.00) for PAL DVHS 720 HDTV, should be 50.0 fps."},
    {"V206", 10, 0, [](S& s) { dvhs720(s); interlaced(s); }, 0, 0x14008, "V206:Invalid video progressive sequence (0) for DVHS 720 HDTV, should be 1."},
    {"V207", 10, 0, [](S& s) { s.def_vertical_size = 480; }, 0, 0x14006, "V207:Invalid video horizontal size(1280)/vertical size(480) combination for DVHS HDTV, vertical size should be 720."},
    {"V208", 10, 0, [](S& s) { s.aspectratio = 2; }, 0, 0x14007, "V208:Invalid video aspect ratio for DVHS HDTV, should be 16:9"},
    {"V209", 10, 0, [](S& s) { s.prog_seq = 0; }, 0, 0x14008, "V209:Invalid video progressive sequence (0) for DVHS HDTV, should be 1."},
    {"V216", 10, 0, [](S& s) { dvhs1920(s); s.def_vertical_size = 720; }, 0, 0x14006, "V216:Invalid video horizontal size(1920)/vertical size(720) combination for PAL DVHS HDTV, vertical size should be 1080."},
    {"V218", 10, 0, [](S& s) { dvhs1920(s); s.frame_rate = 20; }, 0, 0x14003, "V218:Invalid video frame rate (20.00) for NTSC DVHS HDTV, should be 23.98, 24.0, 29.97 or 30.0 fps."},
    {"V217", 10, 1, [](S& s) { dvhs1920(s); s.frame_rate = 50; }, 2, 0x2002b, "V217:Invalid video frame rate (50.00) for PAL DVHS HDTV, should be 25.0 fps."},
    {"V219", 10, 0, [](S& s) { dvhs1920(s); s.aspectratio = 2; }, 0, 0x14007, "V219:Invalid video aspect ratio for DVHS HDTV, should be 16:9."},
    {"V220", 10, 0, [](S& s) { dvhs1920(s); s.frame_rate = 24; }, 0, 0x14008, "V220:Invalid video progressive sequence (0) for DVHS HDTV, should be 1."},
    {"V221", 10, 0, [](S& s) { size(s, 1000, 720); }, 0, 0x14006, "V221:Invalid video horizontal size (1000) for DVHS HDTV, should be 720, 1280, 1440 or 1920."},
    // ATSC
    {"V229", 11, 0, [](S& s) { s.profile = 1; }, 0, 0x15000, "V229:Invalid video profile (1) for ATSC HDTV, should be main."},
    {"V231", 11, 0, [](S& s) { s.def_vertical_size = 576; }, 0, 0x15001, "V231:Invalid video vertical size (576) for NTSC ATSC HDTV, should be 480, 720 or 1080."},
    {"V230", 11, 1, [](S& s) { s.def_vertical_size = 480; }, 0, 0x15001, "V230:Invalid video vertical size (480) for PAL ATSC HDTV, should be 288, 576, 720 or 1080."},
    {"V232", 11, 0, [](S& s) { s.frame_rate = 20; }, 0, 0x15002, "V232:Invalid video frame rate (20.00) for ATSC HDTV, should be 23.98, 24.0, 25.0, 29.97 or 30.0 fps."},
    {"V233", 12, 0, [](S& s) { s.max_bit_rate = 38800001; }, 0, 0x15003, "V233:Invalid video bit rate(38800001) for ATSC HDR, must be <= 38800000."},
    {"V234", 11, 0, [](S& s) { s.max_bit_rate = 19400001; }, 0, 0x15003, "V234:Invalid video bit rate(19400001) for ATSC, must be <= 19400000."},
    {"V235", 11, 0, [](S& s) { s.chroma_format = 2; }, 2, 0x20023, "V235:Invalid video chroma format for ATSC HDTV, must be 4:2:0"},
    {"V236", 11, 0, [](S& s) { s.vbv_buffer_size = 489; }, 0, 0x15005, "V236:Invalid video vbv buffer size (489) for ATSC HDTV, should be <= 488."},
    {"V237", 11, 0, [](S& s) { s.write_sh = 0; }, 0, 0x15006, "V237:Invalid write sequence header setting (disabled) for ATSC HDTV, should be enabled."},
    {"V238", 11, 0, [](S& s) { size(s, 352, 720); }, 0, 0x15007, "V238:Invalid video horizontal size(352)/vertical size(720) combination for ATSC HDTV, vertical size should be 288 or 576."},
    {"V239", 11, 1, [](S& s) { size(s, 352, 576); s.aspectratio = 1; }, 0, 0x15008, "V239:Invalid video aspect ratio for ATSC HDTV, should be 4:3 or 16:9."},
    {"V240", 11, 1, [](S& s) { size(s, 352, 288); }, 0, 0x15009, "V240:Invalid video progressive sequence (0) for ATSC HDTV, should be 1."},
    {"V241", 11, 0, [](S& s) { size(s, 720, 480); }, 0, 0x15007, "V241:Invalid video horizontal size(720)/vertical size(480) combination for ATSC HDTV, vertical size should be 576."},
    {"V241", 11, 0, [](S& s) { size(s, 640, 720); }, 0, 0x15007, "V241:Invalid video horizontal size(640)/vertical size(720) combination for ATSC HDTV, vertical size should be 480."},
    {"V242", 11, 0, [](S& s) { size(s, 640, 480); }, 0, 0x15008, "V242:Invalid video aspect ratio for ATSC HDTV, should be square or 4:3."},
    {"V239", 11, 0, [](S& s) { size(s, 704, 480); s.aspectratio = 4; }, 0, 0x15008, "V239:Invalid video aspect ratio for ATSC HDTV, should be 4:3 or 16:9."},
    {"V240", 11, 0, [](S& s) { size(s, 704, 480); s.frame_rate = k5994; }, 0, 0x15009, "V240:Invalid video progressive sequence (0) for ATSC HDTV, should be 1."},
    {"V243", 11, 0, [](S& s) { size(s, 1280, 1080); }, 0, 0x15007, "V243:Invalid video horizontal size(1280)/vertical size(1080) combination for ATSC HDTV, vertical size should be 720."},
    {"V244", 11, 0, [](S& s) { size(s, 1280, 720); s.aspectratio = 2; }, 0, 0x15008, "V244:Invalid video aspect ratio for ATSC HDTV, should be square or 16:9."},
    {"V240", 11, 0, [](S& s) { size(s, 1280, 720); }, 0, 0x15009, "V240:Invalid video progressive sequence (0) for ATSC HDTV, should be 1."},
    {"V245", 11, 0, [](S& s) { s.def_vertical_size = 720; }, 0, 0x15007, "V245:Invalid video horizontal size(1920)/vertical size(720) combination for ATSC HDTV, vertical size should be 1080."},
    {"V246", 11, 0, [](S& s) { s.frame_rate = 20; }, 2, 0x15002, "V246:Invalid video frame rate (20.00) for ATSC HDTV, should be 23.98, 24.0, 25.0, 29.97 or 30.0 fps."},
    {"V244", 11, 0, [](S& s) { s.aspectratio = 2; }, 0, 0x15008, "V244:Invalid video aspect ratio for ATSC HDTV, should be square or 16:9."},
    {"V240", 11, 0, [](S& s) { s.frame_rate = 24; }, 0, 0x15009, "V240:Invalid video progressive sequence (0) for ATSC HDTV, should be 1."},
    {"V247", 11, 0, [](S& s) { size(s, 1440, 1080); }, 0, 0x15007, "V247:Invalid video horizontal size (1440) for ATSC HDTV, should be 352, 480, 544, 640, 704, 720, 1280 or 1920."},
    // HDV HD1
    {"V260", 18, 0, [](S& s) { s.profile = 1; }, 0, 0x16000, "V260:Invalid video profile for HDV, should be main."},
    {"V261", 18, 0, [](S& s) { s.level = 4; }, 0, 0x16001, "V261:Invalid video level for HDV, should be high1440.."},
    {"V261", 18, 0, [](S& s) { s.frame_rate = k5994; s.N = 12; }, 2, 0x2002b, "V261:Invalid video level for HDV, should be high."},
    {"V263", 18, 0, [](S& s) { s.def_vertical_size = 480; }, 0, 0x16003, "V263:Invalid video vertical size (480) for HDV HD1, should be 720."},
    {"V264", 18, 0, [](S& s) { s.frame_rate = 20; }, 0, 0x16004, "V264:Invalid video frame rate (20.00) for HDV HD1, should be 23.98, 25.0, 29.97, 50.0 or 59.94 fps."},
    {"V271", 18, 0, [](S& s) { s.N = 12; }, 0, 0x16002, "V271:Invalid video GOP size (12) for HDV HD1, should be 6."},
    {"V272", 18, 0, [](S& s) { setM(s, 2); }, 0, 0x1600f, "V272:Invalid video P frame distance (2) for HDV HD1, should be 3."},
    {"V262", 18, 0, [](S& s) { size(s, 1440, 720); }, 0, 0x16007, "V262:Invalid video horizontal size (1440) for HDV HD1, should be 720 or 1280."},
    {"V263", 18, 0, [](S& s) { size(s, 720, 576); s.frame_rate = k5994; s.N = 12; }, 0, 0x16003, "V263:Invalid video vertical size (576) for HDV HD1, should be 480."},
    {"V264", 18, 0, [](S& s) { size(s, 720, 480); s.N = 12; }, 0, 0x16004, "V264:Invalid video frame rate (29.97) for HDV HD1, should be 59.94 fps."},
    {"V271", 18, 0, [](S& s) { size(s, 720, 480); s.frame_rate = k5994; s.N = 15; }, 0, 0x16002, "V271:Invalid video GOP size (15) for HDV HD1, should be 12."},
    {"V263", 18, 1, [](S& s) { size(s, 720, 480); }, 0, 0x16003, "V263:Invalid video vertical size (480) for HDV HD1, should be 576."},
    {"V271", 18, 1, [](S& s) { size(s, 720, 576); s.N = 12; }, 0, 0x16002, "V271:Invalid video GOP size (12) for HDV HD1, should be 6."},
    {"V271", 18, 1, [](S& s) { size(s, 720, 576); rateCode(s, 6); }, 0, 0x16002, "V271:Invalid video GOP size (6) for HDV HD1, should be 12."},
    {"V261", 18, 1, [](S& s) { size(s, 720, 576); s.level = 4; }, 0, 0x16001, "V261:Invalid video level for HDV, should be high1440.."},
    {"V265", 18, 0, [](S& s) { s.aspectratio = 2; }, 0, 0x16006, "V265:Invalid video aspect ratio for HDV HD1, should be 16:9."},
    {"V266", 18, 0, [](S& s) { s.chroma_format = 2; }, 2, 0x20023, "V266:Invalid chroma format (2) for HDV HD1, should be 1 (4:2:0)."},
    {"V267", 18, 0, [](S& s) { s.prog_seq = 0; }, 0, 0x16008, "V267:Invalid video progressive sequence (0) for HDV HD1, should be 1."},
    {"V268", 18, 0, [](S& s) { s.write_sh = 0; }, 0, 0x16005, "V268:Invalid write sequence header setting (disabled) for HDV, should be enabled."},
    {"V269", 18, 0, [](S& s) { vbr(s); }, 0, 0x16009, "V269:Invalid video variable bitrate for HDV HD1, should be constant."},
    // HDV HD2
    {"V260", 19, 0, [](S& s) { s.profile = 1; }, 0, 0x16000, "V260:Invalid video profile for HDV, should be main."},
    {"V261", 19, 0, [](S& s) { s.level = 4; }, 0, 0x16001, "V261:Invalid video level for HDV, should be high1440.."},
    {"V278", 19, 0, [](S& s) { s.frame_rate = 20; }, 0, 0x16004, "V278:Invalid video frame rate (20.00 fps) for HDV HD2, should be 23.98 or 29.97 fps."},
    {"V279", 19, 0, [](S& s) { s.N = 19; }, 0, 0x16002, "V279:Invalid video GOP size (19) for HDV, should be <= 18."},
    {"V278", 19, 1, [](S& s) { s.frame_rate = 50; }, 2, 0x2002b, "V278:Invalid video frame rate (50.00 fps) for HDV HD2, should be 25.0 fps."},
    {"V279", 19, 1, [](S& s) { s.N = 16; }, 0, 0x16002, "V279:Invalid video GOP size (16) for HDV, should be <= 15."},
    {"V280", 19, 0, [](S& s) { s.def_horizontal_size = 1280; }, 0, 0x16007, "V280:Invalid video horizontal size (1280) for HDV HD2, should be 1440."},
    {"V281", 19, 0, [](S& s) { s.def_vertical_size = 720; }, 0, 0x16003, "V281:Invalid video vertical size (720) for HDV HD2, should be 1080."},
    {"V268", 19, 0, [](S& s) { s.write_sh = 0; }, 0, 0x16005, "V268:Invalid write sequence header setting (disabled) for HDV, should be enabled."},
    {"V282", 19, 0, [](S& s) { s.aspectratio = 2; }, 0, 0x16006, "V282:Invalid video aspect ratio for HDV HD2, should be 16:9."},
    {"V283", 19, 0, [](S& s) { vbr(s); }, 0, 0x16009, "V283:Invalid video variable bitrate for HDV HD2, should be constant."},
    {"V284", 19, 0, [](S& s) { s.bit_rate = 24000000; }, 0, 0x1600a, "V284:Invalid video bitrate (24000000) for HDV HD2, should be 25000000 Mbps."},
    {"V285", 19, 0, [](S& s) { progressive(s); }, 0, 0x16008, "V285:Invalid video progressive sequence (1) for HDV HD2, should be 0."},
    {"V286", 19, 0, [](S& s) { s.color_primaries = 4; }, 0, 0x1600b, "V286:Invalid video color primaries (4) for HDV HD2, should be 1."},
    {"V287", 19, 0, [](S& s) { s.transfer_characteristics = 4; }, 0, 0x1600c, "V287:Invalid video transfer characteristics (4) for HDV HD2, should be 1."},
    {"V288", 19, 0, [](S& s) { s.matrix_coefficients = 6; }, 0, 0x1600d, "V288:Invalid video matrix coefficients (6) for HDV HD2, should be 1."},
    {"V289", 19, 0, [](S& s) { s.write_sec = 1; }, 0, 0x1600e, "V289:Invalid video sequence end code (1) for HDV HD2, should be 0."},
    // D10
    {"V700", 20, 0, [](S& s) { s.profile = 1; s.bit_rate = s.max_bit_rate = s.avg_bit_rate = 20000000; }, 0, 0x18500, "V700:Invalid video profile for D10:IMX, should be 4:2:2."},
    {"V701", 20, 0, [](S& s) { s.level = 4; }, 0, 0x18501, "V701:Invalid video level for D10:IMX, should be main."},
    {"V702", 20, 0, [](S& s) { s.frame_rate = 24; }, 0, 0x18502, "V702:Invalid frame rate (24.00 fps) for D10:IMX, should be 25.00 or 29.97 fps."},
    {"V703", 20, 0, [](S& s) { s.def_horizontal_size = 704; }, 0, 0x18510, "V703:Invalid horizontal size (704) for D10:IMX, should be 720."},
    {"V704", 20, 1, [](S& s) { s.def_vertical_size = 576; }, 0, 0x18512, "V704:Invalid vertical size (576) for PAL D10:IMX, should be 608."},
    {"V705", 20, 0, [](S& s) { s.def_vertical_size = 480; }, 0, 0x18511, "V705:Invalid vertical size (480) for NTSC D10:IMX, should be 512."},
    {"V706", 20, 0, [](S& s) { s.N = 2; }, 0, 0x18503, "V706:Invalid GOP structure, must be I frame only."},
    {"V707", 20, 0, [](S& s) { s.chroma_format = 1; }, 0, 0x18504, "V707:Invalid chroma format (1) for D10:IMX, should be 2 (4:2:2)."},
    {"V708", 20, 0, [](S& s) { vbr(s); }, 0, 0x18505, "V708:Invalid VBR bitrate for D10:IMX, should be CBR."},
    {"V709", 20, 0, [](S& s) { s.bit_rate = 24000000; }, 0, 0x18506, "V709:Invalid bitrate (24000000) for 25Mbit D10:IMX, should be 25Mbit."},
    {"V709", 28, 1, [](S& s) { s.bit_rate = 24000000; }, 0, 0x18506, "V709:Invalid bitrate (24000000) for 25Mbit D10:IMX, should be 25Mbit."},
    {"V710", 21, 0, [](S& s) { s.bit_rate = 29000000; }, 0, 0x18506, "V710:Invalid bitrate (29000000) for 30Mbit D10:IMX, should be 30Mbit."},
    {"V711", 30, 0, [](S& s) { s.bit_rate = 39000000; }, 0, 0x18506, "V711:Invalid bitrate (39000000) for 40Mbit D10:IMX, should be 40Mbit."},
    {"V712", 31, 1, [](S& s) { s.bit_rate = 49000000; }, 0, 0x18506, "V712:Invalid bitrate (49000000) for 50Mbit D10:IMX, should be 50Mbit."},
    {"V713", 20, 0, [](S& s) { s.dc_prec = 1; }, 0, 0x18507, "V713:Invalid DC precision (1) for D10:IMX, should be 2 (10bit)."},
    {"V714", 20, 0, [](S& s) { progressive(s); }, 0, 0x18508, "V714:Invalid progressive sequence flag (1) for D10:IMX, should be 0."},
    {"V715", 20, 0, [](S& s) { s.prog_frame = 1; }, 0, 0x18509, "V715:Invalid progressive frame flag (1) for D10:IMX, should be 0."},
    {"V716", 20, 0, [](S& s) { s.topfirst = 0; }, 0, 0x1850a, "V716:Invalid top field first flag (0) for D10:IMX, should be 1."},
    {"V717", 20, 0, [](S& s) { s.repeatfirst = 1; }, 2, 0x2003b, "V717:Invalid repeat first field flag (1) for D10:IMX, should be 0."},
    {"V718", 20, 0, [](S& s) { s.frame_pred_dct_tab[1] = 1; }, 0, 0x1850c, "V718:Invalid frame pred frame DCT flag (1) for D10:IMX, should be 0."},
    {"V719", 20, 0, [](S& s) { s.qscale_tab[2] = 0; }, 0, 0x1850d, "V719:Invalid qscale flag (0) for D10:IMX, should be 1."},
    {"V720", 20, 0, [](S& s) { s.intravlc_tab[0] = 0; }, 0, 0x1850e, "V720:Invalid intra VLC flag (0) for D10:IMX, should be 1."},
    {"V721", 20, 0, [](S& s) { s.altscan_tab[1] = 1; }, 0, 0x1850f, "V721:Invalid alt scan flag (1) for D10:IMX, should be 0."},
    // CableLabs
    {"V400", 24, 0, [](S& s) { s.profile = 1; }, 0, 0x17000, "V400:Invalid video profile for CableLabs, should be main."},
    {"V401", 24, 0, [](S& s) { s.level = 6; }, 0, 0x17001, "V401:Invalid video level for CableLabs, should be main or high."},
    {"V402", 24, 0, [](S& s) { s.level = 4; }, 0, 0x17002, "V402:Invalid video aspect ratio for HD CableLabs, should be 16:9."},
    {"V403", 24, 0, [](S& s) { s.level = 4; s.aspectratio = 3; s.bit_rate = 18100001; }, 0, 0x17007, "V403:Invalid video bitrate (18100001) for HD CableLabs, should be <= 18100000 Mbps."},
    {"V404", 24, 0, [](S& s) { s.level = 4; s.aspectratio = 3; }, 0, 0x1700a, "V404:Invalid video horizontal size (528) for HD CableLabs, should be 1920."},
    {"V413", 24, 0, [](S& s) { s.level = 4; s.aspectratio = 3; size(s, 1920, 720); }, 0, 0x1700b, "V413:Invalid video vertical size (720) for NTSC HD CableLabs, should be 1080."},
    {"V410", 24, 1, [](S& s) { s.level = 4; s.aspectratio = 3; size(s, 1920, 720); }, 0, 0x1700b, "V410:Invalid video vertical size (720) for PAL HD CableLabs, should be 1080."},
    {"V405", 24, 0, [](S& s) { s.aspectratio = 3; }, 0, 0x17002, "V405:Invalid video aspect ratio for SD CableLabs, should be 4:3."},
    {"V406", 24, 0, [](S& s) { vbr(s); s.max_bit_rate = s.avg_bit_rate = 3180000; }, 0, 0x17006, "V406:Invalid video variable bitrate for CableLabs, should be constant."},
    {"V407", 24, 0, [](S& s) { s.bit_rate = 3180001; }, 0, 0x17007, "V407:Invalid video bitrate (3180001) for SD CableLabs, should be <= 3180000 Mbps."},
    {"V408", 24, 0, [](S& s) { s.def_horizontal_size = 720; }, 0, 0x1700a, "V408:Invalid video horizontal size (720) for SD CableLabs, should be 528 or 352."},
    {"V412", 24, 0, [](S& s) { s.frame_rate = 30; }, 0, 0x17003, "V412:Invalid video frame rate (30.00 fps) for NTSC CableLabs, should be 29.97 fps."},
    {"V414", 24, 0, [](S& s) { s.def_vertical_size = 360; }, 0, 0x1700b, "V414:Invalid video vertical size (360) for NTSC SD CableLabs, should be 480."},
    {"V409", 24, 1, [](S& s) { s.frame_rate = 50; }, 2, 0x20028, "V409:Invalid video frame rate (50.00 fps) for PAL CableLabs, should be 25.0 fps."},
    {"V411", 24, 1, [](S& s) { s.def_vertical_size = 480; }, 0, 0x1700b, "V411:Invalid video vertical size (480) for PAL SD CableLabs, should be 576."},
    {"V415", 24, 0, [](S& s) { s.N = 13; }, 0, 0x17004, "V415:Invalid video GOP size (13) for CableLabs, should be 15 or 12."},
    {"V416", 24, 0, [](S& s) { setM(s, 2); }, 0, 0x17005, "V416:Invalid video P frame distance (2) for CableLabs, should be 3."},
    {"V417", 24, 0, [](S& s) { s.write_sh = 0; }, 0, 0x17008, "V417:Invalid write sequence header setting (disabled) for CableLabs, should be enabled."},
    {"V418", 24, 0, [](S& s) { s.fieldpic = 1; }, 0, 0x17009, "V418:Invalid picture structure setting (1) for CableLabs, should be 0."},
    // CableLabs HD1 and HD2
    {"V450", 48, 0, [](S& s) { s.profile = 1; }, 0, 0x17000, "V450:Invalid video profile for CableLabs HD1, should be main."},
    {"V451", 48, 1, [](S& s) { s.level = 6; }, 0, 0x17001, "V451:Invalid video level for CableLabs HD1, should be high."},
    {"V452", 49, 0, [](S& s) { s.def_horizontal_size = 1440; }, 0, 0x1700a, "V452:Invalid video horizontal size (1440) for CableLabs HD2, should be 1920."},
    {"V453", 49, 0, [](S& s) { s.def_vertical_size = 720; }, 0, 0x1700b, "V453:Invalid video vertical size (720) for CableLabs HD2, should be 1080."},
    {"V454", 49, 0, [](S& s) { s.frame_rate = 24; }, 0, 0x17003, "V454:Invalid video frame rate (24.00 fps) for CableLabs HD2, should be 25.0 or 29.97 fps."},
    {"V454", 48, 0, [](S& s) { s.frame_rate = k2997; }, 0, 0x17003, "V454:Invalid video frame rate (29.97 fps) for CableLabs HD1, should be 50.0 or 59.94 fps."},
    {"V455", 49, 0, [](S& s) { s.aspectratio = 2; }, 0, 0x17002, "V455:Invalid video aspect ratio for CableLabs HD2, should be 16:9."},
    {"V456", 49, 0, [](S& s) { s.bit_rate = 20000000; }, 0, 0x17007, "V456:Invalid video bitrate (20000000) for CableLabs HD2, should be <= 18100000 Mbps."},
    {"V457", 48, 0, [](S& s) { s.N = 14; }, 0, 0x17004, "V457:Invalid video GOP length (14) for CableLabs HD1, should be 15 or 12."},
    {"V458", 49, 0, [](S& s) { setM(s, 2); }, 0, 0x17005, "V458:Invalid video P frame distance (2) for CableLabs HD2, should be 3."},
    {"V459", 48, 0, [](S& s) { s.write_sh = 0; }, 0, 0x17008, "V459:Invalid write sequence header setting (disabled) for CableLabs HD1, should be enabled."},
    {"V460", 49, 0, [](S& s) { s.fieldpic = 1; }, 0, 0x17009, "V460:Invalid picture structure setting (field) for CableLabs HD2, should be frame."},
};

// Third table: HD DVD, Blu-ray and XDCAM. The HD DVD rows share the code 0x19000 and the Blu-ray
// rows 0x19500, so for them the message is the only proof that the intended rule fired. XDCAM has
// separate codes from 0x18000 up. One id can have several texts, as V503 does with "16:9" and
// "4:3", and then each wording has a row.
const Mutation kMutations3[] = {
    // HD DVD
    {"V500", 25, 0, [](S& s) { s.profile = 1; }, 0, 0x19000, "V500:Invalid video profile for HD DVD, should be main or simple."},
    {"V501", 25, 0, [](S& s) { s.level = 6; size(s, 1440, 1080); }, 0, 0x19000, "V501:Invalid video level for HD DVD, should be high or main."},
    {"V502", 25, 0, [](S& s) { s.def_vertical_size = 720; }, 0, 0x19000, "V502:Invalid video vertical size(720), should be 1080."},
    {"V503", 25, 0, [](S& s) { s.aspectratio = 2; }, 0, 0x19000, "V503:Invalid aspect ratio, should be 16:9."},
    {"V503", 25, 0, [](S& s) { s.display_horizontal_size = 1440; }, 0, 0x19000, "V503:Invalid aspect ratio, should be 4:3."},
    {"V512", 25, 0, [](S& s) { pulldownOn(s, 1); }, 0, 0x19000, "V512:Invalid frame rate/pulldown combination, should be 23.98 fps."},
    {"V511", 25, 0, [](S& s) { pulldownOn(s, 6); }, 0, 0x19000, "V511:Invalid pulldown flag, should be 3:2 or 2:3."},
    {"V504", 25, 0, [](S& s) { s.frame_rate = 24; }, 0, 0x19000, "V504:Invalid frame rate, should be 29.97 or 25.0 fps."},
    {"V508", 25, 0, [](S& s) { hdDvd720(s); s.def_vertical_size = 512; }, 0, 0x19000, "V508:Invalid video vertical size(512), should be 480 or 576."},
    {"V505", 25, 0, [](S& s) { hdDvd720(s); s.aspectratio = 1; }, 0, 0x19000, "V505:Invalid aspect ratio, should be 16:9 or 4:3."},
    {"V503", 25, 0, [](S& s) { hdDvd720(s); s.display_horizontal_size = 540; s.aspectratio = 3; }, 0, 0x19000, "V503:Invalid aspect ratio, should be 4:3."},
    {"V511", 25, 0, [](S& s) { hdDvd720(s); pulldownOn(s, 6); }, 0, 0x19000, "V511:Invalid pulldown flag, should be 3:2 (3:2p) or 2:3 (2:3p)."},
    {"V512", 25, 0, [](S& s) { hdDvd720(s); pulldownOn(s, 4); }, 0, 0x19000, "V512:Invalid frame rate/pulldown combination, should be 23.98 fps."},
    {"V511", 25, 1, [](S& s) { hdDvd720(s); pulldownOn(s, 1); }, 0, 0x19000, "V511:Invalid pulldown flag, should be 2:2 or 2:2p."},
    {"V512", 25, 0, [](S& s) { hdDvd720(s); size(s, 720, 576); pulldownOn(s, 6); }, 0, 0x19000, "V512:Invalid frame rate/pulldown combination, should be 25.0 fps."},
    {"V507", 25, 0, [](S& s) { hdDvd720(s); s.frame_rate = 25; }, 0, 0x19000, "V507:Invalid frame rate and vertical size combination."},
    {"V514", 25, 0, [](S& s) { hdDvd544(s); s.def_vertical_size = 512; }, 0, 0x19000, "V514:Invalid video vertical size(512), should be 480 or 576."},
    {"V503", 25, 0, [](S& s) { hdDvd544(s); s.display_horizontal_size = 405; s.aspectratio = 3; }, 0, 0x19000, "V503:Invalid aspect ratio, should be 4:3."},
    {"V510", 25, 1, [](S& s) { hdDvd544(s); pulldownOn(s, 1); }, 0, 0x19000, "V510:Invalid pulldown flag, should be 'None'."},
    {"V511", 25, 0, [](S& s) { hdDvd544(s); pulldownOn(s, 6); }, 0, 0x19000, "V511:Invalid pulldown flag, should be 3:2 or 2:3."},
    {"V507", 25, 0, [](S& s) { hdDvd544(s); s.frame_rate = 25; }, 0, 0x19000, "V507:Invalid frame rate and vertical size combination."},
    {"V515", 25, 0, [](S& s) { hdDvd352(s); s.def_vertical_size = 360; }, 0, 0x19000, "V515:Invalid video vertical size(360), should be 240, 288, 480 or 576."},
    {"V503", 25, 0, [](S& s) { hdDvd352(s); s.display_horizontal_size = 270; s.aspectratio = 3; }, 0, 0x19000, "V503:Invalid aspect ratio, should be 4:3."},
    {"V510", 25, 1, [](S& s) { hdDvd352(s); pulldownOn(s, 2); }, 0, 0x19000, "V510:Invalid pulldown flag, should be 'None'."},
    {"V507", 25, 0, [](S& s) { hdDvd352(s); s.def_vertical_size = 288; }, 0, 0x19000, "V507:Invalid frame rate and vertical size combination."},
    {"V503", 25, 0, [](S& s) { size(s, 1440, 1080); s.aspectratio = 2; }, 0, 0x19000, "V503:Invalid aspect ratio, should be 16:9."},
    {"V503", 25, 0, [](S& s) { size(s, 1440, 1080); s.display_horizontal_size = 1080; }, 0, 0x19000, "V503:Invalid aspect ratio, should be 4:3."},
    {"V504", 25, 0, [](S& s) { size(s, 1440, 1080); s.frame_rate = 24; }, 0, 0x19000, "V504:Invalid frame rate, should be 29.97 or 25.0 fps."},
    {"V505", 25, 0, [](S& s) { size(s, 960, 1080); s.aspectratio = 1; }, 0, 0x19000, "V505:Invalid aspect ratio, should be 16:9 or 4:3."},
    {"V502", 25, 0, [](S& s) { size(s, 960, 720); }, 0, 0x19000, "V502:Invalid video vertical size(720), should be 1080."},
    {"V506", 25, 0, [](S& s) { hdDvd1280(s); s.def_vertical_size = 540; }, 0, 0x19000, "V506:Invalid video vertical size(540), should be 1080 or 720."},
    {"V513", 25, 0, [](S& s) { hdDvd1280(s); s.frame_rate = k2997; s.video_pulldown_flag = 4; }, 0, 0x19000, "V513:Invalid frame rate/pulldown combination, should be 23.98 or 25.0 fps."},
    {"V511", 25, 0, [](S& s) { hdDvd1280(s); s.prog_seq = 0; s.frame_rate = k2398; s.video_pulldown_flag = 6; }, 0, 0x19000, "V511:Invalid pulldown flag, should be 3:2p or 2:3p."},
    {"V511", 25, 0, [](S& s) { hdDvd1280(s); s.frame_rate = 25; s.video_pulldown_flag = 4; }, 0, 0x19000, "V511:Invalid pulldown flag, should be 2:2p or 2:2p."},
    {"V507", 25, 0, [](S& s) { hdDvd1280(s); s.frame_rate = k2997; }, 0, 0x19000, "V507:Invalid frame rate and vertical size combination."},
    {"V509", 25, 0, [](S& s) { size(s, 1000, 1080); }, 0, 0x19000, "V509:Invalid horizontal size (1000)."},
    // Blu-ray Disc
    {"V800", 27, 0, [](S& s) { s.profile = 1; }, 0, 0x19500, "V800:Invalid video profile for BD-HDMV, should be main."},
    {"V801", 26, 0, [](S& s) { s.level = 6; }, 0, 0x19500, "V801:Invalid video level for BD-HDMV, should be high or main."},
    {"V813", 27, 0, [](S& s) { s.N = 31; }, 0, 0x19500, "V813:Invalid GOP length for BD-HDMV, should not exceed 30."},
    {"V802", 27, 0, [](S& s) { s.def_vertical_size = 720; }, 0, 0x19500, "V802:Invalid video vertical size (720) for BD-HDMV, should be 1080."},
    {"V805", 27, 0, [](S& s) { s.aspectratio = 2; }, 0, 0x19500, "V805:Invalid aspect ratio for BD-HDMV, should be 16:9."},
    {"V810", 27, 0, [](S& s) { s.color_primaries = 5; }, 0, 0x19500, "V810:Invalid color primaries for BD-HDMV, should be 1."},
    {"V811", 27, 0, [](S& s) { s.transfer_characteristics = 5; }, 0, 0x19500, "V811:Invalid transfer characteristics for BD-HDMV, should be 1."},
    {"V812", 27, 0, [](S& s) { s.matrix_coefficients = 5; }, 0, 0x19500, "V812:Invalid matrix coefficients for BD-HDMV, should be 1."},
    {"V820", 27, 0, [](S& s) { s.frame_rate = 24; }, 0, 0x19500, "V820:Invalid video frame rate (24.00) for interlaced BD-HDMV sequence, should be 25.0 or 29.97 fps."},
    {"V820", 27, 0, [](S& s) { progressive(s); }, 0, 0x19500, "V820:Invalid video frame rate (29.97) for progressive BD-HDMV sequence, should be 23.98 or 24.0 fps."},
    {"V803", 27, 0, [](S& s) { bd1280(s); s.frame_rate = 24; s.def_vertical_size = 1080; }, 0, 0x19500, "V803:Invalid video vertical size (1080) for BD-HDMV, should be 720."},
    {"V805", 27, 0, [](S& s) { bd1280(s); s.aspectratio = 2; }, 0, 0x19500, "V805:Invalid aspect ratio for BD-HDMV, should be 16:9."},
    {"V810", 27, 0, [](S& s) { bd1280(s); s.color_primaries = 5; }, 0, 0x19500, "V810:Invalid color primaries BD-HDMV, should be 1."},
    {"V820", 27, 0, [](S& s) { bd1280(s); s.frame_rate = k2997; }, 0, 0x19500, "V820:Invalid video frame rate (29.97) for progressive BD-HDMV sequence, should be 23.98, 24.0, 50.0 or 59.94 fps."},
    {"V821", 27, 0, [](S& s) { bd1280(s); s.prog_seq = 0; }, 0, 0x19500, "V821:Invalid video progressive sequence (0) for BD-HDMV, should be 1."},
    {"V804", 26, 0, [](S& s) { s.def_vertical_size = 400; }, 0, 0x19500, "V804:Invalid video vertical size (400) for BD-HDMV, should be 480 or 576."},
    {"V806", 26, 0, [](S& s) { s.aspectratio = 1; }, 0, 0x19500, "V806:Invalid aspect ratio for BD-HDMV, should be 16:9 or 4:3."},
    {"V810", 26, 0, [](S& s) { s.color_primaries = 5; }, 0, 0x19500, "V810:Invalid color primaries for BD-HDMV, should be 6."},
    {"V811", 26, 1, [](S& s) { s.transfer_characteristics = 6; }, 0, 0x19500, "V811:Invalid transfer characteristics for BD-HDMV, should be 5."},
    {"V812", 26, 1, [](S& s) { s.matrix_coefficients = 6; }, 0, 0x19500, "V812:Invalid matrix coefficients for BD-HDMV, should be 5."},
    {"V821", 26, 0, [](S& s) { progressive(s); }, 0, 0x19500, "V821:Invalid video progressive sequence (1) for BD-HDMV, should be 0."},
    {"V820", 26, 0, [](S& s) { s.frame_rate = k2398; }, 0, 0x19500, "V820:Invalid video frame rate (23.98) for interlaced BD-HDMV sequence, should be 25.0 or 29.97 fps."},
    {"V809", 27, 0, [](S& s) { size(s, 1000, 1080); }, 0, 0x19500, "V809:Invalid horizontal size (1000) for BD-HDMV."},
    // XDCAM
    {"V600", 32, 0, [](S& s) { s.profile = 1; }, 0, 0x18000, "V600:Invalid video profile for XDCAM, should be main."},
    {"V601", 32, 0, [](S& s) { s.level = 8; }, 2, 0x20004, "V601:Invalid video level for XDCAM, should be high or high1440."},
    {"V602", 32, 0, [](S& s) { s.vbv_buffer_size = 447; }, 0, 0x18002, "V602:Invalid VBV buffer size for XDCAM, should be 448."},
    {"V602", 33, 0, [](S& s) { s.vbv_buffer_size = 448; }, 0, 0x18002, "V602:Invalid VBV buffer size for XDCAM, should be 597."},
    {"V614", 32, 0, [](S& s) { s.chroma_format = 2; }, 2, 0x20023, "V614:Invalid chroma format for XDCAM, should be 4:2:0."},
    {"V630", 32, 0, [](S& s) { s.aspectratio = 2; }, 0, 0x18011, "V630:Invalid aspect ratio for XDCAM, should be 16:9."},
    {"V603", 32, 0, [](S& s) { s.def_horizontal_size = 1280; }, 0, 0x18003, "V603:Invalid horizontal size (1280) for XDCAM, should be 1440."},
    {"V604", 32, 0, [](S& s) { s.display_horizontal_size = 1280; }, 0, 0x18004, "V604:Invalid display horizontal size (1280) for XDCAM, should be 1440."},
    {"V606", 32, 0, [](S& s) { s.frame_rate = 24; }, 0, 0x18005, "V606:Invalid frame rate (24.00 fps) for XDCAM, should be 23.98, 25.00 or 29.97 fps."},
    {"V607", 32, 0, [](S& s) { s.def_vertical_size = 720; }, 0, 0x18006, "V607:Invalid vertical size (720) for XDCAM 1080, should be 1080."},
    {"V608", 32, 0, [](S& s) { s.display_vertical_size = 720; }, 0, 0x18007, "V608:Invalid display vertical size (720) for XDCAM 1080, should be 1080."},
    {"V612", 32, 0, [](S& s) { s.prog_frame = 1; }, 0, 0x1800b, "V612:Invalid progressive sequence flag (0) for XDCAM, should be 1."},
    {"V610", 35, 0, [](S& s) { s.def_vertical_size = 720; }, 0, 0x18008, "V610:Invalid video vertical size (720) for XDCAM 540, should be 540."},
    {"V611", 35, 0, [](S& s) { s.display_vertical_size = 1080; }, 0, 0x18009, "V611:Invalid display vertical size (1080) for XDCAM 540, should be 540."},
    {"V612", 36, 0, [](S& s) { s.prog_seq = 0; s.topfirst = 1; }, 0, 0x1800b, "V612:Invalid progressive sequence flag (0) for XDCAM, should be 1."},
    {"V609", 32, 0, [](S& s) { s.topfirst = 0; }, 0, 0x1800c, "V609:Invalid top-first flag (0) for XDCAM, should be 1."},
    {"V613", 32, 0, [](S& s) { s.N = 18; }, 0, 0x1800a, "V613:Invalid GOP structure (N=18, M=3) for XDCAM, should be for example N = 15, M = 3."},
    {"V615", 32, 0, [](S& s) { vbr(s); }, 0, 0x1800e, "V615:Invalid VBR bitrate for CBR XDCAM, should be CBR."},
    {"V616", 33, 0, [](S& s) { cbr(s); }, 0, 0x1800f, "V616:Invalid CBR bitrate for VBR XDCAM, should be VBR."},
    {"V617", 32, 0, [](S& s) { s.bit_rate = 24000000; }, 0, 0x18010, "V617:Invalid bitrate (24000000) for 25Mbit XDCAM, should be 25Mbit."},
    {"V619", 37, 0, [](S& s) { s.max_bit_rate = 17000000; }, 0, 0x18010, "V619:Invalid bitrate (17000000) for 17.5Mbit XDCAM, should be 17.5Mbit."},
    {"V620", 34, 0, [](S& s) { s.max_bit_rate = 34000000; }, 0, 0x18010, "V620:Invalid bitrate (34000000) for 35Mbit XDCAM, should be 35Mbit."},
    {"V618", 35, 0, [](S& s) { s.bit_rate = 12000000; }, 0, 0x18010, "V618:Invalid bitrate (12000000) for 12.5Mbit XDCAM, should be 12.5Mbit."},
    {"V621", 36, 0, [](S& s) { s.max_bit_rate = 8000000; }, 0, 0x18010, "V621:Invalid bitrate (8000000) for 8.75Mbit XDCAM, should be 8.75Mbit."},
    // XDCAM HD and EX
    {"V600", 39, 0, [](S& s) { s.profile = 1; s.vbv_buffer_size = 746; }, 0, 0x18000, "V600:Invalid video profile for XDCAM, should be 4:2:2."},
    {"V600", 38, 0, [](S& s) { s.profile = 1; }, 0, 0x18000, "V600:Invalid video profile for XDCAM, should be main."},
    {"V601", 38, 1, [](S& s) { s.level = 6; s.vbv_buffer_size = 448; }, 0, 0x18001, "V601:Invalid video level for XDCAM, should be high."},
    {"V601", 42, 0, [](S& s) { s.level = 4; }, 0, 0x18001, "V601:Invalid video level for XDCAM, should be high1440."},
    {"V602", 39, 0, [](S& s) { s.vbv_buffer_size = 1000; }, 0, 0x18002, "V602:Invalid VBV buffer size for XDCAM, should be 1088."},
    {"V614", 39, 0, [](S& s) { s.chroma_format = 1; }, 0, 0x1800d, "V614:Invalid chroma format for XDCAM, should be 4:2:2."},
    {"V630", 43, 0, [](S& s) { s.aspectratio = 2; }, 0, 0x18011, "V630:Invalid aspect ratio for XDCAM, should be 16:9."},
    {"V605", 38, 0, [](S& s) { s.frame_rate = k2997; }, 0, 0x18005, "V605:Invalid frame rate (29.97 fps) for XDCAM, should be 50.0 or 59.94 fps."},
    {"V605", 43, 0, [](S& s) { s.frame_rate = 24; }, 0, 0x18005, "V605:Invalid frame rate (24.00 fps) for XDCAM, should be 23.98, 25.0, 29.97, 50.0 or 59.94 fps."},
    {"V606", 41, 0, [](S& s) { s.frame_rate = 24; }, 0, 0x18005, "V606:Invalid frame rate (24.00 fps) for XDCAM, should be 23.98, 25.00 or 29.97 fps."},
    {"V612", 40, 0, [](S& s) { s.prog_seq = 0; s.topfirst = 1; }, 0, 0x1800b, "V612:Invalid progressive sequence flag (0) for XDCAM, should be 1."},
    {"V612", 41, 0, [](S& s) { s.prog_frame = 1; }, 0, 0x1800b, "V612:Invalid progressive sequence flag (0) for XDCAM, should be 1."},
    {"V609", 39, 0, [](S& s) { s.topfirst = 0; }, 0, 0x1800c, "V609:Invalid top-first flag (0) for XDCAM, should be 1."},
    {"V613", 43, 0, [](S& s) { s.frame_rate = k2997; s.N = 24; }, 0, 0x1800a, "V613:Invalid GOP structure (N=24, M=3) for XDCAM, should be for example N = 18, M = 3."},
    {"V613", 38, 0, [](S& s) { s.N = 15; }, 0, 0x1800a, "V613:Invalid GOP structure (N=15, M=3) for XDCAM, should be for example N = 12, M = 3."},
    {"V613", 39, 1, [](S& s) { setM(s, 4); s.N = 16; }, 0, 0x1800a, "V613:Invalid GOP structure (N=16, M=4) for XDCAM, should be for example N = 20, M = 3."},
};
// clang-format on

class CheckMutations : public ::testing::TestWithParam<Mutation> {};

// Builds the test name suffix for a row. GoogleTest accepts only letters, digits and underscores
// here and needs unique names within an instantiation. Rule and type alone would collide, as V503
// on type 25 occurs many times, so the row index is appended.
std::string nameOf(const ::testing::TestParamInfo<Mutation>& info)
{
    // The first two rows of kMutations become V135_type2_0 and V135_type2_1. The index is the
    // position in the table, so inserting a row renames the tests below it, which matters for
    // filters that name a single case. pal is not part of the name.
    return std::string(info.param.rule) + "_type" + std::to_string(info.param.type) + "_" +
           std::to_string(info.index);
}

} // namespace

// Runs once per table row. It proves three things in turn: the starting block passes, the change
// produces the expected code and text, and the result stays consistent under the other option
// bits. The change is applied once, and the later checks reuse the same altered block.
TEST_P(CheckMutations, BreaksExactlyItsRule)
{
    // A reference to the row is enough: the parameter lives as long as the test case runs, and
    // nothing here modifies it.
    const Mutation& m = GetParam();
    // A fresh block for each row, so a change made by one row cannot leak into the next.
    S s = defaults(m.type, m.pal);
    // Stops the test here if the untouched defaults already fail. Otherwise a broken default would
    // show up as a wrong code in the comparisons below and be blamed on the row's change.
    ASSERT_EQ(check(&s, 0).code, 0) << "the defaults must pass before the change";
    m.change(s);
    // With options 0 the check ends at the first rule that fails. With 2 it carries on and
    // collects further messages, which is the only way to see a rule that lies behind an earlier
    // failure.
    const CheckResult r = check(&s, m.options);
    // Holds for both kinds of row, because the code belongs to the first failing rule whatever the
    // options are. For V172 the change to chroma format 2 fails V074 first, so the expected code
    // is 0x20023 and not one from the DVB range.
    EXPECT_EQ(r.code, m.code);
    // Has to be an ASSERT: front() on an empty vector is undefined, so the test must leave before
    // reaching it.
    ASSERT_FALSE(r.messages.empty());
    // Splits the rows by what they can promise. With options 0 the row's rule is the first to fail
    // and its text must be the only one. With options 2 other messages precede it, so the text is
    // merely searched for.
    if (m.options == 0) {
        // Confirms that the check stops after the first failure. The change may well break further
        // rules: on the V135 rows, for instance, the type itself is invalid. A second message here
        // would mean the stop no longer works.
        EXPECT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages.front(), m.message);
        // Reporting every rule changes neither the first message nor the code.
        const CheckResult all = check(&s, MP2V_CHECK_ALL_RULES);
        // The code must come from the first failure, not the last. If the check overwrote it while
        // going on, this comparison would catch rows whose change breaks several rules at once.
        EXPECT_EQ(all.code, m.code);
        // Later messages are not examined, because one change may legitimately break further
        // rules. Only the order is fixed: the row's own rule still comes first.
        EXPECT_EQ(all.messages.front(), m.message);
    } else {
        // Looks for an exact match anywhere in the list, since the position depends on how many
        // general rules fail before. On failure the whole list is printed, which shows which rules
        // were reported in its place.
        EXPECT_NE(std::find(r.messages.begin(), r.messages.end(), m.message), r.messages.end())
            << "messages: " << ::testing::PrintToString(r.messages);
    }
    // Without the rules of the target formats a type rule does not fire.
    if (m.code < 0x20000 && m.options == 0) {
        // Format rules have codes below 0x20000. With them switched off the whole block must pass,
        // which also shows that the change breaks no general rule: a Video CD 336 pixels wide goes
        // from 0x101 to 0. Rows with general codes are left out, because their rule would still
        // fire.
        EXPECT_EQ(check(&s, MP2V_CHECK_NO_TYPE_RULES).code, 0);
    }
}

// General rules plus Video CD, Super Video CD, DVD, DVB and MicroMV. The row index restarts at 0
// in each instantiation, and the prefix keeps the full names apart. A further table would need a
// line here and a loop in EveryRuleTextHasARow.
INSTANTIATE_TEST_SUITE_P(General, CheckMutations, ::testing::ValuesIn(kMutations), nameOf);
// D-VHS, ATSC, HDV, D10 and CableLabs. Several of these rows rely on the picture helpers defined
// between the first and the second table.
INSTANTIATE_TEST_SUITE_P(Formats, CheckMutations, ::testing::ValuesIn(kMutations2), nameOf);
// HD DVD, Blu-ray and XDCAM. With options 0 these rows expect codes below 0x20000, so each of
// those also runs the pass without format rules.
INSTANTIATE_TEST_SUITE_P(Professional, CheckMutations, ::testing::ValuesIn(kMutations3), nameOf);

// Guards the tables against gaps: a rule added to the list from mp2vCheckRules without a row here
// makes this test fail. It runs no check itself and only compares ids, so whether a row really
// triggers its rule is left to BreaksExactlyItsRule.
TEST(Mp2vCheck, EveryRuleTextHasARow)
{
    // Collects whole messages. Rows that expect the same text, such as the two V139 rows, collapse
    // into one entry.
    std::set<std::string> covered;
    // The three tables have to be walked separately because they are distinct arrays. Leaving one
    // out would report its rules as having no row.
    for (const Mutation& m : kMutations)
        covered.insert(m.message);
    for (const Mutation& m : kMutations2)
        covered.insert(m.message);
    for (const Mutation& m : kMutations3)
        covered.insert(m.message);
    std::set<std::string> ruleIds;
    for (const std::string& msg : covered)
        ruleIds.insert(msg.substr(0, 4));
    // Filled in by mp2vCheckRules with the number of entries. Starting from 0 means the loop below
    // would simply not run if the count were left untouched.
    int n = 0;
    const Mp2vRuleText* rules = mp2vCheckRules(&n);
    // Walks the rule list and not the tables, so the comparison goes in one direction: it finds
    // rules without a row. A row with a text that the check does not produce is caught by
    // BreaksExactlyItsRule instead.
    for (int i = 0; i < n; ++i) {
        // V165 cannot have a row: it reports a null block, while a row always starts from a filled
        // one. The NullBlock test covers it.
        if (std::string(rules[i].id) == "V165")
            continue; // the null block, tested on its own
        // The id is cut to four characters before the lookup, so an id that carries something
        // after the number still matches its rows. EXPECT lets the loop go on, and one run lists
        // every rule without a row.
        EXPECT_TRUE(ruleIds.count(std::string(rules[i].id).substr(0, 4)))
            << rules[i].id << " has no row";
    }
    // The tables go from V160 straight to V162. Together with the loop above this pins that V161
    // is absent from the rule list as well: if it were listed, the lookup would find no row for
    // it.
    EXPECT_EQ(ruleIds.count("V161"), 0u);
}

// --- boundaries that pass ----------------------------------------------------------------

struct Passing {
    // Printed only when the case fails. It is not used as the test name, since it contains spaces
    // and punctuation that GoogleTest does not accept there. It describes the boundary, for
    // example "N equal to M": V138 refuses N = 2 with M = 3 but lets N = 3 through.
    const char* what;
    // Selects the defaults as in Mutation. It also decides what counts as a boundary: offset 1400
    // passes on a DVD 720 pixels wide, where the range ends at 1440, while the V132 row has the
    // same offset fail at 704, where it ends at 1312.
    int type;
    int pal;
    // May be empty. Entries such as "VCD PAL" or "D10 NTSC" test the unchanged defaults, this time
    // with full reporting. Others move a field exactly onto its limit, or spoil a field that must
    // not be read in that configuration.
    void (*change)(S&);
};

// clang-format off
const Passing kPassing[] = {
    {"N at 128, M at 8", 2, 0, [](S& s) { s.N = 128; setM(s, 8); }},
    {"N equal to M", 2, 0, [](S& s) { s.N = 3; }},
    {"entry 0 backward half is not read", 2, 0, [](S& s) { s.motion_data[0].back_hor_f_code = 0; s.motion_data[0].sxb = -5; }},
    {"entries from M on are not read", 2, 0, [](S& s) { s.motion_data[5].forw_hor_f_code = 0; }},
    {"MPEG-2 free frame rate", 2, 1, [](S& s) { s.frame_rate_code = 0; s.frame_rate = 25.0; }},
    {"MPEG-2 code with no frame_rate", 2, 1, [](S& s) { s.frame_rate = 0; }},
    {"write_sde off ignores colour", 2, 0, [](S& s) { s.color_primaries = 3; s.video_format = 9; }},
    {"constant quantiser skips V300", 2, 0, [](S& s) { s.constant_bitrate = MP2V_RATE_CONST_QUANTIZER; s.avg_bit_rate = s.max_bit_rate = s.min_bit_rate = 0; }},
    {"4:2:2 unrestricted level at 3840x2160", 2, 0, [](S& s) { s.profile = 7; s.level = 15; s.def_horizontal_size = 3840; s.def_vertical_size = 2160; }},
    {"720x576 at 25 fps fills Main level exactly", 2, 1, [](S&) {}},
    {"video type 46 is a type", 46, 1, [](S&) {}},
    {"VCD PAL", 1, 1, [](S&) {}},
    {"VCD at 23.976 fps", 1, 0, [](S& s) { rateCode(s, 1); }},
    {"VCD bit rate at both ends", 1, 0, [](S& s) { s.bit_rate = 1151929; }},
    {"SVCD vbv at 112", 3, 1, [](S& s) { s.vbv_buffer_size = 112; }},
    {"DVD 720 with offset 1400", 4, 0, [](S& s) { s.write_pde = 1; s.frame_centre_horizontal_offset = 1400; }},
    {"DVD 720 with offset -1440", 4, 1, [](S& s) { s.write_pde = 1; s.frame_centre_horizontal_offset = -1440; }},
    {"DVD-Video 352 has no offset range", 4, 0, [](S& s) { size(s, 352, 240); progressive(s); s.write_pde = 1; s.frame_centre_horizontal_offset = 5000; }},
    {"DVD-VR 544x576 with display 540", 14, 1, [](S& s) { size(s, 544, 576); s.write_sde = 1; s.display_horizontal_size = 540; }},
    {"DVD NTSC colours 6", 4, 0, [](S& s) { s.write_sde = 1; s.color_primaries = s.transfer_characteristics = s.matrix_coefficients = 6; }},
    {"DVD at 23.976 with pulldown", 4, 0, [](S& s) { s.frame_rate = k2398; s.video_pulldown_flag = 2; s.prog_frame = 1; }},
    {"MPEG-1 DVD-VR 16:9", 15, 1, [](S& s) { s.aspectratio = 3; }},
    {"DVB at High level needs 16:9 or 2.21:1 only", 8, 0, [](S& s) { s.level = 4; s.aspectratio = 4; size(s, 1920, 1080); s.frame_rate = 20; }},
    {"DVB 352x288 PAL", 8, 1, [](S& s) { size(s, 352, 288); }},
    {"DVHS standard definition", 10, 0, [](S& s) { dvhsSd(s); }},
    {"DVHS 1440", 10, 0, [](S& s) { dvhs1440(s); }},
    {"DVHS 720", 10, 1, [](S& s) { dvhs720(s); }},
    {"DVHS 1920", 10, 0, [](S& s) { dvhs1920(s); }},
    {"ATSC 704x480 at 29.97 interlaced", 11, 0, [](S& s) { size(s, 704, 480); }},
    {"ATSC 1920x1080 at 30 interlaced", 11, 0, [](S& s) { s.frame_rate = 30; }},
    {"ATSC 1280x720 progressive", 11, 0, [](S& s) { size(s, 1280, 720); progressive(s); }},
    {"HDV HD1 720 NTSC", 18, 0, [](S& s) { size(s, 720, 480); s.frame_rate = k5994; s.N = 12; }},
    {"HDV HD1 1280 at 50 fps", 18, 1, [](S& s) { rateCode(s, 6); s.level = 4; s.N = 12; }},
    {"HDV HD2 NTSC defaults", 19, 0, [](S&) {}},
    {"D10 NTSC", 29, 0, [](S&) {}},
    {"D10 PAL", 23, 1, [](S&) {}},
    {"CableLabs HD", 24, 0, [](S& s) { s.level = 4; s.aspectratio = 3; size(s, 1920, 1080); s.max_bit_rate = 0; }},
    {"HD DVD 720x480 pulldown 4 at 23.976", 25, 0, [](S& s) { hdDvd720(s); pulldownOn(s, 4); s.frame_rate = k2398; }},
    {"HD DVD 720x576 pulldown 7 at 25", 25, 1, [](S& s) { hdDvd720(s); pulldownOn(s, 7); }},
    {"HD DVD 1280x720 at 59.94", 25, 0, [](S& s) { hdDvd1280(s); }},
    {"HD DVD 352x288 at 25", 25, 1, [](S& s) { hdDvd352(s); }},
    {"Blu-ray 1920 progressive at 24", 27, 0, [](S& s) { progressive(s); s.frame_rate = 24; }},
    {"Blu-ray N 30 at 29.97", 27, 0, [](S& s) { s.N = 30; }},
    {"Blu-ray 1280 at 59.94", 27, 0, [](S& s) { bd1280(s); }},
    {"XDCAM N 15 M 3", 32, 1, [](S& s) { s.N = 15; }},
    {"XDCAM EX 720 at 59.94 with N 36", 43, 0, [](S& s) { s.N = 36; }},
};
// clang-format on

class CheckPasses : public ::testing::TestWithParam<Passing> {};

// The counterpart of the tables above: values on the limit must be accepted. It catches a
// comparison that is off by one in the strict direction, which the failing rows cannot see, since
// they lie just outside the range.
TEST_P(CheckPasses, NoRuleFails)
{
    const Passing& p = GetParam();
    // Not checked before the change, unlike in BreaksExactlyItsRule. EveryTypePassesItsOwnDefaults
    // already covers the unchanged blocks.
    S s = defaults(p.type, p.pal);
    p.change(s);
    // Reporting every rule makes no difference to a passing block, but when a case fails the
    // output names all the rules involved and not just the first.
    const CheckResult r = check(&s, MP2V_CHECK_ALL_RULES);
    // Since the instantiation has no naming function, the test itself only carries a number. The
    // text from the row is therefore added to the failure output to identify the case.
    EXPECT_EQ(r.code, 0) << p.what << ": " << ::testing::PrintToString(r.messages);
    // Code 0 alone would not be enough: a rule that printed a message without setting the code
    // would slip through.
    EXPECT_TRUE(r.messages.empty());
}

// Without a name generator GoogleTest numbers the cases from 0 in table order.
INSTANTIATE_TEST_SUITE_P(Boundaries, CheckPasses, ::testing::ValuesIn(kPassing));

// --- every type against its own defaults -------------------------------------------------

TEST(Mp2vCheck, EveryTypePassesItsOwnDefaults)
{
    // Runs past the highest type used in the tables, which is 49, so that types without a row of
    // their own are also checked against their defaults.
    for (int type = 0; type <= 50; ++type) {
        // Each type is tried with both systems, since defaults can differ in size, frame rate and
        // GOP length between NTSC and PAL.
        for (int pal : {0, 1}) {
            S s = defaults(type, pal);
            const CheckResult r = check(&s, 0);
            // These four numbers are the gaps in the range 0 to 50: the check does not know them
            // as types and must refuse them whatever else the block holds. The V135 row uses 44
            // for the same reason.
            if (type == 5 || type == 6 || type == 7 || type == 44) {
                // The type rule has to be the one that decides. Any other code would mean that
                // some rule ran before V135 and objected to the block.
                EXPECT_EQ(r.code, 0x2002c) << type;
                // An ASSERT because the next comparison reads element 0. It also confirms that
                // with options 0 nothing is reported after the type was refused.
                ASSERT_EQ(r.messages.size(), 1u);
                // The number is put together at run time because it is the one part that varies.
                // The rest of the text is the same for the four types.
                EXPECT_EQ(r.messages[0], "V135:Invalid video mpeg type (" + std::to_string(type) +
                                             "), range is 0 .. 15.");
            } else {
                // EXPECT keeps the loops going, so one run shows all the types whose defaults
                // break a rule, with the system and the messages in the output.
                EXPECT_EQ(r.code, 0) << "type " << type << (pal ? " PAL: " : " NTSC: ")
                                     << ::testing::PrintToString(r.messages);
            }
        }
    }
}

// --- options and the message channel -------------------------------------------------------

TEST(Mp2vCheck, FirstCodeWinsAndOptionTwoReportsAll)
{
    // Type 2 is subject to the general rules but has no format section in the tables, so the three
    // failures below come from general rules only.
    S s = defaults(2, 0);
    // Above the limit of 128, but still greater than M, so V136 fires without dragging in the N/M
    // comparison of V138.
    s.N = 200;     // V136
    // Out of the range 0 to 3. This rule lies behind the structure rules and ahead of the profile
    // rules, which makes it the middle one of the three.
    s.dc_prec = 4; // V056
    // A number that exists as an MPEG-2 profile but is not among the four accepted here.
    // ProfileLevelTable shows that its rows are defined yet hold no limits.
    s.profile = 3; // V070
    // Stops at V136, so the other two mistakes stay invisible in this run. The result is kept to
    // compare the later runs with it.
    const CheckResult first = check(&s, 0);
    EXPECT_EQ(first.code, 0x2002d);
    EXPECT_EQ(first.messages, (std::vector<std::string>{"V136:Invalid video I frame distance (200), range is 1 .. 128."}));
    const CheckResult all = check(&s, MP2V_CHECK_ALL_RULES);
    // Still the code of V136, although V056 and V070 have failed afterwards.
    EXPECT_EQ(all.code, 0x2002d);
    // At least three and not exactly three, because a bad profile may trip further rules that
    // depend on it. ASSERT protects the accesses to elements 0 to 2.
    ASSERT_GE(all.messages.size(), 3u);
    EXPECT_EQ(all.messages[0], first.messages[0]);
    // The messages come in the order in which the rules run, not by rule number: V136 stands ahead
    // of V056, as the structure rules are evaluated before the value ranges.
    EXPECT_EQ(all.messages[1], "V056:Invalid video dc precision (4), range is 0 .. 3.");
    EXPECT_EQ(all.messages[2], "V070:Invalid video MPEG-2 profile (3), must be 1, 4, 5 or 7.");
    // Other option bits change nothing.
    EXPECT_EQ(check(&s, 0xFFFFFFFC).messages, first.messages);
}

// Shows both halves of the option: a format rule is silenced, a general rule is not. The second
// part reuses the altered block, so the Video CD mistake is still in it when the general one is
// added.
TEST(Mp2vCheck, OptionOneSkipsOnlyTheFormatRules)
{
    S s = defaults(1, 0);
    s.def_horizontal_size = 336; // a Video CD rule
    // 336 is a legal MPEG-1 width, between 16 and 4095. Only V092 objects, because Video CD wants
    // 352, so without the format rules nothing is left to fail.
    EXPECT_EQ(check(&s, MP2V_CHECK_NO_TYPE_RULES).code, 0);
    // Zero lies below the range 1 to 128 and breaks V136. It is smaller than M as well, but V136
    // comes before V138 and so supplies the code.
    s.N = 0; // a general rule
    EXPECT_EQ(check(&s, MP2V_CHECK_NO_TYPE_RULES).code, 0x2002d);
}

// Code 0 means that the rate is given by the frame_rate field alone. The test fixes that MPEG-2
// accepts this while MPEG-1 does not, even with a usable rate in the field.
TEST(Mp2vCheck, FrameRateCodeZero)
{
    // The PAL defaults of type 2 run at 25 fps. Only the code is cleared, so frame_rate stays
    // valid. With that field at 0 too, the block would fail V039, as one of the rows in kMutations
    // shows.
    S mpeg2 = defaults(2, 1);
    mpeg2.frame_rate_code = 0;
    EXPECT_EQ(check(&mpeg2, 0).code, 0);
    S mpeg1 = defaults(0, 1);
    mpeg1.frame_rate_code = 0;
    // Set explicitly so that the refusal cannot be put down to a missing rate: MPEG-1 needs a code
    // from 1 to 8 whatever this field says.
    mpeg1.frame_rate = 25.0;
    EXPECT_EQ(check(&mpeg1, 0).code, 0x20008);
}

// A DVD whose frame rate fits neither system still has to be measured against one of them once all
// rules are reported. The test fixes that the PAL limits are used in that case, even for a block
// that started as NTSC.
TEST(Mp2vCheck, DvdFrameClassInvalidThenPalRules)
{
    S s = defaults(4, 0);
    // 23.976 fps without pulldown. The same rate passes in kPassing once pulldown 2 and
    // progressive frames are set, so it is the missing pulldown that makes V110 fail here.
    s.frame_rate = k2398;
    const CheckResult r = check(&s, MP2V_CHECK_ALL_RULES);
    EXPECT_EQ(r.code, 0x4000);
    // Two messages are needed before element 1 can be read: V110 itself and the first rule of the
    // PAL branch.
    ASSERT_GE(r.messages.size(), 2u);
    // The block still has the 480 lines of the NTSC defaults, which only the PAL branch objects
    // to. The NTSC branch would have accepted them.
    EXPECT_EQ(r.messages[1], "V112:Invalid video vertical size (480) for PAL DVD, should be 576 or 288.");
}

// Feeds values that would be invalid as an index, a shift count, a divisor or a loop bound. With
// all rules reported the check goes on after the range rule has failed, so the later rules see
// these values and must guard against them on their own.
TEST(Mp2vCheck, OutOfTableValuesWithOptionTwoStayInBounds)
{
    // A profile and level outside the table count as an undefined combination.
    S s = defaults(2, 0);
    // Outside the accepted profiles 1, 4, 5 and 7 and also beyond the table, where it must not be
    // used as an index as it stands.
    s.profile = 9;
    // Larger than any known level. Since a higher number means a tighter level (10 is stricter
    // than 8), the picture size is already refused before the profile rules are reached.
    s.level = 40;
    CheckResult r = check(&s, MP2V_CHECK_ALL_RULES);
    EXPECT_EQ(r.code, 0x20004); // the level already fails the size rules
    // Searched for and not indexed, because the size and profile messages come first and their
    // number is of no interest here. What counts is that the lookup led to V072.
    EXPECT_NE(std::find(r.messages.begin(), r.messages.end(), "V072:Invalid video profile/level combination."),
              r.messages.end());
    // Large negative values test the other end of the table. An offset such as profile - 1 is
    // still representable, but points far in front of the first row.
    s.profile = -2000000000;
    s.level = -2000000000;
    // This time the level no longer trips the size rules, so the profile rule V070 supplies the
    // code, in contrast to 0x20004 for level 40.
    EXPECT_EQ(check(&s, MP2V_CHECK_ALL_RULES).code, 0x2001f);

    // An MPEG-1 frame-rate code outside 1..8 gives rate 0.
    S v = defaults(1, 0);
    // MPEG-1 takes its rate from the code, so a code outside the table would be used as an index.
    // The range rule V039 fails first with 0x20008, but the Video CD rules still need a rate
    // afterwards.
    v.frame_rate_code = 77;
    r = check(&v, MP2V_CHECK_ALL_RULES);
    // The general code comes first. The search below then shows that the Video CD rule ran as well
    // and was given the rate 0.00.
    EXPECT_EQ(r.code, 0x20008);
    EXPECT_NE(std::find(r.messages.begin(), r.messages.end(),
                        "V089:Invalid video frame rate (0.00 fps) for VCD, should be 23.98, 25.0 or 29.97 fps."),
              r.messages.end());

    // Extreme values: no shift, division or conversion goes out of range.
    S x = defaults(32, 0);
    // Below the range 1 to 8, and a divisor of zero for any GOP calculation such as N / M. The
    // XDCAM GOP rule V613 works out a suggestion and has to cope with this.
    x.M = 0;
    // Works together with the search width in the next step. In the rows for V160 to V164 the
    // width fails at 4 shifted left by the f_code: 128 at code 5, 32 at code 3, 64 at code 4.
    // Shifting an int by 1000 is undefined, so the code has to be limited first.
    x.motion_data[0].forw_hor_f_code = 1000;
    // The largest int. Adding to it or multiplying it in int arithmetic would overflow.
    x.motion_data[0].sxf = 2147483647;
    // Fits no integer type. The messages print bit rates as whole numbers, and converting a double
    // that is out of range to an integer is undefined in C++.
    x.bit_rate = 1e300;
    // The same on the negative side, and at the same time a maximum below the average, so the
    // comparisons between the rates are exercised too.
    x.max_bit_rate = -1e300;
    // Together with the sizes below it makes the sample rate product enormous, which is harmless
    // in double but not once it is converted to an integer.
    x.frame_rate = 1e300;
    // Multiplied by the height this exceeds the int range, so the picture area cannot be computed
    // in int.
    x.def_horizontal_size = 2147483647;
    // The smallest int, written as a subtraction because 2147483648 does not fit an int and the
    // minus sign would only be applied to it afterwards.
    x.def_vertical_size = -2147483647 - 1;
    r = check(&x, MP2V_CHECK_ALL_RULES);
    // The exact code is left open, since many rules fail at once. The test is mainly about the run
    // finishing without an invalid operation, which is most telling in a build with sanitizers.
    EXPECT_NE(r.code, 0);
    // N is 15 from the defaults and M is 0, so no sensible suggestion exists. The text with N = 0,
    // M = 0 proves that the rule was reached and avoided the division.
    EXPECT_NE(std::find(r.messages.begin(), r.messages.end(),
                        "V613:Invalid GOP structure (N=15, M=0) for XDCAM, should be for example N = 0, M = 0."),
              r.messages.end());
    // The opposite extreme: M sets how many motion_data entries are read, as the entry "entries
    // from M on are not read" in kPassing shows. A loop bounded by this value alone would run far
    // beyond the block.
    x.M = 2147483647;
    r = check(&x, MP2V_CHECK_ALL_RULES);
    EXPECT_NE(r.code, 0);
}

// A null block is not treated as a failed rule: it returns 2, a value outside the code ranges used
// in the tables, but it still prints a message. EveryRuleTextHasARow leaves V165 out because it is
// covered here.
TEST(Mp2vCheck, NullBlock)
{
    // helper check() hands the pointer on unchanged, so this reaches the test for null before any
    // field is read.
    const CheckResult r = check(nullptr, 0);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.messages, (std::vector<std::string>{"V165:Invalid mpeg_v_settings parameter."}));
}

// The check obtains its printer by name through a callback, and r.asked records the names
// requested. One request has to serve for several messages, and nothing else may be looked up.
TEST(Mp2vCheck, AsksOnlyOnceAndOnlyForErrPrintf)
{
    S s = defaults(4, 0);
    // Two mistakes, V136 here and V056 in the next step, so that at least two messages are
    // printed. With a single message a lookup per message could not be told from a single lookup.
    s.N = 200;
    s.dc_prec = 9;
    const CheckResult r = check(&s, MP2V_CHECK_ALL_RULES);
    // Compares the whole list, so a repeated request fails as well as a request under another
    // name.
    EXPECT_EQ(r.asked, (std::vector<std::string>{"err_printf"}));
    // Makes sure the comparison above means something: several messages did go out after that one
    // request.
    EXPECT_GE(r.messages.size(), 2u);
}

namespace {
// A lookup callback that finds nothing. It lets the test distinguish a missing callback from a
// callback that has no printer to offer.
void* noPrinter(const char*)
{
    return nullptr;
}
} // namespace

// Covers both ways of having no printer: no callback at all, and a callback that returns null. In
// both cases the message has to appear on stderr and the returned code must stay the same.
TEST(Mp2vCheck, WithoutPrinterMessagesGoToDebugOutput)
{
    S s = defaults(2, 0);
    // One above the limit of 128, which gives exactly one message and so a fixed text to compare
    // with.
    s.N = 129;
    // Capturing has to start before the call, and GetCapturedStderr ends it. GoogleTest allows one
    // active capture at a time, so the second part starts its own only after the first has been
    // read.
    testing::internal::CaptureStderr();
    // Calls the function directly because the check() helper supplies a callback of its own, as
    // r.asked in the previous test shows.
    EXPECT_EQ(builtinVideoChkSettings(nullptr, &s, 0, nullptr), 0x2002d);
    // The fallback adds a line break that the message itself lacks. Since the complete output is
    // compared, anything else written to stderr during the call would fail the test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "V136:Invalid video I frame distance (129), range is 1 .. 128.\n");
    testing::internal::CaptureStderr();
    // Here the callback is called and returns null. The check has to test that result before using
    // it as a function.
    EXPECT_EQ(builtinVideoChkSettings(noPrinter, &s, 0, nullptr), 0x2002d);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "V136:Invalid video I frame distance (129), range is 1 .. 128.\n");
}

// Callers may pass a block that does not start at an aligned address, so the check has to read its
// fields without relying on the alignment of the struct.
TEST(Mp2vCheck, UnalignedBlock)
{
    // The buffer is aligned to 8, which makes the offset of 3 reliably odd. Without alignas the
    // buffer could start anywhere, and adding 3 might by chance give an aligned address. The 3
    // extra bytes make room for the shifted copy.
    alignas(8) unsigned char raw[sizeof(S) + 3];
    const S s = defaults(38, 1);
    // Copied byte by byte, since assigning through a misaligned pointer would itself be the
    // problem the test is about. The intact block s serves as the source.
    std::memcpy(raw + 3, &s, sizeof(s));
    const CheckResult r = check(reinterpret_cast<const S*>(raw + 3), 0);
    // Same result as for the aligned defaults of this type. A misread field would most likely
    // break a range rule and give another code.
    EXPECT_EQ(r.code, 0);
}

// The cases fit a comparison after cutting both values to two decimals: 25.0 and 25.009 both
// become 25.00 and are equal, while 24.999 becomes 24.99 and differs although it is closer. A
// plain tolerance would give the opposite result for these two.
TEST(Mp2vCheck, FrameRateEquality)
{
    struct {
        // The first value is the one under test: the exact constants such as k2398 are compared
        // with their usual short forms, where 23.976 matches but 23.98 does not.
        double a;
        double b;
        // The last case, 0.0 against -0.001, settles the direction of the cut: toward zero both
        // give 0, whereas rounding down would turn the second into -0.01.
        bool same;
    } cases[] = {
        {k2398, 23.976, true},
        {k2398, 23.98, false},
        {k2997, 29.97, true},
        {k5994, 59.94, true},
        {25.0, 25.009, true},
        {25.0, 24.999, false},
        {29.97, 30.0, false},
        {0.0, -0.001, true},
    };
    // The two values are added to the output because the cases have no names of their own.
    for (const auto& c : cases)
        EXPECT_EQ(sameFrameRate(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Checks the limits the general rules rely on, at selected points: the accepted profiles with
// their levels, combinations that do not exist, and numbers just outside the table.
TEST(Mp2vCheck, ProfileLevelTable)
{
    struct {
        // 1, 4, 5 and 7 are the profiles V070 accepts. 2 and 3 are also looked up, and 0 and 8 lie
        // just outside the rows and must give an undefined combination.
        int profile;
        // A lower number is a higher level: 4 permits a width of 1920 and 10 only 352. Level 15 is
        // undefined in the table even for profile 7, although kPassing accepts 7/15 at 3840x2160,
        // so the check must handle that pair apart from the table.
        int level;
        // Separates two kinds of zero limits. 2/6 is a defined combination without limits here,
        // while 7/6 does not exist at all. Looking at maxWidth alone could not tell them apart.
        bool defined;
        // Largest width for the pair, 0 where there is none. The V084 row shows it in use: 1936
        // pixels at profile 7, level 4 are refused with a limit of 1920.
        int width;
        // Largest vbv_buffer_size for the pair. The 112 for 4/8 is the limit in the V088 row,
        // where 113 is refused.
        int vbv;
    } cases[] = {
        {1, 4, true, 1920, 746},
        {1, 6, true, 1440, 597},
        {1, 8, true, 720, 149},
        {1, 10, false, 0, 0},
        {2, 6, true, 0, 0},
        {3, 8, true, 0, 0},
        {3, 10, true, 0, 0},
        {4, 4, true, 1920, 597},
        {4, 6, true, 1440, 448},
        {4, 8, true, 720, 112},
        {4, 10, true, 352, 29},
        {5, 8, true, 720, 112},
        {5, 6, false, 0, 0},
        {7, 4, true, 1920, 2880},
        {7, 6, false, 0, 0},
        {7, 8, true, 720, 576},
        {7, 10, false, 0, 0},
        {4, 15, false, 0, 0},
        {7, 15, false, 0, 0},
        {0, 4, false, 0, 0},
        {8, 4, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Returns a reference for any input, including pairs outside the table, so callers can
        // read the row without testing for null and have to look at defined instead.
        const Mp2vProfileLevel& row = profileLevelLimits(c.profile, c.level);
        // Profile and level are printed as a pair, which identifies the case in the loop.
        EXPECT_EQ(row.defined, c.defined) << c.profile << "/" << c.level;
        EXPECT_EQ(row.maxWidth, c.width) << c.profile << "/" << c.level;
        EXPECT_EQ(row.maxVbv, c.vbv) << c.profile << "/" << c.level;
    }
    // 4:2:2 profile at main level, where the height limit depends on the frame rate. The D10 rows
    // need these larger pictures: 608 lines for PAL and 512 for NTSC.
    const Mp2vProfileLevel& m422 = profileLevelLimits(7, 8);
    // Applies at 25 fps. In the main profile the limit there is 576, as the V085 row shows with
    // 600 lines.
    EXPECT_EQ(m422.maxHeight25, 608);
    EXPECT_EQ(m422.maxHeightOther, 512);
    // Equals 720 * 512 * 30. The PAL picture stays below it with 720 * 608 * 25 = 10944000, so
    // both D10 sizes fit.
    EXPECT_EQ(m422.maxSamples422, 11059200);
    // The vertical f_code limit for field pictures, which is tighter than for frames: the V081
    // rows show 5 for frames and 4 for fields at main level, and low level goes down to 3.
    EXPECT_EQ(profileLevelLimits(4, 10).maxVertFcodeField, 3);
    // The limit depends on the chroma format, so the row keeps separate figures for 4:2:0 and
    // 4:2:2. This one equals 1920 * 1088 * 40.
    EXPECT_EQ(profileLevelLimits(1, 4).maxSamples420, 83558400);
    // Given in Mbit/s, while the settings hold bit/s, so a comparison has to scale it: 80 stands
    // for 80000000. V087 prints the scaled limit, for example 15000000 at main level.
    EXPECT_EQ(profileLevelLimits(4, 4).maxMbits, 80);
}
