/*
 * Builds the two dialogs and runs the pages over them. The video page takes the decoder's
 * interfaces on connect, copies the options into its own map on activation and sets the controls
 * from that copy. Messages from the controls change just the copy and mark the page dirty;
 * applying writes the copy back to the filter. The output formats travel beside the map in an
 * array that is read on connect. The audio page has nothing to edit and shows name and version.
 */
#include "pages.h"

#include <new>

#include "classes.h"
#include "filtercommon.h"

namespace {

using K = KxControlKind;

// The RECT carries width and height in its right and bottom fields, not the edges' positions.
KxDialogControl ctl(int id, K kind, const char* text, LONG x, LONG y, LONG w, LONG h, bool group = false)
{
    KxDialogControl c{id, kind, text, RECT{x, y, w, h}};
    c.groupStart = group;
    return c;
}

const KxDialogTemplate& videoDialog()
{
    // Built once, on the first call, and shared afterwards; the lambda is there because one
    // control is changed after the list is filled.
    static const KxDialogTemplate d = [] {
        KxDialogTemplate t{101, 239, 284, {}};
        t.controls = {
            ctl(1015, K::Icon, "102", 7, 10, 20, 20),
            ctl(-1, K::Label, "MPEG I/II Video Decoder", 35, 9, 94, 8),
            ctl(1012, K::Label, "Version 0.00.00", 35, 17, 98, 8),
            ctl(1013, K::Label, "Corvanta", 35, 25, 65, 8),
            ctl(-1, K::GroupBox, "Options", 7, 33, 123, 147),
            ctl(1008, K::CheckBox, "Connect to OverlayMixer only", 13, 46, 112, 8),
            ctl(1010, K::CheckBox, "High speed with OverlayMixer", 13, 57, 112, 8),
            ctl(1016, K::CheckBox, "Connect to own splitter only", 13, 68, 103, 10),
            ctl(1017, K::CheckBox, "Deinterlace", 13, 79, 52, 10),
            ctl(1018, K::CheckBox, "Show frames with errors", 13, 90, 91, 10),
            ctl(1020, K::CheckBox, "Skip B frames", 13, 101, 59, 10),
            ctl(1021, K::CheckBox, "Skip P frames", 13, 112, 59, 10),
            ctl(1019, K::CheckBox, "Export interlaced info if possible", 13, 123, 115, 10),
            ctl(1022, K::CheckBox, "Decode half size", 13, 134, 108, 12),
            ctl(1023, K::Radio, "use top field", 25, 146, 54, 10, true),
            ctl(1024, K::Radio, "use bottom field", 25, 156, 65, 10, true),
            ctl(1025, K::Radio, "use frame", 25, 166, 47, 10),
            ctl(-1, K::GroupBox, "Supported output formats", 138, 33, 94, 147),
            ctl(1000, K::CheckBox, "RGB 32", 146, 46, 81, 8),
            ctl(1001, K::CheckBox, "RGB 24", 146, 57, 81, 8),
            ctl(1002, K::CheckBox, "RGB 16 (565)", 146, 68, 81, 8),
            ctl(1003, K::CheckBox, "RGB 16 (555)", 146, 79, 81, 8),
            ctl(1004, K::CheckBox, "YUY2", 146, 90, 81, 8),
            ctl(1005, K::CheckBox, "UYVY", 146, 101, 81, 8),
            ctl(1006, K::CheckBox, "YV12", 146, 112, 81, 8),
            ctl(1007, K::CheckBox, "I420", 146, 123, 81, 8),
            ctl(1026, K::CheckBox, "use clamping", 146, 146, 57, 10),
            ctl(-1, K::GroupBox, "OSD", 7, 182, 225, 112),
            ctl(1027, K::CheckBox, "Display picture time code", 14, 193, 113, 10),
            ctl(1028, K::CheckBox, "Display picture type", 14, 204, 115, 10),
            ctl(1029, K::CheckBox, "Display GOP marker bit", 14, 216, 115, 10),
            ctl(1030, K::CheckBox, "Display GOP drop frame flag", 14, 227, 106, 10),
            ctl(1032, K::CheckBox, "Auto scale OSD text font size", 14, 242, 110, 10),
            ctl(-1, K::Label, "OSD text font size", 92, 259, 60, 8),
            ctl(1031, K::TrackBar, "", 67, 266, 100, 22),
            ctl(-1, K::Label, "Smallest", 37, 274, 25, 8),
            ctl(-1, K::Label, "Biggest", 173, 274, 24, 8),
        };
        // The I420 box stays in the template but is not shown. The page still treats it like its
        // neighbours, so its setting is read and written back unchanged.
        for (KxDialogControl& c : t.controls)
            if (c.id == 1007)
                c.visible = false;
        return t;
    }();
    return d;
}

const KxDialogTemplate& audioDialog()
{
    static const KxDialogTemplate d{102, 140, 55, {ctl(-1, K::Label, "MPEG I/II Audio Decoder", 35, 9, 94, 8), ctl(1015, K::Icon, "102", 7, 10, 20, 20), ctl(1013, K::Label, "Corvanta", 35, 25, 65, 8), ctl(1012, K::Label, "Version 0.00.00", 35, 17, 98, 8)}};
    return d;
}

// Check boxes 1000 to 1007.
const DWORD kPageFormats[8] = {MAKEFOURCC('B', 'G', 'R', '4'), MAKEFOURCC('B', 'G', 'R', '3'), MAKEFOURCC('R', '5', '6', '5'),
                               MAKEFOURCC('R', '5', '5', '5'), MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y'),
                               MAKEFOURCC('Y', 'V', '1', '2'), MAKEFOURCC('I', '4', '2', '0')};
// The option keys that OnActivate loads and OnApplyChanges writes. A new option has to be added
// here, or its control would show 0 and its changes would never reach the filter.
const DWORD kKeys[] = {16, 17, 32, 48, 64, 65, 80, 81, 96, 112, 128, 129, 130, 131, 144, 145};

// Check boxes that carry one option key directly.
int keyOfCheckBox(int id)
{
    // Returns 0 for ids without a direct key. Boxes 1021, 1022, 1026 and 1032 are left out because
    // a click on them also changes other controls; OnReceiveMessage handles them one by one.
    switch (id) {
    case 1008: return 16;
    case 1010: return 32;
    case 1016: return 17;
    case 1017: return 64;
    case 1018: return 48;
    case 1019: return 65;
    case 1020: return 80;
    case 1027: return 128;
    case 1028: return 129;
    case 1029: return 130;
    case 1030: return 131;
    default: return 0;
    }
}

void showNameAndVersion(HWND hwnd)
{
    // Replaces the placeholder texts of the template. The version is read from the file anew at
    // each activation.
    SetDlgItemTextA(hwnd, 1012, kxModuleVersionText(kxVersionSourceFile()).c_str());
    SetDlgItemTextA(hwnd, 1013, "Corvanta GmbH");
}

template <class T>
void release(T*& p)
{
    // Clearing the pointer makes a second call do nothing and lets the other methods test for a
    // connection.
    if (p)
        p->Release();
    p = nullptr;
}

} // namespace

const KxDialogTemplate& kxDialogTemplate(int id)
{
    // Any id other than 102 gives the video dialog.
    return id == 102 ? audioDialog() : videoDialog();
}

CVideoDecoderProperties::CVideoDecoderProperties(const char*, IUnknown* outer, HRESULT*)
    : CBasePropertyPage("video page", outer, videoDialog(), kxLoadString(1))
{
}

INonDelegatingUnknown* CVideoDecoderProperties::CreateInstance(IUnknown* outer, HRESULT* hr)
{
    return kxds::createObject<CVideoDecoderProperties>(outer, hr);
}

// Takes the interfaces the page works with. Both decoder interfaces are required, and a failure on
// the second gives the first back, so the page is never left half connected. The format flags are
// read here and not in OnActivate, so edits to them survive a new activation.
HRESULT CVideoDecoderProperties::OnConnect(IUnknown* unknown)
{
    if (!unknown)
        return E_POINTER;
    if (FAILED(unknown->QueryInterface(IID_IKXMpegVideoDecoderSettings, reinterpret_cast<void**>(&m_settings))))
        return E_NOINTERFACE;
    if (FAILED(unknown->QueryInterface(IID_IKXMpegVideoDecoderFilter, reinterpret_cast<void**>(&m_filter)))) {
        release(m_settings);
        return E_NOINTERFACE;
    }
    // This interface is optional: without it running() answers false and the graph state locks no
    // control.
    if (FAILED(unknown->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&m_mediaFilter))))
        m_mediaFilter = nullptr;
    for (int i = 0; i < 8; ++i) {
        int enabled = 0;
        // A format the filter cannot report counts as disabled.
        m_formats[i] = SUCCEEDED(m_settings->GetColorSpaceEnabled(kPageFormats[i], &enabled)) ? enabled : 0;
    }
    return S_OK;
}

HRESULT CVideoDecoderProperties::OnDisconnect()
{
    release(m_settings);
    release(m_filter);
    release(m_mediaFilter);
    return S_OK;
}

int CVideoDecoderProperties::value(DWORD key) const
{
    auto it = m_values.find(key);
    // A key that was never loaded reads as 0, and the lookup does not add it to the map.
    return it == m_values.end() ? 0 : it->second;
}

void CVideoDecoderProperties::setValue(DWORD key, int v)
{
    // Marks the page dirty just for a real change, so setting a missing key to 0 does nothing.
    if (value(key) != v) {
        m_values[key] = v;
        SetDirty();
    }
}

bool CVideoDecoderProperties::running()
{
    FILTER_STATE state = State_Stopped;
    // Waits at most 100 ms for a pending state change. A paused graph counts as running, and a
    // failed query as stopped.
    return m_mediaFilter && SUCCEEDED(m_mediaFilter->GetState(100, &state)) && state != State_Stopped;
}

// While the graph runs or pauses only the OSD check boxes can change.
void CVideoDecoderProperties::setCheck(int id, int v, bool enable)
{
    CheckDlgButton(m_hwnd, id, v ? BST_CHECKED : BST_UNCHECKED);
    const bool osd = (id >= 1027 && id <= 1030) || id == 1032;
    // The graph state comes first: in a running graph a box outside the OSD group is greyed even
    // when `enable` is true. Otherwise `enable` decides.
    EnableWindow(GetDlgItem(m_hwnd, id), running() && !osd ? FALSE : (enable ? TRUE : FALSE));
}

void CVideoDecoderProperties::setTrackbar()
{
    // The slider has eight steps, 0 to 7, and the range is set before the position that must lie
    // in it. Automatic scaling (key 144) makes the manual size pointless, so it disables the
    // slider.
    SendDlgItemMessageA(m_hwnd, 1031, TBM_SETRANGE, TRUE, MAKELONG(0, 7));
    SendDlgItemMessageA(m_hwnd, 1031, TBM_SETPOS, TRUE, value(145));
    EnableWindow(GetDlgItem(m_hwnd, 1031), value(144) == 0);
}

void CVideoDecoderProperties::updateDependents()
{
    // Bit 0 of key 96 is the half size switch; the choice of field or frame has a meaning only
    // with it.
    const bool half = (value(96) & 1) != 0;
    for (int id = 1023; id <= 1025; ++id)
        EnableWindow(GetDlgItem(m_hwnd, id), half);
    const bool clamp = value(112) != 0;
    // Boxes 1000 (RGB 32) and 1004 (YUY2) are missing from this list because their rows in
    // kOutputFormatTable are the two with a clamping variant.
    for (int id : {1001, 1002, 1003, 1005, 1006, 1007})
        EnableWindow(GetDlgItem(m_hwnd, id), !clamp);
}

// Reloads the options from the filter, which drops edits in the map that were not applied, and
// then sets the controls. The name and version are shown even when no filter is connected.
HRESULT CVideoDecoderProperties::OnActivate()
{
    showNameAndVersion(m_hwnd);
    if (!m_filter)
        return E_UNEXPECTED;
    for (DWORD key : kKeys) {
        // Starting at 0 gives a defined value when GetOption fails without writing one.
        int v = 0;
        m_filter->GetOption(key, &v);
        m_values[key] = v;
    }
    int connected = 0;
    m_filter->GetOption(KX_OPTION_INPUT_CONNECTED, &connected);
    m_inputNotConnected = connected == 0;
    // Reset so that a failed second query does not inherit the answer for the input pin.
    connected = 0;
    m_filter->GetOption(KX_OPTION_OUTPUT_CONNECTED, &connected);
    m_outputNotConnected = connected == 0;

    for (int i = 0; i < 8; ++i)
        setCheck(1000 + i, m_formats[i], true);
    // These three options affect how the output pin connects, so they are locked while it is
    // connected; 1016 depends on the input pin in the same way.
    setCheck(1008, value(16), m_outputNotConnected);
    setCheck(1010, value(32), m_outputNotConnected);
    setCheck(1019, value(65), m_outputNotConnected);
    setCheck(1016, value(17), m_inputNotConnected);
    setCheck(1017, value(64), true);
    setCheck(1018, value(48), true);
    setCheck(1021, value(81), true);
    // Skipping P frames greys the choice for B frames but keeps its check mark.
    setCheck(1020, value(80), value(81) == 0);
    setCheck(1022, value(96) & 1, true);
    setCheck(1026, value(112), true);
    // Ids and keys run in parallel: box 1029 is i = 2 and shows key 130.
    for (int i = 0; i < 4; ++i)
        setCheck(1027 + i, value(128 + static_cast<DWORD>(i)), true);
    setCheck(1032, value(144), true);
    const int half = value(96);
    // In key 96, 0x10 selects the top field and 0x20 the bottom field; with neither bit the whole
    // frame is used. If both were set, the top field would win.
    CheckRadioButton(m_hwnd, 1023, 1025, (half & 0x10) ? 1023 : (half & 0x20) ? 1024
                                                                              : 1025);
    setTrackbar();
    return S_OK;
}

// Writes the whole copy back, changed or not. ApplyOptions comes last, once the filter has
// received the complete set. A page without a connection has nothing to write and still succeeds.
HRESULT CVideoDecoderProperties::OnApplyChanges()
{
    m_bDirty = false;
    if (!m_settings || !m_filter)
        return S_OK;
    for (int i = 0; i < 8; ++i)
        m_settings->SetColorSpaceEnabled(kPageFormats[i], m_formats[i]);
    for (DWORD key : kKeys)
        m_filter->SetOption(key, value(key));
    m_filter->ApplyOptions();
    return S_OK;
}

LRESULT CVideoDecoderProperties::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_HSCROLL) {
        // Positions passed during a drag are ignored; the value is taken once, when the movement
        // ends.
        if (LOWORD(wparam) == TB_ENDTRACK) {
            m_values[145] = static_cast<int>(SendDlgItemMessageA(hwnd, 1031, TBM_GETPOS, 0, 0));
            SetDirty();
            return TRUE;
        }
        return FALSE;
    }
    if (message != WM_COMMAND)
        return CBasePropertyPage::OnReceiveMessage(hwnd, message, wparam, lparam);
    const int id = LOWORD(wparam);
    // Reads the state the box has after the click. For ids that are not buttons the result is not
    // used.
    const int checked = IsDlgButtonChecked(hwnd, id) == BST_CHECKED ? 1 : 0;
    if (id >= 1000 && id <= 1007) {
        if (m_formats[id - 1000] != checked) {
            m_formats[id - 1000] = checked;
            SetDirty();
        }
        return TRUE;
    }
    // Key 0 means the box is not a plain one, and the switch below takes over.
    if (const int key = keyOfCheckBox(id)) {
        setValue(static_cast<DWORD>(key), checked);
        return TRUE;
    }
    switch (id) {
    case 1021:
        setValue(81, checked);
        // Called for its enable argument; the check mark of box 1020 is set to the value it
        // already has.
        setCheck(1020, value(80), value(81) == 0);
        return TRUE;
    case 1022:
        // Changes bit 0 alone, so the field choice is remembered: 33 becomes 32 when the box is
        // cleared and 33 again when it is set.
        setValue(96, checked ? (value(96) | 1) : (value(96) & ~1));
        updateDependents();
        return TRUE;
    case 1023:
    case 1024:
    case 1025:
        CheckRadioButton(hwnd, 1023, 1025, id);
        // The radio buttons work at half size, so each value includes bit 0: 17 is 1 + 0x10 and 33
        // is 1 + 0x20.
        setValue(96, id == 1023 ? 17 : id == 1024 ? 33
                                                  : 1);
        return TRUE;
    case 1026:
        setValue(112, checked);
        updateDependents();
        return TRUE;
    case 1032:
        setValue(144, checked);
        setTrackbar();
        return TRUE;
    default:
        return FALSE;
    }
}

CAudioDecoderProperties::CAudioDecoderProperties(const char*, IUnknown* outer, HRESULT*)
    : CBasePropertyPage("audio page", outer, audioDialog(), kxLoadString(2))
{
}

INonDelegatingUnknown* CAudioDecoderProperties::CreateInstance(IUnknown* outer, HRESULT* hr)
{
    return kxds::createObject<CAudioDecoderProperties>(outer, hr);
}

HRESULT CAudioDecoderProperties::OnConnect(IUnknown* unknown)
{
    // A null filter is the one failure here; a filter without IMediaFilter still connects.
    if (!unknown)
        return E_POINTER;
    if (FAILED(unknown->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&m_mediaFilter))))
        m_mediaFilter = nullptr;
    return S_OK;
}

HRESULT CAudioDecoderProperties::OnDisconnect()
{
    release(m_mediaFilter);
    return S_OK;
}

HRESULT CAudioDecoderProperties::OnActivate()
{
    showNameAndVersion(m_hwnd);
    return S_OK;
}

HRESULT CAudioDecoderProperties::OnApplyChanges()
{
    // Nothing on this page can be edited, so applying just clears the dirty mark.
    m_bDirty = false;
    return S_OK;
}

LRESULT CAudioDecoderProperties::OnReceiveMessage(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}
