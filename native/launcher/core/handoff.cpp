// handoff.cpp: the single-instance hand-off. A second start of an application passes its
// request to the first one over the first one's pipe and ends.
#include "launcher/core/handoff.h"

#include <windows.h>

#include "launcher/core/json_text.h"
#include "launcher/core/pipe_security.h"
#include "launcher/core/text.h"

int handoff_send(const std::string& pipe_path, const std::string& message) {
    HANDLE pipe = client_pipe_open_waiting(to_wide(pipe_path).c_str(), GENERIC_WRITE);
    if (pipe == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED ? handoff_refused : handoff_not_delivered;
    int result = handoff_refused;
    if (pipe_owner_check(pipe)) {
        DWORD written = 0;
        const BOOL ok = WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
        result = ok && written == message.size() ? handoff_delivered : handoff_not_delivered;
    }
    CloseHandle(pipe);
    return result;
}

std::string open_message(const std::string& payload) {
    if (payload.empty()) return "{\"activate\":true}\n";
    if (payload.find("://") != std::string::npos &&
        GetFileAttributesW(to_wide(payload).c_str()) == INVALID_FILE_ATTRIBUTES)
        return "{\"url\":" + json_quote(payload) + "}\n";
    return "{\"paths\":[" + json_quote(payload) + "]}\n";
}
