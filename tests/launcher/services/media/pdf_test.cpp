// PDF and PDF@ against the stand-in runtime in this process: the main webview and a registered
// secondary window each print to their own file and answer from the completion; windows without
// a webview answer that the runtime is too old; the handler answers only its own interfaces.
#include "launcher/services/media/pdf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "standin_page_host.h"   // winsock2.h before windows.h
#include "message_pump.h"
#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/runtime_discovery.h"

using namespace korvel_test;
using namespace webview::detail;

namespace {

// A completion handler for the two asynchronous creation calls below. It drops the HRESULT and
// keeps just the result, so a failed creation leaves got null and shows up at the assertion after
// the wait.
template <class Iface, class Result>
struct Done final : ComObject<PlainCount, Iface> {
    Result* got = nullptr;
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT, Result* r) override {
        // The pointer is lent for the length of the call, so a reference is taken before it is
        // kept. Without it the environment or controller could be gone by the time the pump
        // returns.
        if (r) r->AddRef(), got = r;
        return S_OK;
    }
};

// A Windows path as a JSON string: only its backslashes need escaping here.
std::string json_escape_for_test(const std::string& path) {
    std::string out = "\"";
    // C:\t\a.pdf comes out as "C:\\t\\a.pdf", with the quotes added around it, ready to be pasted
    // into an expected reply.
    for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out + "\"";
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so the signature checks fail with a plain mismatch instead of throwing.
std::string read_file(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The environment and the two webviews are made once and shared through static members, while each
// test gets its own backend pipe and its own registry contents.
struct Pdf : ::testing::Test {
    static void SetUpTestSuite() {
        host = new PageHost();
        // The port is known once the host exists, and the variable has to be in place before the
        // environment is created through the loader.
        SetEnvironmentVariableA("WEBVIEW2_STANDIN_HOST", ("127.0.0.1:" + std::to_string(host->port())).c_str());
        // WebView2 needs a single-threaded apartment and delivers its completions through that
        // thread's messages, hence the pumping after each request.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        HMODULE loader = LoadLibraryW(standin_loader_dll().c_str());
        ASSERT_NE(loader, nullptr);
        auto* env_done = new Done<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>();
        ASSERT_EQ(create_environment(loader, nullptr, temp_dir().c_str(), nullptr, env_done), S_OK);
        pump_until([&] { return env_done->got != nullptr; });
        ASSERT_NE(env_done->got, nullptr);
        // Looping over the addresses of the two pointers lets one body fill both. The address also
        // tells, at the end, which view number to store.
        for (ICoreWebView2** out : {&first, &second}) {
            HWND parent = CreateWindowExW(0, L"STATIC", L"pdf-test", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                          nullptr, nullptr);
            auto* done = new Done<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>();
            ASSERT_EQ(env_done->got->CreateCoreWebView2Controller(parent, done), S_OK);
            pump_until([&] { return done->got != nullptr; });
            ASSERT_NE(done->got, nullptr);
            done->got->get_CoreWebView2(out);
            // Each creation is awaited before the next one starts, so the record taken here
            // belongs to the controller just made, and its view number identifies that webview in
            // later PrintToPdf records.
            auto created = host->await_call("CreateCoreWebView2Controller");
            ASSERT_TRUE(created);
            (out == &first ? first_view : second_view) = static_cast<int>(created->value.integer("view"));
        }
    }
    static void TearDownTestSuite() { delete host; }

    TestBackend backend;
    std::wstring folder = temp_dir();
    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
    }
    // The registry holds pointers to records on a test's stack and main_webview borrows the
    // suite's pointer, so both are dropped here without releasing anything.
    void TearDown() override {
        main_webview = nullptr;
        window_registry.clear();
        reset_wire();
    }
    // Calls the task directly on this thread with the path in its wire form, where each backslash
    // is doubled. An empty window name stands for the main window.
    void run(const std::string& id, const std::wstring& path, const std::string& window) {
        std::string escaped;   // as the line carries it
        for (char c : to_utf8(path)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        TaskRequest record{id, escaped, window};
        pdf_task(nullptr, record);
    }
    // The reply, pumping this thread meanwhile: the completion comes through its messages.
    std::string reply() {
        // Looking with no wait keeps the message pump turning. If nothing arrives, the marker text
        // returned at the end makes the failed comparison readable.
        std::optional<std::string> line;
        pump_until([&] {
            if (!line) line = backend.next_line(0ms);   // each look takes a line: look until one came
            return line.has_value();
        });
        return line.value_or("(no reply)");
    }

    static inline PageHost* host = nullptr;
    static inline ICoreWebView2* first = nullptr;
    static inline ICoreWebView2* second = nullptr;
    static inline int first_view = 0;
    static inline int second_view = 0;
};

}  // namespace

TEST_F(Pdf, EachWindowPrintsItsOwnPageToItsOwnFile) {
    main_webview = first;
    WindowRec rec;
    // Borrowed from the suite. The record lives on this stack, which is why the registry is
    // emptied before the test returns.
    rec.webview = second;
    window_registry["w2"] = &rec;
    const std::wstring main_pdf = folder + L"\\main.pdf", second_pdf = folder + L"\\w2.pdf";

    run("p1", main_pdf, "");
    EXPECT_EQ(reply(), "GOT p1 {\"ok\":true,\"path\":" + json_escape_for_test(to_utf8(main_pdf)) + "}");
    run("p2", second_pdf, "w2");
    EXPECT_EQ(reply(), "GOT p2 {\"ok\":true,\"path\":" + json_escape_for_test(to_utf8(second_pdf)) + "}");
    // The name main reaches the same webview as the empty name did for p1. Only the start of this
    // reply is compared.
    run("p3", folder + L"\\main-again.pdf", "main");
    EXPECT_EQ(reply().rfind("GOT p3 {\"ok\":true", 0), 0u);
    window_registry.clear();

    EXPECT_EQ(read_file(main_pdf).substr(0, 4), "%PDF");
    EXPECT_EQ(read_file(second_pdf).substr(0, 4), "%PDF");
    // Records come back in the order of the prints: the first belongs to p1 and the second to p2.
    // This shows which page was printed, which the replies alone cannot.
    auto printed = host->await_call("PrintToPdf");
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->value.integer("view"), first_view);
    printed = host->await_call("PrintToPdf");
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->value.integer("view"), second_view);
    EXPECT_EQ(printed->value.str("path"), to_utf8(second_pdf));
    EXPECT_TRUE(backend.quiet_for(200ms));   // one answer each
}

// Three ways to have no webview lead to one answer: a null main webview, a name missing from the
// registry, and a registered record whose webview is still null.
TEST_F(Pdf, WindowsWithoutAWebviewAnswerThatTheRuntimeIsTooOld) {
    WindowRec waiting;   // opened, its webview not there yet
    window_registry["w3"] = &waiting;
    const char* too_old = R"({"ok":false,"error":"WebView2 runtime too old for PrintToPdf"})";
    run("a", folder + L"\\a.pdf", "");   // no main webview
    EXPECT_EQ(reply(), std::string("GOT a ") + too_old);
    run("b", folder + L"\\b.pdf", "nosuch");
    EXPECT_EQ(reply(), std::string("GOT b ") + too_old);
    run("c", folder + L"\\c.pdf", "w3");
    EXPECT_EQ(reply(), std::string("GOT c ") + too_old);
    window_registry.clear();
}

TEST(PdfHandler, AnswersItsOwnInterfacesOnly) {
    auto* handler = new PdfHandler("1", "x.pdf");
    // Starts as a non-null value so that the null check after the refused query proves the handler
    // cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(IID_ICoreWebView2PrintToPdfCompletedHandler, nullptr), E_POINTER);
    EXPECT_EQ(handler->QueryInterface(IID_ICoreWebView2ExecuteScriptCompletedHandler, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(handler->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<ICoreWebView2PrintToPdfCompletedHandler*>(handler)));
    ASSERT_EQ(handler->QueryInterface(IID_ICoreWebView2PrintToPdfCompletedHandler, &out), S_OK);
    // The creation reference plus the two successful queries make three, so the releases count
    // down 2, 1, 0. The refused queries must not have added any.
    EXPECT_EQ(handler->Release(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_EQ(handler->Release(), 0u);
}
