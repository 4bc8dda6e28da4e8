// hello.h: AUTH: Windows Hello through Windows.Security.Credentials.UI.UserConsentVerifier.
// Availability is asked first; the prompt is shown from the UI thread; the request is answered
// exactly once, {"ok":true} only when the user was verified. The completions may arrive on
// threads of the Windows Runtime: they share only the AuthRequest and their own counts.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "launcher/core/records.h"
#include "webview/detail/com.h"
#include "webview/detail/winrt_abi.h"
#include "webview/webview.h"

// One AUTH: every holder owns one reference; the last release frees it.
struct AuthRequest {
    explicit AuthRequest(std::string request_id);
    ~AuthRequest();
    std::atomic<int32_t> refs{1};
    std::string id;
    std::atomic<bool> replied{false};
};

// One reference to an AuthRequest.
class AuthRef {
public:
    explicit AuthRef(AuthRequest* adopted) : p_(adopted) {}
    AuthRef(AuthRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    AuthRef(const AuthRef&) = delete;
    AuthRef& operator=(const AuthRef&) = delete;
    ~AuthRef();
    AuthRef share() const;   // one more reference
    AuthRequest& operator*() const { return *p_; }

private:
    AuthRequest* p_;
};

// Posted from the availability step to the UI thread.
struct AuthContinuation {
    AuthRef request;
    webview::detail::ComGuard<winrt_abi::IUserConsentVerifierStatics> statics;
    std::wstring message;
};

// UI thread. {id, reason}.
void auth_start(webview_t engine, TextPair& record);
// UI thread: shows the prompt.
void auth_verify_task(webview_t engine, AuthContinuation& continuation);
// Any thread: {"ok":...} for the request, by its first caller only.
void reply_once(AuthRequest& request, bool ok);

// Seam: the activation-factory lookup; null means the runtime's RoGetActivationFactory.
extern HRESULT(WINAPI* auth_activation_factory)(HSTRING class_id, REFIID iid, void** factory);
// Tests: AuthRequests not yet freed.
extern std::atomic<int32_t> auth_requests_alive;
