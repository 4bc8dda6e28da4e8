// accel_handler.h: what every webview's controller does with keys before the page sees them:
// F12 opens the developer tools when they are enabled, and Ctrl shortcuts that match an item of
// the window's menu bar send that item's MENU line. UI thread only.
#pragma once
#include <windows.h>

#include <string>

#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

class AccelHandler final
    : public webview::detail::ComObject<webview::detail::PlainCount, ICoreWebView2AcceleratorKeyPressedEventHandler> {
public:
    using KeyState = SHORT (*)(int key);
    // key_state reads a modifier's state as of the key's message (GetKeyState).
    explicit AccelHandler(std::string window, KeyState key_state = GetKeyState)
        : window_(std::move(window)), key_state_(key_state) {}
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                     ICoreWebView2AcceleratorKeyPressedEventArgs* args) override;

private:
    bool down(int key) const { return key_state_(key) < 0; }
    std::string window_;   // "main" for the main window
    KeyState key_state_;
};

ICoreWebView2AcceleratorKeyPressedEventHandler* new_accel_handler(const std::string& window);
