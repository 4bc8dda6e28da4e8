// clipboard.h: CLIPWRITE, and the watch that reports clipboard changes as CLIPCHANGE lines.
// UI thread only: the tasks run there and the poll timer fires on host_hwnd.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/records.h"
#include "webview/webview.h"

extern uint32_t clipboard_seq;       // the sequence number the poll saw last
extern uint32_t own_clipboard_seq;   // the number right after our own last write

void clipboard_write_task(webview_t engine, ClipWriteSpec& record);
// interval_ms <= 0 stops the poll; otherwise (re)starts it, the present content not reported.
void clipboard_watch_task(webview_t engine, int32_t interval_ms);
// One tick of the poll timer.
void clipboard_poll();

// OpenClipboard, retried for a short while: clipboard managers hold it a moment after each change.
bool open_clipboard(HWND owner);

// The "HTML Format" document around a fragment, with its header of byte offsets.
std::string html_clipboard_document(std::string_view fragment);
// The CF_HDROP block: a wide DROPFILES header, then each path and a NUL, then one more NUL.
std::vector<uint8_t> drop_files_block(const std::vector<std::string>& paths);
// The size of a 32-bit CF_DIB of w x h pixels, header included; none when it passes the cap.
std::optional<size_t> dib_block_size(uint64_t width, uint64_t height);
constexpr uint64_t dib_size_cap = 256ull << 20;

// Tests: both sequence numbers back to 0.
void reset_clipboard();
