// pipe_security.cpp: token SIDs and the same-user test of a pipe's server.
#include "launcher/core/pipe_security.h"

// Decides whether a pipe's server runs under this process's user by comparing the SIDs of both
// process tokens, and opens client pipes with a bounded retry. Both the check and the open are
// reached through replaceable function pointers; client_pipe_open_waiting calls the open through
// its pointer and leaves the owner check to its caller.
std::vector<uint8_t> token_user_sid(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    std::vector<uint8_t> sid;
    DWORD size = 0;
    // This call only asks for the size and is expected to fail.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size != 0) {
        std::vector<uint8_t> buffer(size, 0);
        if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
            const auto* bytes = static_cast<const uint8_t*>(user->User.Sid);
            // The SID lies inside buffer, which ends with this block, so its bytes are copied out.
            sid.assign(bytes, bytes + GetLengthSid(user->User.Sid));
        }
    }
    CloseHandle(token);
    return sid;
}

bool pipe_server_same_user(HANDLE pipe) {
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &pid) || pid == 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    std::vector<uint8_t> server = token_user_sid(process);
    CloseHandle(process);
    std::vector<uint8_t> own = token_user_sid(GetCurrentProcess());
    // A failed lookup gives an empty SID. Requiring a non-empty own SID and equal sizes turns that
    // into false and keeps empty data from EqualSid.
    return !own.empty() && own.size() == server.size() && EqualSid(own.data(), server.data());
}

bool (*pipe_owner_check)(HANDLE pipe) = pipe_server_same_user;

HANDLE open_client_pipe(const wchar_t* path, DWORD access) {
    return CreateFileW(path, access, 0, nullptr, OPEN_EXISTING, client_pipe_flags, nullptr);
}

HANDLE (*client_pipe_open)(const wchar_t* path, DWORD access) = open_client_pipe;

HANDLE client_pipe_open_waiting(const wchar_t* path, DWORD access) {
    constexpr int max_opens = 5;
    constexpr DWORD busy_wait_ms = 200;
    for (int opens = 1;; ++opens) {
        HANDLE pipe = client_pipe_open(path, access);
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return pipe;
        // Its result does not matter: a last chance for the pipe to free up, then open again.
        WaitNamedPipeW(path, busy_wait_ms);
        // The fifth busy open also waits before giving up, so the waits add up to about 5 x 200 ms
        // = 1 second.
        if (opens == max_opens) {
            // The wait may have changed the last error, so the busy error is set again for the
            // caller.
            SetLastError(ERROR_PIPE_BUSY);
            return INVALID_HANDLE_VALUE;
        }
    }
}
