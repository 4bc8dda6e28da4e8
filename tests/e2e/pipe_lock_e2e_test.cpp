// PIPELOCK through the wire. The launcher already holds the backend's one listening instance,
// so its client open needs another: a backend that keeps a spare is reached at once, one that
// makes its next instance only after the connection it serves must be waited for.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include "launcher/core/text.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// One more instance of the backend's pipe, listening; connected() tells whether a client came.
struct SpareInstance {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED ov{};
    explicit SpareInstance(const std::string& name) {
        pipe = CreateNamedPipeW(to_wide(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096,
                                4096, 0, nullptr);
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!ConnectNamedPipe(pipe, &ov) && GetLastError() == ERROR_PIPE_CONNECTED) SetEvent(ov.hEvent);
    }
    ~SpareInstance() {
        CancelIoEx(pipe, nullptr);
        CloseHandle(pipe);
        CloseHandle(ov.hEvent);
    }
    bool connected(Ms timeout) { return WaitForSingleObject(ov.hEvent, static_cast<DWORD>(timeout.count())) == 0; }
    // The client has gone again: a read finds the pipe broken, not data.
    bool client_gone() {
        char byte = 0;
        DWORD n = 0;
        OVERLAPPED read{};
        read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        BOOL ok = ReadFile(pipe, &byte, 1, nullptr, &read);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            if (WaitForSingleObject(read.hEvent, 2000) != 0) CancelIoEx(pipe, &read);
            ok = GetOverlappedResult(pipe, &read, &n, TRUE);
        }
        const DWORD error = GetLastError();
        CloseHandle(read.hEvent);
        return !ok && error == ERROR_BROKEN_PIPE;
    }
    int ace_count() {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS)
            return -1;
        const int count = dacl ? dacl->AceCount : -1;
        LocalFree(sd);
        return count;
    }
};

}  // namespace

TEST(PipeLockOverTheWire, ReachesTheBackendWithOrWithoutASpareInstance) {
    for (const bool spare_first : {true, false}) {
        SCOPED_TRACE(spare_first ? "spare instance listening" : "next instance made later");
        TestBackend backend;
        ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
        ASSERT_TRUE(backend.wait_connected());
        ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();

        std::unique_ptr<SpareInstance> spare;
        if (spare_first) spare = std::make_unique<SpareInstance>(backend.pipe_name());
        ASSERT_TRUE(backend.send("PIPELOCK " + backend.pipe_name()));
        if (!spare_first) {
            std::this_thread::sleep_for(300ms);   // busy all that time
            spare = std::make_unique<SpareInstance>(backend.pipe_name());
        }
        ASSERT_TRUE(spare->connected(3s)) << backend.output();
        EXPECT_TRUE(spare->client_gone());   // one short connection
        EXPECT_EQ(spare->ace_count(), 3);     // network logons, this user, the system

        // The reader serves lines in order: once this is answered the lock is done.
        ASSERT_TRUE(backend.send("OCR 1 x"));
        EXPECT_TRUE(backend.expect_line("^GOT 1 ", 5s));
        std::this_thread::sleep_for(100ms);   // standard error is read on a thread of its own
        EXPECT_EQ(backend.output().find("PIPELOCK"), std::string::npos) << backend.output();
        ASSERT_TRUE(backend.send("QUIT"));
        EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
    }
}
