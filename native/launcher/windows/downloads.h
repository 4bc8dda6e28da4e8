// downloads.h: downloads taken out of the runtime's hands: numbered, placed by the download
// policy (the Downloads folder, a Save-As dialog, or refused) and reported as DOWNLOAD lines.
// UI thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "webview/detail/com.h"
#include "webview/detail/webview2.h"
#include "webview/webview.h"

// The id of the newest download; ids run 1, 2, 3 across all windows and never go back.
extern unsigned download_counter;

// The file name of a suggested path: after its last "\" or "/", "download" when that is empty.
std::string download_file_name(const std::string& path);

// A name in folder that exists() refuses and that no running download holds: name itself, then
// stem (2).ext, stem (3).ext and on, counting as far as it takes.
std::string free_download_path(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& exists);

// Paths given to downloads that have not ended (and to Save-As choices): the free-name search
// skips them. A path is held from its choice until its download is done, cancelled or failed.
bool download_path_held(const std::string& path);
void hold_download_path(const std::string& path);
void free_download_path_hold(const std::string& path);

// The DOWNLOAD line's JSON; a negative bytes value leaves "bytes" and "total" out.
std::string download_json(unsigned id, const std::string& url, const std::string& name, const std::string& path,
                          const std::string& state, const std::string& error, int64_t bytes, int64_t total);
void emit_download(unsigned id, const std::string& url, const std::string& name, const std::string& path,
                   const std::string& state, const std::string& error, int64_t bytes, int64_t total);

// Progress lines of one download: the first is due, then one 250 ms or more after the last
// (now: a millisecond tick, GetTickCount64 in the watcher).
struct ProgressThrottle {
    bool due(uint64_t now);
    bool sent = false;
    uint64_t last = 0;
};

// The task record of an "ask" download, waiting on its deferral.
struct DownloadAsk {
    unsigned id = 0;
    std::string url;
    std::string name;
    webview::detail::ComGuard<ICoreWebView2DownloadStartingEventArgs> args;
    webview::detail::ComGuard<ICoreWebView2DownloadOperation> operation;   // may be empty
    webview::detail::ComGuard<ICoreWebView2Deferral> deferral;
};

// The Save-As dialog of an "ask" download, then its deferral completed.
void download_save_as_task(webview_t engine, DownloadAsk& ask);
// A chosen path (non-empty) is set and reported, with watchers on the operation; an empty one
// cancels the download.
void apply_download_choice(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2DownloadOperation* operation,
                           unsigned id, const std::string& url, const std::string& name, const std::string& path);
// The user's Downloads folder, or empty.
std::string downloads_dir();
// The path the user chose for this file name, or empty when dismissed or unavailable.
std::string save_as_dialog(const std::string& name);

// Tests: the counter to 0 and no path held.
void reset_downloads();
