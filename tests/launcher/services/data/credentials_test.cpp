// SECRET against this prefix's Credential Manager, for what the wire cannot set up: a blob that
// another program wrote, and an owner that differs only in case.
#include "launcher/services/data/credentials.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <string>

#include "launcher/core/wire.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

struct Secrets : ::testing::Test {
    TestBackend backend;
    // The credential store outlives the process, so the process id keeps this run's entries apart
    // from those of another run going on at the same time.
    std::string service = "svc-unit-" + std::to_string(GetCurrentProcessId());
    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
    }
    void TearDown() override { reset_wire(); }
    // Runs the task directly on the test's thread and then reads its reply from the pipe. The
    // arguments are separated by tabs: verb, service, account and, for set, the value. The id s
    // comes back in the GOT line.
    std::string ask(const std::string& args) {
        TaskRequest request{"s", args, ""};
        secret_task(nullptr, request);
        return backend.next_line().value_or("(no reply)");
    }
    // A credential as another program would write it.
    bool write_foreign(const std::wstring& target, const wchar_t* user, const std::string& blob) {
        std::string bytes = blob;
        // CREDENTIALW takes pointers to non-const data, hence the copies. They have to live until
        // CredWriteW returns.
        std::wstring name = target, owner = user;
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = name.data();
        credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
        credential.CredentialBlob = reinterpret_cast<BYTE*>(bytes.data());
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        credential.UserName = owner.data();
        // Replaces a generic credential of the same target, which the owner test uses to swap in
        // one without a user name.
        return CredWriteW(&credential, 0);
    }
};

}  // namespace

TEST_F(Secrets, ABlobThatIsNotUtf8ComesOutRepaired) {
    const std::wstring target = std::wstring(service.begin(), service.end()) + L"/acct";
    // The length 8 counts the bad bytes. The literal is split after the second one, or the e of
    // end would be read as part of the hex escape.
    ASSERT_TRUE(write_foreign(target, L"acct", std::string("ok\xff\xfe" "end\xc3", 8)));
    // Each of the three bad bytes, the cut-off lead byte at the end included, becomes its own
    // U+FFFD.
    EXPECT_EQ(ask("get\t" + service + "\tacct"), "GOT s {\"ok\":true,\"value\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD"
                                                 "end\xEF\xBF\xBD\"}");
    EXPECT_EQ(ask("del\t" + service + "\tacct"), R"(GOT s {"ok":true})");
}

TEST_F(Secrets, TheOwnerIsComparedIgnoringCase) {
    const std::wstring target = std::wstring(service.begin(), service.end()) + L"/Bob";
    // Three spellings have to meet: the target says Bob, the owner BOB and the first request bob.
    ASSERT_TRUE(write_foreign(target, L"BOB", "hunter2"));
    EXPECT_EQ(ask("get\t" + service + "\tbob"), R"(GOT s {"ok":true,"value":"hunter2"})");
    // The set must take the entry as its own and overwrite it. The get after it, in another
    // spelling, shows the new value.
    EXPECT_EQ(ask("set\t" + service + "\tbob\tnew"), R"(GOT s {"ok":true})");
    EXPECT_EQ(ask("get\t" + service + "\tBob"), R"(GOT s {"ok":true,"value":"new"})");
    // Another program's credential without a user name is nobody's.
    ASSERT_TRUE(write_foreign(target, L"", "theirs"));
    EXPECT_EQ(ask("get\t" + service + "\tBob"), R"(GOT s {"ok":true,"value":null})");
    // The reply is ok although nothing may be removed, so the reply alone proves nothing and the
    // store is read directly below.
    EXPECT_EQ(ask("del\t" + service + "\tBob"), R"(GOT s {"ok":true})");
    PCREDENTIALW still = nullptr;
    ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &still)) << "del removed another's credential";
    CredFree(still);
    // The task left this entry alone, so the test has to remove it itself.
    ASSERT_TRUE(CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0));
}
