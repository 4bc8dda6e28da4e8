// The two roads of a drop into the application: the drop target of the main window and the
// "korvel-drop" message of a page, each with fake COM objects, the DROP lines read by a backend.
#include "launcher/services/data/drop_in.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/services/data/drag_out.h"
#include "test_backend.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

using namespace korvel_test;
using webview::detail::ComObject;
using webview::detail::PlainCount;

namespace {

// Counts the fakes that exist across all types, so that one comparison with 0 after each test
// finds a reference the code under test forgot to release.
std::atomic<int> fakes_alive{0};

template <class... I>
struct Fake : ComObject<PlainCount, I...> {
    Fake() { ++fakes_alive; }
    // Virtual, so the count also falls when the last release comes through an interface pointer.
    ~Fake() override { --fakes_alive; }
};

struct FakeFile final : Fake<ICoreWebView2File> {
    explicit FakeFile(std::wstring path) : path(std::move(path)) {}
    // The string comes from CoTaskMemAlloc by COM custom, and the caller has to free it.
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) override {
        *value = static_cast<LPWSTR>(CoTaskMemAlloc((path.size() + 1) * sizeof(wchar_t)));
        wcscpy(*value, path.c_str());
        return S_OK;
    }
    std::wstring path;
};
// A live object that is not a file. The code under test has to ask for the file interface and skip
// the entry when it is refused.
struct FakeOther final : Fake<IDropSource> {
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return S_OK; }
};

// Entries: a file, a null entry, another object, or an index whose call fails.
struct Entry {
    enum { file, null, other, failing } kind;
    std::wstring path;
};
struct FakeCollection final : Fake<ICoreWebView2ObjectCollectionView> {
    explicit FakeCollection(std::vector<Entry> entries) : entries(std::move(entries)) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
        *value = static_cast<UINT32>(entries.size());
        return S_OK;
    }
    // A new fake starts with one reference, and that one goes to the caller. The output is cleared
    // first, so the failing and the null entry both leave null and differ only in the result.
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
        *value = nullptr;
        switch (entries.at(index).kind) {
            case Entry::file: *value = static_cast<ICoreWebView2File*>(new FakeFile(entries[index].path)); break;
            case Entry::other: *value = static_cast<IDropSource*>(new FakeOther()); break;
            case Entry::failing: return E_FAIL;
            case Entry::null: break;
        }
        return S_OK;
    }
    std::vector<Entry> entries;
};

struct FakeArgs final : Fake<ICoreWebView2WebMessageReceivedEventArgs2, ICoreWebView2WebMessageReceivedEventArgs> {
    FakeArgs(std::wstring text, std::wstring source, std::vector<Entry> entries, bool args2 = true)
        : text(std::move(text)), source(std::move(source)), entries(std::move(entries)), args2(args2) {}
    // With args2 off only the newer interface is refused, as an older runtime would do. The older
    // one still answers, so the message itself can be read.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!args2 && IsEqualIID(riid, IID_ICoreWebView2WebMessageReceivedEventArgs2)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return Fake::QueryInterface(riid, out);
    }
    static HRESULT copy(const std::wstring& from, LPWSTR* to) {
        *to = static_cast<LPWSTR>(CoTaskMemAlloc((from.size() + 1) * sizeof(wchar_t)));
        wcscpy(*to, from.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return copy(source, value); }
    // Not available here, so the handler has to get its text from TryGetWebMessageAsString.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override { return copy(text, value); }
    // Builds a new collection on each call, whose one reference goes to the caller.
    HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) override {
        *value = new FakeCollection(entries);
        return S_OK;
    }
    std::wstring text, source;
    std::vector<Entry> entries;
    bool args2;
};

// Standard error into a file while it lives, with the drag trace switched on.
class TraceCapture {
public:
    TraceCapture() : path_(to_utf8(temp_dir()) + "\\stderr.txt") {
        SetEnvironmentVariableA("KORVEL_LAUNCHER_DEBUG", "");
        // Flushes first, so that output buffered earlier still goes to the old place and not into
        // the capture.
        fflush(stderr);
        // Keeps a second descriptor for the real standard error, as the _dup2 below closes
        // descriptor 2 before it reuses the number.
        saved_ = _dup(2);
        const int file = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, 0600);
        _dup2(file, 2);
        // Descriptor 2 now holds the file open, so the first descriptor is no longer needed.
        _close(file);
    }
    // Ends the capture and returns its text. Only this call puts descriptor 2 back, so each
    // capture needs it exactly once.
    std::string stop() {
        // What is still buffered has to reach the file before descriptor 2 changes back, or it
        // would miss the capture.
        fflush(stderr);
        _dup2(saved_, 2);
        _close(saved_);
        // A null value deletes the variable, so later code does not trace.
        SetEnvironmentVariableA("KORVEL_LAUNCHER_DEBUG", nullptr);
        // Opened in text mode, so line ends come back as a plain \n, which the message test adds
        // to the trace it looks for.
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
    int saved_ = -1;
};

struct DropIn : ::testing::Test {
    TestBackend backend;
    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
    }
    void TearDown() override {
        // Resets the connection, which is global state, before the next test connects to a backend
        // of its own.
        reset_wire();
        EXPECT_EQ(fakes_alive.load(), 0) << "a fake object was not released";
    }
    // The one DROP line that came, or "" when none came.
    std::string drop_line() {
        // Where no line is expected this waits the full 1.5 s, so an empty result means silence
        // for that long.
        auto line = backend.next_line(1500ms);
        if (!line) return "";
        EXPECT_TRUE(backend.quiet_for(200ms)) << "more than one line";
        return *line;
    }
};

// Longer than MAX_PATH, to catch a path cut by a fixed buffer.
const std::wstring long_path = L"C:\\" + std::wstring(296, L'p');   // 300 units

// A data object with no file list. Its refusal of GetData and QueryGetData is what matters, and
// the other methods only fill the interface.
struct NoHDrop final : Fake<IDataObject> {
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

TEST_F(DropIn, TheDropTargetSendsThePathsOfAnHDropInOrderAndWhole) {
    IDropTarget* target = new_drop_target();
    const struct {
        std::vector<std::wstring> paths;
        std::string line;
    } cases[] = {
        {{L"C:\\a\\x.txt", L"D:\\b c\\y", L"E:\\z"}, R"(DROP ["C:\\a\\x.txt","D:\\b c\\y","E:\\z"])"},
        {{long_path}, "DROP [\"C:\\\\" + std::string(296, 'p') + "\"]"},
        {{}, "DROP []"},
    };
    // The same target serves every round, as a window's target does. A list without files still
    // gives a line, DROP [].
    for (const auto& c : cases) {
        IDataObject* data = new_hdrop_data_object(make_dropfiles(c.paths));
        // 99 is no effect the target would choose, so the checks show that each call writes its
        // answer. It is set again before each call for the same reason.
        DWORD effect = 99;
        EXPECT_EQ(target->DragEnter(data, MK_LBUTTON, POINTL{}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
        effect = 99;
        // DragOver gets no data object, so its answer has to come from what DragEnter found.
        EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
        effect = 99;
        EXPECT_EQ(target->Drop(data, 0, POINTL{}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
        EXPECT_EQ(drop_line(), c.line);
        data->Release();
    }

    auto* refused = new NoHDrop();
    DWORD effect = 99;
    // The rounds before were accepted on this same target, so this also shows that an earlier yes
    // does not stick.
    EXPECT_EQ(target->DragEnter(refused, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    effect = 99;
    EXPECT_EQ(target->Drop(refused, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(target->Drop(nullptr, 0, POINTL{}, &effect), S_OK);
    // One wait covers both drops, the refused object and the null one.
    EXPECT_EQ(drop_line(), "");
    // The test lets go of its reference here. One kept by the target would show in the count at
    // TearDown.
    refused->Release();
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(DropIn, TheMessageSendsTheFilesOfTheApplicationsOwnPages) {
    // The two files lie around three entries that give none. They have to come out in order, and
    // the failing index must not end the loop.
    const std::vector<Entry> mixed = {{Entry::file, L"C:\\a\\x.txt"}, {Entry::null}, {Entry::other},
                                      {Entry::failing}, {Entry::file, L"C:\\b.txt"}};
    // Each row gives the application's own address, the message text, the page it came from, the
    // entries, whether Args2 exists, and what is expected. The origin decides: the host is
    // compared ignoring case, another port makes a stranger, and about:blank counts as the origin
    // null. A file page is accepted under an https address too. The text must match exactly, so a
    // trailing blank is enough to be ignored.
    const struct {
        const char* own_url;
        const wchar_t* text;
        const wchar_t* source;
        std::vector<Entry> entries;
        bool args2;
        std::string line, trace;
    } cases[] = {
        {"https://app.example/", L"korvel-drop", L"https://APP.example/x/page.html", mixed, true,
         R"(DROP ["C:\\a\\x.txt","C:\\b.txt"])", R"(dragdbg: drop-in: ["C:\\a\\x.txt","C:\\b.txt"])"},
        {"https://app.example/", L"korvel-drop", L"file:///C:/pages/a.html", mixed, true,
         R"(DROP ["C:\\a\\x.txt","C:\\b.txt"])", ""},
        {"file:///C:/app/index.html", L"korvel-drop", L"file:///C:/app/other.html", {{Entry::file, long_path}}, true,
         "DROP [\"C:\\\\" + std::string(296, 'p') + "\"]", ""},
        // Nothing but objects that are no files, or nothing at all: no line.
        {"https://app.example/", L"korvel-drop", L"https://app.example/", {{Entry::null}, {Entry::other}}, true, "",
         "dragdbg: drop-in: []"},
        {"https://app.example/", L"korvel-drop", L"https://app.example/", {}, true, "", "dragdbg: drop-in: []"},
        {"https://app.example/", L"korvel-drop", L"https://other.example/", mixed, true, "",
         "dragdbg: drop-in: refused from https://other.example"},
        {"https://app.example/", L"korvel-drop", L"https://app.example:8443/", mixed, true, "",
         "dragdbg: drop-in: refused from https://app.example:8443"},
        {"https://app.example/", L"korvel-drop", L"about:blank", mixed, true, "", "dragdbg: drop-in: refused from null"},
        {"https://app.example/", L"korvel-drop", L"https://app.example/", mixed, false, "",
         "dragdbg: drop-in: Args2 unavailable (runtime too old)"},
        {"https://app.example/", L"korvel-drop ", L"https://app.example/", mixed, true, "", ""},
        {"https://app.example/", L"[1,\"korvel-drop\"]", L"https://app.example/", mixed, true, "", ""},
    };
    for (const auto& c : cases) {
        ICoreWebView2WebMessageReceivedEventHandler* handler = new_drop_msg_handler(c.own_url);
        auto* args = new FakeArgs(c.text, c.source, c.entries, c.args2);
        // Begins right before the call, so the text holds only what Invoke wrote.
        TraceCapture trace;
        // The sender is null, as the handler works from the arguments alone.
        EXPECT_EQ(handler->Invoke(nullptr, args), S_OK);
        const std::string traced = trace.stop();
        // An empty trace beside an expected line means the trace is not checked. Where both are
        // empty the message is not ours, and standard error has to stay silent.
        if (!c.trace.empty()) EXPECT_NE(traced.find(c.trace + "\n"), std::string::npos) << traced;
        if (c.trace.empty() && c.line.empty()) EXPECT_EQ(traced, "") << to_utf8(c.source);
        EXPECT_EQ(drop_line(), c.line) << to_utf8(c.source);
        // Dropped before the fixture counts the fakes, since new gave the test one reference.
        args->Release();
        EXPECT_EQ(handler->Release(), 0u);
    }
}

}  // namespace
