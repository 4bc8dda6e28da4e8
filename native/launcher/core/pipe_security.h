// pipe_security.h: who serves a pipe. The launcher talks only to pipe servers of its own user,
// and opens pipes so that a server can identify it but never impersonate it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

// CreateFileW flags for every client pipe the launcher opens.
constexpr DWORD client_pipe_flags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// The user SID of a process's token; empty on any failure.
std::vector<uint8_t> token_user_sid(HANDLE process);

// True when the process at the server end of the pipe runs under this process's user.
bool pipe_server_same_user(HANDLE pipe);

// The check every client open goes through. Wine has a single user, so tests swap it to act
// as a server of another user.
extern bool (*pipe_owner_check)(HANDLE pipe);

// A synchronous client open of someone else's pipe (share mode 0, OPEN_EXISTING,
// client_pipe_flags); INVALID_HANDLE_VALUE with the error in GetLastError().
HANDLE open_client_pipe(const wchar_t* path, DWORD access);

// The open the hand-off and the pipe lock go through. Wine never refuses an open for access
// rights, so tests swap it to produce ERROR_ACCESS_DENIED.
extern HANDLE (*client_pipe_open)(const wchar_t* path, DWORD access);

// client_pipe_open, retried while every instance of the pipe is busy: up to 5 opens with
// WaitNamedPipeW (200 ms) between them, so a server that is just making its next instance is
// reached. INVALID_HANDLE_VALUE with the last open's error in GetLastError().
HANDLE client_pipe_open_waiting(const wchar_t* path, DWORD access);
