// pipe_lock.cpp: PIPELOCK. The backend creates its pipe before it knows which user may talk to
// it; the launcher, as that user, tightens the pipe's access rules through a client open.
#include "launcher/core/pipe_lock.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

#include "launcher/core/pipe_security.h"
#include "launcher/core/text.h"

void pipe_lock(const std::string& pipe_path) {
    const std::vector<uint8_t> sid = token_user_sid(GetCurrentProcess());
    LPWSTR sid_text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidW(const_cast<uint8_t*>(sid.data()), &sid_text)) {
        fputs("launcher: PIPELOCK: no user SID\n", stderr);
        return;
    }
    const std::wstring sddl = L"D:P(D;;GA;;;NU)(A;;GA;;;" + std::wstring(sid_text) + L")(A;;GA;;;SY)";
    LocalFree(sid_text);

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        fputs("launcher: PIPELOCK: bad SDDL\n", stderr);
        return;
    }
    // A missing DACL would be applied as a null DACL, which opens the pipe to everyone.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) {
        LocalFree(descriptor);
        fputs("launcher: PIPELOCK: bad SDDL\n", stderr);
        return;
    }

    DWORD error = ERROR_SUCCESS;
    HANDLE pipe = client_pipe_open_waiting(to_wide(pipe_path).c_str(), WRITE_DAC | READ_CONTROL);
    if (pipe == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        // Only a pipe served by this user: never rewrite the rules of anyone else's object.
        error = pipe_owner_check(pipe)
                    ? SetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, dacl, nullptr)
                    : ERROR_ACCESS_DENIED;
        CloseHandle(pipe);
    }
    LocalFree(descriptor);
    if (error != ERROR_SUCCESS)
        fprintf(stderr, "launcher: PIPELOCK %s failed (%lu)\n", pipe_path.c_str(), static_cast<unsigned long>(error));
}
