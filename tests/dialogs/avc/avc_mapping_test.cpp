// The AVC dialog's conversion between the settings block and the pages' fields: what a
// block shows on the pages, and what a received state stores.

#include <functional>

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>

#include "avc_dialog_fixture.h"
#include "kxdlg/dlgapi.h"

using namespace avctest;

namespace {

// Checks the conversion between an encoder settings block and the dialog's controls in both
// directions. One table edits a preset block, opens a dialog on it and reads the combo boxes and
// spin boxes. The other feeds a state of named fields to stateToSettings and reads the working
// block. The last two tests act on an open dialog, by choosing a frame rate and by pressing the
// preset button. The fixture's `set` must be filled before open(), because the dialog is built on
// it.
constexpr unsigned kMappedTabs = KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED;

// Searches the whole child tree by object name and type. The result is null when either does not
// match, and the callers dereference it at once, so renaming a control in a form means changing
// the name here too.
template <class W>
W* widget(QObject* d, const char* name)
{
    return d->findChild<W*>(QString::fromLatin1(name));
}

} // namespace

// What the pages show for a block: each case edits the block, builds the dialog and
// looks at the controls the sent fields reach.
TEST_F(AvcDialogTest, BlocksAsThePagesShowThem)
{
    // One row of the table: `edit` changes the preset block before the dialog exists, `flags`
    // selects the tabs and locks, and `expect` looks at the finished dialog.
    struct Case {
        const char* name;
        unsigned flags;
        std::function<void(h264_v_settings&)> edit;
        std::function<void(AVCVideoEncoderDlg&)> expect;
    };
    const Case cases[] = {
        {"59.94 exactly", kMappedTabs, [](h264_v_settings& s) { s.frame_rate = 60000.0 / 1001.0; },
         [](AVCVideoEncoderDlg& d) {
             // 60000/1001 is about 59.94006, so this row and the next one (59.9401, some 0.00004
             // away) must both find the list's "59.94". The count of 14 shows that no extra item
             // was added for it.
             EXPECT_EQ(widget<QComboBox>(&d, "framerateList")->currentText(), "59.94");
             EXPECT_EQ(widget<QComboBox>(&d, "framerateList")->count(), 14);
         }},
        {"59.94 within the tolerance", kMappedTabs, [](h264_v_settings& s) { s.frame_rate = 59.9401; },
         [](AVCVideoEncoderDlg& d) { EXPECT_EQ(widget<QComboBox>(&d, "framerateList")->currentText(), "59.94"); }},
        {"a rate outside the list", kMappedTabs | KX_DLG_LOCK_FRAME_RATE, [](h264_v_settings& s) { s.frame_rate = 18; },
         [](AVCVideoEncoderDlg& d) {
             auto* rates = widget<QComboBox>(&d, "framerateList");
             // The 14 listed rates plus one item for 18. The combo box stays enabled although the
             // frame rate lock is among the flags.
             EXPECT_EQ(rates->count(), 15);
             EXPECT_EQ(rates->currentText(), "18");
             EXPECT_TRUE(rates->isEnabled());
             EXPECT_EQ(d.customRate().text, "18");
             // A second rate outside the list finds no item.
             d.working().frame_rate = 16;
             // Sends the changed working block to the pages again. The extra item still belongs to
             // 18, so 16 adds nothing and leaves the combo box without a selection.
             d.settingsToState();
             EXPECT_EQ(rates->count(), 15);
             EXPECT_EQ(rates->currentIndex(), -1);
         }},
        {"progressive, bottom field first", kMappedTabs,
         [](h264_v_settings& s) { s.interlace_mode = 0; s.field_order = 1; },
         [](AVCVideoEncoderDlg& d) {
             auto* order = widget<QComboBox>(&d, "fieldOrderList");
             // With interlace mode 0, field order 1 is left out of the state, so the combo box has
             // no item and is not locked. Field order 0 in the next row is sent, but locked.
             EXPECT_EQ(order->currentIndex(), -1) << "not sent";
             EXPECT_TRUE(order->isEnabled());
         }},
        {"progressive, top field first", kMappedTabs,
         [](h264_v_settings& s) { s.interlace_mode = 0; s.field_order = 0; },
         [](AVCVideoEncoderDlg& d) {
             auto* order = widget<QComboBox>(&d, "fieldOrderList");
             EXPECT_EQ(order->currentText(), "Top Field First");
             EXPECT_FALSE(order->isEnabled());
         }},
        {"MBAFF, bottom field first", kMappedTabs,
         [](h264_v_settings& s) { s.interlace_mode = 2; s.field_order = 1; },
         [](AVCVideoEncoderDlg& d) {
             // Outside progressive mode the same field order 1 is shown as text, and interlace
             // mode 2 reads "MBAFF".
             EXPECT_EQ(widget<QComboBox>(&d, "fieldOrderList")->currentText(), "Bot Field First");
             EXPECT_EQ(widget<QComboBox>(&d, "interlaceList")->currentText(), "MBAFF");
         }},
        {"chroma 4 is sent empty", kMappedTabs, [](h264_v_settings& s) { s.chroma_format = 4; },
         [](AVCVideoEncoderDlg& d) { EXPECT_EQ(widget<QComboBox>(&d, "chromaList")->currentIndex(), -1); }},
        {"an unknown chroma is sent as 4:2:0", kMappedTabs, [](h264_v_settings& s) { s.chroma_format = 9; },
         [](AVCVideoEncoderDlg& d) { EXPECT_EQ(widget<QComboBox>(&d, "chromaList")->currentText(), "4:2:0"); }},
        {"one reordering frame is no B frame", kMappedTabs, [](h264_v_settings& s) { s.reordering_delay = 1; },
         [](AVCVideoEncoderDlg& d) { EXPECT_EQ(widget<QSpinBox>(&d, "bBetweenIPSpin")->value(), 0); }},
        {"an unknown bitrate mode", kMappedTabs, [](h264_v_settings& s) { s.bit_rate_mode = 7; },
         [](AVCVideoEncoderDlg& d) {
             // Mode 7 matches no row, so the rows that depend on a mode are hidden while the size
             // rows, the mode list and the HRD box stay.
             EXPECT_EQ(widget<QComboBox>(&d, "bitrateModeList")->currentIndex(), -1);
             for (const char* hidden : {"targetRateSpin", "maxRateSpin", "groupBoxBuffers", "quantISpin", "minQuantSpin"})
                 EXPECT_TRUE(widget<QWidget>(&d, hidden)->isHidden()) << hidden;
             // isHidden() reports an explicit hide of the widget itself, so the check does not
             // depend on the dialog being on screen.
             for (const char* shown : {"iSizeSpin", "brSizeSpin", "bitrateModeList", "hrdCheck"})
                 EXPECT_FALSE(widget<QWidget>(&d, shown)->isHidden()) << shown;
         }},
        {"profile and level locks", kMappedTabs | KX_DLG_LOCK_PROFILE | KX_DLG_LOCK_LEVEL, [](h264_v_settings&) {},
         [](AVCVideoEncoderDlg& d) {
             // The row edits nothing: "Main" comes from the preset, and the lock flags disable the
             // lists without clearing them.
             EXPECT_EQ(widget<QComboBox>(&d, "profileList")->currentText(), "Main");
             EXPECT_FALSE(widget<QComboBox>(&d, "profileList")->isEnabled());
             EXPECT_FALSE(widget<QComboBox>(&d, "levelList")->isEnabled());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set for each row keeps one row's edit from reaching the next.
        set = presetSet(kPresetDvd, 1);
        c.edit(set->settings);
        auto d = open(c.flags);
        c.expect(*d);
    }
}

// What a received state stores (without the encoder's check, which corrects on its own).
TEST_F(AvcDialogTest, ReceivedStatesAsTheBlockStoresThem)
{
    // `library` is the encoder library name put in the set, which decides which profiles are
    // accepted; `fields` become the received state.
    struct Case {
        const char* name;
        const char* library;
        std::vector<std::pair<const char*, QVariant>> fields;
        std::function<void(const h264_v_settings&)> expect;
    };
    // B frames are stored one higher than shown: 2 between gives a reordering delay of 3, just as
    // a delay of 1 is shown as 0. Slices switch the mode as well: 4 gives argument 4 and mode 1,
    // while 1 and 0 both give argument 1 and mode 0. "High 422" becomes profile 5 with the
    // broadcast library but 0 with the standard one.
    const Case cases[] = {
        {"59.94", "", {{"Frame Rate", QStringLiteral("59.94")}}, [](const h264_v_settings& s) { EXPECT_EQ(s.frame_rate, 60000.0 / 1001.0); }},
        {"a rate text of no row", "", {{"Frame Rate", QStringLiteral("17.5")}}, [](const h264_v_settings& s) { EXPECT_EQ(s.frame_rate, 25.0); }},
        {"empty chroma", "", {{"Chroma Format", QString()}}, [](const h264_v_settings& s) { EXPECT_EQ(s.chroma_format, 4); }},
        {"unknown chroma", "", {{"Chroma Format", QStringLiteral("4:4:4")}}, [](const h264_v_settings& s) { EXPECT_EQ(s.chroma_format, 2); }},
        {"B between", "", {{"B Between", 2}}, [](const h264_v_settings& s) { EXPECT_EQ(s.reordering_delay, 3); }},
        {"four slices", "", {{"Slices", 4}}, [](const h264_v_settings& s) { EXPECT_EQ(s.slice_arg, 4); EXPECT_EQ(s.slice_mode, 1); }},
        {"one slice", "", {{"Slices", 1}}, [](const h264_v_settings& s) { EXPECT_EQ(s.slice_arg, 1); EXPECT_EQ(s.slice_mode, 0); }},
        {"no slices", "", {{"Slices", 0}}, [](const h264_v_settings& s) { EXPECT_EQ(s.slice_arg, 1); EXPECT_EQ(s.slice_mode, 0); }},
        {"threads", "", {{"Threads", 32}}, [](const h264_v_settings& s) { EXPECT_EQ(s.num_threads, 32); }},
        {"High 422, standard encoder", "", {{"Profile", QStringLiteral("High 422")}}, [](const h264_v_settings& s) { EXPECT_EQ(s.profile_id, 0); }},
        {"High 422, broadcast encoder", "kx_bc_enc_avc", {{"Profile", QStringLiteral("High 422")}}, [](const h264_v_settings& s) { EXPECT_EQ(s.profile_id, 5); }},
        {"an unknown level", "", {{"Level", QStringLiteral("9.9")}}, [](const h264_v_settings& s) { EXPECT_EQ(s.level_id, 0); }},
        {"bottom field first", "", {{"Field Order", QStringLiteral("Bot Field First")}}, [](const h264_v_settings& s) { EXPECT_EQ(s.field_order, 1); }},
        {"a mode text of no row keeps the mode", "", {{"Bitrate Mode", QStringLiteral("constant bitrate")}}, [](const h264_v_settings& s) { EXPECT_EQ(s.bit_rate_mode, AVC_RATE_VARIABLE); }},
        {"a check box's bool", "", {{"Deblocking", false}, {"Adaptive B", true}}, [](const h264_v_settings& s) { EXPECT_EQ(s.use_deblocking_filter, 0); EXPECT_EQ(s.adaptive_b_frames, 1); }},
        {"a size that is no number", "", {{"Horizontal Size", QStringLiteral("wide")}}, [](const h264_v_settings& s) { EXPECT_EQ(s.def_horizontal_size, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set = presetSet(kPresetDvd, 1, c.library);
        // Starts with deblocking on, so that the row sending false proves a change to 0.
        set->settings.use_deblocking_filter = 1;
        auto d = open(kMappedTabs);
        ConfigState state;
        // The third argument marks the field as enabled; false would lock its control.
        for (const auto& f : c.fields)
            state.insert(QString::fromLatin1(f.first), f.second, true);
        // The result is read from the dialog's working copy, not from `set`.
        d->stateToSettings(state);
        c.expect(d->working());
    }
}

// A rate outside the list must survive a detour over a listed one: 14.985 is shown as an extra
// item, "25.00" replaces it in the block, and choosing the item again brings back 14.985 itself.
TEST_F(AvcDialogTest, TheChosenCustomRateStoresItsExactValue)
{
    set->settings.frame_rate = 14.985;
    auto d = open(kMappedTabs);
    auto* rates = widget<QComboBox>(d.get(), "framerateList");
    ASSERT_EQ(rates->currentText(), "14.985");
    // Emitted by hand because textActivated fires only on a user's choice, not when code changes
    // the selection.
    emit rates->textActivated(QStringLiteral("25.00"));
    EXPECT_EQ(d->working().frame_rate, 25.0);
    emit rates->textActivated(QStringLiteral("14.985"));
    EXPECT_EQ(d->working().frame_rate, 14.985);
}

// Both rows start from the same preset and differ only in the frame rate set before opening, so
// the restored height must follow from that rate: 25 gives 576 lines, 30000/1001 gives 480.
TEST_F(AvcDialogTest, RestoreTakesTheFrameRateFamilyShownBefore)
{
    const struct {
        double rate;
        int height;
    } cases[] = {{25.0, 576}, {30000.0 / 1001.0, 480}};
    for (const auto& c : cases) {
        set = presetSet(kPresetDvd, 1);
        set->settings.frame_rate = c.rate;
        auto d = open(kMappedTabs);
        widget<QPushButton>(d.get(), "presetButton")->click();
        EXPECT_EQ(d->working().def_vertical_size, c.height) << c.rate;
    }
}
