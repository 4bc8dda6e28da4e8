// AUTH against the stand-in Windows Runtime library (tests/winrt_standin), registered for this
// suite's copy of the prefix: the outcome and the way of completing come from WINRT_STANDIN_HELLO.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "launcher/core/text.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

struct Case {
    const char* hello;                        // WINRT_STANDIN_HELLO, null for unset
    std::vector<std::string> lines;           // AUTH lines sent
    std::vector<std::string> replies;         // in order
    std::string prompts;                      // the log afterwards
};

// A log that was never written reads as empty, which is what the cases without a prompt expect.
std::string read_file(const std::wstring& path) {
    std::ifstream in(to_utf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(HelloWinrtE2E, TheVerifiersAnswerIsRepliedExactlyOnce) {
    const std::string yes = R"({"ok":true})", no = R"({"ok":false})";
    // A refusal can come before or after the prompt: "unavailable" leaves the log empty, while
    // "canceled" and "putfail" log the text and still answer false. An AUTH without text prompts
    // with "authenticate", and the two characters \n on the wire become a real line break in the
    // log.
    const Case cases[] = {
        {nullptr, {"AUTH a please"}, {"GOT a " + no}, ""},
        {"verified", {"AUTH a Unlock\\nnow"}, {"GOT a " + yes}, "Unlock\nnow\n"},
        {"canceled", {"AUTH a please"}, {"GOT a " + no}, "please\n"},
        {"unavailable", {"AUTH a please"}, {"GOT a " + no}, ""},
        {"verified", {"AUTH a"}, {"GOT a " + yes}, "authenticate\n"},
        {"verified,sync", {"AUTH a x"}, {"GOT a " + yes}, "x\n"},
        {"verified,putfail", {"AUTH a x"}, {"GOT a " + no}, "x\n"},
        {"verified", {"AUTH a one", "AUTH b two"}, {"GOT a " + yes, "GOT b " + yes}, "one\ntwo\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hello ? c.hello : "(unset)");
        const std::wstring log = temp_dir() + L"\\prompts.txt";
        EnvChanges env = {{"KORVEL_NO_MAIN_WINDOW", "1"}, {"WINRT_STANDIN_LOG", to_utf8(log)}};
        env.push_back({"WINRT_STANDIN_HELLO", c.hello ? std::optional<std::string>(c.hello) : std::nullopt});
        TestBackend backend;
        ASSERT_TRUE(backend.start_normal("about:blank", env));
        ASSERT_TRUE(backend.wait_connected());
        for (const std::string& line : c.lines) ASSERT_TRUE(backend.send(line));
        std::vector<std::string> got;
        // A reply that does not come leaves the list short, and the comparison below reports it.
        for (size_t i = 0; i < c.replies.size(); ++i)
            if (auto line = backend.expect_line("^GOT .*", 10s)) got.push_back(*line);
        // Two requests may complete in either order, so a case has to list its replies sorted.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.replies);
        EXPECT_TRUE(backend.quiet_for(400ms)) << "a second reply";   // putfail completes after 100 ms
        std::string prompts = read_file(log);
        // The lines are sorted and joined again, so the expected prompts of such a case must be in
        // sorted order too, as "one" and "two" are.
        if (c.lines.size() > 1) {   // the order of two prompts is the system's
            std::istringstream in(prompts);
            std::vector<std::string> each;
            for (std::string l; std::getline(in, l);) each.push_back(l);
            std::sort(each.begin(), each.end());
            prompts.clear();
            for (const std::string& l : each) prompts += l + "\n";
        }
        EXPECT_EQ(prompts, c.prompts);
        // Each case ends its own launcher, as the next one needs a new environment.
        ASSERT_TRUE(backend.send("QUIT"));
        EXPECT_EQ(backend.wait_exit(), 0u);
    }
}
