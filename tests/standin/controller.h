// controller.h: the controller: the webview's child window, its bounds, focus and keys.
#pragma once
#include "webview.h"

namespace standin {

// Acts out a WebView2 controller for one view: the calls that change something write a report line
// and, where it applies, act on the view's child window. Keys come in through press_key, which
// runs the accelerator handlers and tells its caller whether one of them took the key. Closing, by
// Close or by the destructor, takes effect once: it drops the handlers, closes the view and
// destroys the window. After that, key presses return false and new handlers are refused, while
// the setters still report but have no window to act on.
class Controller final
    : public ComObject<ICoreWebView2Controller2, IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2> {
public:
    // window may be null; the calls below then report without touching a window.
    Controller(WebView* view, HWND window);   // takes the view's reference
    ~Controller() override;
    // Adds no reference, unlike get_CoreWebView2, so the pointer must not outlive the references
    // others hold.
    WebView* view() const { return view_; }

    // True when a handler took the key from the page.
    bool press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) {
        if (closed_) return false;
        auto* args = new AcceleratorArgs(kind, key);
        // The run goes over a referenced copy of the list, so a handler may remove itself. Later
        // handlers are still called after one has handled the key.
        accelerator_.each([&](ICoreWebView2AcceleratorKeyPressedEventHandler* h) { h->Invoke(this, args); });
        report(Object()
                   .add("event", "AcceleratorKeyPressed")
                   .add("view", view_->id())
                   .add("key", key)
                   .add("kind", static_cast<int>(kind))
                   .add("handled", args->handled_));
        // Read before Release, which may destroy args.
        const bool handled = args->handled_;
        args->Release();
        return handled;
    }

    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        report(Object().add("call", "put_IsVisible").add("view", view_->id()).add("value", visible != FALSE));
        // SW_SHOWNA shows the window without activating it.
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
        // The bounds are edges but SetWindowPos takes a size: left 10 and right 210 give a width
        // of 200. The flags leave z-order and activation as they are.
        if (window_)
            SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                         bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        report(Object().add("call", "put_ZoomFactor").add("view", view_->id()).add("value", zoom));
        // Zero, negative values and NaN all fail this comparison, after the call has been
        // reported.
        return zoom > 0 ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        report(Object().add("call", "MoveFocus").add("view", view_->id()).add("reason", static_cast<int>(reason)));
        if (window_) SetFocus(window_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* t) override {
        // close() clears the list only once, so a handler added later would keep its reference
        // unless it was removed by token.
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        HRESULT hr = accelerator_.add(h, t);
        // The token pointer is optional; a null one is reported as 0, below the first token handed
        // out.
        report(Object().add("call", "add_AcceleratorKeyPressed").add("view", view_->id()).add("token", t ? t->value : 0LL));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
        report(Object().add("call", "remove_AcceleratorKeyPressed").add("view", view_->id()).add("token", t.value));
        // A token that isn't in the list also gives S_OK.
        return accelerator_.remove(t);
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        report(Object().add("call", "Close").add("view", view_->id()));
        close();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
        if (!webview) return E_POINTER;
        // The caller owns this reference and must release it. The call still works after Close, as
        // the controller keeps its own reference until its destructor.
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
        // Set before anything is torn down, so a call that comes back in during the teardown
        // returns at once.
        closed_ = true;
        accelerator_.clear();
        view_->close();
        // The back pointer goes first, so messages sent during DestroyWindow can't reach this
        // object through it. IsWindow covers a child already destroyed along with its parent.
        if (window_ && IsWindow(window_)) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        window_ = nullptr;
    }

    WebView* view_;   // one reference
    // Null when there was none or after close(), which destroys it.
    HWND window_;     // the view's child window in the parent
    bool closed_ = false;
    Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_;
};

// The open controllers by view id (0: the newest).
Controller* find_controller(int view_id);

}  // namespace standin
