// The data of a drag out: the DROPFILES block, the data object that hands it to OLE, and the
// drop source's reading of the buttons.
#include "launcher/services/data/drag_out.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the paths back through the shell's own parser, so the block is judged by what a receiving
// program would see and not by the code that wrote it.
std::vector<std::wstring> hdrop_paths(HGLOBAL block) {
    std::vector<std::wstring> paths;
    auto drop = static_cast<HDROP>(block);
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Without a buffer the call returns the length without its NUL. The second call is told
        // one unit more, and its NUL lands on the string's own terminator.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
        DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
        paths.push_back(path);
    }
    return paths;
}

TEST(DropFiles, HeaderThenEachPathWithItsZeroThenOneMore) {
    const std::vector<std::wstring> paths = {L"C:\\a\\x.txt", L"D:\\\x00e9t\x00e9.png"};
    HGLOBAL block = make_dropfiles(paths);
    ASSERT_NE(block, nullptr);
    // Both paths have 10 units, so the list has 11 + 11 + 1 = 23 and the block 20 + 46 = 66 bytes.
    const size_t units = (paths[0].size() + 1) + (paths[1].size() + 1) + 1;
    ASSERT_EQ(GlobalSize(block), 20 + 2 * units);
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    const DWORD head[5] = {20, 0, 0, 0, 1};   // pFiles, pt.x, pt.y, fNC, fWide
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    const std::wstring list(reinterpret_cast<const wchar_t*>(bytes + 20), units);
    EXPECT_EQ(list, std::wstring(L"C:\\a\\x.txt\0D:\\\x00e9t\x00e9.png\0\0", units));
    GlobalUnlock(block);
    GlobalFree(block);

    HGLOBAL empty = make_dropfiles({});
    ASSERT_NE(empty, nullptr);
    // With no path to bring a NUL of its own, the list still gets two: 20 + 2 * 2 = 24.
    EXPECT_EQ(GlobalSize(empty), 24u);
    const auto* empty_bytes = static_cast<const BYTE*>(GlobalLock(empty));
    EXPECT_EQ(std::memcmp(empty_bytes, head, sizeof head), 0);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(empty_bytes + 20), 2), std::wstring(2, L'\0'));
    GlobalUnlock(empty);
    GlobalFree(empty);
}

TEST(HDropDataObject, GetDataGivesACopyThatDragQueryFileReadsBack) {
    // The middle path has 4 + 290 + 4 = 298 units, more than MAX_PATH, so a fixed buffer of that
    // size on the way would cut it.
    const std::vector<std::wstring> paths = {L"C:\\one.txt", L"C:\\" + std::wstring(290, L'n') + L".txt", L"E:\\three"};
    // The block passes to the data object, which is why the test never frees it.
    IDataObject* data = new_hdrop_data_object(make_dropfiles(paths));
    FORMATETC format = hdrop_format();
    for (int round = 0; round < 2; ++round) {   // the object keeps its own block
        STGMEDIUM medium{};
        ASSERT_EQ(data->GetData(&format, &medium), S_OK);
        EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
        // A null pUnkForRelease leaves the handle to the receiver, and ReleaseStgMedium below
        // frees it. If GetData gave out the object's own block, the second round would read freed
        // memory.
        EXPECT_EQ(medium.pUnkForRelease, nullptr);
        EXPECT_EQ(hdrop_paths(medium.hGlobal), paths);
        ReleaseStgMedium(&medium);
    }
    // A count of 0 shows that no call above kept a reference.
    EXPECT_EQ(data->Release(), 0u);
}

TEST(HDropDataObject, OnlyHDropInGlobalMemoryAsContent) {
    IDataObject* data = new_hdrop_data_object(make_dropfiles({L"C:\\a"}));
    const struct {
        CLIPFORMAT format;
        DWORD aspect;
        DWORD tymed;
        HRESULT hr;
    } cases[] = {
        {CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
        {CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_ISTREAM, S_OK},
        {CF_HDROP, DVASPECT_CONTENT, TYMED_ISTREAM, DV_E_FORMATETC},
        {CF_HDROP, DVASPECT_THUMBNAIL, TYMED_HGLOBAL, DV_E_FORMATETC},
        {CF_UNICODETEXT, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC},
    };
    // QueryGetData and GetData must agree on each row. The tymed field is a set of bits, so a
    // request that also allows a stream is met as long as global memory is among the choices.
    for (const auto& c : cases) {
        FORMATETC format{c.format, nullptr, c.aspect, -1, c.tymed};
        EXPECT_EQ(data->QueryGetData(&format), c.hr) << c.format << " " << c.aspect << " " << c.tymed;
        STGMEDIUM medium{};
        const HRESULT got = data->GetData(&format, &medium);
        EXPECT_EQ(got, c.hr);
        // A refused request has given out nothing, so there is a medium to free only after S_OK.
        if (got == S_OK) ReleaseStgMedium(&medium);
    }
    EXPECT_EQ(data->QueryGetData(nullptr), DV_E_FORMATETC);
    STGMEDIUM medium{};
    EXPECT_EQ(data->GetData(nullptr, &medium), DV_E_FORMATETC);

    FORMATETC canonical{};
    // Any non-null value will do, as it is never followed. It makes visible that the call clears
    // the field even though it fails.
    canonical.ptd = reinterpret_cast<DVTARGETDEVICE*>(&canonical);
    FORMATETC format = hdrop_format();
    EXPECT_EQ(data->GetCanonicalFormatEtc(&format, &canonical), E_NOTIMPL);
    EXPECT_EQ(canonical.ptd, nullptr);
    EXPECT_EQ(data->GetDataHere(&format, &medium), E_NOTIMPL);
    EXPECT_EQ(data->SetData(&format, &medium, FALSE), E_NOTIMPL);
    DWORD connection = 0;
    EXPECT_EQ(data->DAdvise(&format, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data->DUnadvise(0), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data->EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED);

    // The same trick: a failed QueryInterface has to set the output to null, and a start value of
    // null would hide a missing write.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(data->QueryInterface(IID_IDropSource, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(data->QueryInterface(IID_IDataObject, nullptr), E_POINTER);
    EXPECT_EQ(data->Release(), 0u);
}

TEST(HDropDataObject, EnumeratesTheOneFormatForGetOnly) {
    IDataObject* data = new_hdrop_data_object(make_dropfiles({}));
    IEnumFORMATETC* formats = nullptr;
    // Asked first, while formats is still null, as this refusal hands out no enumerator to
    // release.
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    FORMATETC got[2]{};
    ULONG fetched = 0;
    // Two are asked for and one exists, so Next answers S_FALSE and fetched tells how many entries
    // are filled.
    EXPECT_EQ(formats->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].cfFormat, CF_HDROP);
    EXPECT_EQ(got[0].dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(got[0].lindex, -1);
    EXPECT_EQ(got[0].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(got[0].ptd, nullptr);
    // The enumerator has a reference count of its own and is released apart from the data object.
    formats->Release();
    data->Release();
}

// The fake input: which keys are down, and whether the buttons are swapped.
bool swapped = false, left_down = false, right_down = false, escape_down = false;
// Answers as the Windows key state calls do, with the high bit for a key that is down. Other keys
// read as up.
SHORT WINAPI fake_key_state(int key) {
    const bool down = (key == VK_LBUTTON && left_down) || (key == VK_RBUTTON && right_down) ||
                      (key == VK_ESCAPE && escape_down);
    return down ? static_cast<SHORT>(0x8000) : 0;
}
int WINAPI fake_metric(int index) { return index == SM_SWAPBUTTON && swapped ? 1 : 0; }

struct FakeInput : ::testing::Test {
    // Taken when the fixture is built, before SetUp replaces the global probe, so that TearDown
    // can put the real functions back.
    InputProbe saved = input_probe;
    void SetUp() override { input_probe = {fake_key_state, fake_metric}; }
    void TearDown() override {
        input_probe = saved;
        // These are globals, and a key left down would carry over into the next test.
        swapped = left_down = right_down = escape_down = false;
    }
};

TEST_F(FakeInput, TheDragFollowsThePrimaryButton) {
    const struct {
        bool swapped, left, right, escape;
        BOOL escape_flag;
        HRESULT hr;
    } cases[] = {
        {false, true, false, false, FALSE, S_OK},
        {false, false, true, false, FALSE, DRAGDROP_S_DROP},   // the right button is no drag button
        {true, false, true, false, FALSE, S_OK},                // swapped: the right one holds it
        {true, true, false, false, FALSE, DRAGDROP_S_DROP},
        {true, false, false, false, FALSE, DRAGDROP_S_DROP},
        {false, true, false, true, FALSE, DRAGDROP_S_CANCEL},
        {true, false, true, false, TRUE, DRAGDROP_S_CANCEL},
    };
    // In the fourth row the buttons are swapped and the left one is held: OLE reports MK_LBUTTON,
    // yet the answer is a drop. In the third OLE reports nothing and the drag goes on. Escape
    // cancels in either form, as a key that is down or as the flag OLE passes, even while the
    // primary button is held.
    for (const auto& c : cases) {
        swapped = c.swapped, left_down = c.left, right_down = c.right, escape_down = c.escape;
        EXPECT_EQ(primary_button_down(), c.swapped ? c.right : c.left) << c.swapped << c.left << c.right;
        IDropSource* source = new_drop_source();
        // The key state OLE passes names the physical buttons: it must not decide.
        const DWORD ole_keys = c.left ? MK_LBUTTON : 0;
        EXPECT_EQ(source->QueryContinueDrag(c.escape_flag, ole_keys), c.hr)
            << "swapped=" << c.swapped << " left=" << c.left << " right=" << c.right << " esc=" << c.escape;
        // Leaves the drawing of the cursor to OLE.
        EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
        EXPECT_EQ(source->Release(), 0u);
    }
}

}  // namespace
