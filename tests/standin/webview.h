// webview.h: the webview. Its calls are reported and answered as the runtime would; the page's
// doings (webview_events.cpp) raise its events.
#pragma once
#include "environment.h"
#include "event_args.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// Stands in for the browser's webview: the program under test calls it through COM, most working
// calls write a report line, and page activity comes in through the plain methods below and goes
// out to the registered handlers. Event registrations all pass through the private add and remove
// templates. Completions are either kept in a pending map until the page host answers or handed to
// later_on with the pump window. Once close() has run, the object may live on through references,
// but calls that need a page return ERROR_INVALID_STATE. A new interface version needs its IID in
// this list as well as its methods.
class WebView final
    : public ComObject<ICoreWebView2_18, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
                       IID_ICoreWebView2_4, IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7,
                       IID_ICoreWebView2_8, IID_ICoreWebView2_9, IID_ICoreWebView2_10, IID_ICoreWebView2_11,
                       IID_ICoreWebView2_12, IID_ICoreWebView2_13, IID_ICoreWebView2_14, IID_ICoreWebView2_15,
                       IID_ICoreWebView2_16, IID_ICoreWebView2_17, IID_ICoreWebView2_18> {
public:
    // Enters the view in the table of live views under its id. The table holds no reference, so it
    // doesn't keep a view alive, and the pointer find_view returns is only good while somebody
    // else holds one.
    WebView(int id, Environment* env);   // takes a reference to env
    // Runs close() first, so handlers and pending completions go before the settings and the
    // environment do. It then leaves the table and reports WebViewReleased with the number of
    // views left: with two views alive, the first to go reports live as 1.
    ~WebView() override;
    int id() const { return id_; }
    // The window given to later_on for deferred completions. It belongs to the environment, which
    // the view's own reference keeps alive.
    HWND pump() const { return env_->pump(); }
    // Deferred work must ask this when it runs, not only when it is queued: a Ref held by a
    // callback keeps the object in memory but doesn't keep it from being closed in between. The
    // late mode of AddScriptToExecuteOnDocumentCreated does so.
    bool closed() const { return closed_; }

    // Closing drops every handler, as the runtime does when a webview goes.
    void close() {
        // The destructor calls close() again on a view that was closed earlier, so a second call
        // has to do nothing.
        if (closed_) return;
        // Set before any list is cleared. Releasing a handler can run the owner's code, and if
        // that code registers a handler again, add() already refuses it, so nothing slips into a
        // list that was just emptied.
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
        // Waiting scripts are released without being invoked, so their callers never hear a
        // result. If the host answers afterwards, finish_script finds no entry for the id and
        // returns.
        for (auto& [id, handler] : pending_scripts_) handler->Release();
        pending_scripts_.clear();
        // Waiting PDF completions end the same way, released and not invoked. The map is emptied
        // after the loop so that no released pointer stays behind in it.
        for (auto& [id, handler] : pending_pdfs_) handler->Release();
        pending_pdfs_.clear();
    }

    // What the page does, from the page host or the blank page.
    void begin_navigation(std::wstring uri, bool user, COREWEBVIEW2_NAVIGATION_KIND kind,
                          COREWEBVIEW2_WEB_ERROR_STATUS error, NavRequest request = {});
    // objects: the additional objects, one reference each (null entries stay null).
    void deliver_message(const std::wstring& source, const std::wstring& message, bool is_string,
                         std::vector<IUnknown*> objects = {});
    void request_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri);
    void change_title(const std::wstring& title);
    void request_new_window(const std::wstring& uri, bool user, const standin_json::Value* features);
    // The page's URI is the webview's source unless the page host names one.
    void open_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message, const std::wstring& default_text,
                     const std::optional<std::wstring>& uri = std::nullopt);
    void launch_external(const std::wstring& uri);
    void request_context_menu();
    void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void request_web_resource(const std::wstring& uri, const std::wstring& method,
                              std::vector<std::pair<std::wstring, std::wstring>> headers);   // web_resource.cpp
    // A download with the suggested path; with_operation: it has an operation (download.cpp).
    void begin_download(const std::wstring& uri, const std::wstring& path, bool with_operation);
    void real_content_loading(UINT64 nav, const std::wstring& uri);
    void real_navigation_completed(UINT64 nav, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                   const std::wstring& uri);
    // The id is the call number ExecuteScript reported, and an unknown one is ignored, which
    // covers answers that come twice or after close(). The entry leaves the map before the handler
    // is invoked, because the handler may close the view: close() would otherwise release the same
    // reference that this method releases at the end.
    void finish_script(int id, HRESULT hr, const std::wstring& result);
    void finish_pdf(int id, bool success);   // the real-page host wrote the file (or failed to)

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        if (!settings) return E_POINTER;
        *settings = nullptr;
        // Lets a test make the settings unavailable. The out pointer is already null at this
        // point, so a caller that ignores the result doesn't pick up a stale value.
        if (settings_call_fails("get_Settings")) return E_FAIL;
        // The caller receives a reference of its own and must release it. The object is the same
        // at each call, so a setting changed through one pointer shows through the others.
        settings_->AddRef();
        *settings = settings_;
        return S_OK;
    }
    // Gives about:blank until something changes source_. There is no check for a closed view, so
    // the last source stays readable.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return put_string(uri, source_); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Reported before the checks, so a test also sees calls that are then refused. A closed
        // view is checked before the argument: Navigate(nullptr) on a closed view gives
        // ERROR_INVALID_STATE, not E_INVALIDARG.
        report(Object().add("call", "Navigate").add("view", id_).add("uri", utf8(uri)));
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // An empty string is refused just like null, before any navigation begins.
        if (!uri || !*uri) return E_INVALIDARG;
        begin_navigation(uri, false, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        // The report is the only place the markup goes. The navigation below is told about:blank
        // and nothing of the text, so a test that cares about the content must look at this line.
        report(Object().add("call", "NavigateToString").add("view", id_).add("html", utf8(html)));
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // Only null is refused. An empty string is a valid document here, unlike the empty URI in
        // Navigate.
        if (!html) return E_INVALIDARG;
        begin_navigation(L"about:blank", false, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT,
                         COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        return S_OK;
    }
    // The pattern for every event this class supports: the pair passes its own name, its handler
    // list and the token to add and remove. The name goes into the report as it stands, so it must
    // match the method, and both methods of a pair must use the same list or a token will not be
    // found again.
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return add("add_NavigationStarting", nav_starting_, h, t);
    }
    // Removal has no closed check, so a program may unregister during its shutdown in whichever
    // order it likes. After close() the list is simply empty.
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
    // Makes an id of the form standin-script-view-number: the second call on view 3 gets
    // standin-script-3-2. The number is used up even if the call fails. Normally the script is
    // stored at once and the handler is invoked later through the pump. The addscript knobs change
    // this: "fail" returns E_FAIL and stores nothing, "late" stores the script only when the delay
    // is over, and "never" stores it but doesn't invoke the handler. With addscript_only set,
    // "fail" and "never" apply only to the call of that number, counted over all views.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        report(Object().add("call", "RemoveScriptToExecuteOnDocumentCreated").add("view", id_).add("id", utf8(id)));
        // A closed view is not refused here: close() leaves scripts_ alone, so a removal still
        // finds its entry.
        if (!id) return E_INVALIDARG;
        for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
            // Compares the text of the ids, not the pointers, so a caller may pass its own copy of
            // the id.
            if (it->first == id) {
                scripts_.erase(it);
                // The erase invalidates the iterator, so the loop must not go on to increment it.
                // Ids are unique within a view, so there is nothing more to find. An id that
                // matches nothing still ends in S_OK.
                break;
            }
        }
        return S_OK;
    }
    // Takes its call number from a counter shared by all views, so a number names one call in the
    // whole process. With a page host connected, the handler waits in pending_scripts_ under that
    // number for finish_script. Without one, it gets the result "null" through the pump. A call
    // without a handler returns after the checks. In count-only mode such a call is just counted
    // and gives no report, except for the script "//count".
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE Reload() override {
        report(Object().add("call", "Reload").add("view", id_));
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // Goes to the current source again through the same path as Navigate, and only the kind
        // tells handlers that it is a reload. On a view that has not left its first page this
        // reloads about:blank.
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
    // The title is empty at first, so a caller that asks before any title change gets an empty
    // string and not an error.
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return put_string(title, title_); }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        // The report is the whole effect: no window opens, and a closed view also answers S_OK.
        report(Object().add("call", "OpenDevToolsWindow").add("view", id_));
        return S_OK;
    }
    // request_web_resource invokes these handlers in turn with one shared arguments object. A
    // response set by one is visible to the next, which can replace it.
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return add("add_WebResourceRequested", web_resource_, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
        return remove("remove_WebResourceRequested", web_resource_, t);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // The filter is reported and not stored. request_web_resource raises its event for
        // whatever URI the page host names, so a test checks filters through this line and not
        // through which events arrive. A null URI is reported too, then refused.
        report(Object()
                   .add("call", "AddWebResourceRequestedFilter")
                   .add("view", id_)
                   .add("uri", utf8(uri))
                   .add("context", static_cast<int>(context)));
        return uri ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override {
        if (!environment) return E_POINTER;
        // The reference added here is the caller's. The view keeps its own until its destructor,
        // so this works on a closed view as well.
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
    // The text is passed twice: once inside the report line and once as the bare argument, which
    // real_page_call checks for null. The view itself doesn't deliver the message; the report line
    // is what goes out.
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
        // real_page_call. Null here would turn each call on a real page into E_INVALIDARG.
        return real_page_call(Object().add("call", "Stop").add("view", id_), L"");
    }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
    // Returns E_NOTIMPL although the matching add method succeeds, so a filter can't be taken back
    // through this object.
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) override;   // cookie_manager.cpp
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
    HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR path, ICoreWebView2PrintSettings* settings,
                                         ICoreWebView2PrintToPdfCompletedHandler* handler) override;   // print.cpp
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
    template <class H>
    HRESULT add(const char* name, Handlers<H>& list, H* handler, EventRegistrationToken* token) {
        // Checked before the handler reaches the list. close() empties the lists only once, so a
        // handler stored afterwards would be held until the view itself is destroyed. This refusal
        // is not reported, unlike those of Navigate or ExecuteScript.
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // Must come before the report, which reads the token value that the list fills in.
        HRESULT hr = list.add(handler, token);
        // A caller may pass no token, and the report then shows 0. The line is written whatever hr
        // is, so its presence alone doesn't prove that the registration succeeded.
        report(Object().add("call", name).add("view", id_).add("token", token ? token->value : 0LL));
        return hr;
    }
    template <class H>
    HRESULT remove(const char* name, Handlers<H>& list, EventRegistrationToken token) {
        // Reported before the list is searched, so a removal with an unknown token shows up as
        // well. The list decides the result.
        report(Object().add("call", name).add("view", id_).add("token", token.value));
        return list.remove(token);
    }
    void complete_navigation(UINT64 nav, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
    // Calls only a real page can serve: reported and accepted then, unsupported on a blank page.
    HRESULT real_page_call(const Object& line, LPCWSTR arg) {
        // The blank page case comes first and leaves no report line, so a test without real pages
        // sees only E_NOTIMPL, even on a closed view or with a null argument.
        if (!real_pages) return E_NOTIMPL;
        report(line);
        // From here on the call has been reported. With real pages, a null message on an open view
        // gives a line and E_INVALIDARG; on a closed view it gives the same line and
        // ERROR_INVALID_STATE.
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        return arg ? S_OK : E_INVALIDARG;
    }

    // The key in the table of live views and the "view" value in the reports. It should not be 0,
    // which find_view takes to mean the view with the highest id.
    int id_;
    // A plain pointer, so the reference is counted by hand: added in the constructor and released
    // in the destructor, not in close(). That is why get_Environment and pump() still work on a
    // closed view.
    Environment* env_;     // one reference
    // Takes over the reference that comes with new_settings, so the constructor adds none. The
    // destructor gives it back.
    ICoreWebView2Settings3* settings_;   // one reference
    // Goes from false to true once and never back; a closed view can't be opened again.
    bool closed_ = false;
    std::wstring source_ = L"about:blank";
    std::wstring title_;
    UINT64 next_navigation_ = 1;
    bool navigated_ = false;   // its first navigation completed
    // Counts within this view, and the view's id in the script id keeps two views from producing
    // the same one. ExecuteScript numbers its calls from a separate counter.
    int next_script_ = 1;
    // Kept in the order in which the scripts were stored. In the late mode that is the order of
    // completion, which can differ from the order of the calls.
    std::vector<std::pair<std::wstring, std::wstring>> scripts_;   // id, document-start script
    // The key is the ExecuteScript call number. An entry exists only while a connected page host
    // owes an answer, and its reference is released exactly once, by finish_script or by close(),
    // whichever comes first.
    std::map<int, ICoreWebView2ExecuteScriptCompletedHandler*> pending_scripts_;   // one reference each
    std::map<int, ICoreWebView2PrintToPdfCompletedHandler*> pending_pdfs_;         // one reference each
    // Each of these lists needs its clear() line in close() and its pair of add and remove
    // methods. A list left out of close() would hold its handlers until the destructor, and a
    // handler that refers back to this view could then keep both alive.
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

// The live webviews, by id (0: the newest), and the one behind an interface pointer.
WebView* find_view(int id);
// Compares the pointer with each live view and never calls through it, so a pointer to a view that
// is already gone gives null instead of a crash. The result carries no new reference.
WebView* view_from_interface(ICoreWebView2* webview);
// The references are taken under the table's lock, in order of id, and the caller works on the
// list after the lock is free. That matters because dropping a last reference runs the destructor,
// which takes the same lock.
std::vector<Ref<WebView>> live_webviews();

// The objects a webview hands out, each made in a file of its own.
ICoreWebView2Settings3* new_settings(int view);   // settings.cpp

}  // namespace standin
