// errors.h: the engine layer's error model: codes, engine_error, engine_result and the exceptions.
// Operations report results; only construction and the C-style entry points raise, and the
// entry points turn every exception back into its code.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace webview {

inline constexpr std::int32_t error_ok = 0;
inline constexpr std::int32_t error_duplicate = 1;
inline constexpr std::int32_t error_unspecified = -1;
inline constexpr std::int32_t error_invalid_argument = -2;
inline constexpr std::int32_t error_invalid_state = -3;
inline constexpr std::int32_t error_canceled = -4;
inline constexpr std::int32_t error_missing_dependency = -5;

class exception : public std::exception {
public:
    exception(std::int32_t code, std::string message) : code_(code), message_(std::move(message)) {}
    std::int32_t code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::int32_t code_;
    std::string message_;
};

namespace detail {

// Wrong use of an engine_result accessor; never a runtime condition.
class bad_access : public std::exception {
public:
    const char* what() const noexcept override { return "bad access"; }
};

struct engine_error {
    std::int32_t code = error_unspecified;
    std::string message;
};

// Success (with a value for the handle queries, nothing otherwise) or an engine_error.
template <typename T>
class basic_result {
public:
    static basic_result success(T value) { return basic_result(std::move(value)); }
    static basic_result failure(std::int32_t code, std::string message = {}) {
        return basic_result(engine_error{code, std::move(message)});
    }

    bool ok() const noexcept { return ok_; }
    const T& value() const {
        if (!ok_) throw bad_access();
        return value_;
    }
    const engine_error& error() const {
        if (ok_) throw bad_access();
        return error_;
    }
    // Raises the failure as the engine layer's exception; a success does nothing.
    void ensure_ok() const {
        if (!ok_) throw webview::exception(error_.code, error_.message);
    }

private:
    explicit basic_result(T value) : ok_(true), value_(std::move(value)) {}
    explicit basic_result(engine_error error) : ok_(false), value_(), error_(std::move(error)) {}

    bool ok_;
    T value_;
    engine_error error_;
};

template <>
class basic_result<void> {
public:
    static basic_result success() { return basic_result(true, {}); }
    static basic_result failure(std::int32_t code, std::string message = {}) {
        return basic_result(false, engine_error{code, std::move(message)});
    }

    bool ok() const noexcept { return ok_; }
    // A success carries nothing; reading a failure's value is still a wrong access.
    void value() const {
        if (!ok_) throw bad_access();
    }
    const engine_error& error() const {
        if (ok_) throw bad_access();
        return error_;
    }
    void ensure_ok() const {
        if (!ok_) throw webview::exception(error_.code, error_.message);
    }

private:
    basic_result(bool ok, engine_error error) : ok_(ok), error_(std::move(error)) {}

    bool ok_;
    engine_error error_;
};

using engine_result = basic_result<void>;
// What the window, widget and controller queries give.
using handle_result = basic_result<void*>;

}  // namespace detail
}  // namespace webview
