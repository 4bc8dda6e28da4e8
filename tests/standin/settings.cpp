// settings.cpp: a webview's settings; each call the launcher makes is reported.
#include "webview.h"

namespace standin {

namespace {

// Stands in for a webview's settings without changing any browser behaviour: the supported setters
// send out what was asked and then answer with a result code. The flag setters share one path
// through put_flag, while the user agent has its own because it carries text. Nothing is stored,
// so the values can be seen only in the reported lines, which carry the view number given at
// construction. The failure knob is consulted after the report, so a call that is made to fail
// still leaves its line.
class Settings final : public ComObject<ICoreWebView2Settings3, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                                        IID_ICoreWebView2Settings3> {
public:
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
    // The knob is tested before the null check, so a forced E_FAIL takes precedence over
    // E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        report(Object().add("call", "put_UserAgent").add("view", view_).add("value", utf8(value)));
        if (settings_call_fails("put_UserAgent")) return E_FAIL;
        return value ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
        return put_flag("put_AreBrowserAcceleratorKeysEnabled", value);
    }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
    // These overrides have to stay because the interface's methods are pure virtual and the class
    // could not be created without them. They report nothing.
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
    // The name is both the reported call and the key looked up in the knob, so it must match the
    // setter's own name exactly. BOOL is an int, so comparing with FALSE selects the bool overload
    // of add: 1 or 2 is written as true, not as a number.
    HRESULT put_flag(const char* name, BOOL value) {
        report(Object().add("call", name).add("view", view_).add("value", value != FALSE));
        return settings_call_fails(name) ? E_FAIL : S_OK;
    }
    int view_;
};

}  // namespace

// Hands out the raw pointer from new and keeps no copy, so the object's lifetime is up to the
// caller.
ICoreWebView2Settings3* new_settings(int view) { return new Settings(view); }

}  // namespace standin
