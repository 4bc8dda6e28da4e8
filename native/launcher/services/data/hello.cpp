// hello.cpp: AUTH. RequestVerificationAsync is the call used here; Windows 11 prefers the
// window-bound interop call for desktop apps, whose interface this launcher does not declare.
#include "launcher/services/data/hello.h"

#include <memory>

#include "launcher/core/text.h"
#include "launcher/core/ui_handover.h"
#include "launcher/core/wire.h"
#include "launcher/services/shell/winrt.h"

using namespace winrt_abi;
using webview::detail::AtomicCount;
using webview::detail::ComGuard;
using webview::detail::ComObject;

// Asks Windows to verify the user and replies with a single true or false. auth_start checks that
// the verifier is available; its handler posts auth_verify_task to the UI thread, which shows the
// prompt, and a second handler reports the result. The request is reference counted and passed
// along this chain, and each step that fails replies false through reply_once. This counter tracks
// the requests still alive.
std::atomic<int32_t> auth_requests_alive{0};
HRESULT(WINAPI* auth_activation_factory)(HSTRING class_id, REFIID iid, void** factory) = nullptr;

AuthRequest::AuthRequest(std::string request_id) : id(std::move(request_id)) { ++auth_requests_alive; }
AuthRequest::~AuthRequest() { --auth_requests_alive; }

AuthRef::~AuthRef() {
    // Tests the result of the decrement itself, so the holder that brings the count to 0 is the
    // one that deletes.
    if (p_ && --p_->refs == 0) delete p_;
}
AuthRef AuthRef::share() const {
    ++p_->refs;
    // The new AuthRef takes over the reference just added; its constructor adds none.
    return AuthRef(p_);
}

void reply_once(AuthRequest& request, bool ok) {
    bool expected = false;
    // The first caller flips the flag and sends; later callers find it set and do nothing. So a
    // failure path and a completion handler may both call this for one request without a second
    // reply.
    if (request.replied.compare_exchange_strong(expected, true)) send_reply(request.id, ok ? R"({"ok":true})" : R"({"ok":false})");
}

namespace {

constexpr wchar_t verifier_class[] = L"Windows.Security.Credentials.UI.UserConsentVerifier";

class AuthResultHandler final : public ComObject<AtomicCount, IAsyncOperationCompletedHandler_UserConsentVerificationResult> {
public:
    explicit AuthResultHandler(AuthRef request) : request_(std::move(request)) {}
    HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation_UserConsentVerificationResult* operation, AsyncStatus status) override {
        UserConsentVerificationResult result = UserConsentVerificationResult_Canceled;
        // GetResults runs only after a completed operation, and anything but Verified, including a
        // cancelled prompt, gives false.
        const bool ok = operation && status == Completed && SUCCEEDED(operation->GetResults(&result)) &&
                        result == UserConsentVerificationResult_Verified;
        reply_once(*request_, ok);
        return S_OK;
    }

private:
    AuthRef request_;
};

// Uses an atomic count because WinRT may call and release the handler on a thread other than the
// one that made it.
class AuthAvailHandler final : public ComObject<AtomicCount, IAsyncOperationCompletedHandler_UserConsentVerifierAvailability> {
public:
    AuthAvailHandler(AuthRef request, ComGuard<IUserConsentVerifierStatics> statics, std::wstring message)
        : request_(std::move(request)), statics_(std::move(statics)), message_(std::move(message)) {}
    AuthRequest& request() const { return *request_; }

    // Touches no UI state: it only hands the prompt to the UI thread.
    HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation_UserConsentVerifierAvailability* operation, AsyncStatus status) override {
        UserConsentVerifierAvailability availability = UserConsentVerifierAvailability_DeviceNotPresent;
        const bool available = operation && status == Completed && SUCCEEDED(operation->GetResults(&availability)) &&
                               availability == UserConsentVerifierAvailability_Available;
        if (!available) {
            reply_once(*request_, false);
            return S_OK;
        }
        // The guard built below takes over a reference without adding one. This extra reference
        // lets the continuation and the handler each release their own.
        statics_->AddRef();
        post_task<auth_verify_task>(std::unique_ptr<AuthContinuation>(
            new AuthContinuation{request_.share(), ComGuard<IUserConsentVerifierStatics>(statics_.get()), message_}));
        return S_OK;
    }

private:
    AuthRef request_;
    ComGuard<IUserConsentVerifierStatics> statics_;
    std::wstring message_;
};

}  // namespace

void auth_start(webview_t, TextPair& record) {
    AuthRef request(new AuthRequest(record.first));
    std::wstring message = to_wide(record.second);
    if (winrt_state < 0) load_winrt();
    // Loading is tried while the state is negative; after that, any state but 1 means no prompt is
    // possible and the answer is false.
    if (winrt_state != 1) return reply_once(*request, false);

    const HRESULT init = winrt.RoInitialize(RO_INIT_SINGLETHREADED);
    // RPC_E_CHANGED_MODE means the thread already has an apartment of another kind, in which WinRT
    // can still be used.
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) return reply_once(*request, false);

    ComGuard<IUserConsentVerifierStatics> statics;
    if (!winrt_factory(verifier_class, IID_IUserConsentVerifierStatics, reinterpret_cast<void**>(statics.out()), auth_activation_factory))
        return reply_once(*request, false);

    ComGuard<IAsyncOperation_UserConsentVerifierAvailability> operation;
    if (FAILED(statics->CheckAvailabilityAsync(operation.out())) || !operation) return reply_once(*request, false);

    ComGuard<AuthAvailHandler> handler(new AuthAvailHandler(std::move(request), std::move(statics), std::move(message)));
    // The request was moved into the handler above, so the failure reply has to reach it through
    // the handler and not through the local variable.
    if (FAILED(operation->put_Completed(handler.get()))) reply_once(handler->request(), false);
}

void auth_verify_task(webview_t, AuthContinuation& continuation) {
    const std::wstring prompt = continuation.message.empty() ? L"authenticate" : continuation.message;
    ComGuard<IAsyncOperation_UserConsentVerificationResult> operation;
    {
        HText text(prompt);
        // The guard is emptied on failure, so one test after the block covers a missing string, a
        // failed call and a call that gave no operation.
        if (!text.get() || FAILED(continuation.statics->RequestVerificationAsync(text.get(), operation.out()))) operation.reset();
    }
    if (!operation) return reply_once(*continuation.request, false);
    // The handler needs its own share, because the result can arrive after this task and its
    // continuation are gone.
    ComGuard<AuthResultHandler> handler(new AuthResultHandler(continuation.request.share()));
    if (FAILED(operation->put_Completed(handler.get()))) reply_once(*continuation.request, false);
}
