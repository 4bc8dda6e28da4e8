// drop_in.cpp: the drop message handler, the main window's drop target and the drop script.
#include "launcher/services/data/drop_in.h"

#include <shellapi.h>

#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/services/data/drag_log.h"
#include "launcher/services/data/drag_out.h"
#include "webview/detail/com.h"
#include "webview/detail/url_origin.h"
#include "webview/detail/webview2.h"

// Turns dropped files into one DROP line with a JSON array of paths, from two sources. For a page,
// DropMsgHandler recognises the message, checks the page it came from and reads the paths from the
// file objects attached to it. For the main window, DropTarget accepts a drag that offers a file
// list and reads the paths from the dropped block. Both convert to UTF-8 and share json_path_array
// for the final text.
extern const char drop_script_text[];
const char* const drop_script = drop_script_text;

using webview::detail::ComGuard;
using webview::detail::ComObject;
using webview::detail::CoTaskText;
using webview::detail::iid_of;
using webview::detail::PlainCount;

// Two paths C:\a and D:\b give ["C:\\a","D:\\b"], and an empty list gives [].
std::string json_path_array(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i) out += ",";
        out += json_quote(paths[i]);
    }
    return out + "]";
}

namespace {

template <class I>
ComGuard<I> query(IUnknown* object) {
    ComGuard<I> typed;
    // A null object and an unsupported interface both end in an empty guard, so callers test the
    // guard and need no error code.
    if (object && FAILED(object->QueryInterface(iid_of<I>, reinterpret_cast<void**>(typed.out())))) typed.reset();
    return typed;
}

// The file paths among the message's additional objects; null entries (the page's null or
// undefined) and objects that are no files are skipped.
std::vector<std::string> file_paths(ICoreWebView2ObjectCollectionView* objects) {
    std::vector<std::string> paths;
    UINT32 count = 0;
    // Null is accepted here because Invoke passes it when the additional objects cannot be read;
    // the result is then an empty list.
    if (!objects || FAILED(objects->get_Count(&count))) return paths;
    for (UINT32 i = 0; i < count; ++i) {
        ComGuard<IUnknown> object;
        if (FAILED(objects->GetValueAtIndex(i, object.out())) || !object) continue;
        auto file = query<ICoreWebView2File>(object.get());
        CoTaskText path;
        if (file && SUCCEEDED(file->get_Path(path.out())) && path) paths.push_back(to_utf8(path.get()));
    }
    return paths;
}

class DropMsgHandler final : public ComObject<PlainCount, ICoreWebView2WebMessageReceivedEventHandler> {
public:
    explicit DropMsgHandler(std::string own_url) : own_url_(std::move(own_url)) {}

    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) override {
        CoTaskText text;
        // The read fails for messages that are not strings. Those and other texts are passed over
        // without a log entry, since a page may post messages for other purposes.
        if (!args || FAILED(args->TryGetWebMessageAsString(text.out())) || !text ||
            std::wstring_view(text.get()) != L"korvel-drop")
            return S_OK;
        // Only the application's own pages may hand files over as dropped on the application.
        CoTaskText source;
        // If the source cannot be read, the page stays empty and goes through the same check as a
        // real address.
        const std::string page = SUCCEEDED(args->get_Source(source.out())) && source ? to_utf8(source.get()) : "";
        if (!webview::detail::is_own_page(own_url_, page)) {
            drag_log("drop-in: refused from " + webview::detail::url_origin(page));
            return S_OK;
        }
        // The attached objects are reached through this newer interface, which older WebView2
        // runtimes do not offer.
        auto args2 = query<ICoreWebView2WebMessageReceivedEventArgs2>(args);
        if (!args2) {
            drag_log("drop-in: Args2 unavailable (runtime too old)");
            return S_OK;
        }
        ComGuard<ICoreWebView2ObjectCollectionView> objects;
        if (FAILED(args2->get_AdditionalObjects(objects.out()))) objects.reset();
        const std::vector<std::string> paths = file_paths(objects.get());
        const std::string array = json_path_array(paths);
        drag_log("drop-in: " + array);
        if (!paths.empty()) send_line("DROP " + array);
        return S_OK;
    }

private:
    std::string own_url_;
};

// The paths of an HDROP, each whole however long. An empty name is no file (Wine reads one out
// of an empty list).
std::vector<std::string> hdrop_paths(HDROP drop) {
    std::vector<std::string> paths;
    // This index asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The first call returns the length without the closing zero, the second needs room for
        // it. A path of 4 characters gets a string of 4 and passes 5, and the zero lands on the
        // string's own terminator. The resize then trims to what was really copied.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
        const UINT got = DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
        path.resize(got);
        if (!path.empty()) paths.push_back(to_utf8(path));
    }
    return paths;
}

class DropTarget final : public ComObject<PlainCount, IDropTarget> {
public:
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        FORMATETC format = hdrop_format();
        // Compared with S_OK itself, because a success code such as S_FALSE does not confirm the
        // format.
        const bool files = data && data->QueryGetData(&format) == S_OK;
        effect_ = files ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        drag_log(std::string("DropTarget::DragEnter, files=") + (files ? "yes" : "no"));
        if (effect) *effect = effect_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        // Repeats the answer of DragEnter, so the data object is not queried again on each mouse
        // move. DragEnter sets it afresh for the next drag.
        if (effect) *effect = effect_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        // Set first so that each early return reports that nothing was taken; copy is reported
        // once the line has been sent.
        if (effect) *effect = DROPEFFECT_NONE;
        if (!data) return S_OK;
        FORMATETC format = hdrop_format();
        STGMEDIUM medium{};
        if (FAILED(data->GetData(&format, &medium))) return S_OK;
        // DragQueryFileW takes the block's handle; the lock only proves the block is there.
        if (GlobalLock(medium.hGlobal)) {
            send_line("DROP " + json_path_array(hdrop_paths(static_cast<HDROP>(medium.hGlobal))));
            GlobalUnlock(medium.hGlobal);
            if (effect) *effect = DROPEFFECT_COPY;
        }
        // Needed whether or not the lock worked, since a successful GetData makes this side
        // responsible for the medium.
        ReleaseStgMedium(&medium);
        return S_OK;
    }

private:
    DWORD effect_ = DROPEFFECT_NONE;
};

}  // namespace

IDropTarget* new_drop_target() { return new DropTarget(); }

ICoreWebView2WebMessageReceivedEventHandler* new_drop_msg_handler(const std::string& own_url) {
    return new DropMsgHandler(own_url);
}
