// webview_events.cpp: what the page does, from the page host or the blank page, raised as the
// webview's events later on its pump; each event is reported with what the handlers decided.
#include "webview.h"
#include "object_collection.h"

#include <memory>

namespace standin {

// Turns page actions into calls on the view's registered handlers and reports most of them along
// with what the handlers decided. Each event with arguments gets an args object, which is passed
// to the handlers, read back for their decision and then released. begin_navigation runs in stages
// queued on the pump, while the other methods raise their event on the caller's stack; new windows
// and script dialogs are reported through a Settle, which may finish later. With real_pages set,
// begin_navigation ends after the starting event, and real_content_loading and
// real_navigation_completed carry the navigation on.
void WebView::begin_navigation(std::wstring uri, bool user, COREWEBVIEW2_NAVIGATION_KIND kind,
                               COREWEBVIEW2_WEB_ERROR_STATUS error, NavRequest request) {
    // The number is taken at the call, not when the queued work runs, so numbers follow the order
    // of the calls. It is used up even if the view closes before the first stage.
    const UINT64 nav = next_navigation_++;
    // Holds the view until the queued stages have run. A held view may still have been closed
    // meanwhile, so each stage checks closed() again.
    Ref<WebView> self(this);
    later_on(pump(), [self, uri, user, kind, error, nav, request] {
        WebView* view = self.get();
        if (view->closed()) return;
        auto* args = new NavStartingArgs(uri, user, kind, nav, request);
        view->nav_starting_.each([&](ICoreWebView2NavigationStartingEventHandler* h) { h->Invoke(view, args); });
        // Read before Release, which may free the args.
        const bool cancel = args->cancel_;
        args->Release();
        report(Object()
                   .add("event", "NavigationStarting")
                   .add("view", view->id_)
                   .add("navigation", static_cast<unsigned long long>(nav))
                   .add("uri", utf8(uri))
                   .add("user", user)
                   .add("kind", static_cast<int>(kind))
                   .add("redirected", request.redirected)
                   .add("cancel", cancel));
        // A cancelled navigation skips content loading and leaves source_ as it was, but still
        // completes, as a failure, in a later turn of the pump.
        if (cancel) {
            later_on(view->pump(), [self, nav] {
                self->complete_navigation(nav, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            });
            return;
        }
        if (real_pages) return;   // the page host reports loading and completion of the real page
        later_on(view->pump(), [self, uri, error, nav] {
            WebView* view = self.get();
            if (view->closed()) return;
            // The UNKNOWN status stands for "no error" here. source_ changes before the handlers
            // run, so they already see the new address; a failing navigation also raises content
            // loading but keeps the old source_.
            if (error == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) view->source_ = uri;
            auto* loading = new ContentLoadingArgs();
            view->content_loading_.each([&](ICoreWebView2ContentLoadingEventHandler* h) { h->Invoke(view, loading); });
            loading->Release();
            later_on(view->pump(), [self, uri, error, nav] {
                if (self->closed()) return;
                const bool ok = error == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                if (ok) self->change_title(uri);   // a blank page's title is its address
                self->complete_navigation(nav, ok, error);
            });
        });
    });
}

// The common end of blank, cancelled and real navigations; success and status are passed through
// as given.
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
    // The first completion sets the flag whether it succeeded or not, so a view gets at most one
    // chance to start the action file, and only the view that find_view(0) returns takes it.
    if (navigated_) return;
    navigated_ = true;
    if (find_view(0) == this) play_action_file(pump());
}

void WebView::deliver_message(const std::wstring& source, const std::wstring& message, bool is_string,
                              std::vector<IUnknown*> objects) {
    // Built before the closed check, so that on a closed view the passed objects are given up by
    // releasing the collection. On an open view the collection goes to the args and is not
    // released here.
    auto* collection = new ObjectCollection(std::move(objects));
    if (closed_) {
        collection->Release();
        return;
    }
    auto* args = new WebMessageArgs(source.empty() ? source_ : source, message, is_string, collection);
    web_message_.each([&](ICoreWebView2WebMessageReceivedEventHandler* h) { h->Invoke(this, args); });
    args->Release();
}

void WebView::request_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri) {
    if (closed_) return;
    // An empty uri means that the page itself asks, so the view's current source_ is used.
    auto* args = new PermissionArgs(kind, uri.empty() ? source_ : uri);
    permission_.each([&](ICoreWebView2PermissionRequestedEventHandler* h) { h->Invoke(this, args); });
    // The handlers' answer is read from the args, so the report has to come before Release.
    report(Object()
               .add("event", "PermissionRequested")
               .add("view", id_)
               .add("kind", static_cast<int>(kind))
               .add("state", static_cast<int>(args->state_)));
    args->Release();
}

void WebView::change_title(const std::wstring& title) {
    if (closed_) return;
    // Stored before the handlers run, because the event carries no arguments and a handler has to
    // ask the view for the new title.
    title_ = title;
    title_changed_.each([&](ICoreWebView2DocumentTitleChangedEventHandler* h) { h->Invoke(this, nullptr); });
}

void WebView::request_new_window(const std::wstring& uri, bool user, const standin_json::Value* features) {
    if (closed_) return;
    Ref<WebView> self(this);
    // The closure needs the args, and the args need the Settle that owns the closure. The holder
    // breaks this circle: it is created empty and filled once the args exist, before any handler
    // can run. It holds a plain pointer, so it adds no reference.
    auto holder = std::make_shared<NewWindowArgs*>(nullptr);
    // May run after this method has returned, so it captures the view by reference count and the
    // uri by value. What the handlers set is read only at that point.
    auto settle = std::make_shared<Settle>([self, holder, uri] {
        NewWindowArgs* args = *holder;
        // Without a window of ours from the handlers, target is null: the report says 0 and no
        // navigation is started.
        WebView* target = view_from_interface(args->new_window_);
        report(Object()
                   .add("event", "NewWindowRequested")
                   .add("view", self->id_)
                   .add("uri", utf8(uri))
                   .add("handled", args->handled_)
                   .add("new_window", target ? target->id() : 0));
        // A real page host opened the page already and reports its navigation itself.
        if (target && !real_pages)
            target->begin_navigation(uri, args->user_, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT,
                                     COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        // Gives up the reference from new; nothing in the closure may touch the args after this.
        args->Release();
    });
    auto* args = new NewWindowArgs(uri, user, features, settle);
    *holder = args;
    Ref<NewWindowArgs> running(args);   // a Complete inside a handler settles while it runs
    new_window_.each([&](ICoreWebView2NewWindowRequestedEventHandler* h) { h->Invoke(this, args); });
    // Ends this method's own hold on the outcome. It follows the loop so that the handlers have
    // had their chance to change the args.
    settle->release();
}

void WebView::open_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
                          const std::wstring& default_text, const std::optional<std::wstring>& uri) {
    if (closed_) return;
    Ref<WebView> self(this);
    auto holder = std::make_shared<DialogArgs*>(nullptr);
    // Means that at least one handler was registered when the dialog opened, not that one accepted
    // it. A dialog without handlers is still reported, with handled false.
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
    // Only an absent uri falls back to source_; one that is present but empty is passed on as it
    // is, unlike in request_permission.
    auto* args = new DialogArgs(uri.value_or(source_), kind, message, default_text, settle);
    *holder = args;
    Ref<DialogArgs> running(args);   // a Complete inside a handler settles while it runs
    dialog_.each([&](ICoreWebView2ScriptDialogOpeningEventHandler* h) { h->Invoke(this, args); });
    settle->release();
}

void WebView::launch_external(const std::wstring& uri) {
    if (closed_) return;
    auto* args = new ExternalUriArgs(uri);
    external_uri_.each([&](ICoreWebView2LaunchingExternalUriSchemeEventHandler* h) { h->Invoke(this, args); });
    // The cancel decision is only reported; no program is launched either way.
    report(Object()
               .add("event", "LaunchingExternalUriScheme")
               .add("view", id_)
               .add("uri", utf8(uri))
               .add("cancel", args->cancel_));
    args->Release();
}

void WebView::request_context_menu() {
    if (closed_) return;
    auto* args = new ContextMenuArgs();
    context_menu_.each([&](ICoreWebView2ContextMenuRequestedEventHandler* h) { h->Invoke(this, args); });
    report(Object().add("event", "ContextMenuRequested").add("view", id_).add("handled", args->handled_));
    args->Release();
}

// Only raises and reports the failure: the view stays open and its state is not changed.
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
    // Set ahead of the handlers so that they read the new address; an empty uri keeps the old one.
    if (!uri.empty()) source_ = uri;
    auto* loading = new ContentLoadingArgs();
    content_loading_.each([&](ICoreWebView2ContentLoadingEventHandler* h) { h->Invoke(this, loading); });
    loading->Release();
    report(Object().add("event", "ContentLoading").add("view", id_).add("navigation", static_cast<unsigned long long>(nav)));
}

void WebView::real_navigation_completed(UINT64 nav, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                        const std::wstring& uri) {
    // complete_navigation checks this too, but source_ must not change on a closed view either.
    if (closed_) return;
    // A failed page leaves source_ alone. On success it is updated before the completion handlers
    // run.
    if (success && !uri.empty()) source_ = uri;
    complete_navigation(nav, success, status);
}

}  // namespace standin
