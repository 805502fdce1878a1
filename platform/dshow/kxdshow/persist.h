#pragma once
// CPersistStream: IPersistStream over a version integer followed by the object's own data.
// Integers are written as 12 UTF-16 characters in the form "%011d " (24 bytes).

#include "kxdshow/interfaces.h"

HRESULT WriteInt(IStream* stream, int n);
// The value read; `hr` receives the failure when the stream ends early or holds no number
// (the value is then 0).
int ReadInt(IStream* stream, HRESULT& hr);

class CPersistStream : public IPersistStream {
public:
    CPersistStream(IUnknown* owner, HRESULT* hr);
    virtual ~CPersistStream() = default;

    HRESULT IsDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(uint64_t* size) override;

    virtual HRESULT WriteToStream(IStream*) { return S_OK; }
    virtual HRESULT ReadFromStream(IStream*) { return S_OK; }
    virtual int SizeMax() { return 0; }
    virtual DWORD GetSoftwareVersion() { return 0; }
    HRESULT SetDirty(BOOL dirty)
    {
        m_bDirty = dirty != 0;
        return S_OK;
    }

protected:
    DWORD mPS_dwFileVersion = 0;
    bool m_bDirty = false;
};
