// Mp4Dlg on its own: how the block sets the controls and how the controls write it.

#include <QLabel>
#include <QLineEdit>

#include <cstddef>
#include <cstring>

#include "mp4_test_helpers.h"
#include "mp4dlg.h"

using namespace mp4test;

// The block layout the multiplexer and the dialog agree on.
static_assert(sizeof(mp4mux_set_struct) == 4096);
// The plug-in tests address these fields by the raw offsets 4, 8 and 60, so a member that moves
// stops the build here instead of making those tests write into the wrong bytes.
static_assert(offsetof(mp4mux_set_struct, compatibility) == 4);
static_assert(offsetof(mp4mux_set_struct, av_interleave) == 8);
static_assert(offsetof(mp4mux_set_struct, atom_order) == 60);

namespace {

const char* const kCompButtons[] = {"cStandard", "cSony", "cApple", "cISMA", "cQT", "cXDCAM"};

mp4mux_set_struct makeBlock(int comp, int interleave = 2, int atom = 0)
{
    mp4mux_set_struct s;
    // The fill has to come before the three assignments, which it would otherwise overwrite with
    // 0x3c3c3c3c.
    std::memset(&s, 0x3c, sizeof s); // bytes the dialog does not know pass through
    s.compatibility = comp;
    s.av_interleave = interleave;
    s.atom_order = atom;
    return s;
}

// Puts one block through a visible dialog: the constructor hands the block, the restriction and
// the title to setSettings, c() reaches a control by its object name, and result() reads the
// controls back through getSettings. Each test case builds a new one, so no selection carries
// over.
struct Shown {
    Mp4Dlg dlg;
    explicit Shown(const mp4mux_set_struct& s, bool restricted = false, const QString& title = QString())
    {
        dlg.setSettings(&s, restricted, title);
        dlg.show();
    }
    template <class W>
    W* c(const char* name) { return control<W>(&dlg, name); }
    mp4mux_set_struct result(QByteArray* title = nullptr)
    {
        // Left unset on purpose of the check: getSettings has to fill all 4096 bytes, the unknown
        // ones included, or the memcmp in UnknownBytesPassThrough fails.
        mp4mux_set_struct out;
        // A title that getSettings leaves alone would come back as "stale", so the tests that
        // expect an empty title prove that it is cleared.
        QByteArray t("stale");
        dlg.getSettings(&out, &t);
        if (title)
            *title = t;
        return out;
    }
};

} // namespace

TEST(Mp4Dialog, CompatibilityFromTheBlock)
{
    struct Case {
        int value;
        const char* checked;
        int written;
    };
    // The last two cases lie outside 0 to 5: 9 and -1 both select cStandard, and reading the
    // dialog back gives 0 instead of the original number.
    for (const Case& c : {Case{0, "cStandard", 0}, Case{1, "cSony", 1}, Case{2, "cApple", 2},
                          Case{3, "cISMA", 3}, Case{4, "cQT", 4}, Case{5, "cXDCAM", 5},
                          Case{9, "cStandard", 0}, Case{-1, "cStandard", 0}}) {
        Shown s(makeBlock(c.value), false, QStringLiteral("Clip"));
        for (const char* b : kCompButtons) {
            EXPECT_EQ(s.c<QRadioButton>(b)->isChecked(), std::strcmp(b, c.checked) == 0) << c.value << b;
            EXPECT_TRUE(s.c<QRadioButton>(b)->isEnabled());
        }
        QLineEdit* title = s.c<QLineEdit>("title");
        // "Clip" is passed in for each value, but only compatibility 1 shows it. For 2, for
        // example, the field is disabled and empty, and the title read back is empty too.
        EXPECT_EQ(title->isEnabled(), c.written == 1) << c.value;
        EXPECT_EQ(title->text(), c.written == 1 ? QStringLiteral("Clip") : QString()) << c.value;
        QByteArray t;
        EXPECT_EQ(s.result(&t).compatibility, c.written) << c.value;
        EXPECT_EQ(t, c.written == 1 ? QByteArray("Clip") : QByteArray()) << c.value;
    }
}

TEST(Mp4Dialog, EachCompatibilityButtonStoresItsValue)
{
    const std::pair<const char*, int> cases[] = {{"cStandard", 0}, {"cSony", 1}, {"cApple", 2}, {"cISMA", 3}, {"cQT", 4}, {"cXDCAM", 5}};
    for (const auto& [button, value] : cases) {
        // The starting value differs from the button under test: cISMA (3) starts from 4 and the
        // others start from 3. The click therefore has to change the selection.
        Shown s(makeBlock(value == 3 ? 4 : 3));
        s.c<QRadioButton>(button)->click();
        EXPECT_EQ(s.result().compatibility, value) << button;
        EXPECT_EQ(s.c<QLineEdit>("title")->isEnabled(), value == 1) << button;
    }
}

TEST(Mp4Dialog, LeavingSonyDropsTheTitle)
{
    Shown s(makeBlock(1), false, QStringLiteral("Holiday"));
    EXPECT_TRUE(s.c<QLineEdit>("title")->isEnabled());
    s.c<QRadioButton>("cISMA")->click();
    EXPECT_FALSE(s.c<QLineEdit>("title")->isEnabled());
    QByteArray t;
    EXPECT_EQ(s.result(&t).compatibility, 3);
    EXPECT_TRUE(t.isEmpty());
    // Going back to cSony brings "Holiday" back although the title read in between was empty, so
    // the dialog has to keep the text while another button is selected.
    s.c<QRadioButton>("cSony")->click();
    EXPECT_TRUE(s.c<QLineEdit>("title")->isEnabled());
    EXPECT_EQ(s.result(&t).compatibility, 1);
    EXPECT_EQ(t, QByteArray("Holiday"));
}

TEST(Mp4Dialog, TitleKeepsAtMost128Characters)
{
    struct Case {
        QString text;
        QByteArray expected;
    };
    // In the last case 127 letters and the clef make 129 UTF-16 units. A plain cut at 128 units
    // would leave half of a surrogate pair, so the whole clef is dropped and 127 bytes remain.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // one character, two UTF-16 units
    const Case cases[] = {
        {QString(127, QLatin1Char('a')), QByteArray(127, 'a')},
        {QString(128, QLatin1Char('b')), QByteArray(128, 'b')},
        {QString(300, QLatin1Char('c')), QByteArray(128, 'c')},
        {QString::fromUtf8("Caf\xC3\xA9"), QByteArray("Caf\xC3\xA9")},
        {QString(127, QLatin1Char('d')) + clef, QByteArray(127, 'd')},
    };
    for (const Case& c : cases) {
        Shown s(makeBlock(1));
        s.c<QLineEdit>("title")->setText(c.text);
        QByteArray t;
        s.result(&t);
        EXPECT_EQ(t, c.expected) << c.text.size();
    }
}

TEST(Mp4Dialog, RestrictedProfiles)
{
    struct Case {
        int profile;
        bool restricted;
    };
    // Several cases sit on both sides of an edge: 0x2010006 is restricted and 0x2010007 is not,
    // and the same holds for 0x1000015 and 0x1000016.
    for (const Case& c : {Case{0, false}, Case{0x2010001, true}, Case{0x2010006, true}, Case{0x2010007, false},
                          Case{0x2020004, true}, Case{0x20a0003, true}, Case{0x1000015, true},
                          Case{0x1000016, false}, Case{0x1000026, true}, Case{0x100004a, true},
                          Case{0x100004c, false}, Case{0x2110003, true}, Case{0x2130002, true},
                          Case{0x2140001, false}, Case{0x2160011, true}, Case{0x2160012, false}})
        EXPECT_EQ(Mp4Dlg::restrictedProfile(c.profile), c.restricted) << std::hex << c.profile;

    Shown s(makeBlock(1, 4, 1), true, QStringLiteral("T"));
    for (const char* b : kCompButtons)
        EXPECT_FALSE(s.c<QRadioButton>(b)->isEnabled()) << b;
    EXPECT_TRUE(s.c<QRadioButton>("cSony")->isChecked());
    // QAbstractButton::click() does nothing on a disabled button, so the block's compatibility of
    // 1 survives the restriction.
    s.c<QRadioButton>("cApple")->click();
    EXPECT_EQ(s.result().compatibility, 1);
    for (const char* w : {"title", "avinterleave", "mdatFirst", "moovFirst"})
        EXPECT_TRUE(s.c<QWidget>(w)->isEnabled()) << w;
}

TEST(Mp4Dialog, InterleavePattern)
{
    struct Case {
        int n;
        int length;
    };
    // The expected length is the first multiple of a whole V and A pair of runs that reaches 40.
    // For 3 a pair takes 6 characters, and 36 is too short, so the length is 42; for 10 two pairs
    // of 20 give 40.
    for (const Case& c : {Case{1, 40}, Case{2, 40}, Case{3, 42}, Case{7, 42}, Case{10, 40}}) {
        const QString p = Mp4Dlg::interleavePattern(c.n);
        EXPECT_EQ(p.size(), c.length) << c.n;
        for (int i = 0; i < p.size(); ++i)
            ASSERT_EQ(p[i], (i / c.n) % 2 == 0 ? QLatin1Char('V') : QLatin1Char('A')) << c.n << " at " << i;
    }
    EXPECT_EQ(Mp4Dlg::interleavePattern(1), QString(QStringLiteral("VA")).repeated(20));
}

TEST(Mp4Dialog, InterleaveFromTheBlockIsHeldToItsRange)
{
    struct Case {
        int value;
        int shown;
    };
    // Values are held to 1 to 10, so 0 and -4 show 1 and 11 shows 10. The held value is also the
    // one read back.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{5, 5}, Case{10, 10}, Case{11, 10}, Case{-4, 1}}) {
        Shown s(makeBlock(0, c.value));
        EXPECT_EQ(s.c<QSpinBox>("avinterleave")->value(), c.shown) << c.value;
        EXPECT_EQ(s.c<QLabel>("avlabel")->text(), Mp4Dlg::interleavePattern(c.shown)) << c.value;
        EXPECT_EQ(s.result().av_interleave, c.shown) << c.value;
    }
    Shown s(makeBlock(0, 2));
    s.c<QSpinBox>("avinterleave")->setValue(6);
    EXPECT_EQ(s.result().av_interleave, 6);
    EXPECT_EQ(s.c<QLabel>("avlabel")->text(), Mp4Dlg::interleavePattern(6));
}

TEST(Mp4Dialog, AtomOrder)
{
    struct Case {
        int value;
        bool moovFirst;
        int written;
    };
    // Only 1 means moovFirst. Anything else, such as 7 or -1, selects mdatFirst and is read back
    // as 0.
    for (const Case& c : {Case{1, true, 1}, Case{0, false, 0}, Case{7, false, 0}, Case{-1, false, 0}}) {
        Shown s(makeBlock(0, 1, c.value));
        EXPECT_EQ(s.c<QRadioButton>("moovFirst")->isChecked(), c.moovFirst) << c.value;
        EXPECT_EQ(s.c<QRadioButton>("mdatFirst")->isChecked(), !c.moovFirst) << c.value;
        EXPECT_EQ(s.result().atom_order, c.written) << c.value;
        // Clicks whichever button is not selected, so both directions of the change are covered by
        // the table.
        s.c<QRadioButton>(c.moovFirst ? "mdatFirst" : "moovFirst")->click();
        EXPECT_EQ(s.result().atom_order, c.moovFirst ? 0 : 1) << c.value;
    }
}

TEST(Mp4Dialog, UnknownBytesPassThrough)
{
    // The three known fields are within their ranges here. An out-of-range value would be read
    // back changed, and the byte comparison would fail for that reason alone.
    const mp4mux_set_struct in = makeBlock(4, 3, 1);
    Shown s(in);
    const mp4mux_set_struct out = s.result();
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
}

TEST(Mp4Dialog, FormTexts)
{
    // setSettings is not called, so these texts and limits are the ones the dialog has from its
    // construction.
    Mp4Dlg dlg;
    EXPECT_EQ(dlg.objectName(), QLatin1String("Mp4DlgClass"));
    EXPECT_EQ(dlg.windowTitle(), QLatin1String("Corvanta MP4 Multiplexer Settings"));
    EXPECT_EQ(control<QSpinBox>(&dlg, "avinterleave")->minimum(), 1);
    EXPECT_EQ(control<QSpinBox>(&dlg, "avinterleave")->maximum(), 10);
    EXPECT_EQ(control<QRadioButton>(&dlg, "mdatFirst")->text(), QLatin1String("MDAT before MOOV"));
    EXPECT_EQ(control<QWidget>(&dlg, "groupBox_3")->property("title").toString(),
              QLatin1String("Title (Sony PSP only)"));
}
