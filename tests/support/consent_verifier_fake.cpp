// consent_verifier_fake.cpp: see the header. The operations hold their completion handler the
// way the Windows Runtime does: a reference from put_Completed until the handler has run.
#include "consent_verifier_fake.h"

#include <activation.h>

#include <cstring>
#include <thread>

#include "winrt_fake_base.h"

using namespace winrt_abi;

// Plays the Windows consent prompt from a script, without showing anything. parse_consent_script
// reads a script from text, make_consent_verifier puts it into a FakeVerifier, and the verifier's
// two async methods return a FakeOperation that already holds its result. The script's completion
// then decides when, and on which thread, put_Completed calls the handler. The two counters are
// shared by all the fakes and show what is still outstanding.
std::atomic<int> consent_fake_objects{0};
// Raised before a completion thread starts and lowered as that thread's last step, so at zero
// every handler has returned and the threads' references have been given up.
std::atomic<int> consent_completions_pending{0};

namespace {

template <class Self, class... I>
using Inspectable = FakeInspectable<consent_fake_objects, I...>;

template <class Operation, class Handler, class Result>
struct FakeOperation final : Inspectable<FakeOperation<Operation, Handler, Result>, Operation> {
    // Kept as a reference, so the IID passed in must outlive the operation. It has to be the IID
    // of Operation, since a match hands out that interface.
    const IID& own_iid;
    Result result;
    ConsentCompletion completion;
    FakeOperation(const IID& iid, Result r, ConsentCompletion c) : own_iid(iid), result(r), completion(c) {}

    // One pointer serves all three IIDs because Operation itself derives from IInspectable and
    // IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, fake_iid_inspectable) && !IsEqualIID(riid, own_iid)) return E_NOINTERFACE;
        *out = static_cast<Operation*>(this);
        this->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
        if (!handler) return E_POINTER;
        // The handler runs on the caller's thread before put_Completed returns, so no extra
        // references are needed.
        if (completion == ConsentCompletion::sync) return handler->Invoke(this, Completed), S_OK;
        // Both references are taken before the thread starts, because the caller may release the
        // handler and the operation as soon as this method returns.
        handler->AddRef();
        this->AddRef();
        ++consent_completions_pending;
        // With putfail the caller gets E_FAIL at once and the handler is still invoked about 100
        // ms later; with thread it gets S_OK and the call comes after about 5 ms.
        const DWORD delay = completion == ConsentCompletion::putfail ? 100 : 5;
        std::thread([this, handler, delay] {
            Sleep(delay);
            handler->Invoke(this, Completed);
            handler->Release();
            this->Release();
            --consent_completions_pending;
        }).detach();
        return completion == ConsentCompletion::putfail ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(Handler** handler) override {
        *handler = nullptr;
        return E_NOTIMPL;
    }
    // The result is fixed at construction, so it can be read before completion and more than once.
    HRESULT STDMETHODCALLTYPE GetResults(Result* out) override {
        *out = result;
        return S_OK;
    }
};

using AvailabilityOperation = FakeOperation<IAsyncOperation_UserConsentVerifierAvailability,
                                            IAsyncOperationCompletedHandler_UserConsentVerifierAvailability, UserConsentVerifierAvailability>;
using VerificationOperation = FakeOperation<IAsyncOperation_UserConsentVerificationResult,
                                            IAsyncOperationCompletedHandler_UserConsentVerificationResult, UserConsentVerificationResult>;

// Looks the function up at run time, once. If it is missing, or the string is null, the result is
// empty text with length 0. The returned buffer belongs to the HSTRING and is valid only as long
// as that is.
PCWSTR raw_text(HSTRING text, UINT32* length) {
    using RawBuffer = PCWSTR(WINAPI*)(HSTRING, UINT32*);
    static const auto raw = reinterpret_cast<RawBuffer>(GetProcAddress(LoadLibraryW(L"combase.dll"), "WindowsGetStringRawBuffer"));
    *length = 0;
    return raw && text ? raw(text, length) : L"";
}

struct FakeVerifier final : Inspectable<FakeVerifier, IActivationFactory, IUserConsentVerifierStatics> {
    ConsentScript script;
    explicit FakeVerifier(const ConsentScript& s) : script(s) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The two bases have separate vtables, so each interface needs its own cast. IUnknown goes
        // through IActivationFactory each time, which keeps the object's COM identity the same.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, fake_iid_inspectable) || IsEqualIID(riid, fake_iid_activation_factory))
            *out = static_cast<IActivationFactory*>(this);
        else if (IsEqualIID(riid, IID_IUserConsentVerifierStatics))
            *out = static_cast<IUserConsentVerifierStatics*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        *instance = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CheckAvailabilityAsync(IAsyncOperation_UserConsentVerifierAvailability** result) override {
        // A canceled script still reports Available, since the refusal comes only with the prompt.
        const auto availability = script.outcome == ConsentOutcome::unavailable ? UserConsentVerifierAvailability_DeviceNotPresent
                                                                                 : UserConsentVerifierAvailability_Available;
        *result = new AvailabilityOperation(IID_IAsyncOperation_UserConsentVerifierAvailability, availability, script.completion);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RequestVerificationAsync(HSTRING message, IAsyncOperation_UserConsentVerificationResult** result) override {
        UINT32 length = 0;
        const PCWSTR text = raw_text(message, &length);
        // Called on the caller's thread before the operation exists, so the text is recorded even
        // if no handler is ever set.
        if (script.on_prompt) script.on_prompt(std::wstring(text, length));
        // Anything but verified gives Canceled, so an unavailable script does too if verification
        // is requested anyway.
        const auto verdict = script.outcome == ConsentOutcome::verified ? UserConsentVerificationResult_Verified
                                                                         : UserConsentVerificationResult_Canceled;
        *result = new VerificationOperation(IID_IAsyncOperation_UserConsentVerificationResult, verdict, script.completion);
        return S_OK;
    }
};

}  // namespace

// "canceled,putfail" gives outcome canceled and completion putfail; "verified" alone gives
// completion thread, as does any other word after the comma. An unknown outcome returns false and
// leaves *out untouched; on_prompt is never changed. The text must not be null.
bool parse_consent_script(const char* text, ConsentScript* out) {
    const char* comma = std::strchr(text, ',');
    const std::string outcome = comma ? std::string(text, comma) : std::string(text);
    const std::string completion = comma ? std::string(comma + 1) : std::string();
    if (outcome == "verified") out->outcome = ConsentOutcome::verified;
    else if (outcome == "canceled") out->outcome = ConsentOutcome::canceled;
    else if (outcome == "unavailable") out->outcome = ConsentOutcome::unavailable;
    else return false;
    out->completion = completion == "sync" ? ConsentCompletion::sync : completion == "putfail" ? ConsentCompletion::putfail : ConsentCompletion::thread;
    return true;
}

IUserConsentVerifierStatics* make_consent_verifier(const ConsentScript& script) { return new FakeVerifier(script); }
