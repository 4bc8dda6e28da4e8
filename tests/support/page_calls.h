// page_calls.h: the CALL lines that pages send, as the suites read them.
#pragma once
#include <optional>
#include <string>

#include "../standin/standin_json.h"

namespace korvel_test {

// One CALL line: CALL <id> [<payload as a JSON string>, <origin>].
struct PageCall {
    std::string id, method, params, origin;
};

inline std::optional<PageCall> parse_call(const std::string& line) {
    if (line.rfind("CALL ", 0) != 0) return std::nullopt;
    const std::size_t blank = line.find(' ', 5);
    if (blank == std::string::npos) return std::nullopt;
    auto array = standin_json::parse(line.substr(blank + 1));
    if (!array || array->kind != standin_json::Value::array || array->items.size() != 2) return std::nullopt;
    auto payload = standin_json::parse(array->items[0].text);
    if (!payload) return std::nullopt;
    const standin_json::Value* params = payload->get("params");
    return PageCall{line.substr(5, blank - 5), payload->str("method"), params ? params->raw : "", array->items[1].text};
}

}  // namespace korvel_test
