// event_args.h: the arguments of the events a webview and its controller raise. What handlers
// decide (cancel_, handled_, a result) is public, for the event to report when they are done.
#pragma once
#include "com_object.h"
#include "request_headers.h"

#include <memory>
#include <string>

namespace standin {

// Carries event data to handlers and brings their decisions back. Whoever raises an event builds
// the object, passes it to the handlers and then reads the public members, which keep their
// initial values if no handler sets them. Where several handlers set the same member, the last one
// wins. New-window and dialog arguments also share a Settle with their deferrals, so their
// decisions may come after the handlers return; the others offer no deferral and need an answer
// during the call.
class WebMessageArgs final
    : public ComObject<ICoreWebView2WebMessageReceivedEventArgs2, IID_ICoreWebView2WebMessageReceivedEventArgs,
                       IID_ICoreWebView2WebMessageReceivedEventArgs2> {
public:
    // objects: one reference, the message's additional objects (an empty collection for none).
    WebMessageArgs(std::wstring source, std::wstring message, bool is_string, ICoreWebView2ObjectCollectionView* objects)
        : source_(std::move(source)), message_(std::move(message)), is_string_(is_string), objects_(objects, false) {}
    // The caller gets a reference of its own to the same collection on each call; the arguments
    // keep theirs.
    HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) override {
        if (!value) return E_POINTER;
        if ((*value = objects_.get())) (*value)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return put_string(value, source_); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!value) return E_POINTER;
        if (!is_string_) {
            *value = nullptr;
            return E_INVALIDARG;   // what the runtime answers for a message that is not a string
        }
        return put_string(value, message_);
    }

private:
    std::wstring source_, message_;
    bool is_string_;
    // Adopts the reference passed to the constructor, so the creator must not release it
    // afterwards.
    Ref<ICoreWebView2ObjectCollectionView> objects_;
};

// Asks for a decision on one permission kind for one address. A handler answers through put_State
// alone; it can't read the current state back, and it can't postpone the answer, since GetDeferral
// fails.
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
    // Remains the default state when no handler answers, which lets the reader tell no answer from
    // an explicit allow or deny.
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

private:
    COREWEBVIEW2_PERMISSION_KIND kind_;
    std::wstring uri_;
};

// Lists three interface ids because later versions of the interface extend the first: a handler
// that knows the base interface and one that asks for the third version both reach this object.
class NavStartingArgs final
    : public ComObject<ICoreWebView2NavigationStartingEventArgs3, IID_ICoreWebView2NavigationStartingEventArgs,
                       IID_ICoreWebView2NavigationStartingEventArgs2, IID_ICoreWebView2NavigationStartingEventArgs3> {
public:
    NavStartingArgs(std::wstring uri, bool user, COREWEBVIEW2_NAVIGATION_KIND kind, UINT64 id, NavRequest request)
        : uri_(std::move(uri)), user_(user), kind_(kind), id_(id), request_(std::move(request)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return put_string(uri, uri_); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        // Cancelling is only recorded here; the code that raised the event acts on it after the
        // handlers. A second handler that puts FALSE undoes the cancel of the first.
        cancel_ = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id, id_); }
    HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) override { return give(kind, kind_); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return give(value, request_.redirected ? TRUE : FALSE); }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
        // Each call builds a new header object from the stored request and passes its first
        // reference to the caller. Two calls give two separate objects, so don't compare their
        // pointers.
        return give(headers, static_cast<ICoreWebView2HttpRequestHeaders*>(new RequestHeaders(request_.headers)));
    }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AdditionalAllowedFrameAncestors(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AdditionalAllowedFrameAncestors(LPCWSTR) override { return E_NOTIMPL; }
    bool cancel_ = false;

private:
    std::wstring uri_;
    bool user_;
    COREWEBVIEW2_NAVIGATION_KIND kind_;
    UINT64 id_;
    NavRequest request_;
};

// Serves as a bare signal: a handler learns that content is loading from being called, as both
// getters fail.
class ContentLoadingArgs final
    : public ComObject<ICoreWebView2ContentLoadingEventArgs, IID_ICoreWebView2ContentLoadingEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
};

class NavCompletedArgs final
    : public ComObject<ICoreWebView2NavigationCompletedEventArgs, IID_ICoreWebView2NavigationCompletedEventArgs> {
public:
    // Success and status are passed separately and not checked against each other, so the creator
    // must give a pair that fits, such as false with a connection error.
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

// The kind is the one detail given, so a handler has to decide from it alone how to recover.
class ProcessFailedArgs final
    : public ComObject<ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override { return give(kind, kind_); }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class WindowFeatures final : public ComObject<ICoreWebView2WindowFeatures, IID_ICoreWebView2WindowFeatures> {
public:
    // Reads everything at once and keeps no pointer to the JSON value, so that value may go away
    // afterwards. Null means the page asked for no features: both flags stay false and the numbers
    // stay 0.
    explicit WindowFeatures(const standin_json::Value* f) {
        if (!f) return;
        // One coordinate is enough to claim a position, and one dimension to claim a size. With
        // just "width":400 get_HasSize answers TRUE and get_Width 400, while get_HasPosition
        // answers FALSE.
        has_position_ = f->has("left") || f->has("top");
        has_size_ = f->has("width") || f->has("height");
        // The interface has unsigned coordinates, so a negative one wraps around: a left of -10
        // becomes 4294967286. A caller gets -10 back by converting to a signed 32-bit integer.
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
    // The type of the output pointer picks the overload: BOOL is a signed int and UINT32 an
    // unsigned one, so a flag and a number can't be mixed up. This one also turns bool into TRUE
    // or FALSE.
    static HRESULT put(BOOL* out, bool v) { return give(out, v ? TRUE : FALSE); }
    static HRESULT put(UINT32* out, UINT32 v) { return give(out, v); }
    bool has_position_ = false, has_size_ = false;
    UINT32 left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// Lets a handler supply the webview for a window the page opens, or mark the request as handled.
// The object owns one reference to its features and one to the webview supplied, both through raw
// pointers, so every path that replaces or drops them has to count by hand.
class NewWindowArgs final
    : public ComObject<ICoreWebView2NewWindowRequestedEventArgs, IID_ICoreWebView2NewWindowRequestedEventArgs> {
public:
    // features is read during construction only and may be null. The feature object is made at
    // once, so get_WindowFeatures has one to give even when the page named none.
    NewWindowArgs(std::wstring uri, bool user, const standin_json::Value* features, std::shared_ptr<Settle> settle)
        : user_(user), uri_(std::move(uri)), features_(new WindowFeatures(features)), settle_(std::move(settle)) {}
    ~NewWindowArgs() override {
        // Drops the first reference, the one from new. A handler that took the features with its
        // own reference can go on using them after the arguments are gone.
        features_->Release();
        if (new_window_) new_window_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return put_string(uri, uri_); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* webview) override {
        // The new reference is taken before the old one is dropped, so putting the same webview
        // twice can't destroy it: the count goes up by one and back down. Null clears an earlier
        // choice.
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
        // The deferral gets a share of the settlement, so completing it doesn't depend on the
        // settle_ member here.
        return make_deferral(settle_, deferral);
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
        if (!value) return E_POINTER;
        // The reference added here is the caller's to release; without it that release would take
        // the one the destructor counts on.
        features_->AddRef();
        *value = features_;
        return S_OK;
    }
    bool handled_ = false;
    // Released by the destructor, so code that goes on using the webview after the arguments are
    // gone needs its own reference.
    ICoreWebView2* new_window_ = nullptr;   // one reference
    bool user_;

private:
    std::wstring uri_;
    WindowFeatures* features_;
    std::shared_ptr<Settle> settle_;
};

// Carries a script dialog to a handler that shows its own. The handler reads the kind, message and
// default text, may put a result, and calls Accept to confirm; with a deferral it can do so after
// the event handler has returned.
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
        // Nothing sets this back, so accepting can't be withdrawn. Not calling Accept is how a
        // handler dismisses the dialog.
        accepted_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override { return put_string(text, default_); }
    HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
        // Null counts as an empty text and not as an error, and it replaces any earlier result.
        result_ = text ? text : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        return make_deferral(settle_, deferral);
    }
    bool accepted_ = false;
    // Starts empty and isn't filled from the default text: with a default of "abc" and an Accept
    // without put_ResultText, this is still empty.
    std::wstring result_;

private:
    std::wstring uri_;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
    std::wstring message_, default_;
    std::shared_ptr<Settle> settle_;
};

// Tells that the page wants to open an address outside the browser. A handler can stop that
// through put_Cancel, but has to do so before it returns, and can't learn the origin or whether
// the user caused it.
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
    // False unless a handler objects, so the launch counts as allowed when nobody listens.
    bool cancel_ = false;

private:
    std::wstring uri_;
};

// Offers a handler one choice, to take the menu over. Items, target and location all fail, so a
// handler must cope with those errors before it decides.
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
    // Starts as false, so a handler that merely looks at the event leaves the menu unhandled.
    bool handled_ = false;
};

// Describes one key event by its kind and virtual key, for example key down with 116 for F5.
// Repeat counts and modifier state aren't given here, as the lParam and the physical status fail,
// so a handler has to find modifiers elsewhere.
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
    // Read after the handlers return; true means one of them claimed the key and none took that
    // back.
    bool handled_ = false;

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
};

}  // namespace standin
