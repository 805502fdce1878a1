// A value typed into a settings dialog is the value kept: the rules that tie two fields
// together (the target rate never above the maximum) act on the number the user commits,
// not on the digits typed on the way to it.

#include <ostream>

#include <gtest/gtest.h>

#include <QSpinBox>
#include <QTest>

#include "hostdialog.h"
#include "kxblocks/h264_v_settings.h"
#include "kxblocks/m4_v_settings.h"
#include "kxblocks/mpeg_v_settings.h"
#include "kxblocks/vc1_v_settings.h"

namespace {

using hostdlg::blockOf;
using hostdlg::setBlock;

struct Rates {
    double target;
    double maximum;
};

// One rate pair: the module, how a block is put in its variable-rate mode (with both
// rows shown), and the block's two rates in the units the dialog shows.
struct RatePairCase {
    const char* module;
    void (*variableRate)(KxCodec* codec);
    Rates (*stored)(KxCodec* codec);
    int target;        // set first (committed)
    int maximum;       // set first (committed)
    const char* typed; // then typed into the maximum and committed with Return
};

template <class S, class F>
void editBlock(KxCodec* codec, F change)
{
    S s = blockOf<S>(codec);
    change(s);
    setBlock(codec, s);
}

const RatePairCase kRatePairs[] = {
    {"mpegvenc", [](KxCodec* c) { editBlock<mpeg_v_settings>(c, [](mpeg_v_settings& s) { s.constant_bitrate = MP2V_RATE_VARIABLE; }); },
     [](KxCodec* c) {
         const auto s = blockOf<mpeg_v_settings>(c);
         return Rates{s.avg_bit_rate / 1000.0, s.max_bit_rate / 1000.0};
     },
     5000, 9500, "9000"},
    {"h264venc", [](KxCodec* c) { editBlock<h264_v_settings>(c, [](h264_v_settings& s) {
                                      s.bit_rate_mode = AVC_RATE_VARIABLE;
                                      s.hrd_maintain = 1;
                                  }); },
     [](KxCodec* c) {
         const auto s = blockOf<h264_v_settings>(c);
         return Rates{double(s.bit_rate), double(s.max_bit_rate)};
     },
     5000000, 9500000, "9000000"},
    {"vc1venc", [](KxCodec* c) { editBlock<vc1_v_settings>(c, [](vc1_v_settings& s) { s.bit_rate_mode = VC1_RATE_VARIABLE; }); },
     [](KxCodec* c) {
         const auto s = blockOf<vc1_v_settings>(c);
         return Rates{double(s.bit_rate), double(s.max_bit_rate)};
     },
     5000000, 9500000, "9000000"},
    {"mpeg4venc", [](KxCodec* c) { editBlock<m4_v_settings>(c, [](m4_v_settings& s) { s.rc_mode = MP4V_RATE_VARIABLE; }); },
     [](KxCodec* c) {
         const auto s = blockOf<m4_v_settings>(c);
         return Rates{double(s.target_bitrate), double(s.max_bitrate)};
     },
     // Within the level's limit, which the dialog keeps the rates to.
     3000000, 6000000, "5000000"},
};

void PrintTo(const RatePairCase& c, std::ostream* os)
{
    *os << c.module;
}

class TypedRatePair : public ::testing::TestWithParam<RatePairCase> {};

TEST_P(TypedRatePair, TypingTheMaximumKeepsTheTargetBelowIt)
{
    const RatePairCase& c = GetParam();
    auto codec = hostdlg::newCodec(c.module);
    ASSERT_NE(codec, nullptr);
    c.variableRate(codec.get());
    bool shown = false;
    hostdlg::edit(
        c.module, codec.get(),
        [&c](QDialog* d) {
            auto* target = d->findChild<QSpinBox*>(QStringLiteral("targetRateSpin"));
            auto* maximum = d->findChild<QSpinBox*>(QStringLiteral("maxRateSpin"));
            EXPECT_TRUE(target && maximum);
            if (!target || !maximum)
                return hostdlg::End::Cancel;
            EXPECT_TRUE(target->isVisibleTo(d) && target->isEnabled());
            EXPECT_TRUE(maximum->isVisibleTo(d) && maximum->isEnabled());
            maximum->setValue(c.maximum);
            target->setValue(c.target);
            // The user selects the maximum and types the new one.
            maximum->setFocus();
            maximum->selectAll();
            QTest::keyClicks(maximum, QString::fromLatin1(c.typed));
            QTest::keyClick(maximum, Qt::Key_Return);
            return hostdlg::End::Ok;
        },
        &shown);
    ASSERT_TRUE(shown);
    const Rates kept = c.stored(codec.get());
    EXPECT_EQ(kept.maximum, QString::fromLatin1(c.typed).toDouble()) << c.module;
    EXPECT_EQ(kept.target, c.target) << c.module;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TypedRatePair, ::testing::ValuesIn(kRatePairs),
                         [](const ::testing::TestParamInfo<RatePairCase>& i) { return std::string(i.param.module); });

} // namespace
