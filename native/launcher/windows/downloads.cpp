// downloads.cpp: the download-start handler, the free-name search, the Save-As dialog and the
// watchers that turn an operation's progress and end into DOWNLOAD lines.
#include "launcher/windows/downloads.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <set>

#include "launcher/core/app_state.h"
#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/ui_handover.h"
#include "launcher/core/wire.h"
#include "launcher/windows/dialogs.h"
#include "launcher/windows/webview_hooks.h"
#include "launcher/windows/webview_setup.h"

using webview::detail::ComGuard;
using webview::detail::ComObject;
using webview::detail::CoTaskText;
using webview::detail::PlainCount;

// Incremented before use, so the first download after a start or reset_downloads has id 1.
unsigned download_counter = 0;

namespace {

// The least time between two progress lines of one download.
constexpr uint64_t progress_ms = 250;
// An interruption with this reason is reported as cancelled, every other one as failed.
constexpr int reason_user_canceled = 26;

// Windows paths compare without regard to ASCII case.
std::string path_key(const std::string& path) { return ascii_lower(path); }

// A multiset: a Save-As choice may name the path of a download still under way.
std::multiset<std::string>& held_paths() {
    // Nothing locks this set, so paths must be held and freed on the same thread.
    static std::multiset<std::string> held;
    return held;
}


// A folder of that name counts too, since it blocks the name just as a file does.
bool file_exists(const std::string& path) {
    return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A held path that goes when the download ends, or when the operation drops its watchers first.
class PathHold {
public:
    // Only takes over the duty to free: apply_download_choice has already entered the path, and
    // entering it here too would leave one entry behind.
    explicit PathHold(std::string path) : path_(std::move(path)) {}
    // A copy would free the path a second time and could remove the entry of another download to
    // the same path.
    PathHold(const PathHold&) = delete;
    PathHold& operator=(const PathHold&) = delete;
    ~PathHold() { end(); }
    void end() {
        if (path_.empty()) return;
        free_download_path_hold(path_);
        // The empty path marks the hold as ended, so the destructor does nothing after an explicit
        // end().
        path_.clear();
    }

private:
    std::string path_;
};

// Each watcher keeps its own copy, as the events arrive long after apply_download_choice has
// returned.
struct DownloadRef {
    unsigned id;
    std::string url, name, path;
};

class DlWatch final : public ComObject<PlainCount, ICoreWebView2BytesReceivedChangedEventHandler> {
public:
    explicit DlWatch(DownloadRef download) : download_(std::move(download)) {}
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown*) override {
        // Events dropped by the throttle are not made up for later; the end is reported by
        // DlStateWatch.
        if (!sender || !throttle_.due(GetTickCount64())) return S_OK;
        // -1 stands for unknown. With unknown bytes, download_json leaves out both numbers.
        INT64 bytes = -1, total = -1;
        if (FAILED(sender->get_BytesReceived(&bytes))) bytes = -1;
        if (FAILED(sender->get_TotalBytesToReceive(&total))) total = -1;
        emit_download(download_.id, download_.url, download_.name, download_.path, "progress", "", bytes, total);
        return S_OK;
    }

private:
    DownloadRef download_;
    ProgressThrottle throttle_;
};

class DlStateWatch final : public ComObject<PlainCount, ICoreWebView2StateChangedEventHandler> {
public:
    // hold_ is built from download_.path and not from the moved parameter, which relies on
    // download_ being declared before hold_.
    explicit DlStateWatch(DownloadRef download) : download_(std::move(download)), hold_(download_.path) {}
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown*) override {
        COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
        if (!sender || FAILED(sender->get_State(&state))) return S_OK;
        const DownloadRef& d = download_;
        if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
            // The name is freed before the line goes out, so a download started in answer to it
            // finds the path no longer held.
            hold_.end();
            emit_download(d.id, d.url, d.name, d.path, "done", "", -1, -1);
        } else if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
            COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
            sender->get_InterruptReason(&reason);
            hold_.end();
            if (reason == reason_user_canceled)
                emit_download(d.id, d.url, d.name, "", "cancelled", "", -1, -1);
            else
                emit_download(d.id, d.url, d.name, d.path, "failed",
                              "download interrupted (" + std::to_string(static_cast<int>(reason)) + ")", -1, -1);
        }
        return S_OK;
    }

private:
    DownloadRef download_;
    PathHold hold_;
};

}  // namespace

std::string download_file_name(const std::string& path) {
    // An empty path, or one ending in a separator, leaves no name, so a fixed one is used.
    std::string name = std::string(last_path_part(path));
    return name.empty() ? "download" : name;
}

bool download_path_held(const std::string& path) { return held_paths().count(path_key(path)) != 0; }
void hold_download_path(const std::string& path) { held_paths().insert(path_key(path)); }
void free_download_path_hold(const std::string& path) {
    const auto found = held_paths().find(path_key(path));
    // Erasing by iterator removes a single entry. Erasing by key would also drop the hold of a
    // second download to the same path.
    if (found != held_paths().end()) held_paths().erase(found);
}

std::string free_download_path(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& exists) {
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string candidate = folder + "\\" + name;
    // Past 999 as well: the plain name again would overwrite a file that is there.
    for (unsigned long long n = 2; exists(candidate) || download_path_held(candidate); ++n)
        candidate = folder + "\\" + stem + " (" + std::to_string(n) + ")" + extension;
    return candidate;
}

// The first call passes whatever the clock says. After that, calls at 1000, 1100 and 1250 ms give
// true, false (100 is below 250) and true; a refused call doesn't move last.
bool ProgressThrottle::due(uint64_t now) {
    if (sent && now - last < progress_ms) return false;
    sent = true;
    last = now;
    return true;
}

// Optional parts follow the values: an empty path is written as null, negative bytes leave out
// both counts, and an empty error leaves out its field. An unknown or zero total is written as -1,
// so 512 bytes of 0 gives "bytes":512,"total":-1.
std::string download_json(unsigned id, const std::string& url, const std::string& name, const std::string& path,
                          const std::string& state, const std::string& error, int64_t bytes, int64_t total) {
    std::string json = "{\"id\":" + std::to_string(id) + ",\"url\":" + json_quote(url) +
                       ",\"filename\":" + json_quote(name) + ",\"path\":" + (path.empty() ? "null" : json_quote(path)) +
                       ",\"state\":" + json_quote(state);
    if (bytes >= 0)
        json += ",\"bytes\":" + std::to_string(bytes) + ",\"total\":" + std::to_string(total > 0 ? total : -1);
    if (!error.empty()) json += ",\"error\":" + json_quote(error);
    return json + "}";
}

void emit_download(unsigned id, const std::string& url, const std::string& name, const std::string& path,
                   const std::string& state, const std::string& error, int64_t bytes, int64_t total) {
    send_line("DOWNLOAD " + download_json(id, url, name, path, state, error, bytes, total));
}

// The common end of the auto and ask policies: an empty path cancels the download, any other path
// starts it there and attaches the two watchers.
void apply_download_choice(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2DownloadOperation* operation,
                           unsigned id, const std::string& url, const std::string& name, const std::string& path) {
    if (path.empty()) {
        args->put_Cancel(TRUE);
        emit_download(id, url, name, "", "cancelled", "", -1, -1);
        return;
    }
    args->put_ResultFilePath(to_wide(path).c_str());
    // The name is taken from the chosen path, since the user may have typed a new one in the
    // Save-As dialog. From here on every line uses it.
    const DownloadRef download{id, url, std::string(last_path_part(path)), path};
    // Sent before the watchers are attached, so "started" comes ahead of any progress or end line.
    emit_download(id, url, download.name, path, "started", "", -1, -1);
    // Without an operation nothing reports the end: holding the path would keep the name for good.
    if (!operation) return;
    hold_download_path(path);
    EventRegistrationToken token{};
    auto* progress = new DlWatch(download);
    operation->add_BytesReceivedChanged(progress, &token);
    // Drops this function's own reference; the operation keeps the watcher through the one it took
    // when the handler was added.
    progress->Release();
    // The state watcher holds the path; the operation letting it go frees it at the latest.
    auto* state = new DlStateWatch(download);
    operation->add_StateChanged(state, &token);
    state->Release();
}

// Asks the system for the folder, which the user may have moved, and falls back to the profile's
// default place. Empty means that neither is known.
std::string downloads_dir() {
    CoTaskText known;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, known.out())) && known)
        return to_utf8(known.get());
    wchar_t profile[260];
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", profile, 260);
    // 0 means that the variable is missing or empty. 260 or more is the size needed when the
    // buffer is too small, and its content can't be used then.
    if (length >= 1 && length <= 259) return to_utf8(std::wstring_view(profile, length)) + "\\Downloads";
    return {};
}

// Returns the chosen path, or an empty one for a cancel as well as for an error;
// apply_download_choice treats both as a cancelled download.
std::string save_as_dialog(const std::string& name) {
    ComGuard<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                reinterpret_cast<void**>(dialog.out()))) ||
        !dialog)
        return {};
    dialog->SetFileName(to_wide(name).c_str());
    ComGuard<IShellItem> folder;
    // The starting folder is a convenience: if it can't be resolved, the dialog opens where the
    // system puts it.
    if (SUCCEEDED(SHCreateItemFromParsingName(to_wide(downloads_dir()).c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.out()))) &&
        folder)
        dialog->SetFolder(folder.get());
    folder.reset();
    if (FAILED(dialog->Show(host_hwnd))) return {};
    ComGuard<IShellItem> result;
    if (FAILED(dialog->GetResult(result.out()))) return {};
    return item_path(result.get());
}

void download_save_as_task(webview_t, DownloadAsk& ask) {
    const std::string path = save_as_dialog(ask.name);
    apply_download_choice(ask.args.get(), ask.operation.get(), ask.id, ask.url, ask.name, path);
    // Only after the choice has been applied: completing the deferral lets the runtime go on with
    // whatever args say at that moment.
    if (ask.deferral) ask.deferral->Complete();
}

void on_download_starting(const std::string&, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
    // Counted before any check, so a denied or cancelled download uses up an id too.
    const unsigned id = ++download_counter;
    if (!args) return;
    ComGuard<ICoreWebView2DownloadOperation> operation;
    // A download without an operation still goes on, but with an empty url and without progress or
    // end lines.
    if (FAILED(args->get_DownloadOperation(operation.out()))) operation.reset();
    std::string url;
    CoTaskText uri;
    if (operation && SUCCEEDED(operation->get_Uri(uri.out())) && uri) url = to_utf8(uri.get());
    std::string suggested;
    CoTaskText result;
    if (SUCCEEDED(args->get_ResultFilePath(result.out())) && result) suggested = to_utf8(result.get());
    const std::string name = download_file_name(suggested);
    // Any value other than "deny" and "ask" ends up in the automatic branch at the bottom.
    const std::string policy = download_policy.empty() ? "auto" : download_policy;
    args->put_Handled(TRUE);   // the runtime's download UI stays hidden whatever the policy

    if (policy == "deny") {
        args->put_Cancel(TRUE);
        emit_download(id, url, name, "", "denied", "", -1, -1);
        return;
    }
    if (policy == "ask") {
        // With a deferral the handler returns at once and the modal dialog runs later as a posted
        // task, not inside the runtime's event.
        ComGuard<ICoreWebView2Deferral> deferral;
        if (SUCCEEDED(args->GetDeferral(deferral.out())) && deferral) {
            auto ask = std::make_unique<DownloadAsk>();
            ask->id = id;
            ask->url = url;
            ask->name = name;
            // The event's args are only lent to this handler. ask->args takes over this extra
            // reference, which keeps them alive until the task has run.
            args->AddRef();
            ask->args.reset(args);
            ask->operation = std::move(operation);
            ask->deferral = std::move(deferral);
            post_task<download_save_as_task>(std::move(ask));
            return;
        }
        // Without a deferral the decision must be made before the handler returns, so the dialog
        // runs right here.
        apply_download_choice(args, operation.get(), id, url, name, save_as_dialog(name));
        return;
    }
    const std::string folder = downloads_dir();
    // With no downloads folder the runtime's suggested path is used unchanged, without a search
    // for a free name.
    const std::string path = folder.empty() ? suggested : free_download_path(folder, name, file_exists);
    apply_download_choice(args, operation.get(), id, url, name, path);
}

void reset_downloads() {
    download_counter = 0;
    // A watcher that ends after this finds no entry for its path, which free_download_path_hold
    // accepts.
    held_paths().clear();
}
