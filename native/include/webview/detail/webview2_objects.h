// webview2_objects.h: event arguments and the objects reached from them (window features,
// requests, downloads, cookies, dropped files). Strings a getter returns belong to the caller,
// who frees them with CoTaskMemFree.
// Include "webview/detail/webview2.h" instead of this file.
#pragma once
#include "webview/detail/webview2_types.h"

// Declares the objects the WebView2 runtime hands to the host: event arguments first, then the
// requests, headers, downloads, cookies, files and print settings reached from them or from the
// view. An event handler reads the arguments through getters and answers through setters such as
// put_Cancel, put_Handled or put_State before it returns, or later if it took a deferral. Calls go
// by vtable position, so the declaration order and the slot ranges beside the interfaces must
// match the runtime, including methods the host does not use. An interface pointer returned
// through an out parameter carries a reference the caller must release.
COM_INTERFACE_ID(ICoreWebView2WebMessageReceivedEventArgs, {0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}})
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {  // slots 3-5
    // The URI of the document that posted the message, for checking the origin before trusting the
    // content.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
    // Works for any posted value, but a string comes back JSON-encoded: a posted hi is returned
    // with its quotes, four characters long.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) = 0;
    // Succeeds just when the page posted a plain string, and then returns it without JSON quoting.
    // For an object or a number it returns a failure, so check the HRESULT and fall back to
    // get_WebMessageAsJson.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) = 0;
};

// Extends the first version by inheritance, so slots 3 to 5 stay put and the new method lands in
// slot 6. Obtain it by QueryInterface on the args passed to Invoke; an older runtime answers
// E_NOINTERFACE, and a plain cast would then call past the end of its vtable.
COM_INTERFACE_ID(ICoreWebView2WebMessageReceivedEventArgs2, {0x06FC7AB7, 0xC90C, 0x4297, {0x93, 0x89, 0x33, 0xCA, 0x01, 0xCF, 0x6D, 0x5E}})
struct ICoreWebView2WebMessageReceivedEventArgs2 : public ICoreWebView2WebMessageReceivedEventArgs {  // slot 6
    // Holds the DOM objects the page sent along with the message, such as dropped files. Each
    // entry has to be queried for its real type, for example ICoreWebView2File.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2PermissionRequestedEventArgs, {0x973AE2EF, 0xFF18, 0x4894, {0x8F, 0xB2, 0x3C, 0x75, 0x8F, 0x04, 0x68, 0x10}})
struct ICoreWebView2PermissionRequestedEventArgs : public IUnknown {  // slots 3-8
    // The origin asking for the permission, to be weighed together with the kind, since one page
    // may ask for several kinds.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
    // Records the answer the runtime applies when the handler returns or the deferral completes.
    // The default state leaves the question to the runtime, which may prompt the user.
    virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
    // Lets the answer come after Invoke has returned, for instance from the host's own prompt. The
    // request stays pending until Complete is called on the deferral, so every path, including
    // failures, has to reach that call.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

COM_INTERFACE_ID(ICoreWebView2NavigationStartingEventArgs, {0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}})
struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {  // slots 3-9
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    // A server redirect raises the starting event again with the same navigation id and this flag
    // set, so a URI check has to run on each event and not just on the first.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
    // These are the headers about to be sent, and changes made through the object during the event
    // affect the request.
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    // TRUE stops the navigation. There is no GetDeferral on this interface, so the decision must
    // be made before Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    // The key that ties together the starting, content loading and completed events of one
    // navigation. Compare ids rather than URIs, since a redirect changes the URI and a newer
    // navigation can begin before the older one completes.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

COM_INTERFACE_ID(ICoreWebView2NavigationStartingEventArgs2, {0x9086BE93, 0x91AA, 0x472D, {0xA7, 0xE0, 0x57, 0x9F, 0x2B, 0xA0, 0x06, 0xAD}})
struct ICoreWebView2NavigationStartingEventArgs2 : public ICoreWebView2NavigationStartingEventArgs {  // slots 10-11
    // The value lists extra ancestors allowed to embed the frame, in the form of the source list
    // of a CSP frame-ancestors directive.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalAllowedFrameAncestors(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalAllowedFrameAncestors(LPCWSTR value) = 0;
};

// Third link in the chain, so it also exposes slots 3 to 11 of the two earlier versions. A
// successful QueryInterface for this id is enough to use the methods of all three.
COM_INTERFACE_ID(ICoreWebView2NavigationStartingEventArgs3, {0xDDFFE494, 0x4942, 0x4BD2, {0xAB, 0x73, 0x35, 0xB8, 0xFF, 0x40, 0xE1, 0x9F}})
struct ICoreWebView2NavigationStartingEventArgs3 : public ICoreWebView2NavigationStartingEventArgs2 {  // slot 12
    virtual HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ContentLoadingEventArgs, {0x0C8A1275, 0x9B6B, 0x4901, {0x87, 0xAD, 0x70, 0xDF, 0x25, 0xBA, 0xFA, 0x6E}})
struct ICoreWebView2ContentLoadingEventArgs : public IUnknown {  // slots 3-4
    // TRUE when the content being loaded is the runtime's error page, so code meant for the real
    // document can skip it.
    virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2NavigationCompletedEventArgs, {0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}})
struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown {  // slots 3-5
    // FALSE also covers navigations that were cancelled, so look at get_WebErrorStatus before
    // reporting an error to the user.
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
    // Explains a failure; read it after get_IsSuccess has returned FALSE.
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ProcessFailedEventArgs, {0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}})
struct ICoreWebView2ProcessFailedEventArgs : public IUnknown {  // slot 3
    // Tells which process ended, and the recovery depends on it: after the browser process exits
    // the view is unusable and must be created anew, whereas after a render process exit a reload
    // can be enough.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventArgs, {0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}})
struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {  // slots 3-10
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // Makes the given view the target of window.open. It must not have been navigated already, and
    // the runtime loads the URI into it, so the host should not navigate it as well. Setter comes
    // before getter here, unlike in the navigation arguments, and swapping them would swap slots 4
    // and 5.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
    // TRUE with no new window set suppresses the popup, and window.open returns null to the page.
    // Left FALSE with no window set, the runtime opens a window of its own.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    // Separates a click on a link from a popup opened by script alone, which a host may want to
    // block.
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    // Needed when the replacement view is created asynchronously: take the deferral, create the
    // view, call put_NewWindow, then Complete. The opening page waits in the meantime.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ScriptDialogOpeningEventArgs, {0x7390BB70, 0xABE0, 0x4843, {0x95, 0x29, 0xF1, 0x43, 0xB3, 0x1B, 0x03, 0xD6}})
struct ICoreWebView2ScriptDialogOpeningEventArgs : public IUnknown {  // slots 3-10
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // Decides which other members matter: the default and result texts concern prompt dialogs,
    // while Accept answers confirm, prompt and beforeunload.
    virtual HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) = 0;
    // Answers OK. There is no matching reject method: finishing the event without calling this
    // counts as Cancel, so an early return on an error path declines the dialog.
    virtual HRESULT STDMETHODCALLTYPE Accept() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* defaultText) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* resultText) = 0;
    // Sets the text a prompt returns to the page. It takes effect together with Accept; without
    // that the prompt yields null.
    virtual HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR resultText) = 0;
    // Page script stays blocked while the dialog is open, so a deferral that is not completed
    // leaves the page hanging.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

COM_INTERFACE_ID(ICoreWebView2WebResourceRequestedEventArgs, {0x453E667F, 0x12C7, 0x49D4, {0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A}})
struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {  // slots 3-7
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    // Null until a response has been set, so check the pointer as well as the HRESULT.
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    // Supplies the answer from the host, and the request then does not go to the network. If no
    // response is set, the request continues normally, with any changes made to the request
    // object.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // Allows the response to be built after Invoke returns; the resource keeps loading until
    // Complete is called.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

COM_INTERFACE_ID(ICoreWebView2DownloadStartingEventArgs, {0xE99BBE21, 0x43E9, 0x4544, {0xA7, 0x32, 0x28, 0x27, 0x64, 0xEA, 0xFA, 0x60}})
struct ICoreWebView2DownloadStartingEventArgs : public IUnknown {  // slots 3-10
    // The same download object later acts as sender of the progress and state events, so handlers
    // are attached to it here. Keep a reference for as long as the download is followed.
    virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** downloadOperation) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    // Cancelling stops the download altogether, whereas put_Handled affects just the runtime's own
    // download UI.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
    // Changes where the file is saved. The path should be absolute, and it has to be set before
    // the event or its deferral completes.
    virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

COM_INTERFACE_ID(ICoreWebView2LaunchingExternalUriSchemeEventArgs, {0x07D1A6C3, 0x7175, 0x4BA1, {0x93, 0x06, 0xE5, 0x93, 0xCA, 0x07, 0xE4, 0x6C}})
struct ICoreWebView2LaunchingExternalUriSchemeEventArgs : public IUnknown {  // slots 3-8
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) = 0;
    // Says who asked for the launch, in contrast to get_Uri, which is the target. Useful when the
    // answer depends on the site.
    virtual HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) = 0;
    // TRUE prevents both the launch and the runtime's default dialog for it, so a host with its
    // own prompt cancels here and starts the handler itself.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ContextMenuRequestedEventArgs, {0xA1D309EE, 0xC03F, 0x11EB, {0x85, 0x29, 0x02, 0x42, 0xAC, 0x13, 0x00, 0x03}})
struct ICoreWebView2ContextMenuRequestedEventArgs : public IUnknown {  // slots 3-10
    // The live list behind the default menu: adding or removing items here changes the menu the
    // runtime shows, as long as put_Handled is not set to TRUE.
    virtual HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) = 0;
    // Given relative to the top left corner of the view, so convert it to screen coordinates
    // before passing it to a popup menu.
    virtual HRESULT STDMETHODCALLTYPE get_Location(POINT* value) = 0;
    // Reports the command picked in a menu the host drew itself, and the runtime runs it when the
    // event completes. Use ids taken from get_MenuItems, and set Handled to TRUE so that the
    // default menu does not open too.
    virtual HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) = 0;
    // A host-drawn menu that stays open after Invoke returns needs this, with Complete called once
    // the user has chosen or dismissed it.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

COM_INTERFACE_ID(ICoreWebView2AcceleratorKeyPressedEventArgs, {0x9F760F8A, 0xFB79, 0x42BE, {0x99, 0x90, 0x7B, 0x56, 0x90, 0x0F, 0xA9, 0xC7}})
struct ICoreWebView2AcceleratorKeyPressedEventArgs : public IUnknown {  // slots 3-8
    // Key down and key up both raise the event, with separate kinds for system keys pressed with
    // Alt. Filter on the kind, or a shortcut runs twice per press.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
    // The lParam of the Win32 key message, in which the low 16 bits are the repeat count and bit
    // 30 is set if the key was already down. For example, 0x40000001 is a count of 1 for a held
    // key.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    // TRUE keeps the key from the browser and the page, so a host shortcut does not also trigger
    // the built-in one.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

COM_INTERFACE_ID(ICoreWebView2WindowFeatures, {0x5EAF559F, 0xB46E, 0x4397, {0x88, 0x60, 0xE4, 0x22, 0xF2, 0x87, 0xFF, 0x1E}})
struct ICoreWebView2WindowFeatures : public IUnknown {  // slots 3-12
    // Guards get_Left and get_Top, as get_HasSize guards get_Height and get_Width. When the flag
    // is FALSE the page asked for no such value and the host should choose its own.
    virtual HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) = 0;
    // Height precedes width, in slots 7 and 8. Both getters have the same signature, so swapping
    // them would compile and silently exchange the two numbers.
    virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2WebResourceRequest, {0x97055CD4, 0x512C, 0x4264, {0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5}})
struct ICoreWebView2WebResourceRequest : public IUnknown {  // slots 3-9
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
    // The body as a stream, null when the request has none. Reading moves the stream position, so
    // rewind it if the request is to go on unchanged.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

COM_INTERFACE_ID(ICoreWebView2HttpRequestHeaders, {0xE86CAC0E, 0x5523, 0x465C, {0xB5, 0x36, 0x8F, 0xB9, 0xFC, 0x8C, 0x8C, 0x60}})
struct ICoreWebView2HttpRequestHeaders : public IUnknown {  // slots 3-8
    // Returns one value for the name; use GetHeaders when a name may occur more than once.
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
    // Replaces an existing value or adds the header if it is absent, unlike AppendHeader on the
    // response side.
    virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2HttpHeadersCollectionIterator, {0x0702FC30, 0xF43B, 0x47BB, {0xAB, 0x52, 0xA4, 0x2C, 0xB5, 0x52, 0xAD, 0x9F}})
struct ICoreWebView2HttpHeadersCollectionIterator : public IUnknown {  // slots 3-5
    // Allocates two strings per call, and both must be freed. The iterator starts on the first
    // header, so the loop tests get_HasCurrentHeader, reads here, then calls MoveNext; calling
    // MoveNext first would skip a header.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) = 0;
    // Sets hasNext to FALSE after moving past the last header, which ends the loop.
    virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) = 0;
};

COM_INTERFACE_ID(ICoreWebView2WebResourceResponse, {0xAAFCC94F, 0xFA27, 0x48FD, {0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9}})
struct ICoreWebView2WebResourceResponse : public IUnknown {  // slots 3-9
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    // The runtime reads the body from this stream after the handler is done, so the data must stay
    // available until then, and the stream should be positioned at its start.
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

COM_INTERFACE_ID(ICoreWebView2HttpResponseHeaders, {0x03C5FF5A, 0x9B45, 0x4A88, {0x88, 0x1C, 0x89, 0xA9, 0xF3, 0x28, 0x61, 0x9C}})
struct ICoreWebView2HttpResponseHeaders : public IUnknown {  // slots 3-7
    // Adds a line without replacing an earlier one of the same name, which suits headers such as
    // Set-Cookie that may repeat. This interface has no set or remove method.
    virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2DownloadOperation, {0x3D6B6CF2, 0xAFE1, 0x44C7, {0xA9, 0x95, 0xC6, 0x51, 0x17, 0x71, 0x43, 0x36}})
struct ICoreWebView2DownloadOperation : public IUnknown {  // slots 3-21
    // The token written here is the sole way to unregister, through the matching remove_ method,
    // so store it with the download.
    virtual HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* contentDisposition) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mimeType) = 0;
    // The size is -1 when the server did not announce it, so test for a positive value before
    // computing a percentage: 50 of 200 bytes gives 25, but a total of -1 gives nonsense.
    virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* totalBytesToReceive) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* bytesReceived) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* estimatedEndTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* downloadState) = 0;
    // Has meaning once get_State reports an interrupted download; it separates causes such as
    // network, file and user cancellation.
    virtual HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* interruptReason) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    // Continues a paused download, or an interrupted one for which get_CanResume gives TRUE; check
    // that first.
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* canResume) = 0;
};

COM_INTERFACE_ID(ICoreWebView2CookieManager, {0x177CD9E7, 0xB6F5, 0x451A, {0x94, 0xA0, 0x5D, 0x7A, 0x3A, 0x4C, 0x41, 0x41}})
struct ICoreWebView2CookieManager : public IUnknown {  // slots 3-10
    // Builds a cookie object in memory. The browser does not see it until it is passed to
    // AddOrUpdateCookie, which also applies to later changes made through its setters.
    virtual HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path, ICoreWebView2Cookie** cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyCookie(ICoreWebView2Cookie* cookieParam, ICoreWebView2Cookie** cookie) = 0;
    // Returns at once, and the list reaches the handler's Invoke later. A null or empty uri asks
    // for the cookies of the whole profile, not for none.
    virtual HRESULT STDMETHODCALLTYPE GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddOrUpdateCookie(ICoreWebView2Cookie* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteCookie(ICoreWebView2Cookie* cookie) = 0;
    // Matches by name and by whether the cookie would be sent to the URI, while the next method
    // matches domain and path exactly.
    virtual HRESULT STDMETHODCALLTYPE DeleteCookies(LPCWSTR name, LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteCookiesWithDomainAndPath(LPCWSTR name, LPCWSTR domain, LPCWSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteAllCookies() = 0;
};

COM_INTERFACE_ID(ICoreWebView2Cookie, {0xAD26D6BE, 0x1486, 0x43E6, {0xBF, 0x87, 0xA2, 0x03, 0x40, 0x06, 0xCA, 0x21}})
struct ICoreWebView2Cookie : public IUnknown {  // slots 3-16
    // Name, domain and path have getters but no setters, because together they identify the
    // cookie. To change one, create a new cookie and delete the old.
    virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Value(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Domain(LPWSTR* domain) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) = 0;
    // Seconds since the Unix epoch in UTC, so 86400 is the start of 2 January 1970. A session
    // cookie reports -1, which get_IsSession tests directly.
    virtual HRESULT STDMETHODCALLTYPE get_Expires(double* expires) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Expires(double expires) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsHttpOnly(BOOL* isHttpOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsHttpOnly(BOOL isHttpOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND* sameSite) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND sameSite) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSecure(BOOL* isSecure) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsSecure(BOOL isSecure) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSession(BOOL* isSession) = 0;
};

COM_INTERFACE_ID(ICoreWebView2CookieList, {0xF7F6F714, 0x5D2A, 0x43C6, {0x95, 0x03, 0x34, 0x6E, 0xCE, 0x02, 0xD1, 0x86}})
struct ICoreWebView2CookieList : public IUnknown {  // slots 3-4
    virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) = 0;
    // Valid indexes run from 0 to the count minus 1. Each call returns a new reference, to be
    // released inside the loop.
    virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2Cookie** value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2ObjectCollectionView, {0x0F36FD87, 0x4F69, 0x4415, {0x98, 0xDA, 0x88, 0x8F, 0x89, 0xFB, 0x9A, 0x33}})
struct ICoreWebView2ObjectCollectionView : public IUnknown {  // slots 3-4
    virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) = 0;
    // Elements are typed as IUnknown because the collection can be mixed. An entry may be null if
    // the page passed null or undefined, so test it before QueryInterface.
    virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) = 0;
};

COM_INTERFACE_ID(ICoreWebView2File, {0xF2C19559, 0x6BC1, 0x4583, {0xA7, 0x57, 0x90, 0x02, 0x1B, 0xE9, 0xAF, 0xEC}})
struct ICoreWebView2File : public IUnknown {  // slot 3
    // Gives the full path on disk, which page script cannot see for itself; that is why dropped
    // files are passed through the message arguments.
    virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) = 0;
};

// Options for a print job, made of thirteen getter and setter pairs. The object comes with
// defaults filled in, so a caller sets just what differs and passes it along with the print call.
COM_INTERFACE_ID(ICoreWebView2PrintSettings, {0x377F3721, 0xC74E, 0x48CA, {0x8D, 0xB1, 0xDF, 0x68, 0xE5, 0x1D, 0x60, 0xE2}})
struct ICoreWebView2PrintSettings : public IUnknown {  // slots 3-28
    virtual HRESULT STDMETHODCALLTYPE get_Orientation(COREWEBVIEW2_PRINT_ORIENTATION* orientation) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION orientation) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ScaleFactor(double* scaleFactor) = 0;
    // A factor and not a percentage: 1.0 is full size, and values outside 0.1 to 2.0 are rejected.
    virtual HRESULT STDMETHODCALLTYPE put_ScaleFactor(double scaleFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PageWidth(double* pageWidth) = 0;
    // Page sizes and margins are in inches, so A4 is 210 / 25.4 = 8.27 wide and 297 / 25.4 = 11.69
    // high.
    virtual HRESULT STDMETHODCALLTYPE put_PageWidth(double pageWidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PageHeight(double* pageHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PageHeight(double pageHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarginTop(double* marginTop) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MarginTop(double marginTop) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarginBottom(double* marginBottom) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MarginBottom(double marginBottom) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarginLeft(double* marginLeft) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MarginLeft(double marginLeft) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarginRight(double* marginRight) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MarginRight(double marginRight) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldPrintBackgrounds(BOOL* shouldPrintBackgrounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintBackgrounds(BOOL shouldPrintBackgrounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldPrintSelectionOnly(BOOL* shouldPrintSelectionOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintSelectionOnly(BOOL shouldPrintSelectionOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldPrintHeaderAndFooter(BOOL* shouldPrintHeaderAndFooter) = 0;
    // Switches header and footer on together; the title and footer URI set below show up just when
    // this is TRUE.
    virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintHeaderAndFooter(BOOL shouldPrintHeaderAndFooter) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HeaderTitle(LPWSTR* headerTitle) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HeaderTitle(LPCWSTR headerTitle) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FooterUri(LPWSTR* footerUri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FooterUri(LPCWSTR footerUri) = 0;
};
