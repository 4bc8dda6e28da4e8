// user_script.h: one document-start script the engine keeps, with its platform registration.
#pragma once
#include <functional>
#include <string>
#include <utility>

namespace webview::detail {

// Moved, never copied: the platform part has exactly one owner, whose deleter frees it.
class user_script {
public:
    class impl;  // defined by the platform (the WebView2 registration)
    using impl_deleter = std::function<void(impl*)>;

    user_script(std::string code, impl* platform, impl_deleter deleter)
        : code_(std::move(code)), impl_(platform), deleter_(std::move(deleter)) {}
    user_script(const user_script&) = delete;
    user_script& operator=(const user_script&) = delete;
    user_script(user_script&& other) noexcept
        : code_(std::move(other.code_)), impl_(std::exchange(other.impl_, nullptr)),
          deleter_(std::move(other.deleter_)) {}
    user_script& operator=(user_script&& other) noexcept {
        if (this != &other) {
            release();
            code_ = std::move(other.code_);
            impl_ = std::exchange(other.impl_, nullptr);
            deleter_ = std::move(other.deleter_);
        }
        return *this;
    }
    ~user_script() { release(); }

    const std::string& get_code() const { return code_; }
    impl* get_impl() { return impl_; }
    const impl* get_impl() const { return impl_; }

private:
    void release() {
        if (impl_ && deleter_) deleter_(impl_);
        impl_ = nullptr;
    }

    std::string code_;
    impl* impl_;
    impl_deleter deleter_;
};

}  // namespace webview::detail
