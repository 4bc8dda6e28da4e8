// web_file.h: a File object a page passed beside a web message (ICoreWebView2File).
#pragma once
#include "com_object.h"

#include <string>

namespace standin {

class WebFile final : public ComObject<ICoreWebView2File, IID_ICoreWebView2File> {
public:
    explicit WebFile(std::wstring path) : path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) override { return put_string(value, path_); }

private:
    std::wstring path_;
};

}  // namespace standin
