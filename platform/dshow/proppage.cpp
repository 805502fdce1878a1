#include "kxdshow/proppage.h"

HWND GetDlgItem(HWND dialog, int id)
{
    if (!dialog)
        return nullptr;
    for (KxWindow* c : dialog->children)
        if (c->control.id == id && id != -1)
            return c;
    return nullptr;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT state)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    c->control.checked = state == BST_CHECKED;
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND c = GetDlgItem(dialog, id);
    return c && c->control.checked ? BST_CHECKED : BST_UNCHECKED;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(dialog, id))
            c->control.checked = id == check;
    return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    c->control.text = text ? text : "";
    return TRUE;
}

std::string kxDlgItemText(HWND dialog, int id)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? c->control.text : std::string();
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    if (!window)
        return FALSE;
    const bool was = window->control.enabled;
    window->control.enabled = enable != 0;
    return was ? FALSE : TRUE;
}

BOOL IsWindowEnabled(HWND window)
{
    return window && window->control.enabled ? TRUE : FALSE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!window)
        return 0;
    KxDialogControl& c = window->control;
    switch (message) {
    case TBM_GETPOS:
        return c.pos;
    case TBM_SETPOS:
        c.pos = std::min(std::max(static_cast<int>(lparam), c.rangeMin), c.rangeMax);
        return 0;
    case TBM_SETRANGE:
        c.rangeMin = static_cast<int>(lparam & 0xFFFF);
        c.rangeMax = static_cast<int>((lparam >> 16) & 0xFFFF);
        c.pos = std::min(std::max(c.pos, c.rangeMin), c.rangeMax);
        return 0;
    default:
        (void)wparam;
        return 0;
    }
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam)
{
    return SendMessageA(GetDlgItem(dialog, id), message, wparam, lparam);
}

CBasePropertyPage::CBasePropertyPage(const char* name, IUnknown* outer, const KxDialogTemplate& dialog, std::string title)
    : CUnknown(name, outer), m_dialog(dialog), m_title(std::move(title))
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    delete m_hwnd;
    if (m_pPageSite)
        m_pPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site)
{
    if (site)
        site->AddRef();
    if (m_pPageSite)
        m_pPageSite->Release();
    m_pPageSite = site;
    return S_OK;
}

HRESULT CBasePropertyPage::Activate(HWND, const RECT*, BOOL)
{
    if (m_hwnd)
        return E_UNEXPECTED;
    m_hwnd = new KxWindow();
    m_hwnd->page = this;
    for (const KxDialogControl& c : m_dialog.controls) {
        auto* w = new KxWindow();
        w->parent = m_hwnd;
        w->control = c;
        m_hwnd->children.push_back(w);
    }
    OnReceiveMessage(m_hwnd, WM_INITDIALOG, 0, 0);
    return OnActivate();
}

HRESULT CBasePropertyPage::Deactivate()
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    const HRESULT hr = OnDeactivate();
    delete m_hwnd;
    m_hwnd = nullptr;
    return hr;
}

HRESULT CBasePropertyPage::GetPageTitle(std::string* title)
{
    if (!title)
        return E_POINTER;
    *title = m_title;
    return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (count == 0) {
        m_connected = false;
        return OnDisconnect();
    }
    if (!objects)
        return E_POINTER;
    const HRESULT hr = OnConnect(objects[0]);
    m_connected = SUCCEEDED(hr);
    return hr;
}

HRESULT CBasePropertyPage::Apply()
{
    if (!m_connected)
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    return OnApplyChanges();
}

LRESULT CBasePropertyPage::OnReceiveMessage(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

void CBasePropertyPage::SetDirty()
{
    m_bDirty = true;
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

void CBasePropertyPage::Click(int id)
{
    HWND c = GetDlgItem(m_hwnd, id);
    if (!c || !c->control.enabled)
        return;
    if (c->control.kind == KxControlKind::CheckBox) {
        c->control.checked = !c->control.checked;
    } else if (c->control.kind == KxControlKind::Radio) {
        // An auto radio button clears the others of its group.
        auto& kids = m_hwnd->children;
        size_t at = 0;
        while (kids[at] != c)
            ++at;
        size_t start = at;
        while (start > 0 && !kids[start]->control.groupStart && kids[start - 1]->control.kind == KxControlKind::Radio)
            --start;
        for (size_t i = start; i < kids.size() && kids[i]->control.kind == KxControlKind::Radio; ++i) {
            if (i > start && kids[i]->control.groupStart)
                break;
            kids[i]->control.checked = false;
        }
        c->control.checked = true;
    }
    OnReceiveMessage(m_hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
}

void CBasePropertyPage::MoveTrackbar(int id, int pos, bool release)
{
    HWND c = GetDlgItem(m_hwnd, id);
    if (!c || !c->control.enabled)
        return;
    SendMessageA(c, TBM_SETPOS, TRUE, pos);
    OnReceiveMessage(m_hwnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos), reinterpret_cast<LPARAM>(c));
    if (release)
        OnReceiveMessage(m_hwnd, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(c));
}
