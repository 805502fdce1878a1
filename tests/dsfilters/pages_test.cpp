// The decoders' property pages: controls as the filter's state says, user edits, dirty
// marks and what apply hands the filter.

#include "audiodec.h"
#include "classes.h"
#include "ds_test_util.h"
#include "pages.h"
#include "videodec.h"

namespace {

using namespace kxdstest;

// CreateInstance hands back an object whose reference count is still zero, so NonDelegatingAddRef
// gives the caller the one reference it must later release. The cast through CUnknown lets the
// compiler adjust the address to the full type T, which may have several bases. The HRESULT is not
// looked at.
template <class T>
T* create()
{
    HRESULT hr = S_OK;
    auto* p = static_cast<T*>(static_cast<CUnknown*>(T::CreateInstance(nullptr, &hr)));
    p->NonDelegatingAddRef();
    return p;
}

// Keeps the flags of each status change a page reports, so a test can tell a page that told its
// site from one that only marked itself dirty.
struct Site : CUnknown, IPropertyPageSite {
    Site() : CUnknown("site", nullptr) {}
    DECLARE_IUNKNOWN
    HRESULT OnStatusChange(DWORD flags) override
    {
        changes.push_back(flags);
        return S_OK;
    }
    // In order of arrival. A test clears it to watch a single step.
    std::vector<DWORD> changes;
};

// Records what a page asks of the filter.
struct FakeFilter : CUnknown, IKXMpegVideoDecoderSettings, IKXMpegVideoDecoderFilter {
    FakeFilter() : CUnknown("fake", nullptr) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Two separate interfaces have to be found on the same object, or the video page will not
        // connect to it. Other requests fall through to the base class.
        if (riid == IID_IKXMpegVideoDecoderSettings)
            return GetInterface(static_cast<IKXMpegVideoDecoderSettings*>(this), ppv);
        if (riid == IID_IKXMpegVideoDecoderFilter)
            return GetInterface(static_cast<IKXMpegVideoDecoderFilter*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetColorSpace(int, DWORD*) override { return E_NOTIMPL; }
    // Reads 1 for each colour space but I420, which fails and leaves e unwritten, just as the real
    // decoder refuses it. The page has to show that box unchecked.
    HRESULT GetColorSpaceEnabled(DWORD fourcc, int* e) override
    {
        if (fourcc == MAKEFOURCC('I', '4', '2', '0'))
            return E_INVALIDARG;
        *e = 1;
        return S_OK;
    }
    HRESULT SetColorSpaceEnabled(DWORD fourcc, int e) override
    {
        // MAKEFOURCC puts the first letter in the lowest byte, so on a little-endian machine the
        // four bytes read as text, such as "color YV12=1". The call is noted before the refusal,
        // so I420 shows up in the list too.
        calls.push_back("color " + std::string(reinterpret_cast<const char*>(&fourcc), 4) + "=" + std::to_string(e));
        return fourcc == MAKEFOURCC('I', '4', '2', '0') ? E_INVALIDARG : S_OK;
    }
    HRESULT GetSettings(KxMpegVideoDecoderSettings*) override { return E_NOTIMPL; }
    HRESULT SetSettings(const KxMpegVideoDecoderSettings*) override { return E_NOTIMPL; }
    // Auto scale (144) starts on and the other options start at 0. The values handed to SetOption
    // are only recorded, so a later read still gives these.
    HRESULT GetOption(DWORD key, int* v) override
    {
        *v = key == 144 ? 1 : 0;
        return S_OK;
    }
    HRESULT SetOption(DWORD key, int v) override
    {
        calls.push_back("option " + std::to_string(key) + "=" + std::to_string(v));
        return S_OK;
    }
    HRESULT ApplyOptions() override
    {
        calls.push_back("apply");
        return S_OK;
    }
    // One line of text per setting call, in call order, so a whole Apply can be compared with a
    // single list.
    std::vector<std::string> calls;
};

bool enabled(CBasePropertyPage* p, int id)
{
    return IsWindowEnabled(GetDlgItem(p->Window(), id)) != 0;
}

// The test framework builds a new fixture for each test, so each one starts with an empty registry
// store.
struct PagesTest : ::testing::Test {
    ConfigFolder config;
};

TEST_F(PagesTest, ConnectingNeedsTheFiltersInterfaces)
{
    auto* page = create<CVideoDecoderProperties>();
    // A count of one with a null object is a different error from an object that lacks the
    // interfaces. The temporary vector lives until the end of the full expression, long enough for
    // the call.
    EXPECT_EQ(page->SetObjects(1, std::vector<IUnknown*>{nullptr}.data()), E_POINTER);
    auto* audio = create<CMpegAudioDecoder>();
    IUnknown* u = static_cast<IBaseFilter*>(audio);
    // The audio decoder is a real filter but has no video settings interfaces.
    EXPECT_EQ(page->SetObjects(1, &u), E_NOINTERFACE);
    static_cast<IBaseFilter*>(audio)->Release();
    std::string title;
    page->GetPageTitle(&title);
    EXPECT_EQ(title, "Properties");
    page->NonDelegatingRelease();
}

TEST_F(PagesTest, RunningGraphLeavesOnlyTheOsdSwitches)
{
    const auto es = kxfix::wholeFileBytes(kxfix::m2v352());
    Graph<CMpegVideoDecoder> g(create<CMpegVideoDecoder>(), mpeg2Type(sequenceHeaderOf(es)));
    ASSERT_EQ(g.start(), S_OK);
    auto* page = create<CVideoDecoderProperties>();
    IUnknown* u = static_cast<IBaseFilter*>(g.filter);
    ASSERT_EQ(page->SetObjects(1, &u), S_OK);
    ASSERT_EQ(page->Activate(nullptr, nullptr, FALSE), S_OK);
    for (const KxDialogControl& c : kxDialogTemplate(101).controls) {
        if (c.kind != KxControlKind::CheckBox)
            continue;
        // These switches only affect what is drawn over the picture, so they stay open while the
        // pins are connected and the graph runs. Box 1028 is expected enabled, box 1026 disabled.
        const bool osd = (c.id >= 1027 && c.id <= 1030) || c.id == 1032;
        EXPECT_EQ(enabled(page, c.id), osd) << c.id;
    }
    page->Deactivate();
    // Detaching comes before the last release, so the page lets go of the filter while the graph
    // still holds it.
    page->SetObjects(0, nullptr);
    page->NonDelegatingRelease();
    g.graph->Stop();
}

TEST_F(PagesTest, BottomFieldChoiceReachesTheFilter)
{
    const auto es = kxfix::wholeFileBytes(kxfix::m2v352());
    Graph<CMpegVideoDecoder> g(create<CMpegVideoDecoder>(), mpeg2Type(sequenceHeaderOf(es)));
    ASSERT_EQ(g.connectInput(), S_OK);
    ASSERT_EQ(g.connectOutput(), S_OK);
    auto* page = create<CVideoDecoderProperties>();
    auto* site = kxNewRef<Site>();
    page->SetPageSite(site);
    IUnknown* u = static_cast<IBaseFilter*>(g.filter);
    ASSERT_EQ(page->SetObjects(1, &u), S_OK);
    ASSERT_EQ(page->Activate(nullptr, nullptr, FALSE), S_OK);
    // Filling the controls from the filter's state must not count as a user edit.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_FALSE(enabled(page, 1008)); // output connected
    page->Click(1024);
    // Buttons 1022 and 1024 are two choices for the same option, 96: checking one has to clear the
    // other, and the page stores the chosen button's number, 33, not a plain 0 or 1.
    EXPECT_EQ(page->value(96), 33);
    EXPECT_EQ(IsDlgButtonChecked(page->Window(), 1022), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(page->Window(), 1024), BST_CHECKED);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_FALSE(site->changes.empty());
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    const CMediaType out = g.sink->connectionType();
    // The bitmap header sits at a different offset in the two format blocks, so the format type
    // has to be checked before the cast. The type is read from the sink after Apply, which shows
    // the choice in the connection and not just in the page.
    const BITMAPINFOHEADER* bmi = out.formattype == FORMAT_VideoInfo2
                                      ? &reinterpret_cast<const VIDEOINFOHEADER2*>(out.pbFormat)->bmiHeader
                                      : &reinterpret_cast<const VIDEOINFOHEADER*>(out.pbFormat)->bmiHeader;
    EXPECT_EQ(bmi->biWidth, 176);
    EXPECT_EQ(bmi->biHeight, 144);
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->NonDelegatingRelease();
    site->Release();
}

TEST_F(PagesTest, ControlsDependOnEachOther)
{
    auto* fake = kxNewRef<FakeFilter>();
    auto* page = create<CVideoDecoderProperties>();
    auto* site = kxNewRef<Site>();
    page->SetPageSite(site);
    // Both settings interfaces bring their own IUnknown base, so a direct conversion would be
    // ambiguous.
    IUnknown* u = static_cast<IKXMpegVideoDecoderSettings*>(fake);
    ASSERT_EQ(page->SetObjects(1, &u), S_OK);
    ASSERT_EQ(page->Activate(nullptr, nullptr, FALSE), S_OK);
    EXPECT_FALSE(enabled(page, 1031));                                  // auto scale on
    EXPECT_EQ(IsDlgButtonChecked(page->Window(), 1007), BST_UNCHECKED); // I420 always reads 0

    page->Click(1026);
    // With 1026 checked, only two boxes of this row stay open.
    for (int id = 1000; id <= 1007; ++id)
        EXPECT_EQ(enabled(page, id), id == 1000 || id == 1004) << id;
    page->Click(1021);
    EXPECT_FALSE(enabled(page, 1020));
    page->Click(1032); // auto scale off: the trackbar can move
    EXPECT_TRUE(enabled(page, 1031));
    // Applying clears the dirty mark left by the clicks above, and the site's list is emptied, so
    // what follows comes from the trackbar alone.
    page->Apply();
    site->changes.clear();
    // The last argument tells whether the move is finished. While the thumb is still being dragged
    // the page stays unmarked. The same position with true is what counts as the edit.
    page->MoveTrackbar(1031, 5, false);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_TRUE(site->changes.empty());
    page->MoveTrackbar(1031, 5, true);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(page->value(145), 5);
    page->Click(1032);
    EXPECT_FALSE(enabled(page, 1031));

    // The earlier Apply has already filled the list.
    fake->calls.clear();
    ASSERT_EQ(page->Apply(), S_OK);
    // Apply writes every setting, changed or not: colour spaces first, then options by rising key,
    // then one closing apply. Options 81 and 112 are the clicks on 1021 and 1026. 144 went off and
    // on again, and 145 keeps 5 although its trackbar is disabled now. The refused I420 call does
    // not make Apply fail.
    const std::vector<std::string> want = {
        "color BGR4=1", "color BGR3=1", "color R565=1", "color R555=1", "color YUY2=1", "color UYVY=1",
        "color YV12=1", "color I420=0", "option 16=0", "option 17=0", "option 32=0", "option 48=0",
        "option 64=0", "option 65=0", "option 80=0", "option 81=1", "option 96=0", "option 112=1",
        "option 128=0", "option 129=0", "option 130=0", "option 131=0", "option 144=1", "option 145=5",
        "apply"};
    EXPECT_EQ(fake->calls, want);
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->NonDelegatingRelease();
    site->Release();
    fake->Release();
}

TEST_F(PagesTest, NameVersionAndMaker)
{
    auto* fake = kxNewRef<FakeFilter>();
    auto* video = create<CVideoDecoderProperties>();
    auto* audio = create<CAudioDecoderProperties>();
    IUnknown* u = static_cast<IKXMpegVideoDecoderSettings*>(fake);
    for (CBasePropertyPage* p : {static_cast<CBasePropertyPage*>(video), static_cast<CBasePropertyPage*>(audio)}) {
        ASSERT_EQ(p->SetObjects(1, &u), S_OK);
        ASSERT_EQ(p->Activate(nullptr, nullptr, FALSE), S_OK);
        EXPECT_EQ(kxDlgItemText(p->Window(), 1012), "Version 2.01.00.3389");
        EXPECT_EQ(kxDlgItemText(p->Window(), 1013), "Corvanta GmbH");
        p->Deactivate();
    }
    // A library file without its version record: an empty version line.
    kxSetVersionSourceFile(kxfix::writeText("noversion.bin", "nothing here"));
    // The page was deactivated but not detached, so it can be activated again, and the version
    // line is looked up anew each time.
    ASSERT_EQ(audio->Activate(nullptr, nullptr, FALSE), S_OK);
    EXPECT_EQ(kxDlgItemText(audio->Window(), 1012), "");
    kxSetVersionSourceFile("");
    bool named = false;
    for (const KxDialogControl& c : kxDialogTemplate(102).controls)
        named = named || c.text == "MPEG I/II Audio Decoder";
    EXPECT_TRUE(named);
    // The maker's line is plain text, so a click on it changes nothing.
    audio->Click(1013);
    EXPECT_EQ(audio->IsPageDirty(), S_FALSE);
    // Apply on the audio page succeeds without a single setting call.
    fake->calls.clear();
    EXPECT_EQ(audio->Apply(), S_OK);
    EXPECT_TRUE(fake->calls.empty());
    audio->Deactivate();
    for (CBasePropertyPage* p : {static_cast<CBasePropertyPage*>(video), static_cast<CBasePropertyPage*>(audio)}) {
        p->SetObjects(0, nullptr);
        p->NonDelegatingRelease();
    }
    fake->Release();
}

} // namespace
