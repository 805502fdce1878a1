#pragma once
// Property pages without a window system: a dialog is a table of controls (id, kind,
// text, rect, enabled, checked, trackbar range and position) made from a template, the
// page reaches its controls through the usual dialog calls, and a small pump delivers
// WM_INITDIALOG, WM_COMMAND and WM_HSCROLL to the page the way a dialog would (an auto
// check box or radio button changes its state before its click is reported).

#include <string>
#include <vector>

#include "kxdshow/interfaces.h"

enum class KxControlKind { Label,
                           Icon,
                           GroupBox,
                           CheckBox,
                           Radio,
                           TrackBar };

struct KxDialogControl {
    int id; // -1 for static labels and boxes
    KxControlKind kind;
    std::string text;
    RECT rect; // x, y, width, height in dialog units (left, top, right, bottom hold them)
    bool enabled = true;
    bool checked = false;
    bool visible = true;
    bool groupStart = false;
    int rangeMin = 0, rangeMax = 100, pos = 0;
};

struct KxDialogTemplate {
    int id;
    int width, height;
    std::vector<KxDialogControl> controls;
};

// A dialog made from a template, or one of its controls.
struct KxWindow {
    KxWindow* parent = nullptr;
    std::vector<KxWindow*> children;
    KxDialogControl control{};
    class CBasePropertyPage* page = nullptr;
    ~KxWindow()
    {
        for (KxWindow* c : children)
            delete c;
    }
};
using HWND = KxWindow*;

constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT TBM_GETPOS = 0x0400;
constexpr UINT TBM_SETPOS = 0x0405;
constexpr UINT TBM_SETRANGE = 0x0406;
constexpr int TB_THUMBTRACK = 5;
constexpr int TB_ENDTRACK = 8;
constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1;
constexpr int BN_CLICKED = 0;
constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;

inline WPARAM MAKEWPARAM(int low, int high)
{
    return static_cast<WPARAM>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
}
inline int LOWORD(WPARAM w)
{
    return static_cast<int>(w & 0xFFFF);
}
inline LPARAM MAKELONG(int low, int high)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
}

HWND GetDlgItem(HWND dialog, int id);
BOOL CheckDlgButton(HWND dialog, int id, UINT state);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
std::string kxDlgItemText(HWND dialog, int id);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);

struct IPropertyPageSite : IUnknown {
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
};

struct IPropertyPage : IUnknown {
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageTitle(std::string* title) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
};

class CBasePropertyPage : public CUnknown, public IPropertyPage {
public:
    CBasePropertyPage(const char* name, IUnknown* outer, const KxDialogTemplate& dialog, std::string title);
    ~CBasePropertyPage() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageTitle(std::string* title) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    HRESULT Apply() override;

    virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    virtual LRESULT OnReceiveMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    HWND Window() const { return m_hwnd; }
    // What a user does: clicks a button (an auto check box toggles, an auto radio button
    // is selected), or moves the trackbar and lets go (`release`). The page hears it.
    void Click(int id);
    void MoveTrackbar(int id, int pos, bool release);

protected:
    void SetDirty();

    HWND m_hwnd = nullptr;
    bool m_bDirty = false;
    IPropertyPageSite* m_pPageSite = nullptr;
    const KxDialogTemplate& m_dialog;
    std::string m_title;
    bool m_connected = false;
};
