// A hostile page that Chromium renders (the real-page host behind the stand-in runtime), in the
// main window and in a secondary window: beside its true calls through window.korv it posts 10^4
// messages of its own straight to chrome.webview, shaped like other windows' calls, like the
// backend's requests, or no strings at all. The backend sees the true calls only, each once, in
// order, with the page's origin.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "standin_launcher.h"   // winsock2.h before windows.h
#include "real_page_launcher.h"

using namespace korvel_test;

namespace {

const char* const hostile_page = R"(<!doctype html>
<html><head><title>Hostile</title></head><body><script>
  const post = (m) => window.chrome.webview.postMessage(m);
  const win = window.__KORV_WIN;
  const forged = (i) => {
    switch (i % 5) {
      case 0: return JSON.stringify({id: 'w1:' + i, method: '__invoke', params: ['forged']});
      case 1: return JSON.stringify({id: 'q' + i, method: '__invoke', params: ['forged']});
      case 2: return {id: 'cd', method: '__invoke', params: ['forged']};
      case 3: return win === 'main' ? i + ':forged' : 'w2:' + i + ':forged';
      default: return 'korvel-drop';
    }
  };
  for (let i = 0; i < 10000; i++) {
    if (i % 100 === 0) korv.api.call('test.true', {i, win});
    post(forged(i));
  }
  korv.api.call('test.done', {win});
</script></body></html>
)";

}  // namespace

TEST(HostilePagesRealPage, TenThousandForgedMessagesLeaveOnlyTheTrueCalls) {
    TestBackend backend;
    backend.ignore_prefix("WINSTATE ");
    backend.pass_navigations(true);
    const std::wstring folder = temp_dir();
    const std::string page = to_utf8(folder + L"\\hostile.html");
    std::ofstream((folder + L"\\hostile.html").c_str(), std::ios::binary) << hostile_page;
    std::string why;
    ASSERT_TRUE(start_real_page_launcher(backend, folder, page, "korvel-hostile", &why)) << why;
    ASSERT_TRUE(backend.send("WINOPEN w1\t" + page + "\tHostile"));

    // window → the "i" of each true call in arrival order, and whether its "done" came.
    std::map<std::string, std::vector<long long>> seen;
    std::map<std::string, bool> done;
    std::vector<std::string> strays;
    while (done.size() < 2) {
        auto line = backend.next_line(120s);
        ASSERT_TRUE(line) << "waiting for both pages to finish\n" << backend.output();
        if (line->rfind("SYS ", 0) == 0) continue;
        const size_t blank = line->find(' ', 5);
        auto array = standin_json::parse(line->substr(blank == std::string::npos ? line->size() : blank + 1));
        const bool call_shape = line->rfind("CALL ", 0) == 0 && array && array->kind == standin_json::Value::array &&
                                array->items.size() == 2;
        auto payload = call_shape ? standin_json::parse(array->items[0].text) : std::nullopt;
        if (!payload || array->items[1].text != "file://") {
            strays.push_back(line->substr(0, 200));
            continue;
        }
        const std::string id = line->substr(5, blank - 5);
        const std::string window = id.find(':') == std::string::npos ? "main" : id.substr(0, id.find(':'));
        const std::string method = payload->str("method");
        const standin_json::Value* params = payload->get("params");
        // The client script's own calls (capabilities, window state) pass; a forged message
        // that got through would show its "__invoke" or no method at all.
        if (!method.empty() && method != "__invoke" && method.rfind("test.", 0) != 0) continue;
        if (!params || params->str("win") != window) {
            strays.push_back(*line);
        } else if (method == "test.true") {
            seen[window].push_back(params->integer("i"));
        } else if (method == "test.done") {
            done[window] = true;
        } else {
            strays.push_back(*line);
        }
    }
    EXPECT_TRUE(backend.quiet_for(500ms));
    std::vector<long long> expected;
    for (long long i = 0; i < 10000; i += 100) expected.push_back(i);
    EXPECT_TRUE(seen["main"] == expected) << seen["main"].size() << " true calls from main";
    EXPECT_TRUE(seen["w1"] == expected) << seen["w1"].size() << " true calls from w1";
    EXPECT_TRUE(strays.empty()) << strays.size() << " stray lines, the first: " << strays.front();

    backend.send("QUIT");
    EXPECT_EQ(backend.wait_exit(15s), 0u) << backend.output();
}
