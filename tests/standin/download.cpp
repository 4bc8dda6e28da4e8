// download.cpp: a download the page starts: DownloadStarting with its arguments and, unless the
// host says "operation":false, a download operation. Downloads are numbered 1, 2, 3 in the
// process in the order of the host's "download" lines (with or without an operation), so a host
// knows the number of each one it starts. The event is reported once its handlers and their
// deferral are done; the host's progress and state lines then raise the operation's events.
#include "webview.h"

#include <map>

namespace standin {

namespace {

// Lets a page's download be played from host lines: begin_download numbers it and posts
// DownloadStarting, and download_progress and download_state later look the operation up by that
// number and raise its events. The table behind running() links the two halves; an operation
// leaves it when a handler cancels or when a state line says it is no longer in progress, and
// further lines for that number then do nothing. The arguments object shares the operation with
// the table and outlives the handlers until the event is settled.
class DownloadOperation final : public ComObject<ICoreWebView2DownloadOperation, IID_ICoreWebView2DownloadOperation> {
public:
    explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
    ~DownloadOperation() override {
        // The destructor body runs before any member is destroyed, so handlers released here go
        // while the rest of the object still stands.
        bytes_changed_.clear();
        state_changed_.clear();
    }
    void set_path(std::wstring path) { path_ = std::move(path); }
    // Both numbers are stored before the handlers run. The event carries null arguments, so a
    // handler has to read the sender: after bytes 50 and total 200 it gets 50 from
    // get_BytesReceived and 200 from get_TotalBytesToReceive.
    void progress(INT64 bytes, INT64 total) {
        bytes_ = bytes;
        total_ = total;
        bytes_changed_.each([&](ICoreWebView2BytesReceivedChangedEventHandler* h) { h->Invoke(this, nullptr); });
    }
    // State and reason are set together before the first handler is called, so a handler that sees
    // an interrupted state reads the reason that came with it. The caller must hold a reference
    // across this call, as download_state does.
    void change_state(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
        state_ = state;
        reason_ = reason;
        state_changed_.each([&](ICoreWebView2StateChangedEventHandler* h) { h->Invoke(this, nullptr); });
    }

    HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return bytes_changed_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken t) override {
        return bytes_changed_.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* h, EventRegistrationToken* t) override {
        return state_changed_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken t) override { return state_changed_.remove(t); }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return put_string(uri, uri_); }
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* total) override { return give(total, total_); }
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* bytes) override { return give(bytes, bytes_); }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return put_string(path, path_); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override { return give(state, state_); }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override {
        return give(reason, reason_);
    }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler*,
                                                          EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL*) override { return E_NOTIMPL; }

private:
    std::wstring uri_, path_;
    INT64 bytes_ = 0, total_ = 0;
    COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    Handlers<ICoreWebView2BytesReceivedChangedEventHandler> bytes_changed_;
    Handlers<ICoreWebView2StateChangedEventHandler> state_changed_;
};

class DownloadStartingArgs final
    : public ComObject<ICoreWebView2DownloadStartingEventArgs, IID_ICoreWebView2DownloadStartingEventArgs> {
public:
    // operation may be null, for a download announced without one. settle is shared with the
    // deferrals handed out, so the settlement can outlast the handlers.
    DownloadStartingArgs(DownloadOperation* operation, std::wstring path, std::shared_ptr<Settle> settle)
        : operation_(operation), path_(std::move(path)), settle_(std::move(settle)) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
        if (!operation) return E_POINTER;
        // The caller gets a reference of its own. Without an operation the result is S_OK with a
        // null pointer, so success alone doesn't mean there is an operation.
        if ((*operation = operation_.get())) (*operation)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give(cancel, cancel_ ? TRUE : FALSE); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        // Any nonzero BOOL counts as true: put_Cancel(5) is read back as TRUE, which is 1. A later
        // FALSE withdraws the cancel, as the value is read when the event settles.
        cancel_ = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return put_string(path, path_); }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
        // A null path is refused and the earlier one stays; an empty string is accepted as a path.
        if (!path) return E_INVALIDARG;
        path_ = path;
        // The operation gets the chosen path too, so its own get_ResultFilePath agrees with the
        // arguments after a handler redirects the download.
        if (operation_) operation_->set_path(path_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give(handled, handled_ ? TRUE : FALSE); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        return make_deferral(settle_, deferral);
    }
    bool cancel_ = false, handled_ = false;
    std::wstring path_;

private:
    Ref<DownloadOperation> operation_;
    std::shared_ptr<Settle> settle_;
};

int download_count = 0;

// The operations whose download has not ended, by number. Never destroyed: at the process's end
// the launcher's watchers they hold may already be gone.
std::map<int, Ref<DownloadOperation>>& running() {
    static auto* operations = new std::map<int, Ref<DownloadOperation>>();
    return *operations;
}

// The pointer is borrowed from the table, or null for a number that is unknown, ended or had no
// operation. Take a reference before doing anything that may erase the entry.
DownloadOperation* find_operation(const standin_json::Value& line) {
    const auto found = running().find(static_cast<int>(line.integer("download")));
    return found == running().end() ? nullptr : found->second.get();
}

}  // namespace

void WebView::begin_download(const std::wstring& uri, const std::wstring& path, bool with_operation) {
    if (closed_) return;
    // The number is taken now and not in the posted callback, so it follows the order of the
    // calls. A call on a closed view returns earlier and uses up no number.
    const int number = ++download_count;
    Ref<DownloadOperation> operation;
    if (with_operation) {
        // false makes the Ref adopt the reference that new already gave; adding another would keep
        // the operation alive for good.
        operation = Ref<DownloadOperation>(new DownloadOperation(uri), false);
        running()[number] = operation;
    }
    Ref<WebView> self(this);
    later_on(pump(), [self, number, operation, path] {
        WebView* view = self.get();
        // The view was open when this was posted but may have closed since; no event is raised
        // then.
        if (view->closed()) return;
        // The settlement needs the arguments and the arguments' constructor needs the settlement.
        // This shared slot breaks the circle: it is empty while both are built and filled before
        // any handler can run.
        auto holder = std::make_shared<DownloadStartingArgs*>(nullptr);
        auto settle = std::make_shared<Settle>([self, holder, number] {
            DownloadStartingArgs* args = *holder;
            report(Object()
                       .add("event", "DownloadStarting")
                       .add("view", self->id_)
                       .add("download", number)
                       .add("handled", args->handled_)
                       .add("cancel", args->cancel_)
                       .add("path", utf8(args->path_)));
            // A cancelled download gets no more events, as later host lines no longer find its
            // number. For a download without an operation there is nothing to erase.
            if (args->cancel_) running().erase(number);
            // Gives up the reference from new. It comes last because the report and the cancel
            // check still read the arguments.
            args->Release();
        });
        auto* args = new DownloadStartingArgs(operation.get(), path, settle);
        *holder = args;
        Ref<DownloadStartingArgs> running_args(args);   // a Complete inside a handler settles while it runs
        view->download_.each([&](ICoreWebView2DownloadStartingEventHandler* h) { h->Invoke(view, args); });
        settle->release();
    });
}

void download_progress(const standin_json::Value& line) {
    if (DownloadOperation* operation = find_operation(line)) {
        // A handler may cause the table's reference to be dropped, so this one keeps the operation
        // alive until every handler has returned.
        Ref<DownloadOperation> keep(operation);
        operation->progress(line.integer("bytes"), line.integer("total"));
    }
}

void download_state(const standin_json::Value& line) {
    DownloadOperation* operation = find_operation(line);
    if (!operation) return;
    // Must come before the erase below, which can drop the last other reference while change_state
    // still needs the object.
    Ref<DownloadOperation> keep(operation);
    const auto state = static_cast<COREWEBVIEW2_DOWNLOAD_STATE>(line.integer("state"));
    // Completed and interrupted both end the download here. The entry goes before the event is
    // raised, so a lookup made from inside a handler already finds nothing.
    if (state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) running().erase(static_cast<int>(line.integer("download")));
    operation->change_state(state, static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(line.integer("reason")));
}

}  // namespace standin
