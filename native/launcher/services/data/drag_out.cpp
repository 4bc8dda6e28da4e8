// drag_out.cpp: DRAGOUT. Each drag has its own thread and OLE apartment, gated by the primary
// button being down when it starts; a pump thread keeps the modal loop polling while the mouse
// rests.
#include "launcher/services/data/drag_out.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "launcher/core/text.h"
#include "launcher/services/data/drag_log.h"
#include "webview/detail/com.h"

using webview::detail::ComObject;
using webview::detail::PlainCount;

// Runs a file drag out of the application with OLE on a separate thread. do_dragout converts the
// paths and starts dragout_thread, which packs them into a DROPFILES block, wraps it in a data
// object and enters DoDragDrop with a drop source. OLE asks the source whether to go on, and the
// source answers from the live button and Escape state read through this probe. A second thread
// posts messages to the drag thread until DoDragDrop has returned, and it must be joined before
// the drag thread leaves.
InputProbe input_probe = {GetAsyncKeyState, GetSystemMetrics};

bool primary_button_down() {
    // GetAsyncKeyState reports physical buttons, so a swapped mouse has to be mapped by hand.
    const int button = input_probe.metric(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    // The high bit means down at this moment; the low bit, about earlier presses, is masked out.
    return (input_probe.key_state(button) & 0x8000) != 0;
}

FORMATETC hdrop_format() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// Lays out the header, then each path with its own zero, then one more zero. "C:\a" and "D:\bc"
// need 1 + 5 + 6 = 12 units, so 24 bytes after the header. The caller owns the block until it is
// handed to a data object.
HGLOBAL make_dropfiles(const std::vector<std::wstring>& paths) {
    size_t units = 1;   // the closing 0
    for (const auto& p : paths) units += p.size() + 1;
    // An empty list still ends in two zeros: a reader that takes the first name before looking
    // for the end (Wine's DragQueryFileW) would read past a lone one.
    if (paths.empty()) units = 2;
    const size_t size = sizeof(DROPFILES) + units * sizeof(wchar_t);
    // Zeroed memory supplies the closing zero, which the copy loop does not write, and the header
    // fields that are not set below.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return nullptr;
    auto* head = static_cast<DROPFILES*>(GlobalLock(block));
    if (!head) {
        GlobalFree(block);
        return nullptr;
    }
    // The list position is an offset from the start of the block, not a pointer, so it stays valid
    // when the block is copied or moved.
    head->pFiles = sizeof(DROPFILES);
    head->fWide = TRUE;
    auto* list = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(head) + sizeof(DROPFILES));
    for (const auto& p : paths) {
        std::memcpy(list, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
        list += p.size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

namespace {

bool is_hdrop(const FORMATETC* format) {
    return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) &&
           format->dwAspect == DVASPECT_CONTENT;
}

class HDropDataObject final : public ComObject<PlainCount, IDataObject> {
public:
    explicit HDropDataObject(HGLOBAL block) : block_(block) {}
    ~HDropDataObject() override { GlobalFree(block_); }

    // Gives out a full copy, because the receiver frees what it gets, while several targets may
    // ask for the data during one drag.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!is_hdrop(format) || !medium) return DV_E_FORMATETC;
        const SIZE_T size = GlobalSize(block_);
        HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
        if (!copy) return E_OUTOFMEMORY;
        void* to = GlobalLock(copy);
        void* from = GlobalLock(block_);
        if (to && from) std::memcpy(to, from, size);
        if (from) GlobalUnlock(block_);
        if (to) GlobalUnlock(copy);
        // A null pointer means a lock failed and nothing was copied, so the new block is freed
        // here; the medium is not filled in and the receiver has nothing to release.
        if (!to || !from) {
            GlobalFree(copy);
            return E_OUTOFMEMORY;
        }
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        // Null tells ReleaseStgMedium to free the memory itself, which passes ownership of the
        // copy to the receiver.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        return is_hdrop(format) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC format = hdrop_format();
        return SHCreateStdEnumFmtEtc(1, &format, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    HGLOBAL block_;
};

class DropSource final : public ComObject<PlainCount, IDropSource> {
public:
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
        if (++polls_ == 1) drag_log("QueryContinueDrag: first call (loop is alive)");
        // Escape is tested before the button, so pressing it cancels even if the button is
        // released in the same poll. The key is also read directly, beside the flag OLE passes in.
        if (escape || (input_probe.key_state(VK_ESCAPE) & 0x8000)) {
            drag_log("QueryContinueDrag: CANCEL (esc)");
            return DRAGDROP_S_CANCEL;
        }
        // The OLE key state names the physical left button; the user's primary one may be the right.
        if (primary_button_down()) return S_OK;
        drag_log("QueryContinueDrag: DROP (button released) after " + std::to_string(polls_) + " polls");
        return DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
        // Logs only changes of effect, since OLE calls this repeatedly. The start value -1 lies
        // outside the range of a DWORD, so the first call is logged even for effect 0.
        if (static_cast<long long>(effect) != last_effect_) {
            last_effect_ = effect;
            char name[64] = {};
            POINT at{};
            if (GetCursorPos(&at))
                if (HWND under = WindowFromPoint(at)) GetClassNameA(under, name, sizeof name);
            drag_log("GiveFeedback: effect=" + std::to_string(effect) + " over class '" + name + "'");
        }
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }

private:
    long long last_effect_ = -1;
    unsigned long polls_ = 0;
};

// The posted mouse moves wake the modal loop inside DoDragDrop about ten times a second, so
// QueryContinueDrag notices a release or Escape while the mouse is still. The flag lives on the
// drag thread's stack.
void dragout_pump(DWORD drag_thread, const std::atomic<bool>* done) {
    while (!done->load()) {
        PostThreadMessageW(drag_thread, WM_MOUSEMOVE, 0, 0);
        Sleep(100);
    }
}

void dragout_thread(std::vector<std::wstring> paths) {
    if (FAILED(OleInitialize(nullptr))) return;
    drag_log(std::string("thread start, button=") + (primary_button_down() ? "down" : "UP"));
    DWORD other = 0;
    bool attached = false;
    POINT at{};
    if (GetCursorPos(&at))
        if (HWND under = WindowFromPoint(at)) {
            other = GetWindowThreadProcessId(under, nullptr);
            if (other && other != GetCurrentThreadId())
                attached = AttachThreadInput(GetCurrentThreadId(), other, TRUE) != FALSE;
        }
    drag_log(std::string("input attach: ") + (attached ? "ok" : "no"));
    // Comes after the attach, because mouse capture belongs to the input state the two threads
    // then share.
    ReleaseCapture();
    // The button may have been released while this thread was starting. The drop source would then
    // report a drop on its first poll, so the drag is not begun.
    if (!primary_button_down()) {
        drag_log("ABORT: button already up before DoDragDrop");
        if (attached) AttachThreadInput(GetCurrentThreadId(), other, FALSE);
        OleUninitialize();
        return;
    }
    std::atomic<bool> done{false};
    std::thread pump(dragout_pump, GetCurrentThreadId(), &done);
    // A failed allocation skips the drag but still passes through the cleanup below. On success
    // the block belongs to the data object, which may outlive this scope if a target keeps a
    // reference.
    if (HGLOBAL block = make_dropfiles(paths)) {
        IDataObject* data = new_hdrop_data_object(block);
        IDropSource* source = new_drop_source();
        drag_log("DoDragDrop: entering (" + std::to_string(paths.size()) + " file(s))");
        DWORD effect = 0;
        // Move is not offered, so a target can copy or link the files but is not allowed to take
        // them away.
        const HRESULT hr = DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
        char text[80];
        std::snprintf(text, sizeof text, "DoDragDrop: returned hr=0x%lx effect=%lu", static_cast<unsigned long>(hr),
                      static_cast<unsigned long>(effect));
        drag_log(text);
        source->Release();
        data->Release();
    }
    // The flag is set before the join, otherwise the pump would not end; the join can take about
    // 100 ms while it sleeps. It must finish before the flag and the thread object leave scope.
    done.exchange(true);
    pump.join();
    if (attached) AttachThreadInput(GetCurrentThreadId(), other, FALSE);
    OleUninitialize();
}

}  // namespace

IDataObject* new_hdrop_data_object(HGLOBAL block) { return new HDropDataObject(block); }
IDropSource* new_drop_source() { return new DropSource(); }

void do_dragout(webview_t, DragOutRequest& record) {
    std::vector<std::wstring> paths;
    paths.reserve(record.paths.size());
    for (const auto& p : record.paths) paths.push_back(to_wide(p));
    // The thread owns its converted paths, so the request record may go as soon as this returns.
    // Nothing waits for the drag, and its outcome reaches only the debug log.
    std::thread(dragout_thread, std::move(paths)).detach();
}
