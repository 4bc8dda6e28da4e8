// Lines a faulty backend might send: known keywords with mangled arguments, broken blocks, stray
// bytes. The launcher must neither crash nor stop listening: afterwards it still answers and ends
// cleanly on QUIT. The lines come from a fixed seed, so a failure can be replayed.
#include <gtest/gtest.h>

#include <random>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

// Keywords whose handling stays inside the launcher (nothing that starts programs, synthesizes
// input, writes the clipboard or sounds), plus near-misses of real ones.
const char* const words[] = {
    "RET", "EVAL", "EVAL@", "EVAL@*", "TITLE", "TITLE@", "SIZE", "SIZE@", "MENUBEGIN", "MENUBEGIN@", "MENURESET@",
    "MENU", "MENUROLE", "ITEM", "SEP", "ROLEITEM", "SUB", "SUBEND", "MENUEND", "CTXBEGIN", "CTXEND", "CTXCLEAR",
    "CTXSUPPRESS", "MENUUPD", "FIND", "STOPFIND", "RELOAD", "NAVR", "POPUPR", "OSA", "OCR", "AI", "PERMCHK",
    "WINCLOSE", "BADGE", "PROGRESS", "RETX", "ret", "EVA", "", " ", "\t", "MENUBEGIN\t", "SUB\t\t",
};

std::string random_argument(std::mt19937& rng) {
    static const char* const pieces[] = {
        "0", "1", "-1", "2147483648", "99999999999999999999", "w1:2", "q7", "x", "{", "}", "[1,2",
        "{\"a\":", "\"", "\\", "\\n", "\\t", "\\\\n", "%00", "\xff\xfe", "\xc3", "\xe2\x82", "\r", "1x1",
        "0x0", "-5x-5", "99999x99999", "800x600", "light", "dark", "null", "undefined", "\t", "\t\t", " ",
    };
    std::uniform_int_distribution<int> pick(0, std::size(pieces) - 1), kind(0, 19), length(1, 5000);
    const int k = kind(rng);
    if (k == 0) return std::string(length(rng), 'A' + rng() % 26);   // long token
    if (k == 1) {                                                     // arbitrary bytes, no line feed
        std::string bytes(rng() % 64, ' ');
        for (auto& b : bytes) {
            b = static_cast<char>(rng() % 256);
            if (b == '\n') b = 'n';
        }
        return bytes;
    }
    return pieces[pick(rng)];
}

std::string random_line(std::mt19937& rng) {
    std::string line = words[rng() % std::size(words)];
    const int count = static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
        line += (rng() % 4 == 0) ? '\t' : ' ';
        line += random_argument(rng);
    }
    return line;
}

// Sends the lines in chunks of a random size, so they also cross write boundaries.
void send_garbage(TestBackend& backend, unsigned seed, int lines) {
    std::mt19937 rng(seed);
    std::string batch;
    for (int i = 0; i < lines; ++i) {
        batch += random_line(rng) + "\n";
        if (batch.size() > 4096 || i + 1 == lines) {
            size_t at = 0;
            while (at < batch.size()) {
                const size_t n = std::min<size_t>(batch.size() - at, 1 + rng() % 3000);
                ASSERT_TRUE(backend.send_raw(batch.substr(at, n))) << "seed " << seed << " line " << i;
                at += n;
            }
            batch.clear();
        }
    }
}

// Still answers after the garbage: the reply to a known id arrives, whatever came before it.
void expect_still_answering(TestBackend& backend, unsigned seed) {
    ASSERT_TRUE(backend.send("OSA 424242 still there"));
    const auto reply = backend.expect_line("^GOT 424242 ", 30s);
    ASSERT_TRUE(reply) << "seed " << seed << "\n" << backend.output();
    EXPECT_EQ(*reply, R"(GOT 424242 {"ok":false,"error":"unsupported on windows"})");
}

}  // namespace

TEST(BadInput, HeadlessLauncherSurvivesAndKeepsAnswering) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        TestBackend backend;
        ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
        ASSERT_TRUE(backend.wait_connected());
        ASSERT_TRUE(backend.expect_line("^SYS theme ", 30s)) << backend.output();
        send_garbage(backend, seed, 5000);
        expect_still_answering(backend, seed);
        ASSERT_TRUE(backend.send("QUIT"));
        EXPECT_EQ(backend.wait_exit(20s), 0u) << "seed " << seed << "\n" << backend.output();
    }
}

TEST(BadInput, LauncherWithAPageSurvivesAndKeepsAnswering) {
    const unsigned seed = 11;
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/index.html"));
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    HWND window = l.main_window();
    ASSERT_TRUE(window);
    send_garbage(l.backend, seed, 3000);
    expect_still_answering(l.backend, seed);
    EXPECT_TRUE(IsWindow(window));
    ASSERT_TRUE(l.backend.send("QUIT"));
    EXPECT_EQ(l.backend.wait_exit(30s), 0u) << l.backend.output();
}

namespace {

// What a hostile or broken page might post as a string: JSON cut anywhere, wrong member types,
// deep nesting. (A page's strings are always valid text, so no stray bytes here.)
std::string random_page_text(std::mt19937& rng) {
    static const char* const pieces[] = {
        "{", "}", "[", "]", ",", ":", "\"id\"", "\"method\"", "\"params\"", "\"__invoke\"", "\"x\"", "1", "-0",
        "1e999", "null", "true", "\"\\u0000\"", "\"\\ud800\"", "\"\\", " ", "{\"id\":", "\"method\":\"__invoke\"",
        "\"params\":[", "\"id\":\"c1\",", "\"id\":7,", "\"params\":\"[1]\"", "\u00e9", "\xe2\x82\xac",
    };
    const int kind = static_cast<int>(rng() % 10);
    if (kind == 0) return std::string(1 + rng() % 100000, '[');
    if (kind == 1) return R"({"id":"d1","method":"__invoke","params":)" + std::string(1 + rng() % 100000, '[');
    std::string text;
    const int count = static_cast<int>(rng() % 30);
    for (int i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)];
    return text;
}

// What a page might post as an object: valid JSON of the wrong shape.
std::string random_page_json(std::mt19937& rng) {
    const size_t depth = 1 + rng() % 50000;
    switch (rng() % 4) {
    case 0: return std::string(depth, '[') + std::string(depth, ']');
    case 1: return R"({"id":"d2","method":"__invoke","params":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    case 2: return R"({"id":7,"method":"__invoke","params":"[1]"})";
    default: return R"({"id":["c1"],"method":{"a":1},"params":[1]})";
    }
}

}  // namespace

TEST(BadInput, PageMessagesNeitherCrashNorForgeCalls) {
    const unsigned seed = 21;
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/index.html"));
    const int view = l.main_view();
    ASSERT_NE(view, 0);
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    std::mt19937 rng(seed);
    for (int i = 0; i < 400; ++i) {
        const bool as_json = rng() % 4 == 0;
        ASSERT_TRUE(as_json ? l.host.post_json_message(view, random_page_json(rng), "https://app.example/")
                            : l.host.post_message(view, random_page_text(rng), "https://app.example/"))
            << "message " << i;
    }
    // A well-formed call still goes through, and it is the only call the backend sees.
    ASSERT_TRUE(l.host.post_message(view, R"({"id":"ab12","method":"__invoke","params":[1]})", "https://app.example/"));
    for (;;) {
        const auto line = l.backend.next_line(30s);
        ASSERT_TRUE(line) << l.backend.output();
        if (line->rfind("CALL ", 0) != 0) continue;
        EXPECT_EQ(*line, R"(CALL ab12 [1,"https://app.example"])");
        break;
    }
    ASSERT_TRUE(l.backend.send("QUIT"));
    EXPECT_EQ(l.backend.wait_exit(30s), 0u) << l.backend.output();
}

TEST(BadInput, DeeplyNestedMenusAreSurvived) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.expect_line("^SYS theme ", 30s)) << backend.output();
    std::string lines = "MENUBEGIN\nMENU File\n";
    for (int i = 0; i < 200000; ++i) lines += "SUB a\n";
    lines += "MENUEND\nCTXBEGIN\n";
    for (int i = 0; i < 200000; ++i) lines += "SUB b\n";
    lines += "CTXEND\n";
    ASSERT_TRUE(backend.send_raw(lines));
    expect_still_answering(backend, 0);
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(20s), 0u) << backend.output();
}
