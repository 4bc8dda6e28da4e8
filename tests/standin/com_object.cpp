// com_object.cpp: event tokens and deferrals.
#include "com_object.h"

namespace standin {

namespace {

// Hands out process-wide event tokens, counting up from 1, and the deferrals that hold an event
// open. A deferral adds one hold to the shared Settle when built and gives it back once, at
// Complete or in its destructor.
std::atomic<std::int64_t> next_token{1};

class Deferral final : public ComObject<ICoreWebView2Deferral, IID_ICoreWebView2Deferral> {
public:
    explicit Deferral(std::shared_ptr<Settle> settle) : settle_(std::move(settle)) { settle_->hold(); }
    ~Deferral() override {
        if (!completed_) settle_->complete();   // dropped without Complete: nothing waits forever
    }
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (completed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // Set before the hold is given back, because that can run the event's completion.
        completed_ = true;
        settle_->complete();
        return S_OK;
    }

private:
    std::shared_ptr<Settle> settle_;
    bool completed_ = false;
};

}  // namespace

std::int64_t new_token() { return next_token++; }

HRESULT make_deferral(const std::shared_ptr<Settle>& settle, ICoreWebView2Deferral** out) {
    if (!out) return E_POINTER;
    if (!settle) return E_NOTIMPL;
    *out = new Deferral(settle);
    return S_OK;
}

}  // namespace standin
