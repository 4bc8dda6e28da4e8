// handoff.cpp: the single-instance hand-off. A second start of an application passes its
// request to the first one over the first one's pipe and ends.
#include "launcher/core/handoff.h"

#include <windows.h>

#include "launcher/core/json_text.h"
#include "launcher/core/pipe_security.h"
#include "launcher/core/text.h"

namespace {
constexpr int max_opens = 5;
constexpr DWORD busy_wait_ms = 200;
}  // namespace

int handoff_send(const std::string& pipe_path, const std::string& message) {
    const std::wstring path = to_wide(pipe_path);
    for (int opens = 1;; ++opens) {
        HANDLE pipe = client_pipe_open(path.c_str(), GENERIC_WRITE);
        if (pipe != INVALID_HANDLE_VALUE) {
            int result = handoff_refused;
            if (pipe_owner_check(pipe)) {
                DWORD written = 0;
                const BOOL ok = WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
                result = ok && written == message.size() ? handoff_delivered : handoff_not_delivered;
            }
            CloseHandle(pipe);
            return result;
        }
        if (GetLastError() == ERROR_PIPE_BUSY) {
            // Its result does not matter: a last chance for the pipe to free up, then open again.
            WaitNamedPipeW(path.c_str(), busy_wait_ms);
            if (opens < max_opens) continue;
        }
        return GetLastError() == ERROR_ACCESS_DENIED ? handoff_refused : handoff_not_delivered;
    }
}

std::string open_message(const std::string& payload) {
    if (payload.empty()) return "{\"activate\":true}\n";
    if (payload.find("://") != std::string::npos &&
        GetFileAttributesW(to_wide(payload).c_str()) == INVALID_FILE_ATTRIBUTES)
        return "{\"url\":" + json_quote(payload) + "}\n";
    return "{\"paths\":[" + json_quote(payload) + "]}\n";
}
