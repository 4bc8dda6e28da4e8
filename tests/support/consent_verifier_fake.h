// consent_verifier_fake.h: a UserConsentVerifier statics object with a scripted outcome and a
// scripted way of completing, shared by the in-process Hello tests and the stand-in Windows
// Runtime library (tests/winrt_standin), which hands it out as the class's activation factory.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "webview/detail/winrt_abi.h"

enum class ConsentOutcome { verified, canceled, unavailable };
enum class ConsentCompletion {
    thread,    // from a thread of its own, after put_Completed returned
    sync,      // inside put_Completed
    putfail,   // put_Completed fails, and the operation completes anyway 100 ms later
};

struct ConsentScript {
    ConsentOutcome outcome = ConsentOutcome::verified;
    ConsentCompletion completion = ConsentCompletion::thread;
    // Called with each prompt text; may be null.
    void (*on_prompt)(const std::wstring& text) = nullptr;
};

// "verified", "canceled" or "unavailable", optionally followed by ",sync" or ",putfail".
bool parse_consent_script(const char* text, ConsentScript* out);

// A new statics object (one reference) that also answers IActivationFactory.
winrt_abi::IUserConsentVerifierStatics* make_consent_verifier(const ConsentScript& script);

// Objects of the fake (statics and operations) not yet freed, and completions still to run.
extern std::atomic<int> consent_fake_objects;
extern std::atomic<int> consent_completions_pending;
