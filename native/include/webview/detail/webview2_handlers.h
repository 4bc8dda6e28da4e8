// webview2_handlers.h: the WebView2 callback interfaces the launcher implements, each on
// ComObject (com.h), whose virtual destructor comes after every interface slot.
// Include "webview/detail/webview2.h" instead of this file.
#pragma once
#include "webview/detail/webview2_types.h"

// Declares the callbacks through which the WebView2 runtime reports back to the host. The first
// six are completion handlers, which answer one asynchronous call with an HRESULT and a result;
// the others are event handlers, which receive a sender and, for most events, an arguments object.
// The host implements Invoke and the runtime calls it by vtable position, after the three IUnknown
// slots 0 to 2, so the method's place and signature are a binary contract the compiler cannot
// check against the runtime. Interface pointers passed in are borrowed for the call, so code that
// keeps one must AddRef it.
COM_INTERFACE_ID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, {0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}})
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {  // slot 3
    // Test errorCode before touching result, because a failed start delivers no usable
    // environment. Controller creation has to wait for this call, since it is a method of the
    // environment passed here.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

COM_INTERFACE_ID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, {0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}})
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {  // slot 3
    // The controller must be AddRef'd here if the view is to outlive the call. The ICoreWebView2
    // that most event handlers get as sender is obtained from this controller, so events are
    // hooked up from this point on.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

COM_INTERFACE_ID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, {0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}})
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {  // slot 3
    // On success result is the id the runtime gave the script, which is what a later removal
    // needs. The string is an input parameter owned by the runtime, so copy it to keep it and do
    // not free it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ExecuteScriptCompletedHandler, {0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}})
struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {  // slot 3
    // The result is JSON text, not the bare value: a script yielding the string ok arrives as four
    // characters with its quotes, and one yielding undefined arrives as null. Decode it before
    // comparing.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

COM_INTERFACE_ID(ICoreWebView2GetCookiesCompletedHandler, {0x5A4F5069, 0x5C15, 0x47C3, {0x86, 0x46, 0xF4, 0xDE, 0x1C, 0x11, 0x66, 0x70}})
struct ICoreWebView2GetCookiesCompletedHandler : public IUnknown {  // slot 3
    // An empty list is a normal outcome, so read get_Count before indexing.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2CookieList* result) = 0;
};

COM_INTERFACE_ID(ICoreWebView2PrintToPdfCompletedHandler, {0xCCF1EF04, 0xFD8E, 0x4D5F, {0xB2, 0xDE, 0x09, 0x83, 0xE4, 0x1B, 0x8C, 0x36}})
struct ICoreWebView2PrintToPdfCompletedHandler : public IUnknown {  // slot 3
    // Success takes both values: errorCode reports whether the operation ran, and result whether
    // the PDF was written.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, BOOL result) = 0;
};

COM_INTERFACE_ID(ICoreWebView2WebMessageReceivedEventHandler, {0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}})
struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {  // slot 3
    // The args carry the sender page's URI as well as the message, so a handler can decide by
    // origin before it acts on the content.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2PermissionRequestedEventHandler, {0x15E1C6A3, 0xC72A, 0x4DF3, {0x91, 0xD7, 0xD0, 0x97, 0xFB, 0xEC, 0x6B, 0xFD}})
struct ICoreWebView2PermissionRequestedEventHandler : public IUnknown {  // slot 3
    // The decision is written back through args with put_State. Returning without doing so leaves
    // the runtime's default handling in place.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2NavigationStartingEventHandler, {0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}})
struct ICoreWebView2NavigationStartingEventHandler : public IUnknown {  // slot 3
    // This runs before the navigation proceeds, so it is the point where put_Cancel on args can
    // still stop it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ContentLoadingEventHandler, {0x364471E7, 0xF2BE, 0x4910, {0xBD, 0xBA, 0xD7, 0x20, 0x77, 0xD5, 0x1C, 0x4B}})
struct ICoreWebView2ContentLoadingEventHandler : public IUnknown {  // slot 3
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2NavigationCompletedEventHandler, {0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}})
struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown {  // slot 3
    // Failed navigations end here too, so the call itself does not mean the page loaded;
    // get_IsSuccess on args tells.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ProcessFailedEventHandler, {0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}})
struct ICoreWebView2ProcessFailedEventHandler : public IUnknown {  // slot 3
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventHandler, {0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}})
struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {  // slot 3
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ScriptDialogOpeningEventHandler, {0xEF381BF9, 0xAFA8, 0x4E37, {0x91, 0xC4, 0x8A, 0xC4, 0x85, 0x24, 0xBD, 0xFB}})
struct ICoreWebView2ScriptDialogOpeningEventHandler : public IUnknown {  // slot 3
    // Raised once the default script dialogs are turned off in the settings; otherwise the runtime
    // shows its own.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2DocumentTitleChangedEventHandler, {0xF5F2B923, 0x953E, 0x4042, {0x9F, 0x95, 0xF3, 0xA1, 0x18, 0xE1, 0xAF, 0xD4}})
struct ICoreWebView2DocumentTitleChangedEventHandler : public IUnknown {  // slot 3
    // The event has no data of its own, hence the plain IUnknown. Read the new title from sender.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2WebResourceRequestedEventHandler, {0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}})
struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {  // slot 3
    // Arrives just for requests matching a filter registered on the view, so adding the handler
    // alone yields no calls.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2DownloadStartingEventHandler, {0xEFEDC989, 0xC396, 0x41CA, {0x83, 0xF7, 0x07, 0xF8, 0x45, 0xA5, 0x57, 0x24}})
struct ICoreWebView2DownloadStartingEventHandler : public IUnknown {  // slot 3
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2BytesReceivedChangedEventHandler, {0x828E8AB6, 0xD94C, 0x4264, {0x9C, 0xEF, 0x52, 0x17, 0x17, 0x0D, 0x62, 0x51}})
struct ICoreWebView2BytesReceivedChangedEventHandler : public IUnknown {  // slot 3
    // The sender is the download, not the view, and args carries nothing; progress is read with
    // get_BytesReceived on sender.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2StateChangedEventHandler, {0x81336594, 0x7EDE, 0x4BA9, {0xBF, 0x71, 0xAC, 0xF0, 0xA9, 0x5B, 0x58, 0xDD}})
struct ICoreWebView2StateChangedEventHandler : public IUnknown {  // slot 3
    // Read get_State on sender to learn which state was entered, as args does not say.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2LaunchingExternalUriSchemeEventHandler, {0x74F712E0, 0x8165, 0x43A9, {0xA1, 0x3F, 0x0C, 0xCE, 0x59, 0x7E, 0x75, 0xDF}})
struct ICoreWebView2LaunchingExternalUriSchemeEventHandler : public IUnknown {  // slot 3
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ContextMenuRequestedEventHandler, {0x04D3FE1D, 0xAB87, 0x42FB, {0xA8, 0x98, 0xDA, 0x24, 0x1D, 0x35, 0xB6, 0x3C}})
struct ICoreWebView2ContextMenuRequestedEventHandler : public IUnknown {  // slot 3
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContextMenuRequestedEventArgs* args) = 0;
};

COM_INTERFACE_ID(ICoreWebView2AcceleratorKeyPressedEventHandler, {0xB29C7E28, 0xFA79, 0x41A8, {0x8E, 0x44, 0x65, 0x81, 0x1C, 0x76, 0xDC, 0xB2}})
struct ICoreWebView2AcceleratorKeyPressedEventHandler : public IUnknown {  // slot 3
    // The sender here is the controller, because key input is handled at the window-hosting level.
    // The browser process waits for this call, so keep it short.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};
