// The launcher's client opens of pipes that other processes serve: the hand-off of "--open"
// and "--handoff", and PIPELOCK. Wine has one user and enforces no pipe DACL, so the refusals
// are provoked through the open and owner-check seams.
#include "launcher/core/handoff.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

#include "launcher/core/launcher_main.h"
#include "launcher/core/pipe_lock.h"
#include "launcher/core/pipe_security.h"
#include "launcher/core/text.h"

namespace {

// Each name takes the next number, so two names of one run never coincide, and the process id
// keeps runs at the same time apart.
std::atomic<unsigned> pipe_counter{0};

std::string fresh_pipe_name() {
    return "\\\\.\\pipe\\korvel-handoff-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(pipe_counter++);
}

// One pipe instance of this process; collect() serves one client and returns all it wrote.
struct TestPipe {
    // Members are initialised in declaration order, so the name must stay above the handle that is
    // created from it.
    std::string name = fresh_pipe_name();
    // The limit of one instance is what lets a single client make the pipe busy for everybody
    // else. Overlapped mode lets collect() start listening and return, and byte type keeps no
    // message boundaries, so a reader has to go on until the client closes.
    HANDLE server = CreateNamedPipeW(to_wide(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    // A pipe must be declared before the future of its collect(): locals go in reverse order, and
    // the future of std::async waits for its thread when destroyed, so the handle is closed only
    // after the thread has finished with it.
    ~TestPipe() {
        if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    }
    // The server listens before this returns, so a client that opens, writes and closes at
    // once cannot slip past it.
    std::future<std::string> collect() {
        // Windows writes to this structure until the operation ends, which can be after collect()
        // has returned. The lambda holds a share, so its address stays valid as long as the thread
        // runs.
        auto ov = std::make_shared<OVERLAPPED>();
        ov->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // An overlapped connect normally returns zero with ERROR_IO_PENDING. ERROR_PIPE_CONNECTED
        // means that a client opened the pipe between its creation and this call, which is just as
        // good.
        const bool listening = ConnectNamedPipe(server, ov.get()) || GetLastError() == ERROR_IO_PENDING ||
                               GetLastError() == ERROR_PIPE_CONNECTED;
        return std::async(std::launch::async, [h = server, ov, listening] {
            std::string data;
            DWORD n = 0;
            // Blocks the thread until a client has opened the pipe, so get() on the future does
            // not return for a pipe that nobody opens. ERROR_NO_DATA stands for a client that has
            // already closed again; what it wrote can still be read.
            if (listening && (GetOverlappedResult(h, ov.get(), &n, TRUE) || GetLastError() == ERROR_PIPE_CONNECTED ||
                              GetLastError() == ERROR_NO_DATA)) {
                char buf[4096];
                // Ends when the client closes its handle, which makes the read fail, or on a read
                // of zero bytes. A client that opens and closes without writing therefore yields
                // an empty string, and a message above 4096 bytes is joined from several reads.
                for (;;) {
                    ResetEvent(ov->hEvent);
                    const BOOL started = ReadFile(h, buf, sizeof buf, nullptr, ov.get());
                    if (!started && GetLastError() != ERROR_IO_PENDING) break;
                    if (!GetOverlappedResult(h, ov.get(), &n, TRUE) || !n) break;
                    data.append(buf, n);
                }
            }
            DisconnectNamedPipe(h);
            CloseHandle(ov->hEvent);
            return data;
        });
    }
};

bool other_user(HANDLE) { return false; }
// Leaves the last error as a failing open would, since the invalid handle alone does not tell a
// denied open from the other failures.
HANDLE access_denied(const wchar_t*, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}
HANDLE bad_path(const wchar_t*, DWORD) {
    SetLastError(ERROR_BAD_PATHNAME);
    return INVALID_HANDLE_VALUE;
}

// Swaps one seam for the life of the object.
template <class Fn>
struct Swap {
    Fn& slot;
    Fn saved;
    Swap(Fn& s, Fn replacement) : slot(s), saved(s) { slot = replacement; }
    ~Swap() { slot = saved; }
};

// Renders the DACL as SDDL text so that two states can be compared as strings; "?" stands for a
// failed query. Both the descriptor and the text are allocated by Windows and released with
// LocalFree.
std::string dacl_text(HANDLE object) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                        &sd) != ERROR_SUCCESS)
        return "?";
    LPWSTR text = nullptr;
    std::string out = "?";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr)) {
        out = to_utf8(text);
        LocalFree(text);
    }
    LocalFree(sd);
    return out;
}

}  // namespace

TEST(OpenMessage, PicksTheFormFromThePayload) {
    struct Case { std::string payload, line; };
    // A payload without "://" becomes a path even if no such file exists, as "relative.txt" shows.
    // With "://" the disk decides, so the last two cases need a machine that has C:\windows and
    // lacks the other folder.
    const Case cases[] = {
        {"", "{\"activate\":true}\n"},
        {"https://example.com/a?q=\"x\"", "{\"url\":\"https://example.com/a?q=\\\"x\\\"\"}\n"},
        {"myapp://open/item", "{\"url\":\"myapp://open/item\"}\n"},
        {"C:\\Users\\me\\doc one.txt", "{\"paths\":[\"C:\\\\Users\\\\me\\\\doc one.txt\"]}\n"},
        {"relative.txt", "{\"paths\":[\"relative.txt\"]}\n"},
        {"C://windows", "{\"paths\":[\"C://windows\"]}\n"},   // holds "://" but names a folder
        {"C://no-such-folder-here", "{\"url\":\"C://no-such-folder-here\"}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(open_message(c.payload), c.line) << c.payload;
}

TEST(HandoffSend, WritesTheWholeMessageOnce) {
    TestPipe pipe;
    auto received = pipe.collect();
    // Two lines and a two-byte UTF-8 character in one call: the bytes must arrive unchanged, with
    // no newline added or cut.
    const std::string message = "{\"paths\":[\"a\"]}\nsecond part \xC3\xA9\n";
    EXPECT_EQ(handoff_send(pipe.name, message), handoff_delivered);
    // get() returns only once the client end is closed, so this also relies on handoff_send
    // closing its handle.
    EXPECT_EQ(received.get(), message);
}

TEST(HandoffSend, NotDeliveredWhenNobodyCanTakeIt) {
    EXPECT_EQ(handoff_send(fresh_pipe_name(), "x\n"), handoff_not_delivered);

    // The only instance stays taken: five opens, then give up.
    TestPipe busy;
    // A created instance accepts an open before anyone listens on it, so no collect() is needed to
    // occupy it.
    HANDLE first = CreateFileW(to_wide(busy.name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(handoff_send(busy.name, "x\n"), handoff_not_delivered);
    // The waits add up to 5 x 200 = 1000 ms; the bound is 50 ms lower because GetTickCount64
    // advances in coarse steps.
    EXPECT_GE(GetTickCount64() - start, 950u);   // a 200 ms wait after each of the five busy opens
    CloseHandle(first);

    // An error that means neither missing, busy nor denied still counts as not delivered, not as
    // refused.
    Swap open(client_pipe_open, &bad_path);
    EXPECT_EQ(handoff_send(fresh_pipe_name(), "x\n"), handoff_not_delivered);
}

TEST(HandoffSend, RefusesAnotherUsersServerAndDeniedOpens) {
    {
        TestPipe pipe;
        auto received = pipe.collect();
        Swap check(pipe_owner_check, &other_user);
        EXPECT_EQ(handoff_send(pipe.name, "secret\n"), handoff_refused);
        // The server thread gets past its connect only if the pipe was opened, so the refusal
        // comes after the open and before the first write.
        EXPECT_EQ(received.get(), "");   // not one byte reached that server
    }
    // The block above has ended, so the real owner check is back and this refusal stems from the
    // open alone.
    Swap open(client_pipe_open, &access_denied);
    EXPECT_EQ(handoff_send(fresh_pipe_name(), "x\n"), handoff_refused);
}

TEST(OpenMode, RefusalEndsTheRunWithoutStartingTheApplication) {
    // Starting this missing application would fail and end with 1, so a 2 shows that no start was tried.
    const std::string app = "C:\\no-such-dir\\app.exe";
    {
        TestPipe pipe;
        auto received = pipe.collect();
        Swap check(pipe_owner_check, &other_user);
        // The count includes the program name: five with a payload, four below where the payload
        // is left out.
        EXPECT_EQ(launcher_main(5, {"launcher", "--open", pipe.name, app, "https://x.test/"}), 2);
        EXPECT_EQ(received.get(), "");
    }
    Swap open(client_pipe_open, &access_denied);
    EXPECT_EQ(launcher_main(4, {"launcher", "--open", fresh_pipe_name(), app}), 2);
    // This form names no application at all, yet a refusal ends it with the same 2.
    EXPECT_EQ(launcher_main(4, {"launcher", "--handoff", fresh_pipe_name(), "line"}), 2);
}

TEST(PipeSecurity, KnowsItsOwnUserAndOnlyPipeServers) {
    const std::vector<uint8_t> own = token_user_sid(GetCurrentProcess());
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(IsValidSid(const_cast<uint8_t*>(own.data())));
    // The vector holds exactly the SID with no spare bytes. The casts are there because the SID
    // functions take a non-const pointer although they only read.
    EXPECT_EQ(own.size(), GetLengthSid(const_cast<uint8_t*>(own.data())));

    TestPipe pipe;
    HANDLE client = open_client_pipe(to_wide(pipe.name).c_str(), GENERIC_WRITE);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // Server and client are both this process, so the real check has to find the same user.
    EXPECT_TRUE(pipe_server_same_user(client));
    CloseHandle(client);

    // A file is served by nobody: PIPELOCK must never rewrite a file's rules.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    HANDLE file = CreateFileW(self, READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(pipe_server_same_user(file));
    CloseHandle(file);
}

TEST(PipeLock, ReportsAMissingPipeWithItsPathAndError) {
    // The blank in the name shows that the path is printed whole; 2 is ERROR_FILE_NOT_FOUND.
    const std::string path = fresh_pipe_name() + " odd";
    testing::internal::CaptureStderr();
    pipe_lock(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: PIPELOCK " + path + " failed (2)\n");
}

TEST(PipeLock, GivesTheOwnPipeToThisUserAndTheSystemOnly) {
    TestPipe pipe;
    testing::internal::CaptureStderr();
    pipe_lock(pipe.name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Points into the descriptor returned with it, so it is not freed itself and sd must live
    // until the loop below is done.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe.server, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 3);
    const std::vector<uint8_t> own = token_user_sid(GetCurrentProcess());
    // Order matters: Windows goes through the entries from the first on, so the denial of network
    // logons must precede the grant, or this user would be let in over the network. The null marks
    // the SID that differs per account and is compared with the token's SID instead.
    const char* expected_sids[] = {"S-1-5-2", nullptr, "S-1-5-18"};   // network logons, this user, the system
    const BYTE expected_types[] = {ACCESS_DENIED_ACE_TYPE, ACCESS_ALLOWED_ACE_TYPE, ACCESS_ALLOWED_ACE_TYPE};
    for (DWORD i = 0; i < 3; ++i) {
        ACE_HEADER* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->AceType, expected_types[i]) << i;
        // Allowed and denied ACEs share the layout: mask, then the SID.
        PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        LPWSTR text = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidW(sid, &text));
        if (expected_sids[i])
            EXPECT_EQ(to_utf8(text), expected_sids[i]) << i;
        else
            EXPECT_TRUE(EqualSid(sid, const_cast<uint8_t*>(own.data()))) << to_utf8(text);
        LocalFree(text);
    }
    LocalFree(sd);
}

TEST(PipeLock, LeavesPipesItMayNotTouchAsTheyWere) {
    TestPipe pipe;
    const std::string before = dacl_text(pipe.server);
    {
        // A foreign owner is reported with 5, ERROR_ACCESS_DENIED, the same code that a denied
        // open gives further down.
        Swap check(pipe_owner_check, &other_user);
        testing::internal::CaptureStderr();
        pipe_lock(pipe.name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: PIPELOCK " + pipe.name + " failed (5)\n");
    }
    EXPECT_EQ(dacl_text(pipe.server), before);

    Swap open(client_pipe_open, &access_denied);
    testing::internal::CaptureStderr();
    pipe_lock(pipe.name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: PIPELOCK " + pipe.name + " failed (5)\n");
    // dacl_text reads through the server handle, which does not pass the replaced open, so it
    // still sees the real DACL.
    EXPECT_EQ(dacl_text(pipe.server), before);
}
