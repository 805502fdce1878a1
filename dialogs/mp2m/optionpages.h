#pragma once
// The five sections of the multiplexer's "Basic Settings" tab. They know nothing of the
// settings block: each user edit leaves as a one-field ConfigState, and applyState sets
// every control (value and enabled flag) with its signals blocked. Which controls are
// enabled is the dialog's decision; the video section hides its buffer-size and
// telecine rows for good.
//
// GeneralOptionPage: "VBR Muxing", "Align Sequence Headers", "Write Program End Code",
// "Pad VCD Audio", "Add SVCD Scan Offsets" (bools).
// DelayOptionPage: "Sector Delay", "Video Delay", "Audio Delay" in milliseconds (0 to
// 2,000,000,000).
// PackOptionPage: "Sector Size" (bytes), "Packets Per Pack", "Mux Rate" (kbit/s), "Extra
// Padding Packets" (per second).
// VideoOptionPage: "Timestamp Mode" (one of the timestamp names), and the hidden "Video
// Buffer Size" and "Telecine Mode".
// MiscPage: "PCR Limit", "PSI Limit" (ms, 0 to 1,000), "Network ID", "Transport ID" (0 to
// 65,535); 0 shows as "Auto".

#include "kxdlg/formpage.h"
#include "ui_delayoptionpage.h"
#include "ui_generaloptionpage.h"
#include "ui_miscpage.h"
#include "ui_packoptionpage.h"
#include "ui_videooptionpage.h"

KX_FORM_PAGE(GeneralOptionPage, Ui::IGeneralOptionPage);
KX_FORM_PAGE(DelayOptionPage, Ui::IDelayOptionPage);
KX_FORM_PAGE(PackOptionPage, Ui::IPackOptionPage);
KX_FORM_PAGE(MiscPage, Ui::IMiscPage);
KX_FORM_TABLE(Ui::IVideoOptionPage);

class VideoOptionPage : public KxFormPageOf<Ui::IVideoOptionPage> {
public:
    using KxFormPageOf::KxFormPageOf;

    // Fills the timestamp list (translated in this page's context), leaves the telecine
    // list empty and hides the buffer-size and telecine rows.
    void initLists();
};
