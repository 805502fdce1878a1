/*
 * Declares two pages that follow the base class's sequence of connect, activate, apply and
 * disconnect. Interface pointers are held from OnConnect to OnDisconnect, and the pages own those
 * references. The video page edits a private copy of the settings, which the filter sees after
 * OnApplyChanges.
 */
#pragma once
// The property pages of the two decoders, over dialog templates 101 (video) and 102
// (audio).

#include <map>

#include "guids.h"
#include "kxdshow/proppage.h"

// Dialog templates 101 and 102; the string table is kxLoadString (classes.h).
const KxDialogTemplate& kxDialogTemplate(int id);

class CVideoDecoderProperties : public CBasePropertyPage {
public:
    CVideoDecoderProperties(const char* name, IUnknown* outer, HRESULT* hr);
    static INonDelegatingUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);

    HRESULT OnConnect(IUnknown* unknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override { return S_OK; }
    HRESULT OnApplyChanges() override;
    LRESULT OnReceiveMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;

    // The page's copy of an option, which may differ from the filter's value until the changes are
    // applied.
    int value(DWORD key) const;

private:
    void setCheck(int id, int value, bool enable);
    bool running();
    void setValue(DWORD key, int v);
    void updateDependents();
    void setTrackbar();

    IKXMpegVideoDecoderSettings* m_settings = nullptr;
    IKXMpegVideoDecoderFilter* m_filter = nullptr;
    IMediaFilter* m_mediaFilter = nullptr;
    // One flag per check box 1000 to 1007, in the order of the boxes and not in that of the
    // decoder's format table.
    int m_formats[8] = {};
    bool m_inputNotConnected = true, m_outputNotConnected = true;
    // Option values by key; a missing key stands for 0.
    std::map<DWORD, int> m_values;
};

class CAudioDecoderProperties : public CBasePropertyPage {
public:
    CAudioDecoderProperties(const char* name, IUnknown* outer, HRESULT* hr);
    static INonDelegatingUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);

    HRESULT OnConnect(IUnknown* unknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override { return S_OK; }
    HRESULT OnApplyChanges() override;
    LRESULT OnReceiveMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    IMediaFilter* m_mediaFilter = nullptr;
};
