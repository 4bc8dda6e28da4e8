// webview2_abi_test.cpp: pins our WebView2 declarations to the ABI sheet measured from the real
// SDK (shared/platform/webview2-abi.md, read at run time). Wine runs no WebView2, so a slot
// out of place would pass every other test here and crash on Windows.
// A slot is read from a pointer to member: with the Itanium ABI of mingw g++ a virtual one
// holds 1 + the byte offset of its vtable entry.
#include "webview/detail/webview2.h"
#include "webview/detail/winrt_abi.h"

#include "test_backend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

static_assert(sizeof(void*) == 8, "the sheet's slots and type sizes are those of x64");

namespace {

// ---- reading the declarations ----

template <class Pmf>
int slot_of(Pmf pmf) {
    static_assert(sizeof(Pmf) == 2 * sizeof(std::intptr_t));
    std::intptr_t raw[2];
    std::memcpy(raw, &pmf, sizeof raw);
    if ((raw[0] & 1) == 0 || raw[1] != 0) return -1;  // not a virtual of a primary base
    return static_cast<int>((raw[0] - 1) / static_cast<std::intptr_t>(sizeof(void*)));
}

// One slot past the last: the total vtable size of I.
template <class I>
struct AfterLast : I {
    virtual void after_last_slot() {}
};
template <class I>
int vtable_size() { return slot_of(&AfterLast<I>::after_last_slot); }

// Parameter types in the sheet's terms, ABI-equal names folded together (BOOL is an int,
// LPCWSTR and LPWSTR are both pointers to wchar_t).
template <class T> struct AbiName;  // no definition: an unknown type stops the build
template <class T> struct AbiName<T*> { static std::string get() { return AbiName<T>::get() + "*"; } };
template <class T> struct AbiName<const T> { static std::string get() { return AbiName<T>::get(); } };
#define ABI_NAME(T, text) \
    template <> struct AbiName<T> { static std::string get() { return text; } };
ABI_NAME(int, "i32")
ABI_NAME(long, "i32")
ABI_NAME(unsigned int, "u32")
ABI_NAME(unsigned long, "u32")
ABI_NAME(long long, "i64")
ABI_NAME(unsigned long long, "u64")
ABI_NAME(double, "f64")
ABI_NAME(wchar_t, "wchar")
ABI_NAME(void, "void")
ABI_NAME(HWND__, "HWND__")
#define ABI_OWN_NAME(T) ABI_NAME(T, #T)
ABI_OWN_NAME(RECT)
ABI_OWN_NAME(POINT)
ABI_OWN_NAME(IUnknown)
ABI_OWN_NAME(IStream)
ABI_OWN_NAME(EventRegistrationToken)
ABI_OWN_NAME(COREWEBVIEW2_COLOR)
ABI_OWN_NAME(COREWEBVIEW2_MOVE_FOCUS_REASON)
ABI_OWN_NAME(COREWEBVIEW2_PERMISSION_KIND)
ABI_OWN_NAME(COREWEBVIEW2_PERMISSION_STATE)
ABI_OWN_NAME(COREWEBVIEW2_NAVIGATION_KIND)
ABI_OWN_NAME(COREWEBVIEW2_WEB_ERROR_STATUS)
ABI_OWN_NAME(COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
ABI_OWN_NAME(COREWEBVIEW2_DOWNLOAD_STATE)
ABI_OWN_NAME(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON)
ABI_OWN_NAME(COREWEBVIEW2_KEY_EVENT_KIND)
ABI_OWN_NAME(COREWEBVIEW2_COOKIE_SAME_SITE_KIND)
ABI_OWN_NAME(COREWEBVIEW2_SCRIPT_DIALOG_KIND)
ABI_OWN_NAME(COREWEBVIEW2_PROCESS_FAILED_KIND)

// Every declared interface: its name, IID and vtable size.
#define WEBVIEW2_INTERFACES(X) \
    X(ICoreWebView2) X(ICoreWebView2_2) X(ICoreWebView2_3) X(ICoreWebView2_4) X(ICoreWebView2_5) \
    X(ICoreWebView2_6) X(ICoreWebView2_7) X(ICoreWebView2_8) X(ICoreWebView2_9) X(ICoreWebView2_10) \
    X(ICoreWebView2_11) X(ICoreWebView2_12) X(ICoreWebView2_13) X(ICoreWebView2_14) \
    X(ICoreWebView2_15) X(ICoreWebView2_16) X(ICoreWebView2_17) X(ICoreWebView2_18) \
    X(ICoreWebView2Controller) X(ICoreWebView2Controller2) X(ICoreWebView2Environment) \
    X(ICoreWebView2Settings) X(ICoreWebView2Settings2) X(ICoreWebView2Settings3) \
    X(ICoreWebView2Deferral) X(ICoreWebView2EnvironmentOptions) \
    X(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler) \
    X(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler) \
    X(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler) \
    X(ICoreWebView2ExecuteScriptCompletedHandler) X(ICoreWebView2GetCookiesCompletedHandler) \
    X(ICoreWebView2PrintToPdfCompletedHandler) X(ICoreWebView2WebMessageReceivedEventHandler) \
    X(ICoreWebView2PermissionRequestedEventHandler) X(ICoreWebView2NavigationStartingEventHandler) \
    X(ICoreWebView2ContentLoadingEventHandler) X(ICoreWebView2NavigationCompletedEventHandler) \
    X(ICoreWebView2ProcessFailedEventHandler) X(ICoreWebView2NewWindowRequestedEventHandler) \
    X(ICoreWebView2ScriptDialogOpeningEventHandler) X(ICoreWebView2DocumentTitleChangedEventHandler) \
    X(ICoreWebView2WebResourceRequestedEventHandler) X(ICoreWebView2DownloadStartingEventHandler) \
    X(ICoreWebView2BytesReceivedChangedEventHandler) X(ICoreWebView2StateChangedEventHandler) \
    X(ICoreWebView2LaunchingExternalUriSchemeEventHandler) \
    X(ICoreWebView2ContextMenuRequestedEventHandler) X(ICoreWebView2AcceleratorKeyPressedEventHandler) \
    X(ICoreWebView2WebMessageReceivedEventArgs) X(ICoreWebView2WebMessageReceivedEventArgs2) \
    X(ICoreWebView2PermissionRequestedEventArgs) X(ICoreWebView2NavigationStartingEventArgs) \
    X(ICoreWebView2NavigationStartingEventArgs2) X(ICoreWebView2NavigationStartingEventArgs3) \
    X(ICoreWebView2ContentLoadingEventArgs) X(ICoreWebView2NavigationCompletedEventArgs) \
    X(ICoreWebView2ProcessFailedEventArgs) X(ICoreWebView2NewWindowRequestedEventArgs) \
    X(ICoreWebView2ScriptDialogOpeningEventArgs) X(ICoreWebView2WebResourceRequestedEventArgs) \
    X(ICoreWebView2DownloadStartingEventArgs) X(ICoreWebView2LaunchingExternalUriSchemeEventArgs) \
    X(ICoreWebView2ContextMenuRequestedEventArgs) X(ICoreWebView2AcceleratorKeyPressedEventArgs) \
    X(ICoreWebView2WindowFeatures) X(ICoreWebView2WebResourceRequest) \
    X(ICoreWebView2HttpRequestHeaders) X(ICoreWebView2HttpHeadersCollectionIterator) \
    X(ICoreWebView2WebResourceResponse) X(ICoreWebView2HttpResponseHeaders) \
    X(ICoreWebView2DownloadOperation) X(ICoreWebView2CookieManager) X(ICoreWebView2Cookie) \
    X(ICoreWebView2CookieList) X(ICoreWebView2ObjectCollectionView) X(ICoreWebView2File) \
    X(ICoreWebView2PrintSettings)
WEBVIEW2_INTERFACES(ABI_OWN_NAME)

struct DeclaredInterface {
    std::string name;
    IID iid;
    int vtable_size;
};
#define DECLARED_INTERFACE(I) DeclaredInterface{#I, IID_##I, vtable_size<I>()},

std::vector<DeclaredInterface> declared_interfaces() { return {WEBVIEW2_INTERFACES(DECLARED_INTERFACE)}; }

struct DeclaredMethod {
    std::string iface, method;
    int slot;
    std::vector<std::string> params;  // in AbiName terms
};

template <class C, class... Args>
DeclaredMethod declared(const char* iface, const char* method, HRESULT (STDMETHODCALLTYPE C::*pmf)(Args...)) {
    return {iface, method, slot_of(pmf), {AbiName<Args>::get()...}};
}
#define METHOD(I, M) declared(#I, #M, &I::M),

// Every method the launcher calls, and every slot of the interfaces it implements.
std::vector<DeclaredMethod> declared_methods() {
    return {
        METHOD(ICoreWebView2, get_Settings) METHOD(ICoreWebView2, get_Source)
        METHOD(ICoreWebView2, Navigate) METHOD(ICoreWebView2, NavigateToString)
        METHOD(ICoreWebView2, add_NavigationStarting) METHOD(ICoreWebView2, add_ContentLoading)
        METHOD(ICoreWebView2, add_NavigationCompleted) METHOD(ICoreWebView2, add_ScriptDialogOpening)
        METHOD(ICoreWebView2, add_PermissionRequested) METHOD(ICoreWebView2, add_ProcessFailed)
        METHOD(ICoreWebView2, AddScriptToExecuteOnDocumentCreated)
        METHOD(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated)
        METHOD(ICoreWebView2, ExecuteScript) METHOD(ICoreWebView2, Reload)
        METHOD(ICoreWebView2, add_WebMessageReceived) METHOD(ICoreWebView2, add_NewWindowRequested)
        METHOD(ICoreWebView2, add_DocumentTitleChanged) METHOD(ICoreWebView2, get_DocumentTitle)
        METHOD(ICoreWebView2, OpenDevToolsWindow) METHOD(ICoreWebView2, add_WebResourceRequested)
        METHOD(ICoreWebView2, AddWebResourceRequestedFilter)
        METHOD(ICoreWebView2_2, get_CookieManager) METHOD(ICoreWebView2_2, get_Environment)
        METHOD(ICoreWebView2_4, add_DownloadStarting) METHOD(ICoreWebView2_7, PrintToPdf)
        METHOD(ICoreWebView2_11, add_ContextMenuRequested)
        METHOD(ICoreWebView2_18, add_LaunchingExternalUriScheme)

        METHOD(ICoreWebView2Controller, put_IsVisible) METHOD(ICoreWebView2Controller, put_Bounds)
        METHOD(ICoreWebView2Controller, put_ZoomFactor) METHOD(ICoreWebView2Controller, MoveFocus)
        METHOD(ICoreWebView2Controller, add_AcceleratorKeyPressed) METHOD(ICoreWebView2Controller, Close)
        METHOD(ICoreWebView2Controller, get_CoreWebView2)
        METHOD(ICoreWebView2Controller2, put_DefaultBackgroundColor)
        METHOD(ICoreWebView2Environment, CreateCoreWebView2Controller)
        METHOD(ICoreWebView2Environment, CreateWebResourceResponse)
        METHOD(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled)
        METHOD(ICoreWebView2Settings, put_IsStatusBarEnabled)
        METHOD(ICoreWebView2Settings, put_AreDevToolsEnabled)
        METHOD(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled)
        METHOD(ICoreWebView2Settings2, put_UserAgent)
        METHOD(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled)
        METHOD(ICoreWebView2Deferral, Complete)

        METHOD(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments)
        METHOD(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments)
        METHOD(ICoreWebView2EnvironmentOptions, get_Language)
        METHOD(ICoreWebView2EnvironmentOptions, put_Language)
        METHOD(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion)
        METHOD(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion)
        METHOD(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount)
        METHOD(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount)
        METHOD(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke)
        METHOD(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke)
        METHOD(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke)
        METHOD(ICoreWebView2ExecuteScriptCompletedHandler, Invoke)
        METHOD(ICoreWebView2GetCookiesCompletedHandler, Invoke)
        METHOD(ICoreWebView2PrintToPdfCompletedHandler, Invoke)
        METHOD(ICoreWebView2WebMessageReceivedEventHandler, Invoke)
        METHOD(ICoreWebView2PermissionRequestedEventHandler, Invoke)
        METHOD(ICoreWebView2NavigationStartingEventHandler, Invoke)
        METHOD(ICoreWebView2ContentLoadingEventHandler, Invoke)
        METHOD(ICoreWebView2NavigationCompletedEventHandler, Invoke)
        METHOD(ICoreWebView2ProcessFailedEventHandler, Invoke)
        METHOD(ICoreWebView2NewWindowRequestedEventHandler, Invoke)
        METHOD(ICoreWebView2ScriptDialogOpeningEventHandler, Invoke)
        METHOD(ICoreWebView2DocumentTitleChangedEventHandler, Invoke)
        METHOD(ICoreWebView2WebResourceRequestedEventHandler, Invoke)
        METHOD(ICoreWebView2DownloadStartingEventHandler, Invoke)
        METHOD(ICoreWebView2BytesReceivedChangedEventHandler, Invoke)
        METHOD(ICoreWebView2StateChangedEventHandler, Invoke)
        METHOD(ICoreWebView2LaunchingExternalUriSchemeEventHandler, Invoke)
        METHOD(ICoreWebView2ContextMenuRequestedEventHandler, Invoke)
        METHOD(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke)

        METHOD(ICoreWebView2WebMessageReceivedEventArgs, get_Source)
        METHOD(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString)
        METHOD(ICoreWebView2WebMessageReceivedEventArgs2, get_AdditionalObjects)
        METHOD(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind)
        METHOD(ICoreWebView2PermissionRequestedEventArgs, put_State)
        METHOD(ICoreWebView2NavigationStartingEventArgs, get_Uri)
        METHOD(ICoreWebView2NavigationStartingEventArgs, put_Cancel)
        METHOD(ICoreWebView2NavigationStartingEventArgs, get_NavigationId)
        METHOD(ICoreWebView2NavigationStartingEventArgs3, get_NavigationKind)
        METHOD(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess)
        METHOD(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus)
        METHOD(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId)
        METHOD(ICoreWebView2NewWindowRequestedEventArgs, get_Uri)
        METHOD(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow)
        METHOD(ICoreWebView2NewWindowRequestedEventArgs, put_Handled)
        METHOD(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral)
        METHOD(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures)
        METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, get_Uri)
        METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, get_Kind)
        METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, get_Message)
        METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, Accept)
        METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, get_DefaultText)
        METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, put_ResultText)
        METHOD(ICoreWebView2WebResourceRequestedEventArgs, get_Request)
        METHOD(ICoreWebView2WebResourceRequestedEventArgs, put_Response)
        METHOD(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation)
        METHOD(ICoreWebView2DownloadStartingEventArgs, put_Cancel)
        METHOD(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath)
        METHOD(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath)
        METHOD(ICoreWebView2DownloadStartingEventArgs, put_Handled)
        METHOD(ICoreWebView2DownloadStartingEventArgs, GetDeferral)
        METHOD(ICoreWebView2LaunchingExternalUriSchemeEventArgs, get_Uri)
        METHOD(ICoreWebView2LaunchingExternalUriSchemeEventArgs, put_Cancel)
        METHOD(ICoreWebView2ContextMenuRequestedEventArgs, put_Handled)
        METHOD(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind)
        METHOD(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey)
        METHOD(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled)

        METHOD(ICoreWebView2WindowFeatures, get_HasPosition) METHOD(ICoreWebView2WindowFeatures, get_HasSize)
        METHOD(ICoreWebView2WindowFeatures, get_Left) METHOD(ICoreWebView2WindowFeatures, get_Top)
        METHOD(ICoreWebView2WindowFeatures, get_Height) METHOD(ICoreWebView2WindowFeatures, get_Width)
        METHOD(ICoreWebView2WebResourceRequest, get_Uri) METHOD(ICoreWebView2WebResourceRequest, get_Headers)
        METHOD(ICoreWebView2HttpRequestHeaders, GetHeader)
        METHOD(ICoreWebView2DownloadOperation, add_BytesReceivedChanged)
        METHOD(ICoreWebView2DownloadOperation, add_StateChanged)
        METHOD(ICoreWebView2DownloadOperation, get_Uri)
        METHOD(ICoreWebView2DownloadOperation, get_TotalBytesToReceive)
        METHOD(ICoreWebView2DownloadOperation, get_BytesReceived)
        METHOD(ICoreWebView2DownloadOperation, get_State)
        METHOD(ICoreWebView2DownloadOperation, get_InterruptReason)
        METHOD(ICoreWebView2CookieManager, CreateCookie) METHOD(ICoreWebView2CookieManager, GetCookies)
        METHOD(ICoreWebView2CookieManager, AddOrUpdateCookie) METHOD(ICoreWebView2CookieManager, DeleteCookie)
        METHOD(ICoreWebView2Cookie, get_Name) METHOD(ICoreWebView2Cookie, get_Value)
        METHOD(ICoreWebView2Cookie, get_Domain) METHOD(ICoreWebView2Cookie, get_Path)
        METHOD(ICoreWebView2Cookie, get_Expires) METHOD(ICoreWebView2Cookie, put_Expires)
        METHOD(ICoreWebView2Cookie, get_IsHttpOnly) METHOD(ICoreWebView2Cookie, put_IsHttpOnly)
        METHOD(ICoreWebView2Cookie, get_SameSite) METHOD(ICoreWebView2Cookie, put_SameSite)
        METHOD(ICoreWebView2Cookie, get_IsSecure) METHOD(ICoreWebView2Cookie, put_IsSecure)
        METHOD(ICoreWebView2Cookie, get_IsSession)
        METHOD(ICoreWebView2CookieList, get_Count) METHOD(ICoreWebView2CookieList, GetValueAtIndex)
        METHOD(ICoreWebView2ObjectCollectionView, get_Count)
        METHOD(ICoreWebView2ObjectCollectionView, GetValueAtIndex)
        METHOD(ICoreWebView2File, get_Path)
    };
}

struct DeclaredEnumerator {
    std::string name;
    long long value;
};
#define ENUMERATOR(E) DeclaredEnumerator{#E, static_cast<long long>(E)},

// The enumerators the launcher compares with or passes.
std::vector<DeclaredEnumerator> declared_enumerators() {
    return {
        ENUMERATOR(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)
        ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ)
        ENUMERATOR(COREWEBVIEW2_PERMISSION_STATE_ALLOW)
        ENUMERATOR(COREWEBVIEW2_NAVIGATION_KIND_RELOAD)
        ENUMERATOR(COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD)
        ENUMERATOR(COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED)
        ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
        ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)
        ENUMERATOR(COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
        ENUMERATOR(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED)
        ENUMERATOR(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED)
        ENUMERATOR(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED)
        ENUMERATOR(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN)
        ENUMERATOR(COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE)
        ENUMERATOR(COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX)
        ENUMERATOR(COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT)
        ENUMERATOR(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT)
        ENUMERATOR(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM)
        ENUMERATOR(COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT)
        ENUMERATOR(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD)
    };
}

// ---- reading the sheet ----

struct SheetMethod {
    std::string name;
    std::vector<std::string> params;  // in AbiName terms
};

struct SheetInterface {
    std::string iid;         // from its own section
    std::string summary_iid; // from the summary table
    int vtable_size = -1;
    std::map<int, SheetMethod> slots;
};

struct Sheet {
    bool read = false;
    std::map<std::string, SheetInterface> interfaces;
    std::vector<std::pair<std::string, std::string>> quick_ref;  // (interface, method)
    std::map<std::pair<std::string, std::string>, int> quick_slot;
    std::map<std::string, long long> enumerators;
};

std::string abi_name_of_sheet_type(std::string type) {
    std::string stars;
    while (!type.empty() && type.back() == '*') { stars += '*'; type.pop_back(); }
    static const std::map<std::string, std::string> fold = {
        {"BOOL", "i32"}, {"INT", "i32"}, {"int", "i32"}, {"INT32", "i32"}, {"HRESULT", "i32"},
        {"UINT", "u32"}, {"UINT32", "u32"}, {"INT64", "i64"}, {"UINT64", "u64"}, {"double", "f64"},
        {"LPCWSTR", "wchar*"}, {"LPWSTR", "wchar*"}, {"PCWSTR", "wchar*"}, {"HWND", "HWND__*"}};
    auto it = fold.find(type);
    return (it == fold.end() ? type : it->second) + stars;
}

std::vector<std::string> sheet_params(const std::string& text) {
    std::vector<std::string> params;
    static const std::regex param(R"((?:^|, )(?:in|out) `([^`]+)` \w+)");
    for (std::sregex_iterator it(text.begin(), text.end(), param), end; it != end; ++it)
        params.push_back(abi_name_of_sheet_type((*it)[1]));
    return params;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

Sheet read_sheet() {
    Sheet sheet;
    const std::wstring path = korvel_test::source_path("../shared/platform/webview2-abi.md");
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return sheet;
    std::string text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    fclose(file);
    sheet.read = true;

    static const std::regex chapter(R"(^## (\d+)\.)");
    static const std::regex section(R"(^### [\d.]+ (ICoreWebView2\w*)\s*$)");
    static const std::regex quick_row(R"(^\| (ICoreWebView2\w*) \| (\d+) \| (\w+) \|)");
    static const std::regex summary_row(R"(^\| (ICoreWebView2\w*) \| `\{([0-9A-Fa-f-]+)\}` \|)");
    static const std::regex iid_line(R"(^- IID: `\{([0-9A-Fa-f-]+)\}`)");
    static const std::regex size_line(R"(^- Total vtable size: (\d+) slots)");
    static const std::regex slot_row(R"(^\| (\d+) \| (\w+) \| ([^|]*) \|)");
    static const std::regex enum_row(R"(^\| (\d+) \| (COREWEBVIEW2_\w+) \|)");

    int chapter_no = -1;
    bool in_quick_ref = false;
    SheetInterface* current = nullptr;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (std::regex_search(line, m, chapter)) {
            chapter_no = std::stoi(m[1]);
            in_quick_ref = false;
            current = nullptr;
            continue;
        }
        if (line.rfind("### ", 0) == 0) {
            in_quick_ref = line.rfind("### 0.1 ", 0) == 0;
            current = nullptr;
            if (chapter_no >= 2 && chapter_no <= 7 && std::regex_search(line, m, section))
                current = &sheet.interfaces[m[1]];
            continue;
        }
        if (in_quick_ref && std::regex_search(line, m, quick_row)) {
            sheet.quick_ref.emplace_back(m[1], m[3]);
            sheet.quick_slot[{m[1], m[3]}] = std::stoi(m[2]);
        } else if (chapter_no == 1 && std::regex_search(line, m, summary_row)) {
            sheet.interfaces[m[1]].summary_iid = upper(m[2]);
        } else if (chapter_no == 9 && std::regex_search(line, m, enum_row)) {
            sheet.enumerators[m[2]] = std::stoll(m[1]);
        } else if (current) {
            if (std::regex_search(line, m, iid_line)) current->iid = upper(m[1]);
            else if (std::regex_search(line, m, size_line)) current->vtable_size = std::stoi(m[1]);
            else if (std::regex_search(line, m, slot_row))
                current->slots[std::stoi(m[1])] = {m[2], sheet_params(m[3])};
        }
    }
    return sheet;
}

const Sheet& sheet() {
    static const Sheet s = read_sheet();
    return s;
}

std::string iid_text(const IID& iid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

class WebView2Abi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sheet().read) << "cannot read the ABI sheet beside the checkout";
        // A parse that found nothing would let every comparison below pass vacuously.
        ASSERT_GE(sheet().quick_ref.size(), 100u);
        ASSERT_GE(sheet().interfaces.size(), 77u);
        ASSERT_FALSE(sheet().enumerators.empty());
    }
};

// ---- the tests ----

TEST(SlotReading, MatchesTheKnownIUnknownAndProbeLayout) {
    EXPECT_EQ(slot_of(&IUnknown::AddRef), 1);
    EXPECT_EQ(slot_of(&IUnknown::Release), 2);
    EXPECT_EQ(vtable_size<IUnknown>(), 3);
    EXPECT_EQ(slot_of(&ICoreWebView2Deferral::Complete), 3);
}

TEST_F(WebView2Abi, EveryCalledSlotIsDeclaredWhereTheSheetPutsIt) {
    const auto methods = declared_methods();
    std::map<std::pair<std::string, std::string>, int> declared_slot;
    for (const auto& m : methods) declared_slot[{m.iface, m.method}] = m.slot;
    for (const auto& [iface, method] : sheet().quick_ref) {
        auto it = declared_slot.find({iface, method});
        if (it == declared_slot.end()) {
            ADD_FAILURE() << iface << "::" << method << " is called but missing from the table of this test";
            continue;
        }
        EXPECT_EQ(it->second, (sheet().quick_slot.at({iface, method}))) << iface << "::" << method;
    }
}

TEST_F(WebView2Abi, EveryTabledMethodHasTheSheetsSlotAndParameters) {
    for (const auto& m : declared_methods()) {
        SCOPED_TRACE(m.iface + "::" + m.method);
        auto iface = sheet().interfaces.find(m.iface);
        ASSERT_NE(iface, sheet().interfaces.end());
        auto slot = iface->second.slots.find(m.slot);
        if (slot == iface->second.slots.end()) {
            ADD_FAILURE() << "declared at slot " << m.slot << ", which the sheet does not have";
            continue;
        }
        EXPECT_EQ(slot->second.name, m.method) << "at slot " << m.slot;
        if (slot->second.name == m.method) {
            EXPECT_EQ(joined(m.params), joined(slot->second.params)) << "parameters";
        }
    }
}

TEST_F(WebView2Abi, EveryInterfaceHasTheSheetsIidAndVtableSize) {
    const auto declared = declared_interfaces();
    for (const auto& d : declared) {
        SCOPED_TRACE(d.name);
        auto it = sheet().interfaces.find(d.name);
        ASSERT_NE(it, sheet().interfaces.end());
        EXPECT_EQ(iid_text(d.iid), it->second.iid);
        EXPECT_EQ(iid_text(d.iid), it->second.summary_iid);
        EXPECT_EQ(d.vtable_size, it->second.vtable_size);
    }
    // Nothing of the sheet is left undeclared.
    for (const auto& [name, iface] : sheet().interfaces) {
        bool found = false;
        for (const auto& d : declared) found = found || d.name == name;
        EXPECT_TRUE(found) << name << " is in the sheet but not declared";
    }
}

TEST_F(WebView2Abi, EnumeratorsHaveTheSheetsValues) {
    for (const auto& e : declared_enumerators()) {
        auto it = sheet().enumerators.find(e.name);
        if (it == sheet().enumerators.end()) {
            ADD_FAILURE() << e.name << " is not in the sheet";
            continue;
        }
        EXPECT_EQ(e.value, it->second) << e.name;
    }
}

// ---- the Windows Runtime part (toasts, Windows Hello) ----

struct WinrtSheetInterface {
    std::string iid;
    std::map<int, std::string> slots;
};

std::string decode_entities(std::string s) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}}) {
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
    }
    return s;
}

// Keyed by the heading's name, e.g. "IMap<HSTRING, IInspectable*>".
std::map<std::string, WinrtSheetInterface> read_winrt_sheet(std::map<std::string, long long>* enumerators) {
    std::map<std::string, WinrtSheetInterface> out;
    const std::wstring path = korvel_test::source_path("../shared/platform/webview2-abi.md");
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return out;
    std::string text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    fclose(file);

    static const std::regex heading(R"(^### 8\.\d+ (.*?)(?: \(.*)?$)");
    static const std::regex iid_line(R"(^- IID: `\{([0-9A-Fa-f-]+)\}`)");
    static const std::regex slot_row(R"(^\| (\d+) \| (\w+) \|)");
    static const std::regex slot_in_text(R"(\b(\d+) ((?:get_|put_)\w+|[A-Z]\w+))");
    static const std::regex enum_row(R"(^\| (UserConsent\w+) \(32-bit\) \| ([^|]*) \|)");
    static const std::regex enum_value(R"((\w+) (\d+))");
    bool in_winrt = false;
    WinrtSheetInterface* current = nullptr;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (line.rfind("## ", 0) == 0) { in_winrt = line.rfind("## 8.", 0) == 0; current = nullptr; continue; }
        if (!in_winrt) continue;
        if (line.rfind("### ", 0) == 0) {
            current = std::regex_search(line, m, heading) ? &out[decode_entities(m[1])] : nullptr;
            continue;
        }
        if (std::regex_search(line, m, enum_row)) {
            const std::string values = m[2], type = m[1];
            for (std::sregex_iterator it(values.begin(), values.end(), enum_value), end; it != end; ++it)
                (*enumerators)[type + "_" + (*it)[1].str()] = std::stoll((*it)[2]);
            continue;
        }
        if (!current) continue;
        if (std::regex_search(line, m, slot_row)) {
            current->slots[std::stoi(m[1])] = m[2];
            continue;
        }
        if (std::regex_search(line, m, iid_line)) current->iid = upper(m[1]);
        // A few interfaces give their slots in a sentence ("Slots as 8.14: 6 put_Completed ...").
        if (line.rfind("|", 0) != 0) {
            for (std::sregex_iterator it(line.begin(), line.end(), slot_in_text), end; it != end; ++it)
                current->slots.emplace(std::stoi((*it)[1]), (*it)[2]);
        }
    }
    return out;
}

struct WinrtDeclared {
    std::string sheet_name;
    IID iid;
    std::vector<DeclaredMethod> methods;
};

template <class... M>
WinrtDeclared winrt_declared(const char* sheet_name, const IID& iid, M... methods) {
    return {sheet_name, iid, {methods...}};
}
template <class C, class... Args>
DeclaredMethod winrt_method(const char* method, HRESULT (STDMETHODCALLTYPE C::*pmf)(Args...)) {
    return {"", method, slot_of(pmf), {}};
}
#define WINRT_METHOD(I, M) winrt_method(#M, &winrt_abi::I::M)

std::vector<WinrtDeclared> winrt_declared_interfaces() {
    using namespace winrt_abi;
    return {
        winrt_declared("IXmlDocument", IID_IXmlDocument),
        winrt_declared("IXmlDocumentIO", IID_IXmlDocumentIO, WINRT_METHOD(IXmlDocumentIO, LoadXml)),
        winrt_declared("IToastNotificationFactory", IID_IToastNotificationFactory,
                       WINRT_METHOD(IToastNotificationFactory, CreateToastNotification)),
        winrt_declared("IToastNotification", IID_IToastNotification,
                       WINRT_METHOD(IToastNotification, get_Content), WINRT_METHOD(IToastNotification, put_ExpirationTime),
                       WINRT_METHOD(IToastNotification, get_ExpirationTime), WINRT_METHOD(IToastNotification, add_Dismissed),
                       WINRT_METHOD(IToastNotification, remove_Dismissed), WINRT_METHOD(IToastNotification, add_Activated),
                       WINRT_METHOD(IToastNotification, remove_Activated)),
        winrt_declared("IToastNotificationManagerStatics", IID_IToastNotificationManagerStatics,
                       WINRT_METHOD(IToastNotificationManagerStatics, CreateToastNotifier),
                       WINRT_METHOD(IToastNotificationManagerStatics, CreateToastNotifierWithId)),
        winrt_declared("IToastNotifier", IID_IToastNotifier, WINRT_METHOD(IToastNotifier, Show)),
        winrt_declared("IToastActivatedEventArgs", IID_IToastActivatedEventArgs,
                       WINRT_METHOD(IToastActivatedEventArgs, get_Arguments)),
        winrt_declared("IToastActivatedEventArgs2", IID_IToastActivatedEventArgs2,
                       WINRT_METHOD(IToastActivatedEventArgs2, get_UserInput)),
        winrt_declared("IPropertySet", IID_IPropertySet),
        winrt_declared("IMap<HSTRING, IInspectable*>", IID_IMap_HSTRING_IInspectable,
                       WINRT_METHOD(IMap_HSTRING_IInspectable, Lookup)),
        winrt_declared("IPropertyValue", IID_IPropertyValue, WINRT_METHOD(IPropertyValue, get_Type),
                       WINRT_METHOD(IPropertyValue, GetBoolean), WINRT_METHOD(IPropertyValue, GetString)),
        winrt_declared("ITypedEventHandler<ToastNotification*, IInspectable*>",
                       IID_ITypedEventHandler_ToastNotification_IInspectable,
                       WINRT_METHOD(ITypedEventHandler_ToastNotification_IInspectable, Invoke)),
        winrt_declared("IUserConsentVerifierStatics", IID_IUserConsentVerifierStatics,
                       WINRT_METHOD(IUserConsentVerifierStatics, CheckAvailabilityAsync),
                       WINRT_METHOD(IUserConsentVerifierStatics, RequestVerificationAsync)),
        winrt_declared("IAsyncOperation<UserConsentVerifierAvailability>",
                       IID_IAsyncOperation_UserConsentVerifierAvailability,
                       WINRT_METHOD(IAsyncOperation_UserConsentVerifierAvailability, put_Completed),
                       WINRT_METHOD(IAsyncOperation_UserConsentVerifierAvailability, get_Completed),
                       WINRT_METHOD(IAsyncOperation_UserConsentVerifierAvailability, GetResults)),
        winrt_declared("IAsyncOperationCompletedHandler<UserConsentVerifierAvailability>",
                       IID_IAsyncOperationCompletedHandler_UserConsentVerifierAvailability,
                       WINRT_METHOD(IAsyncOperationCompletedHandler_UserConsentVerifierAvailability, Invoke)),
        winrt_declared("IAsyncOperation<UserConsentVerificationResult>",
                       IID_IAsyncOperation_UserConsentVerificationResult,
                       WINRT_METHOD(IAsyncOperation_UserConsentVerificationResult, put_Completed),
                       WINRT_METHOD(IAsyncOperation_UserConsentVerificationResult, get_Completed),
                       WINRT_METHOD(IAsyncOperation_UserConsentVerificationResult, GetResults)),
        winrt_declared("IAsyncOperationCompletedHandler<UserConsentVerificationResult>",
                       IID_IAsyncOperationCompletedHandler_UserConsentVerificationResult,
                       WINRT_METHOD(IAsyncOperationCompletedHandler_UserConsentVerificationResult, Invoke)),
    };
}

TEST(WinrtAbi, InterfacesHaveTheSheetsIidsAndSlots) {
    std::map<std::string, long long> enumerators;
    const auto winrt_sheet = read_winrt_sheet(&enumerators);
    ASSERT_GE(winrt_sheet.size(), 17u) << "cannot read the Windows Runtime part of the ABI sheet";
    EXPECT_EQ(vtable_size<IInspectable>(), 6);
    EXPECT_EQ(vtable_size<winrt_abi::IXmlDocument>(), 6);
    EXPECT_EQ(vtable_size<winrt_abi::IPropertySet>(), 6);
    for (const auto& d : winrt_declared_interfaces()) {
        SCOPED_TRACE(d.sheet_name);
        auto it = winrt_sheet.find(d.sheet_name);
        ASSERT_NE(it, winrt_sheet.end());
        EXPECT_EQ(iid_text(d.iid), it->second.iid);
        for (const auto& m : d.methods) {
            auto slot = it->second.slots.find(m.slot);
            EXPECT_TRUE(slot != it->second.slots.end() && slot->second == m.method)
                << m.method << " declared at slot " << m.slot;
        }
    }
}

TEST(WinrtAbi, HelloEnumsHaveTheSheetsValues) {
    std::map<std::string, long long> sheet_values;
    read_winrt_sheet(&sheet_values);
    using namespace winrt_abi;
    const DeclaredEnumerator declared[] = {
        ENUMERATOR(UserConsentVerifierAvailability_Available)
        ENUMERATOR(UserConsentVerifierAvailability_DeviceNotPresent)
        ENUMERATOR(UserConsentVerifierAvailability_NotConfiguredForUser)
        ENUMERATOR(UserConsentVerifierAvailability_DisabledByPolicy)
        ENUMERATOR(UserConsentVerifierAvailability_DeviceBusy)
        ENUMERATOR(UserConsentVerificationResult_Verified)
        ENUMERATOR(UserConsentVerificationResult_DeviceNotPresent)
        ENUMERATOR(UserConsentVerificationResult_NotConfiguredForUser)
        ENUMERATOR(UserConsentVerificationResult_DisabledByPolicy)
        ENUMERATOR(UserConsentVerificationResult_DeviceBusy)
        ENUMERATOR(UserConsentVerificationResult_RetriesExhausted)
        ENUMERATOR(UserConsentVerificationResult_Canceled)
    };
    ASSERT_EQ(sheet_values.size(), std::size(declared));
    for (const auto& e : declared) {
        auto it = sheet_values.find(e.name);
        ASSERT_NE(it, sheet_values.end()) << e.name;
        EXPECT_EQ(e.value, it->second) << e.name;
    }
    EXPECT_EQ(sizeof(UserConsentVerificationResult), 4u);
}

}  // namespace
