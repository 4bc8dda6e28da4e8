// environment.h: the environment a creation completes with; it makes the controllers.
#pragma once
#include "com_object.h"

#include <string>

namespace standin {

class Environment final : public ComObject<ICoreWebView2Environment, IID_ICoreWebView2Environment> {
public:
    Environment(HWND pump, std::wstring user_data);
    int id() const { return id_; }
    HWND pump() const { return pump_; }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;   // web_resource.cpp
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }

private:
    int id_;
    HWND pump_;
    std::wstring user_data_;
};

// Both entry points end here: the call is reported with what they add to it.
HRESULT start_environment(Object call, IUnknown* options, LPCWSTR user_data,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace standin
