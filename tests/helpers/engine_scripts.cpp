// engine_scripts.exe: prints the page scripts the engine core builds, so the Node suite runs
// the very texts the engine evaluates. Reads requests from stdin, one per line, fields split
// by tabs, and writes one JSON array with an answer per request:
//   bridge                      the bridge script as the embedding adds it  -> string
//   post_capture                the post capture script                      -> string
//   bind <name>                 binds name on one engine kept for the run    -> {"code","script","eval"}
//   reply <id> <status> <json>  what resolve evaluates (empty json: none)    -> string
#include "../support/fake_engine.h"

#include "webview/detail/engine_scripts.h"
#include "webview/detail/json/json.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using webview::detail::json_escape;

namespace {

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == '\t') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

class script_engine : public fake::engine {
public:
    std::string bind_script_code() const { return bind_script ? bind_script->get_code() : std::string(); }
};

}  // namespace

int wmain() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    script_engine engine;
    std::string answers = "[";
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto f = split(line);
        std::string answer = "null";
        if (f[0] == "bridge") {
            answer = json_escape(webview::detail::bridge_script(webview::detail::korvel_post_fn));
        } else if (f[0] == "post_capture") {
            answer = json_escape(webview::detail::post_capture_script);
        } else if (f[0] == "bind" && f.size() == 2) {
            const auto evals = engine.evals.size();
            const auto result = engine.bind(f[1], [](const std::string&, const std::string&, void*) {}, nullptr);
            answer = "{\"code\":" + std::to_string(result.ok() ? 0 : result.error().code) +
                     ",\"script\":" + json_escape(engine.bind_script_code()) + ",\"eval\":" +
                     (engine.evals.size() > evals ? json_escape(engine.evals.back()) : std::string("null")) + "}";
        } else if (f[0] == "reply" && f.size() == 4) {
            engine.evals.clear();
            engine.resolve(f[1], std::stoi(f[2]), f[3]);
            engine.run_pending();
            if (engine.evals.size() == 1) answer = json_escape(engine.evals[0]);
        }
        if (answers.size() > 1) answers += ",\n";
        answers += answer;
    }
    answers += "]\n";
    std::fwrite(answers.data(), 1, answers.size(), stdout);
    return 0;
}
