// AacEncDlg on its own: how the block sets the controls and how the controls write it.

#include <QLabel>

#include <cstddef>
#include <cstring>

#include "aac_test_helpers.h"
#include "aacencdlg.h"

using namespace aactest;

// The block layout the encoder, the dialog and saved settings agree on.
static_assert(sizeof(aac_a_settings) == 256);
// Blocks are exchanged as raw bytes, so a shifted field would still compile and then be read as a
// different setting. These checks turn that into a build error.
static_assert(offsetof(aac_a_settings, mpeg_version) == 4);
static_assert(offsetof(aac_a_settings, bitrate_index) == 12);
static_assert(offsetof(aac_a_settings, header) == 16);
static_assert(offsetof(aac_a_settings, cutoff) == 20);
static_assert(offsetof(aac_a_settings, bitrate_mode) == 24);
static_assert(offsetof(aac_a_settings, aac_type) == 28);
static_assert(offsetof(aac_a_settings, crc) == 36);

namespace {

// The defaults describe a plain block: ADTS header, default cut-off, no high efficiency type,
// MPEG-4 (version 7) and no CRC. A test names just the values it is about.
aac_a_settings makeBlock(int mode, int index, int header = 1, int cutoff = 0, int type = 0,
                         int version = 7, int crc = 0)
{
    aac_a_settings s;
    // The fill value also makes a byte that the dialog clears or forgets to copy show up in the
    // byte comparison of UntouchedDialogHandsBackTheSameBytesAndRate.
    std::memset(&s, 0x5a, sizeof s); // bytes the dialog does not know pass through
    s.mpeg_version = version;
    s.bitrate_index = index;
    s.header = header;
    s.cutoff = cutoff;
    s.bitrate_mode = mode;
    s.aac_type = type;
    s.crc = crc;
    return s;
}

// Holds a dialog that has been loaded and is on screen. Showing it matters for visibility checks:
// a child of a hidden window counts as invisible whatever its own state is.
struct Shown {
    AacEncDlg dlg;
    Shown(const aac_a_settings& s, int rate, int profile, bool lock)
    {
        dlg.setSettings(&s, rate, profile, lock);
        dlg.show();
    }
    template <class W>
    W* c(const char* name) { return control<W>(&dlg, name); }
    // Reads the block back through getSettings, the same way a caller of the dialog would, so the
    // tests check what is stored and not just what the controls show. The sample rate is handed on
    // when the caller asks for it.
    aac_a_settings result(int* rate = nullptr)
    {
        aac_a_settings out;
        int r = 0;
        dlg.getSettings(&out, &r);
        if (rate)
            *rate = r;
        return out;
    }
};

struct BitrateListCase {
    const char* name;
    int index;
    int rate;
    int profile;
    const char* last;    // last kbps listed
    const char* current; // selected text, "" for none
};

// GoogleTest finds this function by the argument type and prints the case name instead of the raw
// bytes of the structure.
void PrintTo(const BitrateListCase& c, std::ostream* os) { *os << c.name; }

class AacBitrateList : public ::testing::TestWithParam<BitrateListCase> {};

} // namespace

TEST_P(AacBitrateList, IsCutShortByProfileAndSampleRate)
{
    const BitrateListCase& c = GetParam();
    Shown s(makeBlock(AAC_RATE_CONSTANT, c.index), c.rate, c.profile, false);
    QComboBox* box = s.c<QComboBox>("bitrate");
    const auto texts = itemTexts(box);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "6");
    EXPECT_EQ(texts.back(), c.last);
    EXPECT_EQ(box->currentText().toStdString(), c.current);
    // When the stored index is beyond the shortened list, nothing is selected, and no neighbouring
    // bitrate is put in its place. With index 19, which is 128, and a list that ends at 64, the
    // box stays blank.
    EXPECT_EQ(box->currentIndex() < 0, std::string(c.current).empty());
    EXPECT_TRUE(box->isEnabled());
    // Each item carries its table index: the n-th item is index n + 1.
    for (int i = 0; i < box->count(); ++i)
        EXPECT_EQ(box->itemData(i).toInt(), i + 1);
}

// Index 19 means 128 in all rows, so the same stored number is selected in one list and missing
// from a shorter one. Several rows pick the last entry to test the upper edge, and index 0 lies
// below the first valid index, 1. The lambda at the end uses the case name as the test name, so
// these names may hold letters, digits and underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(Table, AacBitrateList, ::testing::Values(BitrateListCase{"Profile1000049", 19, 44100, 0x1000049, "128", "128"}, BitrateListCase{"Profile1000024", 19, 44100, 0x1000024, "64", ""}, BitrateListCase{"Profile2110003", 3, 48000, 0x2110003, "64", "8"}, BitrateListCase{"Profile2010006", 20, 48000, 0x2010006, "128", ""}, BitrateListCase{"Profile100004a", 20, 48000, 0x100004a, "160", "160"}, BitrateListCase{"Profile2020004", 21, 48000, 0x2020004, "160", ""}, BitrateListCase{"Rate16000", 21, 16000, 0, "192", "192"}, BitrateListCase{"Rate22050", 23, 22050, 0, "256", "256"}, BitrateListCase{"Rate32000", 25, 32000, 0, "384", "384"}, BitrateListCase{"Rate44100", 19, 44100, 0, "512", "128"}, BitrateListCase{"Rate64000", 29, 64000, 0, "768", "768"}, BitrateListCase{"Rate96000", 31, 96000, 0, "1024", "1024"}, BitrateListCase{"IndexOutsideList", 0, 48000, 0, "512", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AacDialog, VariableModeShowsNotApplicable)
{
    // Both lock states run through the same checks because the bitrate box is disabled in a
    // variable mode either way. The lock decides about the mode box alone.
    for (bool lock : {false, true}) {
        Shown s(makeBlock(AAC_RATE_INTERNET, 19), 48000, 0, lock);
        QComboBox* mode = s.c<QComboBox>("bitrateMode");
        QComboBox* rate = s.c<QComboBox>("bitrate");
        EXPECT_EQ(mode->currentText(), QLatin1String("Internet"));
        ASSERT_EQ(rate->count(), 1);
        EXPECT_EQ(rate->itemText(0), QLatin1String("N/A"));
        // The placeholder carries no table index, unlike the real entries, whose data is the
        // number for the block.
        EXPECT_FALSE(rate->itemData(0).isValid());
        EXPECT_FALSE(rate->isEnabled());
        EXPECT_EQ(mode->isEnabled(), !lock);
    }
}

TEST(AacDialog, ModeListHoldsTheTenModesWithTheirNumbers)
{
    Shown s(makeBlock(AAC_RATE_CONSTANT, 19), 48000, 0, false);
    QComboBox* mode = s.c<QComboBox>("bitrateMode");
    const std::vector<std::string> expected = {"Constant", "Tape", "Radio", "Internet", "Streaming",
                                               "Normal", "CD", "Extreme", "Audiophile", "Transcoding"};
    EXPECT_EQ(itemTexts(mode), expected);
    // The item data is the number stored as bitrate_mode and equals the position in the list.
    // Reordering the names without their numbers would give saved blocks a different meaning.
    for (int i = 0; i < mode->count(); ++i)
        EXPECT_EQ(mode->itemData(i).toInt(), i);
}

TEST(AacDialog, LockedBitrateCannotBeChanged)
{
    Shown s(makeBlock(AAC_RATE_CONSTANT, 19), 48000, 0, true);
    QComboBox* mode = s.c<QComboBox>("bitrateMode");
    QComboBox* rate = s.c<QComboBox>("bitrate");
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_FALSE(rate->isEnabled());
    EXPECT_EQ(rate->currentText(), QLatin1String("128"));
    // The picks go to boxes that are locked. What counts is the block read back afterwards: mode
    // and index must still be the loaded ones.
    pickItem(mode, 2);
    pickItem(rate, 3);
    const aac_a_settings out = s.result();
    EXPECT_EQ(out.bitrate_mode, AAC_RATE_CONSTANT);
    EXPECT_EQ(out.bitrate_index, 19);
}

TEST(AacDialog, ChoosingModeAndBitrateWritesTheBlock)
{
    Shown s(makeBlock(AAC_RATE_CONSTANT, 19), 48000, 0, false);
    QComboBox* mode = s.c<QComboBox>("bitrateMode");
    QComboBox* rate = s.c<QComboBox>("bitrate");
    pickItem(mode, 2); // Radio
    EXPECT_EQ(s.result().bitrate_mode, AAC_RATE_RADIO);
    // In a variable mode the list shrinks to the single placeholder, yet the bitrate index in the
    // block must survive, as the way back to Constant shows.
    EXPECT_EQ(rate->count(), 1);
    EXPECT_FALSE(rate->isEnabled());

    pickItem(mode, 0); // Constant again: the list comes back with the kept index
    EXPECT_EQ(s.result().bitrate_mode, AAC_RATE_CONSTANT);
    EXPECT_TRUE(rate->isEnabled());
    EXPECT_EQ(rate->currentText(), QLatin1String("128"));

    pickItem(rate, 4); // the fifth entry: 12 kbit/s
    // Row 4 of the box carries index 5, and it is the index, not the row, that goes into the
    // block.
    EXPECT_EQ(s.result().bitrate_index, 5);
    EXPECT_EQ(rate->currentText(), QLatin1String("12"));
}

TEST(AacDialog, CutoffButtonsAndFrequency)
{
    // One field holds three choices: 0 for the default, 1 for no cut-off, and a larger value for a
    // frequency in Hz. For the first two the box has no frequency to show, so it is disabled and
    // displays 8000.
    struct Case {
        int cutoff;
        const char* checked;
        bool boxEnabled;
        int boxValue;
    };
    for (const Case& c : {Case{0, "hfDefault", false, 8000}, Case{1, "hfNotUsed", false, 8000},
                          Case{12000, "hfCustom", true, 12000}}) {
        Shown s(makeBlock(AAC_RATE_CONSTANT, 19, 1, c.cutoff), 48000, 0, true);
        EXPECT_TRUE(s.c<QRadioButton>(c.checked)->isChecked()) << c.cutoff;
        EXPECT_EQ(s.c<QSpinBox>("hfText")->isEnabled(), c.boxEnabled) << c.cutoff;
        EXPECT_EQ(s.c<QSpinBox>("hfText")->value(), c.boxValue) << c.cutoff;
        EXPECT_EQ(s.result().cutoff, c.cutoff) << "loading writes nothing";
    }

    Shown s(makeBlock(AAC_RATE_CONSTANT, 19, 1, 0), 48000, 0, true);
    QSpinBox* box = s.c<QSpinBox>("hfText");
    s.c<QRadioButton>("hfCustom")->click();
    EXPECT_TRUE(box->isEnabled());
    // Choosing the custom button writes the frequency in the box at once, without the user having
    // to edit it.
    EXPECT_EQ(s.result().cutoff, 8000);
    box->setValue(20000);
    EXPECT_EQ(s.result().cutoff, 20000);
    s.c<QRadioButton>("hfNotUsed")->click();
    EXPECT_FALSE(box->isEnabled());
    // The code 1 replaces the 20000 in the block, so the frequency is given up as soon as another
    // button is chosen.
    EXPECT_EQ(s.result().cutoff, 1);
    s.c<QRadioButton>("hfDefault")->click();
    EXPECT_EQ(s.result().cutoff, 0);
}

TEST(AacDialog, AacTypeIsShownNotChosen)
{
    struct Case {
        int type;
        const char* checked;
        int written;
    };
    // An unknown type such as 7 is shown as off and comes back as 0, while the known types 0 to 2
    // come back unchanged.
    for (const Case& c : {Case{0, "heOff", 0}, Case{1, "heV1", 1}, Case{2, "heV2", 2}, Case{7, "heOff", 0}}) {
        Shown s(makeBlock(AAC_RATE_CONSTANT, 19, 1, 0, c.type), 48000, 0, true);
        EXPECT_TRUE(s.c<QRadioButton>(c.checked)->isChecked()) << c.type;
        for (const char* b : {"heOff", "heV1", "heV2"})
            EXPECT_FALSE(s.c<QRadioButton>(b)->isEnabled()) << b;
        // A click on a disabled button has no effect in Qt, so the stored type must stay as it was
        // loaded.
        s.c<QRadioButton>("heV2")->click();
        EXPECT_EQ(s.result().aac_type, c.written) << c.type;
    }
}

TEST(AacDialog, HeaderButtonsFollowTheProfile)
{
    struct Case {
        int profile;
        bool free;
    };
    // The profiles sit at the edges of two ranges, 0x2140001 to 0x2140004 and 0x2160000 to
    // 0x2160064. The neighbours 0x2140000, 0x2140005 and 0x2160065 must keep the header fixed.
    for (const Case& c : {Case{0, false}, Case{0x2140000, false}, Case{0x2140001, true},
                          Case{0x2140004, true}, Case{0x2140005, false}, Case{0x2160000, true},
                          Case{0x2160064, true}, Case{0x2160065, false}}) {
        Shown s(makeBlock(AAC_RATE_CONSTANT, 19, 1), 48000, c.profile, true);
        EXPECT_EQ(s.c<QRadioButton>("hdAdts")->isEnabled(), c.free) << std::hex << c.profile;
        EXPECT_EQ(s.c<QRadioButton>("hdLatm")->isEnabled(), c.free) << std::hex << c.profile;
        EXPECT_FALSE(s.c<QRadioButton>("hdNone")->isEnabled());
        EXPECT_FALSE(s.c<QRadioButton>("hdNone")->isVisible());
        s.c<QRadioButton>("hdLatm")->click();
        // With a free header the click on LATM stores 2. With a fixed one the button is disabled
        // and the loaded 1 remains.
        EXPECT_EQ(s.result().header, c.free ? 2 : 1) << std::hex << c.profile;
    }
    // Header 0 still has a button that gets checked, although the user does not see it. A stored 0
    // is thus not shown as one of the other two.
    for (int header : {0, 1, 2}) {
        Shown s(makeBlock(AAC_RATE_CONSTANT, 19, header), 48000, 0x2140001, true);
        const char* name = header == 0 ? "hdNone" : header == 1 ? "hdAdts"
                                                                : "hdLatm";
        EXPECT_TRUE(s.c<QRadioButton>(name)->isChecked()) << header;
    }
}

TEST(AacDialog, CrcIsShownButNotOfferedAndLatmDropsIt)
{
    // The engine writes no CRC: the box shows none, never enabled, and the block keeps its
    // choice under ADTS.
    Shown s(makeBlock(AAC_RATE_CONSTANT, 19, 1, 0, 0, 7, 1), 48000, 0x2140001, true);
    QCheckBox* crc = s.c<QCheckBox>("CRCcheck");
    EXPECT_FALSE(crc->isChecked());
    EXPECT_FALSE(crc->isEnabled());
    // The box and the block differ on purpose here: the box is unchecked, while the loaded value 1
    // is still handed back.
    EXPECT_EQ(s.result().crc, 1);
    s.c<QRadioButton>("hdLatm")->click();
    EXPECT_FALSE(crc->isChecked());
    EXPECT_FALSE(crc->isEnabled());
    // Switching to LATM sets the stored choice to 0. Going back to ADTS does not restore it, so
    // the last check of this dialog, after the click on the disabled box, finds 0 again.
    EXPECT_EQ(s.result().crc, 0);
    EXPECT_EQ(s.result().header, 2);
    s.c<QRadioButton>("hdAdts")->click();
    EXPECT_FALSE(crc->isEnabled());
    EXPECT_FALSE(crc->isChecked());
    EXPECT_EQ(s.result().header, 1);
    crc->click();
    EXPECT_EQ(s.result().crc, 0);

    // Without ADTS the box starts disabled and unchecked.
    Shown latm(makeBlock(AAC_RATE_CONSTANT, 19, 2, 0, 0, 7, 1), 48000, 0x2140001, true);
    EXPECT_FALSE(latm.c<QCheckBox>("CRCcheck")->isEnabled());
    EXPECT_FALSE(latm.c<QCheckBox>("CRCcheck")->isChecked());
}

TEST(AacDialog, MpegVersionButtonsAndProfileLock)
{
    struct Case {
        int profile;
        bool locked;
    };
    // The profiles again test the edges of ranges: 0x2010006 is locked and 0x2010007 is not,
    // 0x100004c is locked and 0x100004b is not. 0x2140001 leaves the version free although
    // 0x2140003 locks it, so this range differs from the one for the header.
    for (const Case& c : {Case{0, false}, Case{0x2010001, true}, Case{0x2010006, true}, Case{0x2010007, false},
                          Case{0x20c0001, true}, Case{0x100004b, false}, Case{0x100004c, true},
                          Case{0x2140001, false}, Case{0x2140003, true}, Case{0x2160011, true},
                          Case{0x2130002, true}, Case{0x2130003, false}}) {
        Shown s(makeBlock(AAC_RATE_CONSTANT, 19, 1, 0, 0, 7), 48000, c.profile, true);
        EXPECT_EQ(s.c<QRadioButton>("mpeg2")->isEnabled(), !c.locked) << std::hex << c.profile;
        EXPECT_TRUE(s.c<QRadioButton>("mpeg4")->isChecked());
        s.c<QRadioButton>("mpeg2")->click();
        // Version 7 is MPEG-4 and 6 is MPEG-2. Under a lock the click does nothing and 7 stays.
        EXPECT_EQ(s.result().mpeg_version, c.locked ? 7 : 6) << std::hex << c.profile;
    }
    Shown s(makeBlock(AAC_RATE_CONSTANT, 19, 1, 0, 0, 6), 48000, 0, true);
    EXPECT_TRUE(s.c<QRadioButton>("mpeg2")->isChecked());
    s.c<QRadioButton>("mpeg4")->click();
    EXPECT_EQ(s.result().mpeg_version, 7);
}

TEST(AacDialog, UntouchedDialogHandsBackTheSameBytesAndRate)
{
    // Uses values that differ from the defaults of makeBlock for index, header, cut-off, type,
    // version and CRC, so a field that loading resets would be noticed. CRC 1 together with LATM
    // is kept here, because it is the click on LATM that clears it and not the loading.
    const aac_a_settings in = makeBlock(AAC_RATE_CONSTANT, 17, 2, 15000, 1, 6, 1);
    Shown s(in, 32000, 0x2140001, false);
    int rate = 0;
    const aac_a_settings out = s.result(&rate);
    // Compares all 256 bytes, including the filled ones that the dialog has no control for.
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    EXPECT_EQ(rate, 32000);
}

TEST(AacDialog, FormTexts)
{
    AacEncDlg dlg;
    EXPECT_EQ(dlg.objectName(), QLatin1String("AacEncDlgClass"));
    EXPECT_EQ(dlg.windowTitle(), QLatin1String("Corvanta AAC Audio Encoder Settings"));
    EXPECT_EQ(dlg.maximumSize(), QSize(350, 550));
    QSpinBox* box = control<QSpinBox>(&dlg, "hfText");
    // The smallest frequency is far above 0 and 1, so a custom value cannot be mistaken for the
    // codes of the other two buttons.
    EXPECT_EQ(box->minimum(), 1000);
    EXPECT_EQ(box->maximum(), 48000);
    EXPECT_EQ(box->singleStep(), 1000);
    EXPECT_EQ(box->suffix(), QLatin1String(" Hz"));
    // The help and label texts are compared as they stand in the form, character for character and
    // with their spacing, so a change to the form has to be made here too.
    const QString help = control<QWidget>(&dlg, "groupBox_5")->whatsThis();
    EXPECT_TRUE(help.contains(QLatin1String("High efficiency  mode V1 6 channels")));
    EXPECT_TRUE(help.contains(QLatin1String("High efficiency  mode V2 2 channels")));
    EXPECT_TRUE(help.contains(QLatin1String("from 96 to 256")));
    EXPECT_EQ(control<QLabel>(&dlg, "label_3")->text(), QLatin1String("Cut-off frequncy:"));
}
