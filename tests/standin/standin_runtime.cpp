// standin_runtime.cpp: a stand-in for the WebView2 runtime, for tests only (never shipped).
// Built twice: as WebView2Loader.dll (STANDIN_LOADER: the loader's exports) and as
// EmbeddedBrowserWebView.dll (STANDIN_CLIENT: the runtime's internal entry and a version
// resource). Like the real runtime it answers every creation and raises every event later, on
// the calling thread, through a message-only window of its own, and holds handlers until they
// are removed or the webview is closed.
//
// With WEBVIEW2_STANDIN_HOST=127.0.0.1:port it reports every call as one JSON object per line
// to that page host and plays what the host says the page does (see
// tests/support/standin_page_host.h for the protocol). Without a host it is a blank page:
// navigations complete, scripts answer null. WEBVIEW2_STANDIN_LOG=path appends the same lines
// to a file. The failure knobs are environment variables too (read once, at first use):
//   WEBVIEW2_STANDIN_ENV_FAIL=count[,hr][,async]  the first count environment creations fail,
//                                                 at once or through the completion
//   WEBVIEW2_STANDIN_CONTROLLER_FAIL=hr|never[,count]  controller creation completes with hr,
//                                                 or never completes
//   WEBVIEW2_STANDIN_SETTINGS_FAIL=name,name...   those settings calls return E_FAIL
//   WEBVIEW2_STANDIN_ADDSCRIPT=fail|never[@n]     AddScriptToExecuteOnDocumentCreated fails or
//                                                 never completes (every call, or only the n-th)
//   WEBVIEW2_STANDIN_VERSION=text|none            the version the loader reports
// The library never pins itself: whoever frees it while it still owes a completion loses it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "webview/detail/webview2.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "standin_json.h"

namespace {

using standin_json::Object;

// Module handle that DllMain fills in at process attach, before an export can run. Window classes
// are registered and unregistered under it, and windows are created with it, so it has to be the
// DLL's own handle and not the executable's. Like the other globals here it exists once per built
// DLL: the loader and the client each have their own counters, pumps, maps and host connection.
HMODULE self_module = nullptr;

// ---- text ------------------------------------------------------------------------------

std::wstring wide(std::string_view text) {
    // Empty input is answered early because the conversion call rejects a length of zero.
    // Otherwise the first call measures and the second fills; since the length is passed
    // explicitly, no terminator is counted in n and the string has exactly the converted size.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The reverse of wide(), with the same measure-then-fill pair of calls. The reports are UTF-8 JSON
// while the COM interfaces speak UTF-16, so nearly each reported string passes through here.
std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Turns a null pointer into an empty string. That lets the interface methods report a call first
// and check its arguments afterwards, so that a refused call with a null argument still shows up
// in the report.
std::string utf8(LPCWSTR text) { return text ? utf8(std::wstring_view(text)) : std::string(); }

// COM out-strings belong to the caller, who frees them with CoTaskMemFree, so the copy has to come
// from the COM task allocator. The extra element is the terminator, copied along with the text.
// The result is null when memory runs out, which put_string turns into an error.
wchar_t* co_copy(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Common body of the string getters: E_POINTER for a null target, E_OUTOFMEMORY when the copy
// could not be made, else S_OK with a string that the caller must free. An empty text still gives
// an allocated empty string, not a null pointer.
HRESULT put_string(LPWSTR* out, const std::wstring& text) {
    if (!out) return E_POINTER;
    *out = co_copy(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The longest result is 2 characters of prefix, 16 hex digits and a terminator, 19 in all, so the
// buffer holds any 64-bit value. For example 255 becomes 0xff.
std::string hex(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

// Reads an environment variable, with an empty result for one that is unset or empty. When the
// buffer is too small the API returns the size it needs, which is then not below 4096, so an
// overlong value also counts as unset instead of being cut.
std::string env_text(const char* name) {
    char buf[4096];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// Base 0 lets the text be hexadecimal with a 0x prefix or plain decimal: 0x80004005 gives E_FAIL.
// The fallback serves only empty text; text that holds no number parses as 0, which is S_OK.
HRESULT parse_hr(const std::string& text, HRESULT fallback) {
    if (text.empty()) return fallback;
    return static_cast<HRESULT>(std::strtoul(text.c_str(), nullptr, 0));
}

// Keeps empty parts and returns at least one part, so callers may read parts[0] without a check.
// For example "3,,async" gives "3", "" and "async": the empty middle part makes parse_hr take its
// fallback while the third part still counts.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = text.find(sep, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

// ---- knobs -----------------------------------------------------------------------------

struct Knobs {
    // The number of leading environment creations that fail. Zero, the default, lets each of them
    // through, because start_environment compares a counter that starts at 1 with this value.
    int env_fail_count = 0;
    HRESULT env_fail_hr = E_FAIL;
    // False makes the creating call itself return the error and leaves the handler uncalled. True
    // makes the call return S_OK and hands the error to the completion handler later.
    bool env_fail_async = false;
    // This and controller_fail exclude each other, since read_knobs sets one or the other from the
    // same variable. controller_fail_count limits whichever of them is set.
    bool controller_never = false;
    bool controller_fail = false;
    // Used only while controller_fail is set. It is passed to the completion unchanged, along with
    // a null controller, even if the variable names a success code.
    HRESULT controller_hr = S_OK;
    int controller_fail_count = -1;   // -1: every creation
    // Full method names such as put_IsStatusBarEnabled or get_Settings, compared exactly and with
    // regard to case by settings_call_fails. Blanks around a comma would become part of the name
    // and prevent a match.
    std::vector<std::string> settings_fail;
    std::string addscript_mode;        // "", "fail", "never"
    int addscript_only = 0;            // 0: every call, else only that (1-based) call
    std::string version = "120.0.2210.55";
    bool no_version = false;
};

// Each variable is handled only when it is present and not empty; otherwise the defaults of Knobs
// stay. The fields in the comma lists are positional, so a later one can be given only after the
// ones before it, even if these are empty.
Knobs read_knobs() {
    Knobs k;
    if (std::string v = env_text("WEBVIEW2_STANDIN_ENV_FAIL"); !v.empty()) {
        auto parts = split(v, ',');
        // With "2,0x80070005,async" the count is 2, the error is access denied and the failure
        // goes through the completion. With just "2" the first two creations return E_FAIL at
        // once.
        k.env_fail_count = std::atoi(parts[0].c_str());
        if (parts.size() > 1) k.env_fail_hr = parse_hr(parts[1], E_FAIL);
        k.env_fail_async = parts.size() > 2 && parts[2] == "async";
    }
    if (std::string v = env_text("WEBVIEW2_STANDIN_CONTROLLER_FAIL"); !v.empty()) {
        auto parts = split(v, ',');
        if (parts[0] == "never")
            k.controller_never = true;
        else
            k.controller_fail = true, k.controller_hr = parse_hr(parts[0], E_FAIL);
        // Without a second part the count stays -1, so the knob applies to each creation. With
        // "never,1" only the first one hangs, which lets a test see a retry succeed.
        if (parts.size() > 1) k.controller_fail_count = std::atoi(parts[1].c_str());
    }
    if (std::string v = env_text("WEBVIEW2_STANDIN_SETTINGS_FAIL"); !v.empty()) k.settings_fail = split(v, ',');
    if (std::string v = env_text("WEBVIEW2_STANDIN_ADDSCRIPT"); !v.empty()) {
        // For "never@2" the mark is at index 5, so the mode becomes "never" and the number 2.
        // Without a mark, find gives npos, substr then takes the whole text as the mode, and
        // addscript_only stays 0 for every call.
        auto at = v.find('@');
        k.addscript_mode = v.substr(0, at);
        if (at != std::string::npos) k.addscript_only = std::atoi(v.c_str() + at + 1);
    }
    if (std::string v = env_text("WEBVIEW2_STANDIN_VERSION"); !v.empty()) {
        if (v == "none")
            k.no_version = true;
        else
            k.version = v;
    }
    return k;
}

// The function-local static is initialized once, and safely when threads race for it. A test has
// to set its variables before the first call that asks for a knob; changing them afterwards has no
// effect until the library is loaded anew.
const Knobs& knobs() {
    static const Knobs k = read_knobs();
    return k;
}

// Settings and get_Settings ask this after they have reported the call, so a call that is made to
// fail is visible to the page host and in the log all the same.
bool settings_call_fails(const char* name) {
    for (const auto& n : knobs().settings_fail)
        if (n == name) return true;
    return false;
}

// ---- the pump: a message-only window per calling thread ---------------------------------

constexpr UINT msg_job = WM_APP + 0x51;
// Both messages lie in the WM_APP range, which Windows leaves to applications, and differ from
// each other so that pump_proc can tell a posted job from a socket notification.
constexpr UINT msg_socket = WM_APP + 0x52;
constexpr const wchar_t* pump_class = L"WebView2StandinPump";
constexpr const wchar_t* view_class = L"WebView2StandinView";

using Job = std::function<void()>;

// Guards pumps, which calls on different threads may read and extend. It is not held while a
// window is created or destroyed, since both send messages into window procedures.
std::mutex pump_lock;
// At most one entry per thread. Messages posted to a window are dispatched on the thread that
// created it, and this is what makes completions arrive on the calling thread.
std::vector<std::pair<DWORD, HWND>> pumps;   // thread id, its pump window

// Declared ahead because pump_proc needs it, while its body needs the host link and the line
// handler that come later.
void on_socket_message(WPARAM, LPARAM);

// Runs on the thread that owns the pump window, whenever that thread dispatches messages. A thread
// that stops pumping therefore receives no completions, no events and no page host input.
LRESULT CALLBACK pump_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == msg_job && lp) {
        // The message carries ownership of the heap job. The unique_ptr takes it before the call,
        // so the job and the references it captured are released after it ran, even if the job
        // pumps messages and this procedure is entered again.
        std::unique_ptr<Job> job(reinterpret_cast<Job*>(lp));
        (*job)();
        return 0;
    }
    if (msg == msg_socket) {
        on_socket_message(wp, lp);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Both classes are registered once per load, whichever thread comes first; call_once makes other
// threads wait until the classes exist. DllMain unregisters them under the same instance handle at
// unload.
void register_classes() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW pump{};
        pump.cbSize = sizeof pump;
        pump.lpfnWndProc = pump_proc;
        pump.hInstance = self_module;
        pump.lpszClassName = pump_class;
        RegisterClassExW(&pump);
        // The view window only stands for the browser's child window; user32 runs it.
        WNDCLASSEXW view{};
        view.cbSize = sizeof view;
        view.lpfnWndProc = DefWindowProcW;
        view.hInstance = self_module;
        view.lpszClassName = view_class;
        // A stock brush belongs to the system, so nothing has to free it when the class goes away.
        view.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassExW(&view);
    });
}

// Finds or creates the calling thread's pump. The lock is dropped between the search and the
// insertion, and that cannot yield two entries for one thread, because only the thread itself adds
// an entry under its own id.
HWND pump_for_this_thread() {
    DWORD thread = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> guard(pump_lock);
        for (const auto& [t, hwnd] : pumps)
            if (t == thread) return hwnd;
    }
    register_classes();
    // HWND_MESSAGE as parent makes the window message-only: it is never shown and gets no
    // broadcasts, but posted messages reach it like any other window.
    HWND hwnd = CreateWindowExW(0, pump_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self_module, nullptr);
    std::lock_guard<std::mutex> guard(pump_lock);
    pumps.emplace_back(thread, hwnd);
    return hwnd;
}

// The way by which completions and most navigation steps are put off. Ownership of the heap copy
// passes to the message, and pump_proc frees it. Jobs for one pump run in the order in which they
// were posted, and none runs before the posting call has returned to the message loop or something
// pumps messages in between.
void later_on(HWND pump, Job job) {
    auto* heap = new Job(std::move(job));
    // When posting fails, for instance because the pump window is gone, nobody will receive the
    // pointer, so the job is freed here. Its completion is then dropped without notice to the
    // caller.
    if (!PostMessageW(pump, msg_job, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

// An out-parameter getter: E_POINTER for a null pointer, else the value.
template <class T, class V>
HRESULT give(T* out, const V& value) {
    // Used for numbers, enums and flags. Strings go through put_string instead, since they need an
    // allocation that the caller owns.
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// ---- references held by pending work -----------------------------------------------------

template <class T>
class Ref {
public:
    Ref() = default;
    // By default the Ref takes a reference of its own and leaves the caller's alone. With add set
    // to false it adopts the reference the caller already has. Either way the destructor gives
    // back exactly one.
    explicit Ref(T* p, bool add = true) : p_(p) {
        if (p_ && add) p_->AddRef();
    }
    // Copying has to count because the lambdas that capture a Ref are copied when they are wrapped
    // into a Job; each copy releases once when it is destroyed.
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Ref& operator=(const Ref& o) {
        // The new object is referenced before the old one is released. In the opposite order,
        // assigning a Ref to itself could destroy the object while it is still being assigned.
        if (o.p_) o.p_->AddRef();
        if (p_) p_->Release();
        p_ = o.p_;
        return *this;
    }
    ~Ref() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// ---- page host and log -------------------------------------------------------------------

struct HostLink {
    // Lets start_host make its single attempt to connect. A failed attempt is not repeated for as
    // long as the library stays loaded.
    std::once_flag started;
    // Doubles as the connected flag. It is set as the last step of a successful start and put back
    // to INVALID_SOCKET wherever the socket is closed, so nobody uses a closed handle.
    SOCKET socket = INVALID_SOCKET;
    HWND pump = nullptr;
    // Bytes received but not yet split into lines. An incomplete last line stays here until the
    // rest of it arrives.
    std::string inbox;
    // Keeps the open, write and close of one log line together when several threads report.
    std::mutex log_lock;
    std::string log_path;
    bool connected() const { return socket != INVALID_SOCKET; }
};

HostLink& host() {
    static HostLink link;
    return link;
}

void handle_host_line(const std::string& line);
void report(const Object& line);

// A page host that renders real pages says so first ({"do":"real-pages"}); from then on it
// reports each navigation's loading and completion itself instead of the blank page's.
std::atomic<bool> real_pages{false};

// The socket is nonblocking once WSAAsyncSelect has been called on it, so one send may accept only
// part of the data or none. The loop continues from the first unsent byte until everything is out,
// or gives up on a real error.
void send_all(SOCKET s, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        int n = send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n > 0) {
            sent += n;
            continue;
        }
        // A full send buffer is the one condition worth waiting for. Any other error ends the
        // attempt, and the socket's closing is left to on_socket_message.
        if (WSAGetLastError() != WSAEWOULDBLOCK) return;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        // Waits up to one second at a time for room in the buffer. A timeout or a select error
        // ends the send, so a page host that stops reading slows the caller down but cannot hang
        // it for good.
        timeval wait{1, 0};
        if (select(0, nullptr, &writable, nullptr, &wait) <= 0) return;
    }
}

// Does nothing without a log path. It must not call report or start_host: start_host calls it from
// inside its call_once, and going back in there would deadlock.
void append_log(const std::string& line) {
    HostLink& h = host();
    if (h.log_path.empty()) return;
    std::lock_guard<std::mutex> guard(h.log_lock);
    // FILE_APPEND_DATA without general write access makes each write land at the current end of
    // the file. Together with the sharing flags this lets the other DLL or a test have the file
    // open at the same time, and opening it anew per line means that each line is there once this
    // function returns.
    HANDLE file = CreateFileW(wide(h.log_path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string data = line + "\n";
    DWORD written = 0;
    WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
}

// The first caller's thread owns the connection: its pump receives the socket's messages.
void start_host() {
    HostLink& h = host();
    std::call_once(h.started, [&h] {
        // The log path is read before anything that may return early, so logging works without a
        // page host and can also record that the host was unreachable.
        h.log_path = env_text("WEBVIEW2_STANDIN_LOG");
        std::string address = env_text("WEBVIEW2_STANDIN_HOST");
        std::size_t colon = address.rfind(':');
        if (address.empty() || colon == std::string::npos) return;
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<u_short>(std::atoi(address.c_str() + colon + 1)));
        // inet_pton accepts a numeric IPv4 address only, so a host name such as localhost ends in
        // the unreachable branch. The connect call still blocks at this point, because the socket
        // becomes nonblocking further down.
        if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr) != 1 ||
            connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            closesocket(s);
            // Written with append_log and not with report, since report would enter the call_once
            // that is still running.
            append_log(Object().add("event", "host-unreachable").add("address", address).text());
            return;
        }
        BOOL no_delay = TRUE;
        // Sends small lines right away. The exchange consists of short messages that the other
        // side waits for, and collecting them into larger packets would only delay it.
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
        h.pump = pump_for_this_thread();
        // Switches the socket to nonblocking mode and has readiness and closing posted to the pump
        // as msg_socket. From here on page host input is handled on this thread only, while it
        // pumps messages.
        WSAAsyncSelect(s, h.pump, msg_socket, FD_READ | FD_CLOSE);
        h.socket = s;
    });
}

// The one way out for calls and events. start_host comes first because it reads the log path and
// opens the connection, so the very first report already goes to both. Report order is what a test
// sees: most calls report on entry, most events after their handlers have returned.
void report(const Object& line) {
    start_host();
    HostLink& h = host();
    std::string text = line.text();
    append_log(text);
    if (h.connected()) send_all(h.socket, text + "\n");
}

void on_socket_message(WPARAM, LPARAM lp) {
    HostLink& h = host();
    // A notification can still be in the queue after the socket was closed in an earlier one; it
    // is ignored here.
    if (!h.connected()) return;
    if (WSAGETSELECTEVENT(lp) == FD_READ) {
        char buf[8192];
        // Reads until the socket has nothing more to give. The expected end is WSAEWOULDBLOCK,
        // which leaves the connection open; a count of zero means that the other side closed, and
        // this or any other error closes our end too. Lines that arrived before that are still
        // handled below.
        for (;;) {
            int n = recv(h.socket, buf, sizeof buf, 0);
            if (n > 0) {
                h.inbox.append(buf, n);
                continue;
            }
            if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
                closesocket(h.socket);
                h.socket = INVALID_SOCKET;
            }
            break;
        }
        // Take the whole lines first: a handler may pump messages and land here again.
        std::vector<std::string> lines;
        std::size_t nl;
        // Splits at line feeds and leaves the remainder: if the inbox holds two full lines and
        // half of a third, two are taken and the half stays for the next read. A trailing carriage
        // return is cut off and blank lines are skipped.
        while ((nl = h.inbox.find('\n')) != std::string::npos) {
            std::string line = h.inbox.substr(0, nl);
            h.inbox.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(std::move(line));
        }
        for (const auto& line : lines) {
            // Logged before it is handled, so that in the log a page host command stands ahead of
            // the calls and events it causes.
            append_log(line);
            handle_host_line(line);
        }
    } else if (WSAGETSELECTEVENT(lp) == FD_CLOSE) {
        closesocket(h.socket);
        h.socket = INVALID_SOCKET;
    }
}

// ---- COM plumbing ------------------------------------------------------------------------

template <class Iface, const IID&... iids>
class ComObject : public Iface {
public:
    // All listed interfaces are answered with the same pointer. This works because the later
    // versions of an interface derive from the earlier ones in a single chain, so the newest one's
    // vtable starts with the slots of the older ones. An id that is not listed gives a null
    // pointer and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, iids) || ...)) {
            *out = static_cast<Iface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The decremented value is kept in a local because the object, and its counter with it,
        // may be gone after the delete.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    // After every interface slot, as g++ puts a virtual destructor's two slots last.
    virtual ~ComObject() = default;

private:
    // Starts at 1: whoever creates the object owns that reference and has to release it. The event
    // code therefore calls Release on its argument objects after the handlers ran, and a handler
    // that wants to keep one adds its own reference.
    std::atomic<ULONG> refs_{1};
};

// Tokens are unique across all events and views of the DLL, so a token used on the wrong event
// matches nothing there. Zero is never handed out.
std::atomic<std::int64_t> next_token{1};

// The handlers of one event; each holds one reference until removed or cleared.
template <class H>
class Handlers {
public:
    // Takes one reference on the handler. The token pointer is optional; without it the handler
    // stays registered until clear(). Adding the same handler twice gives two entries with two
    // tokens, and it is then called twice per event.
    HRESULT add(H* handler, EventRegistrationToken* token) {
        if (!handler) return E_INVALIDARG;
        handler->AddRef();
        std::int64_t t = next_token++;
        list_.emplace_back(t, handler);
        if (token) token->value = t;
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            if (it->first == token.value) {
                H* handler = it->second;
                // The entry leaves the list before the release, because the release may destroy
                // the handler and run code that comes back to this list. The pointer was saved for
                // that reason.
                list_.erase(it);
                handler->Release();
                return S_OK;
            }
        }
        // An unknown or already removed token is not an error, so removing after the view was
        // closed succeeds as well.
        return S_OK;
    }
    // Moves the list aside before it releases anything, so a handler whose destruction calls add
    // or remove finds an empty, consistent list. The clear() afterwards is needed since a
    // moved-from vector has no guaranteed content.
    void clear() {
        auto list = std::move(list_);
        list_.clear();
        for (auto& entry : list) entry.second->Release();
    }
    // Handlers may remove themselves (or others) while the event runs.
    template <class F>
    void each(F&& call) {
        // The copy holds its own references, so a handler removed during the event stays alive
        // until the event ends, and it is still called if its turn had not come. A handler added
        // during the event is not in the copy and waits for the next one. Handlers run in the
        // order in which they were added.
        std::vector<H*> copy;
        for (auto& entry : list_) {
            entry.second->AddRef();
            copy.push_back(entry.second);
        }
        for (H* handler : copy) call(handler);
        for (H* handler : copy) handler->Release();
    }
    std::size_t size() const { return list_.size(); }

private:
    // There is no destructor that releases these references. The owner has to call clear() before
    // it goes away, which both the view and the controller do in close().
    std::vector<std::pair<std::int64_t, H*>> list_;
};

// Completes an event after its handlers returned and every deferral they took is completed.
class Settle {
public:
    explicit Settle(std::function<void()> done) : done_(std::move(done)) {}
    // Called for each deferral taken. With one deferral the count goes 1, 2, then 1 when the
    // handlers have returned and 0 when the deferral completes, and only that last step runs the
    // completion. The count is a plain int, so all of this has to stay on one thread.
    void hold() { ++count_; }
    void release() {
        if (--count_ == 0 && done_) {
            // The function is moved out and cleared before it runs, so it can run only once. It
            // may also release the last objects that refer to this Settle, which is why nothing
            // here touches a member after the call.
            auto done = std::move(done_);
            done_ = nullptr;
            done();
        }
    }

private:
    int count_ = 1;   // the handlers' own turn
    std::function<void()> done_;
};

// Holds one count on a Settle from construction until it is completed or destroyed, whichever
// comes first. completed_ makes sure that the count is given back once, not in both places.
class Deferral final : public ComObject<ICoreWebView2Deferral, IID_ICoreWebView2Deferral> {
public:
    explicit Deferral(std::shared_ptr<Settle> settle) : settle_(std::move(settle)) { settle_->hold(); }
    ~Deferral() override {
        if (!completed_) settle_->release();   // dropped without Complete: nothing waits forever
    }
    HRESULT STDMETHODCALLTYPE Complete() override {
        // A second Complete is refused and leaves the count alone; otherwise it would take away
        // the turn of another deferral and finish the event too early.
        if (completed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        completed_ = true;
        settle_->release();
        return S_OK;
    }

private:
    std::shared_ptr<Settle> settle_;
    bool completed_ = false;
};

// Shared by the event arguments that support deferral. The new object is returned with its initial
// reference, which the caller has to release.
HRESULT make_deferral(const std::shared_ptr<Settle>& settle, ICoreWebView2Deferral** out) {
    if (!out) return E_POINTER;
    if (!settle) return E_NOTIMPL;
    *out = new Deferral(settle);
    return S_OK;
}

// ---- forward declarations ----------------------------------------------------------------

class Environment;
class WebView;
class Controller;

// Declared here because the controller's destructor calls it, while the map it works on comes
// after the class.
void forget_controller(Controller* controller);

// Guards live_views. It is not recursive, so no handler may be called and no view released while
// it is held: the destructor of a view takes it too.
std::mutex views_lock;
// Raw pointers without references. A view adds itself in its constructor and leaves in its
// destructor, so code that takes a pointer from here wraps it in a Ref before it runs handlers.
std::map<int, WebView*> live_views;   // view id -> view, while it exists
// Ids start at 1, because the page host's view number 0 means the newest view.
std::atomic<int> next_view_id{1};
std::atomic<int> next_env_id{1};

WebView* find_view(int id);
WebView* view_from_interface(ICoreWebView2* webview);

// ---- settings ----------------------------------------------------------------------------

class Settings final : public ComObject<ICoreWebView2Settings3, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                                        IID_ICoreWebView2Settings3> {
public:
    // Keeps only the view's id, for the reports, and no pointer. The settings object may therefore
    // outlive its view when a caller still holds it.
    explicit Settings(int view) : view_(view) {}

    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
        return put_flag("put_AreDefaultScriptDialogsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
        return put_flag("put_IsStatusBarEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
        return put_flag("put_AreDevToolsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
        return put_flag("put_AreDefaultContextMenusEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        report(Object().add("call", "put_UserAgent").add("view", view_).add("value", utf8(value)));
        // The knob is asked before the null check, so a call named there gives E_FAIL whatever its
        // argument is. The text itself is only reported and not stored.
        if (settings_call_fails("put_UserAgent")) return E_FAIL;
        return value ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
        return put_flag("put_AreBrowserAcceleratorKeysEnabled", value);
    }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) override { return E_NOTIMPL; }

private:
    HRESULT put_flag(const char* name, BOOL value) {
        report(Object().add("call", name).add("view", view_).add("value", value != FALSE));
        return settings_call_fails(name) ? E_FAIL : S_OK;
    }
    int view_;
};

// ---- event arguments ---------------------------------------------------------------------

class WebMessageArgs final
    : public ComObject<ICoreWebView2WebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // The message is text for a string message and raw JSON otherwise. is_string decides whether
    // TryGetWebMessageAsString hands it out.
    WebMessageArgs(std::wstring source, std::wstring message, bool is_string)
        : source_(std::move(source)), message_(std::move(message)), is_string_(is_string) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return put_string(value, source_); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!value) return E_POINTER;
        // The target is cleared before the failure is returned, so a caller that frees or tests
        // the pointer without looking at the result does not meet garbage.
        if (!is_string_) {
            *value = nullptr;
            return E_INVALIDARG;   // what the runtime answers for a message that is not a string
        }
        return put_string(value, message_);
    }

private:
    std::wstring source_, message_;
    bool is_string_;
};

// Carries the question to the handlers and their answer back. GetDeferral is not supported, so the
// answer has to be given before the handler returns; state_ is public because request_permission
// reads it right after the handlers.
class PermissionArgs final
    : public ComObject<ICoreWebView2PermissionRequestedEventArgs, IID_ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) : kind_(kind), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return put_string(uri, uri_); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override { return give(kind, kind_); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        state_ = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    // Stays at the default when no handler decides. With several handlers the last one to call
    // put_State wins.
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

private:
    COREWEBVIEW2_PERMISSION_KIND kind_;
    std::wstring uri_;
};

// Handlers read the address, kind and id, and may cancel. cancel_ is public and is read by
// begin_navigation once all handlers have returned, so a later handler can take back the cancel of
// an earlier one.
class NavStartingArgs final
    : public ComObject<ICoreWebView2NavigationStartingEventArgs3, IID_ICoreWebView2NavigationStartingEventArgs,
                       IID_ICoreWebView2NavigationStartingEventArgs2, IID_ICoreWebView2NavigationStartingEventArgs3> {
public:
    NavStartingArgs(std::wstring uri, bool user, COREWEBVIEW2_NAVIGATION_KIND kind, UINT64 id)
        : uri_(std::move(uri)), user_(user), kind_(kind), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return put_string(uri, uri_); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id, id_); }
    HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) override { return give(kind, kind_); }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AdditionalAllowedFrameAncestors(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AdditionalAllowedFrameAncestors(LPCWSTR) override { return E_NOTIMPL; }
    bool cancel_ = false;

private:
    std::wstring uri_;
    bool user_;
    COREWEBVIEW2_NAVIGATION_KIND kind_;
    UINT64 id_;
};

// Has no content to offer: handlers learn only that loading has begun, and ask the view itself for
// its source.
class ContentLoadingArgs final
    : public ComObject<ICoreWebView2ContentLoadingEventArgs, IID_ICoreWebView2ContentLoadingEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
};

// The id is the number that NavStartingArgs carried for the same navigation, which lets a handler
// match the two when several navigations overlap.
class NavCompletedArgs final
    : public ComObject<ICoreWebView2NavigationCompletedEventArgs, IID_ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : success_(success), status_(status), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return give(value, success_ ? TRUE : FALSE); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override { return give(value, status_); }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override { return give(value, id_); }

private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    UINT64 id_;
};

class ProcessFailedArgs final
    : public ComObject<ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override { return give(kind, kind_); }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// A snapshot of the size and position a page asked for, copied out of the parsed line, so it stays
// valid after that line is gone. Without a features object all flags are false and all numbers 0.
class WindowFeatures final : public ComObject<ICoreWebView2WindowFeatures, IID_ICoreWebView2WindowFeatures> {
public:
    explicit WindowFeatures(const standin_json::Value* f) {
        if (!f) return;
        // One coordinate is enough to count as a position, and likewise one of width and height as
        // a size. A page that gives only a width therefore reports a size, and the number it left
        // out comes from the JSON reader.
        has_position_ = f->has("left") || f->has("top");
        has_size_ = f->has("width") || f->has("height");
        left_ = static_cast<UINT32>(f->integer("left"));
        top_ = static_cast<UINT32>(f->integer("top"));
        width_ = static_cast<UINT32>(f->integer("width"));
        height_ = static_cast<UINT32>(f->integer("height"));
    }
    HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* v) override { return put(v, has_position_); }
    HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* v) override { return put(v, has_size_); }
    HRESULT STDMETHODCALLTYPE get_Left(UINT32* v) override { return put(v, left_); }
    HRESULT STDMETHODCALLTYPE get_Top(UINT32* v) override { return put(v, top_); }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* v) override { return put(v, height_); }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* v) override { return put(v, width_); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL*) override { return E_NOTIMPL; }

private:
    // Two overloads, so that the getters look alike: C++ flags have to become BOOL, numbers pass
    // through unchanged.
    static HRESULT put(BOOL* out, bool v) { return give(out, v ? TRUE : FALSE); }
    static HRESULT put(UINT32* out, UINT32 v) { return give(out, v); }
    bool has_position_ = false, has_size_ = false;
    UINT32 left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// Lets a handler name the webview that shall take the new page, at once or after a deferral. It
// owns the features object and one reference on the chosen webview, and shares the Settle with the
// deferrals it hands out.
class NewWindowArgs final
    : public ComObject<ICoreWebView2NewWindowRequestedEventArgs, IID_ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::wstring uri, bool user, const standin_json::Value* features, std::shared_ptr<Settle> settle)
        : user_(user), uri_(std::move(uri)), features_(new WindowFeatures(features)), settle_(std::move(settle)) {}
    ~NewWindowArgs() override {
        features_->Release();
        if (new_window_) new_window_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return put_string(uri, uri_); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* webview) override {
        // The new reference is taken before the old one is dropped, so naming the same webview
        // twice cannot destroy it. Null takes back an earlier choice.
        if (webview) webview->AddRef();
        if (new_window_) new_window_->Release();
        new_window_ = webview;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        return make_deferral(settle_, deferral);
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
        if (!value) return E_POINTER;
        features_->AddRef();
        *value = features_;
        return S_OK;
    }
    // This and the two members below are public because the completion in request_new_window reads
    // them after the last deferral is done.
    bool handled_ = false;
    ICoreWebView2* new_window_ = nullptr;   // one reference
    bool user_;

private:
    std::wstring uri_;
    WindowFeatures* features_;
    std::shared_ptr<Settle> settle_;
};

// Describes a script dialog and collects the answer. The handler may take a deferral and call
// Accept and put_ResultText later; open_dialog's completion reads both results when the event
// settles, so what is set after that is not seen.
class DialogArgs final
    : public ComObject<ICoreWebView2ScriptDialogOpeningEventArgs, IID_ICoreWebView2ScriptDialogOpeningEventArgs> {
public:
    DialogArgs(std::wstring uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring message, std::wstring default_text,
               std::shared_ptr<Settle> settle)
        : uri_(std::move(uri)), kind_(kind), message_(std::move(message)), default_(std::move(default_text)),
          settle_(std::move(settle)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return put_string(uri, uri_); }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override { return give(kind, kind_); }
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override { return put_string(message, message_); }
    HRESULT STDMETHODCALLTYPE Accept() override {
        accepted_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override { return put_string(text, default_); }
    HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
        // Null counts as an empty answer, since a wstring cannot be assigned from a null pointer.
        result_ = text ? text : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        return make_deferral(settle_, deferral);
    }
    // A dialog that no handler accepts counts as dismissed, with an empty result.
    bool accepted_ = false;
    std::wstring result_;

private:
    std::wstring uri_;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
    std::wstring message_, default_;
    std::shared_ptr<Settle> settle_;
};

// Asks whether an address may be handed to another program. Deferral is refused, so cancel_ is
// final when the handlers return. Nothing is launched in either case; the decision is only
// reported.
class ExternalUriArgs final
    : public ComObject<ICoreWebView2LaunchingExternalUriSchemeEventArgs,
                       IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
public:
    explicit ExternalUriArgs(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return put_string(value, uri_); }
    HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel_ = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    bool cancel_ = false;

private:
    std::wstring uri_;
};

// Lets a handler suppress the menu. There is no menu and no target to describe, so put_Handled is
// the one method that works, and its value is reported.
class ContextMenuArgs final
    : public ComObject<ICoreWebView2ContextMenuRequestedEventArgs, IID_ICoreWebView2ContextMenuRequestedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Location(POINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled_ = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    bool handled_ = false;
};

// One key event for the controller's handlers. A handler that takes the key sets handled_, which
// press_key reports after the handlers ran.
class AcceleratorArgs final
    : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs, IID_ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    AcceleratorArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : kind_(kind), key_(key) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override { return give(kind, kind_); }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return give(key, key_); }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled != FALSE;
        return S_OK;
    }
    bool handled_ = false;

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
};

// ---- environment -------------------------------------------------------------------------

class Environment final : public ComObject<ICoreWebView2Environment, IID_ICoreWebView2Environment> {
public:
    // Remembers the pump of the thread that asked for it. The controllers and views made from this
    // environment post their work to that same window, whatever thread a later call comes from.
    Environment(HWND pump, std::wstring user_data) : id_(next_env_id++), pump_(pump), user_data_(std::move(user_data)) {}
    int id() const { return id_; }
    HWND pump() const { return pump_; }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                        ICoreWebView2WebResourceResponse**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }

private:
    int id_;
    HWND pump_;
    std::wstring user_data_;
};

// ---- webview -----------------------------------------------------------------------------

class WebView final
    : public ComObject<ICoreWebView2_18, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
                       IID_ICoreWebView2_4, IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7,
                       IID_ICoreWebView2_8, IID_ICoreWebView2_9, IID_ICoreWebView2_10, IID_ICoreWebView2_11,
                       IID_ICoreWebView2_12, IID_ICoreWebView2_13, IID_ICoreWebView2_14, IID_ICoreWebView2_15,
                       IID_ICoreWebView2_16, IID_ICoreWebView2_17, IID_ICoreWebView2_18> {
public:
    // Takes a reference on the environment, since the view needs its pump for as long as it lives.
    // The environment keeps no pointer back, so the two form no cycle. Registering in live_views
    // is what lets page host lines find the view.
    WebView(int id, Environment* env) : id_(id), env_(env), settings_(new Settings(id)) {
        env_->AddRef();
        std::lock_guard<std::mutex> guard(views_lock);
        live_views[id_] = this;
    }
    ~WebView() override {
        // Handlers and members are released before the lock is taken, because these releases can
        // run foreign code that creates or looks up views and needs views_lock itself.
        close();
        settings_->Release();
        env_->Release();
        std::lock_guard<std::mutex> guard(views_lock);
        live_views.erase(id_);
    }
    int id() const { return id_; }
    HWND pump() const { return env_->pump(); }
    bool closed() const { return closed_; }

    // Closing drops every handler, as the runtime does when a webview goes.
    void close() {
        if (closed_) return;
        // Set before the lists are cleared. Releasing a handler may lead back into close() or
        // another method of the view, and these then see it as closed.
        closed_ = true;
        nav_starting_.clear();
        content_loading_.clear();
        nav_completed_.clear();
        dialog_.clear();
        permission_.clear();
        process_failed_.clear();
        web_message_.clear();
        new_window_.clear();
        title_changed_.clear();
        web_resource_.clear();
        download_.clear();
        context_menu_.clear();
        external_uri_.clear();
        // Scripts still waiting for an answer are released without being called. A result that
        // arrives later finds no entry and is dropped by finish_script.
        for (auto& [id, handler] : pending_scripts_) handler->Release();
        pending_scripts_.clear();
    }

    // What the page does, from the page host or the blank page.
    void begin_navigation(std::wstring uri, bool user, COREWEBVIEW2_NAVIGATION_KIND kind,
                          COREWEBVIEW2_WEB_ERROR_STATUS error);
    void deliver_message(const std::wstring& source, const std::wstring& message, bool is_string);
    void request_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri);
    void change_title(const std::wstring& title);
    void request_new_window(const std::wstring& uri, bool user, const standin_json::Value* features);
    void open_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message, const std::wstring& default_text);
    void launch_external(const std::wstring& uri);
    void request_context_menu();
    void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void real_content_loading(UINT64 nav, const std::wstring& uri);
    void real_navigation_completed(UINT64 nav, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                   const std::wstring& uri);
    void finish_script(int id, HRESULT hr, const std::wstring& result);

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        if (!settings) return E_POINTER;
        *settings = nullptr;
        // With this knob a test can make the settings object unobtainable as a whole, as opposed
        // to single settings failing. The target is null by then.
        if (settings_call_fails("get_Settings")) return E_FAIL;
        settings_->AddRef();
        *settings = settings_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return put_string(uri, source_); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Reported ahead of all checks, so a refused call is visible as well. The same order is
        // used by most methods of this class.
        report(Object().add("call", "Navigate").add("view", id_).add("uri", utf8(uri)));
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!uri || !*uri) return E_INVALIDARG;
        // Only posts the first step, so the call returns before NavigationStarting is raised. The
        // user flag is false because the program asked, not the page's user.
        begin_navigation(uri, false, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        // The HTML goes into the report and no further. The navigation itself runs as one to
        // about:blank, which is also what get_Source returns once loading starts.
        report(Object().add("call", "NavigateToString").add("view", id_).add("html", utf8(html)));
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!html) return E_INVALIDARG;
        begin_navigation(L"about:blank", false, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT,
                         COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return add("add_NavigationStarting", nav_starting_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        return remove("remove_NavigationStarting", nav_starting_, t);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        return add("add_ContentLoading", content_loading_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
        return remove("remove_ContentLoading", content_loading_, t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return add("add_NavigationCompleted", nav_completed_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        return remove("remove_NavigationCompleted", nav_completed_, t);
    }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return add("add_ScriptDialogOpening", dialog_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken t) override {
        return remove("remove_ScriptDialogOpening", dialog_, t);
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return add("add_PermissionRequested", permission_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override {
        return remove("remove_PermissionRequested", permission_, t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return add("add_ProcessFailed", process_failed_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        return remove("remove_ProcessFailed", process_failed_, t);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    // Takes the script with this id out of the list. An id that is not there, or was removed
    // before, still gives S_OK; only a null id is an error.
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        report(Object().add("call", "RemoveScriptToExecuteOnDocumentCreated").add("view", id_).add("id", utf8(id)));
        if (!id) return E_INVALIDARG;
        for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
            if (it->first == id) {
                scripts_.erase(it);
                break;
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE Reload() override {
        report(Object().add("call", "Reload").add("view", id_));
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // Navigates to the current source with its own navigation number, so handlers see a full
        // new round of events with the reload kind.
        begin_navigation(source_, false, COREWEBVIEW2_NAVIGATION_KIND_RELOAD, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return add("add_WebMessageReceived", web_message_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
        return remove("remove_WebMessageReceived", web_message_, t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return add("add_NewWindowRequested", new_window_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        return remove("remove_NewWindowRequested", new_window_, t);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return add("add_DocumentTitleChanged", title_changed_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken t) override {
        return remove("remove_DocumentTitleChanged", title_changed_, t);
    }
    // Returns what change_title stored last. Until then the title is empty.
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return put_string(title, title_); }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        report(Object().add("call", "OpenDevToolsWindow").add("view", id_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return add("add_WebResourceRequested", web_resource_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
        return remove("remove_WebResourceRequested", web_resource_, t);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // Reports the filter without storing it. A null address is the only thing that is refused.
        report(Object()
                   .add("call", "AddWebResourceRequestedFilter")
                   .add("view", id_)
                   .add("uri", utf8(uri))
                   .add("context", static_cast<int>(context)));
        return uri ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override {
        if (!environment) return E_POINTER;
        env_->AddRef();
        *environment = env_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
        return add("add_DownloadStarting", download_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
        return remove("remove_DownloadStarting", download_, t);
    }
    HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return add("add_ContextMenuRequested", context_menu_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken t) override {
        return remove("remove_ContextMenuRequested", context_menu_, t);
    }
    HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler* h,
                                                             EventRegistrationToken* t) override {
        return add("add_LaunchingExternalUriScheme", external_uri_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken t) override {
        return remove("remove_LaunchingExternalUriScheme", external_uri_, t);
    }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*, ICoreWebView2CapturePreviewCompletedHandler*) override { return E_NOTIMPL; }
    // This, PostWebMessageAsString and Stop reach the page host only when it renders real pages; a
    // test on the blank page gets E_NOTIMPL and no report.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        return real_page_call(Object().add("call", "PostWebMessageAsJson").add("view", id_).add("json", utf8(json)), json);
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        return real_page_call(Object().add("call", "PostWebMessageAsString").add("view", id_).add("text", utf8(text)), text);
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override {
        // Stop has no argument, so an empty string is passed to get through the null check in
        // real_page_call.
        return real_page_call(Object().add("call", "Stop").add("view", id_), L"");
    }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(ICoreWebView2ClientCertificateRequestedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfCompletedHandler*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(ICoreWebView2BasicAuthenticationRequestedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(ICoreWebView2ServerCertificateErrorDetectedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FaviconChanged(ICoreWebView2FaviconChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT, ICoreWebView2GetFaviconCompletedHandler*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PrintToPdfStream(ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfStreamCompletedHandler*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer*, COREWEBVIEW2_SHARED_BUFFER_ACCESS, LPCWSTR) override { return E_NOTIMPL; }

private:
    // Registration on a closed view is refused because close() clears the lists only once: a
    // handler added later would never be released. The line is reported after the handler got its
    // token, so that the report can name the token which a later removal will carry.
    template <class H>
    HRESULT add(const char* name, Handlers<H>& list, H* handler, EventRegistrationToken* token) {
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        HRESULT hr = list.add(handler, token);
        report(Object().add("call", name).add("view", id_).add("token", token ? token->value : 0LL));
        return hr;
    }
    // Works on a closed view too, where the list is empty and the result is S_OK. Clean-up code
    // can thus remove its handlers before or after closing.
    template <class H>
    HRESULT remove(const char* name, Handlers<H>& list, EventRegistrationToken token) {
        report(Object().add("call", name).add("view", id_).add("token", token.value));
        return list.remove(token);
    }
    void complete_navigation(UINT64 nav, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
    // Calls only a real page can serve: reported and accepted then, unsupported on a blank page.
    HRESULT real_page_call(const Object& line, LPCWSTR arg) {
        // Tested before the report, so a blank page leaves no trace of the call. On a real page
        // the call is reported first and then checked like the others.
        if (!real_pages) return E_NOTIMPL;
        report(line);
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        return arg ? S_OK : E_INVALIDARG;
    }

    int id_;
    Environment* env_;     // one reference
    Settings* settings_;   // one reference
    bool closed_ = false;
    // Changes when loading starts and not when a navigation is requested, so a cancelled
    // navigation leaves the old address. Messages and permission requests that name no source use
    // it as theirs.
    std::wstring source_ = L"about:blank";
    std::wstring title_;
    // Counts per view, starting at 1. The number is taken when the navigation is requested, so
    // numbers follow the order of the calls.
    UINT64 next_navigation_ = 1;
    int next_script_ = 1;
    std::vector<std::pair<std::wstring, std::wstring>> scripts_;   // id, document-start script
    // Filled only while a page host is connected; without one ExecuteScript posts its answer right
    // away. The keys are unique across views.
    std::map<int, ICoreWebView2ExecuteScriptCompletedHandler*> pending_scripts_;   // one reference each
    Handlers<ICoreWebView2NavigationStartingEventHandler> nav_starting_;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> nav_completed_;
    Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> dialog_;
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
    Handlers<ICoreWebView2DocumentTitleChangedEventHandler> title_changed_;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_;
    Handlers<ICoreWebView2DownloadStartingEventHandler> download_;
    Handlers<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_;
    Handlers<ICoreWebView2LaunchingExternalUriSchemeEventHandler> external_uri_;
};

// Counts the calls of all views together, including refused ones, because the n in the knob refers
// to the n-th call in the whole DLL.
std::atomic<int> addscript_calls{0};
std::atomic<int> next_script_call{1};

HRESULT STDMETHODCALLTYPE WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    const int call = ++addscript_calls;
    const Knobs& k = knobs();
    // With "fail@2" only the second call matches. Without a number addscript_only is 0 and every
    // call does. An empty mode means that the variable was not set.
    const bool knob_applies = !k.addscript_mode.empty() && (k.addscript_only == 0 || k.addscript_only == call);
    // View id and per-view number make the name unique: the first script of view 3 is
    // standin-script-3-1. A number is used up even by a call that then fails.
    std::wstring id = L"standin-script-" + std::to_wstring(id_) + L"-" + std::to_wstring(next_script_++);
    // This failure comes ahead of the checks for a closed view and a null script, so the knob
    // decides the result regardless of them. The script is not stored and the handler is not
    // called.
    if (knob_applies && k.addscript_mode == "fail") {
        report(Object()
                   .add("call", "AddScriptToExecuteOnDocumentCreated")
                   .add("view", id_)
                   .add("script", utf8(script))
                   .add("failed", true));
        return E_FAIL;
    }
    report(Object()
               .add("call", "AddScriptToExecuteOnDocumentCreated")
               .add("view", id_)
               .add("id", utf8(id))
               .add("script", utf8(script)));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script) return E_INVALIDARG;
    scripts_.emplace_back(id, script);
    // Without a handler the script is registered all the same; the caller just does not learn its
    // id.
    if (!handler) return S_OK;
    if (knob_applies && k.addscript_mode == "never") {
        handler->AddRef();   // held and never called, like a runtime that hangs
        return S_OK;
    }
    Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> h(handler);
    Ref<WebView> self(this);
    // The job owns a reference to the handler and one to the view, so both survive until it ran,
    // even if the caller lets go of them at once. The completion is called also when the view was
    // closed in between.
    later_on(pump(), [h, self, id] { h->Invoke(S_OK, id.c_str()); });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    // Drawn from one counter for all views. That is why a script result from the page host needs
    // the id only and no view number.
    const int call = next_script_call++;
    report(Object().add("call", "ExecuteScript").add("view", id_).add("id", call).add("script", utf8(script)));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script) return E_INVALIDARG;
    if (!handler) return S_OK;
    if (host().connected()) {
        handler->AddRef();
        // Stored after the report went out, which is early enough: an answer is dispatched as a
        // window message on the thread that owns the connection, not in the middle of this call.
        // The reference taken here passes to finish_script or to close().
        pending_scripts_[call] = handler;   // answered by the host's "script-result"
        return S_OK;
    }
    Ref<ICoreWebView2ExecuteScriptCompletedHandler> h(handler);
    Ref<WebView> self(this);
    // The result is JSON text, so null is what a script without a value yields. A blank page runs
    // no script and answers this each time.
    later_on(pump(), [h, self] { h->Invoke(S_OK, L"null"); });
    return S_OK;
}

// Called on each live view for every script result; those that do not own the id return at once.
void WebView::finish_script(int id, HRESULT hr, const std::wstring& result) {
    auto it = pending_scripts_.find(id);
    if (it == pending_scripts_.end()) return;
    ICoreWebView2ExecuteScriptCompletedHandler* handler = it->second;
    // Erased before the call, because the handler may close the view. If the entry were still
    // there, close() would release the same reference, and the release below would be one too
    // many.
    pending_scripts_.erase(it);
    handler->Invoke(hr, result.c_str());
    handler->Release();
}

// A navigation on the blank page is a chain of three jobs: NavigationStarting, then the new source
// with ContentLoading, then title and NavigationCompleted. Each step is posted by the one before,
// so the program gets to handle messages in between, as with a real browser. The unknown error
// status serves as "no error"; any other value makes the navigation fail.
void WebView::begin_navigation(std::wstring uri, bool user, COREWEBVIEW2_NAVIGATION_KIND kind,
                               COREWEBVIEW2_WEB_ERROR_STATUS error) {
    const UINT64 nav = next_navigation_++;
    // Captured by each job of the chain, so the view cannot be destroyed between two steps. It can
    // still be closed, and for that reason each step checks again.
    Ref<WebView> self(this);
    later_on(pump(), [self, uri, user, kind, error, nav] {
        WebView* view = self.get();
        if (view->closed()) return;
        auto* args = new NavStartingArgs(uri, user, kind, nav);
        view->nav_starting_.each([&](ICoreWebView2NavigationStartingEventHandler* h) { h->Invoke(view, args); });
        // Read before the args are released, since releasing may delete them. The report that
        // follows carries the decision, which is why it comes after the handlers.
        const bool cancel = args->cancel_;
        args->Release();
        report(Object()
                   .add("event", "NavigationStarting")
                   .add("view", view->id_)
                   .add("navigation", static_cast<unsigned long long>(nav))
                   .add("uri", utf8(uri))
                   .add("user", user)
                   .add("kind", static_cast<int>(kind))
                   .add("cancel", cancel));
        if (cancel) {
            // A cancelled navigation still completes, without success and with the cancelled
            // status. It skips loading, so source and title stay as they were.
            later_on(view->pump(), [self, nav] {
                self->complete_navigation(nav, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            });
            return;
        }
        if (real_pages) return;   // the page host reports loading and completion of the real page
        later_on(view->pump(), [self, uri, error, nav] {
            WebView* view = self.get();
            if (view->closed()) return;
            // A failing navigation keeps the old address but still raises ContentLoading, much as
            // a browser loads an error page. The source is set before the handlers run, so they
            // read the new one.
            if (error == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) view->source_ = uri;
            auto* loading = new ContentLoadingArgs();
            view->content_loading_.each([&](ICoreWebView2ContentLoadingEventHandler* h) { h->Invoke(view, loading); });
            loading->Release();
            later_on(view->pump(), [self, uri, error, nav] {
                if (self->closed()) return;
                // With no error the title event comes first and completion second. With an error
                // there is no title change and the status is passed on to the handlers.
                const bool ok = error == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                if (ok) self->change_title(uri);   // a blank page's title is its address
                self->complete_navigation(nav, ok, error);
            });
        });
    });
}

// Shared by the blank page, cancelled navigations and real pages. The report is written after the
// handlers returned, so calls they made stand before it in the log.
void WebView::complete_navigation(UINT64 nav, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (closed_) return;
    auto* args = new NavCompletedArgs(success, status, nav);
    nav_completed_.each([&](ICoreWebView2NavigationCompletedEventHandler* h) { h->Invoke(this, args); });
    args->Release();
    report(Object()
               .add("event", "NavigationCompleted")
               .add("view", id_)
               .add("navigation", static_cast<unsigned long long>(nav))
               .add("success", success)
               .add("status", static_cast<int>(status)));
}

// Runs the handlers at once, since page host lines already arrive through the pump. An empty
// source is replaced by the view's current address. The delivery itself is not reported.
void WebView::deliver_message(const std::wstring& source, const std::wstring& message, bool is_string) {
    if (closed_) return;
    auto* args = new WebMessageArgs(source.empty() ? source_ : source, message, is_string);
    web_message_.each([&](ICoreWebView2WebMessageReceivedEventHandler* h) { h->Invoke(this, args); });
    args->Release();
}

void WebView::request_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri) {
    if (closed_) return;
    auto* args = new PermissionArgs(kind, uri.empty() ? source_ : uri);
    permission_.each([&](ICoreWebView2PermissionRequestedEventHandler* h) { h->Invoke(this, args); });
    // Has to come before the release, because the answer is read out of args. Without a handler
    // the default state is reported.
    report(Object()
               .add("event", "PermissionRequested")
               .add("view", id_)
               .add("kind", static_cast<int>(kind))
               .add("state", static_cast<int>(args->state_)));
    args->Release();
}

void WebView::change_title(const std::wstring& title) {
    if (closed_) return;
    // Stored before the event, which carries no arguments: handlers fetch the new title through
    // get_DocumentTitle. The event is raised even if the title is the same as before.
    title_ = title;
    title_changed_.each([&](ICoreWebView2DocumentTitleChangedEventHandler* h) { h->Invoke(this, nullptr); });
}

// Raises the request and leaves the outcome to a Settle, so a handler may choose the new webview
// later through a deferral. Without handlers or deferrals the outcome is settled before this
// function returns.
void WebView::request_new_window(const std::wstring& uri, bool user, const standin_json::Value* features) {
    if (closed_) return;
    Ref<WebView> self(this);
    // The arguments need the Settle and its completion needs the arguments, so neither can be
    // built with the other in hand. The shared slot starts empty and is filled right after both
    // exist, before a handler can run.
    auto holder = std::make_shared<NewWindowArgs*>(nullptr);
    auto settle = std::make_shared<Settle>([self, holder, uri] {
        NewWindowArgs* args = *holder;
        // Only a webview of this DLL that is still registered is found. Null or an unknown
        // interface gives no target, which is reported as view 0.
        WebView* target = view_from_interface(args->new_window_);
        report(Object()
                   .add("event", "NewWindowRequested")
                   .add("view", self->id_)
                   .add("uri", utf8(uri))
                   .add("handled", args->handled_)
                   .add("new_window", target ? target->id() : 0));
        // The page is opened in the chosen view as a navigation of that view, with its own number
        // and events. It is only posted here and holds its own reference on the target, so
        // releasing the args afterwards does no harm.
        if (target) target->begin_navigation(uri, args->user_, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT,
                                             COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        // Gives back the creator's reference, which kept the args alive while deferrals were open.
        // After this they may be gone.
        args->Release();
    });
    auto* args = new NewWindowArgs(uri, user, features, settle);
    *holder = args;
    new_window_.each([&](ICoreWebView2NewWindowRequestedEventHandler* h) { h->Invoke(this, args); });
    // Ends the handlers' own turn. If no deferral is open this runs the completion at once and may
    // delete args, so nothing may use them below this line.
    settle->release();
}

// Follows the same pattern as request_new_window: a slot for the arguments, a Settle that reports
// the answer, and a final release. The line sent to the page host is the dialog's answer, so the
// page side waits for it as long as a deferral is open.
void WebView::open_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
                          const std::wstring& default_text) {
    if (closed_) return;
    Ref<WebView> self(this);
    auto holder = std::make_shared<DialogArgs*>(nullptr);
    // Means that somebody was listening, not that the dialog was accepted. It is taken before the
    // handlers run, since one of them may remove itself during the event.
    const bool handled = dialog_.size() > 0;
    auto settle = std::make_shared<Settle>([self, holder, kind, handled] {
        DialogArgs* args = *holder;
        report(Object()
                   .add("event", "ScriptDialogOpening")
                   .add("view", self->id_)
                   .add("kind", static_cast<int>(kind))
                   .add("handled", handled)
                   .add("accepted", args->accepted_)
                   .add("result", utf8(args->result_)));
        args->Release();
    });
    auto* args = new DialogArgs(source_, kind, message, default_text, settle);
    *holder = args;
    dialog_.each([&](ICoreWebView2ScriptDialogOpeningEventHandler* h) { h->Invoke(this, args); });
    settle->release();
}

// Raised and decided in one go, since these arguments refuse a deferral. The report carries the
// final cancel flag.
void WebView::launch_external(const std::wstring& uri) {
    if (closed_) return;
    auto* args = new ExternalUriArgs(uri);
    external_uri_.each([&](ICoreWebView2LaunchingExternalUriSchemeEventHandler* h) { h->Invoke(this, args); });
    report(Object()
               .add("event", "LaunchingExternalUriScheme")
               .add("view", id_)
               .add("uri", utf8(uri))
               .add("cancel", args->cancel_));
    args->Release();
}

// The program's handlers decide whether the menu is suppressed, and the page host reads that from
// the handled flag in the report.
void WebView::request_context_menu() {
    if (closed_) return;
    auto* args = new ContextMenuArgs();
    context_menu_.each([&](ICoreWebView2ContextMenuRequestedEventHandler* h) { h->Invoke(this, args); });
    report(Object().add("event", "ContextMenuRequested").add("view", id_).add("handled", args->handled_));
    args->Release();
}

// Tells the handlers about a failure and changes nothing in the view: it stays open and accepts
// navigations afterwards, which is what a recovery in the program would try.
void WebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (closed_) return;
    auto* args = new ProcessFailedArgs(kind);
    process_failed_.each([&](ICoreWebView2ProcessFailedEventHandler* h) { h->Invoke(this, args); });
    report(Object().add("event", "ProcessFailed").add("view", id_).add("kind", static_cast<int>(kind)));
    args->Release();
}

// ---- a real page's navigation, as the page host reports it -------------------------------

void WebView::real_content_loading(UINT64 nav, const std::wstring& uri) {
    if (closed_) return;
    if (!uri.empty()) source_ = uri;
    auto* loading = new ContentLoadingArgs();
    content_loading_.each([&](ICoreWebView2ContentLoadingEventHandler* h) { h->Invoke(this, loading); });
    loading->Release();
    report(Object().add("event", "ContentLoading").add("view", id_).add("navigation", static_cast<unsigned long long>(nav)));
}

void WebView::real_navigation_completed(UINT64 nav, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                        const std::wstring& uri) {
    if (closed_) return;
    // The address may have changed since loading began, for instance by a redirect, so a
    // successful end sets it once more. A failed one leaves it alone.
    if (success && !uri.empty()) source_ = uri;
    complete_navigation(nav, success, status);
}

// ---- controller --------------------------------------------------------------------------

class Controller final
    : public ComObject<ICoreWebView2Controller2, IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2> {
public:
    // Takes over the creator's reference to the view instead of adding one, so the creator must
    // not release the view itself.
    Controller(WebView* view, HWND window) : view_(view), window_(window) {}   // takes the view's reference
    ~Controller() override {
        // Leaves the map first, so page host lines can no longer find a controller that is being
        // destroyed. Then the view and window are closed, and only after that is the reference to
        // the view dropped, because close() still uses it.
        forget_controller(this);
        close();
        view_->Release();
    }
    WebView* view() const { return view_; }

    // Keys arrive from the page host and not from the child window. Handlers run at once, and the
    // report tells the page host whether the program took the key.
    void press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) {
        if (closed_) return;
        auto* args = new AcceleratorArgs(kind, key);
        accelerator_.each([&](ICoreWebView2AcceleratorKeyPressedEventHandler* h) { h->Invoke(this, args); });
        report(Object()
                   .add("event", "AcceleratorKeyPressed")
                   .add("view", view_->id())
                   .add("key", key)
                   .add("kind", static_cast<int>(kind))
                   .add("handled", args->handled_));
        args->Release();
    }

    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        report(Object().add("call", "put_IsVisible").add("view", view_->id()).add("value", visible != FALSE));
        // SW_SHOWNA shows the window without activating it, so making a view visible does not take
        // the focus. After closing there is no window, and the call is just reported.
        if (window_) ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        report(Object()
                   .add("call", "put_Bounds")
                   .add("view", view_->id())
                   .add("left", bounds.left)
                   .add("top", bounds.top)
                   .add("right", bounds.right)
                   .add("bottom", bounds.bottom));
        // The bounds are edges in the parent's client area while the call wants a size: left 10,
        // top 20, right 110, bottom 70 gives 100 by 50 at 10, 20. The flags leave the stacking
        // order and activation as they are.
        if (window_)
            SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                         bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        report(Object().add("call", "put_ZoomFactor").add("view", view_->id()).add("value", zoom));
        // Zero and negative factors are refused, and so is a NaN, for which the comparison is
        // false. The factor is not applied to anything.
        return zoom > 0 ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        report(Object().add("call", "MoveFocus").add("view", view_->id()).add("reason", static_cast<int>(reason)));
        if (window_) SetFocus(window_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* t) override {
        // The same rule as for the view's events: close() empties the list once, so nothing may be
        // added after it.
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        HRESULT hr = accelerator_.add(h, t);
        report(Object().add("call", "add_AcceleratorKeyPressed").add("view", view_->id()).add("token", t ? t->value : 0LL));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
        report(Object().add("call", "remove_AcceleratorKeyPressed").add("view", view_->id()).add("token", t.value));
        return accelerator_.remove(t);
    }
    // May be called repeatedly. Each call is reported, but the work is done the first time only.
    // The object itself lives on until its last reference is released.
    HRESULT STDMETHODCALLTYPE Close() override {
        report(Object().add("call", "Close").add("view", view_->id()));
        close();
        return S_OK;
    }
    // Still answers after Close, with a view that is closed and refuses navigation. The caller
    // gets a reference of its own.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
        if (!webview) return E_POINTER;
        view_->AddRef();
        *webview = view_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
        report(Object()
                   .add("call", "put_DefaultBackgroundColor")
                   .add("view", view_->id())
                   .add("a", static_cast<int>(color.A))
                   .add("r", static_cast<int>(color.R))
                   .add("g", static_cast<int>(color.G))
                   .add("b", static_cast<int>(color.B)));
        return S_OK;
    }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR*) override { return E_NOTIMPL; }

private:
    void close() {
        if (closed_) return;
        // Set first, because releasing handlers and destroying the window can both lead back here.
        closed_ = true;
        accelerator_.clear();
        view_->close();
        // The child window dies together with its parent, so it may be gone already, and IsWindow
        // guards against that. The view is closed before the window, so window messages sent
        // during the destruction meet a view without handlers.
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        window_ = nullptr;
    }

    WebView* view_;   // one reference
    HWND window_;     // the view's child window in the parent
    bool closed_ = false;
    Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_;
};

std::mutex controllers_lock;
// Raw pointers without references. An entry is removed by the controller's destructor and not by
// Close, so a closed controller can be found here; press_key then does nothing.
std::map<int, Controller*> live_controllers;   // view id -> controller, while it is open

std::atomic<int> controller_calls{0};

HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // Taken before the checks, so each attempt has its own number in the report. Refused and
    // failed creations leave gaps in the view ids.
    const int view_id = next_view_id++;
    report(Object()
               .add("call", "CreateCoreWebView2Controller")
               .add("env", id_)
               .add("view", view_id)
               .add("parent", hex(reinterpret_cast<std::uintptr_t>(parent))));
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    const Knobs& k = knobs();
    const int call = ++controller_calls;
    // Only calls with a handler and a valid parent are counted. With a count of 2 the calls 1 and
    // 2 are affected and call 3 succeeds; a negative count affects all of them.
    const bool knob_applies = k.controller_fail_count < 0 || call <= k.controller_fail_count;
    if (k.controller_never && knob_applies) {
        handler->AddRef();   // held and never called
        return S_OK;
    }
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> h(handler);
    Ref<Environment> self(this);
    if (k.controller_fail && knob_applies) {
        HRESULT hr = k.controller_hr;
        // The failure goes the way the real one goes: the call succeeds and the handler later gets
        // the error and a null controller. No window or view has been made by then.
        later_on(pump_, [h, self, hr] { h->Invoke(hr, nullptr); });
        return S_OK;
    }
    // The parent is captured as a plain handle, and it may have been destroyed by the time the job
    // runs. In that case GetClientRect leaves the rectangle at zero and the window creation below
    // fails.
    later_on(pump_, [h, self, parent, view_id] {
        RECT client{};
        GetClientRect(parent, &client);
        // The child fills the parent's client area at first. It lacks WS_VISIBLE and stays hidden
        // until put_IsVisible shows it.
        HWND window = CreateWindowExW(0, view_class, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, client.right, client.bottom,
                                      parent, nullptr, self_module, nullptr);
        if (!window) {
            h->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
            return;
        }
        // The view starts with one reference, which the controller takes over on the next line;
        // the controller's own first reference stays here until the handler has run.
        auto* view = new WebView(view_id, self.get());
        auto* controller = new Controller(view, window);
        {
            std::lock_guard<std::mutex> guard(controllers_lock);
            // Entered before the handler is called, since the handler may pump messages and a key
            // from the page host could arrive meanwhile.
            live_controllers[view_id] = controller;
        }
        h->Invoke(S_OK, controller);
        // If the handler took no reference, this is the last one: the controller is destroyed and
        // takes the view's handlers and the window with it.
        controller->Release();   // the handler keeps what it needs
    });
    return S_OK;
}

WebView* find_view(int id) {
    std::lock_guard<std::mutex> guard(views_lock);
    // The map is sorted by id and ids only grow, so the last entry is the view created most
    // recently among those that still exist.
    if (id == 0) return live_views.empty() ? nullptr : live_views.rbegin()->second;   // the newest
    auto it = live_views.find(id);
    return it == live_views.end() ? nullptr : it->second;
}

// Comparing pointers is enough to recognize one of our own views, because QueryInterface returns
// the same address for each version of the interface. The pointer is only compared and not called,
// so a foreign object does no harm.
WebView* view_from_interface(ICoreWebView2* webview) {
    if (!webview) return nullptr;
    std::lock_guard<std::mutex> guard(views_lock);
    for (auto& [id, view] : live_views)
        if (static_cast<ICoreWebView2*>(view) == webview) return view;
    return nullptr;
}

// Works like find_view, with 0 for the newest one. The result carries no reference, so the caller
// has to take one before it runs handlers.
Controller* find_controller(int view_id) {
    std::lock_guard<std::mutex> guard(controllers_lock);
    if (view_id == 0) return live_controllers.empty() ? nullptr : live_controllers.rbegin()->second;
    auto it = live_controllers.find(view_id);
    return it == live_controllers.end() ? nullptr : it->second;
}

// Searches by address and not by view id, so it does not have to touch the view while the
// controller is being destroyed. A controller that is not in the map is ignored.
void forget_controller(Controller* controller) {
    std::lock_guard<std::mutex> guard(controllers_lock);
    for (auto it = live_controllers.begin(); it != live_controllers.end(); ++it) {
        if (it->second == controller) {
            live_controllers.erase(it);
            return;
        }
    }
}

// ---- what the page host says the page does -----------------------------------------------

// What only a page host with real pages says: that it has them, and how their navigations went.
bool handle_real_page_line(const std::string& action, const standin_json::Value& v) {
    if (action == "real-pages") {
        // Holds for the whole DLL and is not reset. The page host should send it before the first
        // navigation gets past NavigationStarting, since a chain that is already further on
        // finishes as a blank page's.
        real_pages = true;
        return true;
    }
    if (action != "content-loading" && action != "navigation-completed") return false;
    WebView* found = find_view(static_cast<int>(v.integer("view")));
    // The line was of the right kind, so it counts as handled even though its view is gone.
    // Returning false would send it through the other actions for nothing.
    if (!found) return true;
    Ref<WebView> view(found);
    const auto nav = static_cast<UINT64>(v.integer("navigation"));
    if (action == "content-loading")
        view->real_content_loading(nav, wide(v.str("uri")));
    else
        view->real_navigation_completed(nav, v.boolean_or("success", true),
                                        static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(v.integer("status", 0)),
                                        wide(v.str("uri")));
    return true;
}

// Lines that are not valid JSON or not an object are dropped, and so are unknown actions and views
// that no longer exist. The page host gets no error back.
void handle_host_line(const std::string& line) {
    auto parsed = standin_json::parse(line);
    if (!parsed || parsed->kind != standin_json::Value::object) return;
    const standin_json::Value& v = *parsed;
    const std::string action = v.str("do");
    if (handle_real_page_line(action, v)) return;
    if (action == "script-result") {
        // Any webview may own the id; ids are unique in the process.
        std::vector<Ref<WebView>> views;
        {
            std::lock_guard<std::mutex> guard(views_lock);
            for (auto& [id, view] : live_views) views.emplace_back(view);
        }
        const standin_json::Value* result = v.get("result");
        // The raw JSON of the result is passed on, so a string keeps its quotes, as callers of
        // ExecuteScript expect. A missing result becomes null.
        std::wstring text = wide(result ? result->raw : "null");
        HRESULT hr = parse_hr(v.str("hr"), S_OK);
        for (auto& view : views) view->finish_script(static_cast<int>(v.integer("id")), hr, text);
        return;
    }
    // Handled apart from the other actions because keys belong to the controller and not to the
    // view. The extra reference keeps it alive if a handler releases the program's last one.
    if (action == "accelerator") {
        if (Controller* c = find_controller(static_cast<int>(v.integer("view")))) {
            Ref<Controller> keep(c);
            c->press_key(static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(v.integer("kind")),
                         static_cast<UINT>(v.integer("key")));
        }
        return;
    }
    WebView* found = find_view(static_cast<int>(v.integer("view")));
    if (!found) return;
    // Keeps the view alive through the whole action, since a handler may release the program's
    // last references to it.
    Ref<WebView> view(found);
    if (action == "message") {
        // The presence of "text" marks a string message, even an empty one. Otherwise the raw
        // "json" value is delivered, or null when there is none, and TryGetWebMessageAsString then
        // refuses it.
        const bool is_string = v.has("text");
        view->deliver_message(wide(v.str("source")), wide(is_string ? v.str("text") : v.get("json") ? v.get("json")->raw : "null"),
                              is_string);
    } else if (action == "navigate") {
        // Defaults differ from those of a call by the program: what a page does counts as started
        // by the user unless the line says otherwise. The default kind 2 is a new document, and
        // error 0 is the unknown status that stands for success here.
        view->begin_navigation(wide(v.str("uri")), v.boolean_or("user", true),
                               static_cast<COREWEBVIEW2_NAVIGATION_KIND>(v.integer("kind", 2)),
                               static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(v.integer("error", 0)));
    } else if (action == "permission") {
        view->request_permission(static_cast<COREWEBVIEW2_PERMISSION_KIND>(v.integer("kind")), wide(v.str("uri")));
    } else if (action == "title") {
        view->change_title(wide(v.str("title")));
    } else if (action == "new-window") {
        view->request_new_window(wide(v.str("uri")), v.boolean_or("user", true), v.get("features"));
    } else if (action == "dialog") {
        view->open_dialog(static_cast<COREWEBVIEW2_SCRIPT_DIALOG_KIND>(v.integer("kind")), wide(v.str("message")),
                          wide(v.str("default")));
    } else if (action == "external-uri") {
        view->launch_external(wide(v.str("uri")));
    } else if (action == "context-menu") {
        view->request_context_menu();
    } else if (action == "process-failed") {
        view->fail_process(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(v.integer("kind")));
    }
}

// ---- environment creation ----------------------------------------------------------------

std::atomic<int> env_calls{0};

// Reads the extra browser arguments for the report. Null options, an object without the interface
// and a failing getter all give an empty text. The string came from the COM allocator, so it is
// freed here, and the queried interface is released again.
std::string options_arguments(IUnknown* options) {
    if (!options) return {};
    ICoreWebView2EnvironmentOptions* typed = nullptr;
    if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&typed))) ||
        !typed)
        return {};
    LPWSTR args = nullptr;
    std::string text;
    if (SUCCEEDED(typed->get_AdditionalBrowserArguments(&args)) && args) {
        text = utf8(args);
        CoTaskMemFree(args);
    }
    typed->Release();
    return text;
}

// The shared body behind both ways to create an environment. The caller's partly filled report
// line is passed by value so that it can be completed here. It is sent before the checks, so a
// refused creation is visible too.
HRESULT start_environment(Object call, IUnknown* options, LPCWSTR user_data,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    call.add("user_data", utf8(user_data)).add("options", options != nullptr).add("arguments", options_arguments(options));
    report(call);
    if (!handler) return E_POINTER;
    // The runtime wants a single-threaded apartment on the calling thread.
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    HRESULT apartment = CoGetApartmentType(&type, &qualifier);
    // A thread without COM is refused with the error COM itself uses. A thread in the
    // multithreaded apartment gets RPC_E_CHANGED_MODE, since completions depend on the caller's
    // message loop.
    if (apartment == CO_E_NOTINITIALIZED) return CO_E_NOTINITIALIZED;
    if (SUCCEEDED(apartment) && type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;

    const Knobs& k = knobs();
    HWND pump = pump_for_this_thread();
    Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> h(handler);
    // Counted after the checks, so only creations that could have worked use up the failures. With
    // a count of 1 the first fails and the second succeeds.
    if (++env_calls <= k.env_fail_count) {
        // The error is the return value and the handler is not called, so the caller has to deal
        // with it on the spot.
        if (!k.env_fail_async) return k.env_fail_hr;
        HRESULT hr = k.env_fail_hr;
        later_on(pump, [h, hr] { h->Invoke(hr, nullptr); });
        return S_OK;
    }
    // Copied because the caller's string need not outlive this call, while the job runs later.
    // Null becomes an empty folder.
    std::wstring folder = user_data ? user_data : L"";
    later_on(pump, [h, pump, folder] {
        auto* env = new Environment(pump, folder);
        report(Object().add("event", "EnvironmentCreated").add("env", env->id()));
        h->Invoke(S_OK, env);
        // Drops the creator's reference. The environment lives on only if the handler, or a
        // controller creation it started, holds one.
        env->Release();
    });
    return S_OK;
}

}  // namespace

// ---- exports -----------------------------------------------------------------------------

#if defined(STANDIN_LOADER)

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return start_environment(Object()
                                 .add("call", "CreateCoreWebView2EnvironmentWithOptions")
                                 .add("browser_folder", utf8(browser_folder))
                                 .add("browser_folder_given", browser_folder != nullptr),
                             options, user_data, handler);
}

#if !defined(STANDIN_NO_VERSION_EXPORT)
// Left out of the build when STANDIN_NO_VERSION_EXPORT is defined, which gives a loader that lacks
// this export and lets a test look it up in vain.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR browser_folder, LPWSTR* version) {
    report(Object()
               .add("call", "GetAvailableCoreWebView2BrowserVersionString")
               .add("browser_folder_given", browser_folder != nullptr));
    if (!version) return E_POINTER;
    *version = nullptr;
    // Answers as if no runtime were installed. The target was set to null before, so the caller
    // finds no stale pointer. In the normal case the caller frees the string with CoTaskMemFree.
    if (knobs().no_version) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return put_string(version, wide(knobs().version));
}
#endif

#endif

#if defined(STANDIN_CLIENT)

// The client's counterpart of the loader export, with the same completions and knobs behind it.
// The report names the entry that was used, so a test can tell which way the library was started.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Only the low byte of the first argument counts: it is a one-byte bool.
    return start_environment(Object()
                                 .add("call", "CreateWebViewEnvironmentWithOptionsInternal")
                                 .add("check_running_instance", check_running_instance)
                                 .add("runtime_kind", runtime_type),
                             options, user_data, handler);
}

#endif

// Freed while still owing completions, the library drops them with its windows instead of
// letting them run in unmapped code: the test then sees a completion that never comes.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        self_module = instance;
        // Nothing here needs to know about threads that start or end, so those notifications are
        // turned off.
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        // A window can be destroyed only by the thread that created it, so just the pump of the
        // unloading thread is collected.
        DWORD thread = GetCurrentThreadId();
        std::vector<HWND> mine;
        {
            std::lock_guard<std::mutex> guard(pump_lock);
            for (const auto& [t, hwnd] : pumps)
                if (t == thread) mine.push_back(hwnd);
            pumps.clear();
        }
        // Destroyed after the lock is free and before the classes are unregistered, as a class
        // with a window left cannot be unregistered. Jobs still queued for a window vanish with
        // it.
        for (HWND hwnd : mine) DestroyWindow(hwnd);
        if (host().connected()) {
            closesocket(host().socket);
            host().socket = INVALID_SOCKET;
        }
        // Windows does not unregister a DLL's classes at unload. Without this, loading the library
        // again in the same process could meet old classes whose window procedure points into
        // unmapped memory.
        UnregisterClassW(pump_class, instance);
        UnregisterClassW(view_class, instance);
    }
    return TRUE;
}
