// The network-share file server on the stand-in runtime: the page's file://host/share requests
// are answered from a share that Wine serves (the prefix's dosdevices/unc folder), whole or one
// byte range, and everything that names no share file is left to the runtime.
#include <gtest/gtest.h>

#include "standin_launcher.h"   // winsock2.h and windows.h first
#include "wine_share.h"

#include <wincrypt.h>

using namespace korvel_test;

namespace {

std::string unbase64(const std::string& text) {
    DWORD size = 0;
    // With a null buffer the call just reports the size needed. Text that cannot be decoded yields
    // an empty string, the same as an empty body.
    if (text.empty() || !CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return {};
    std::string bytes(size, '\0');
    CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr);
    // The second call sets size to the bytes really written, so the string is cut to that.
    bytes.resize(size);
    return bytes;
}

// The headers are compared as one text, so their order counts: these two come first, then those of
// the case.
constexpr const char* common_headers = "Access-Control-Allow-Origin: *\nAccept-Ranges: bytes\n";

struct ShareServer : ::testing::Test {
    WineShare share;
    StandinLauncher l;
    std::string file;   // f.bin, 1000 bytes
    int main = 0;

    void SetUp() override {
        ASSERT_TRUE(share.ok());
        file.resize(1000);
        // The pattern repeats after 256 bytes, so a range read from a slightly wrong offset
        // differs: byte 0 is 3, byte 100 is 703 % 256 = 191.
        for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 7 + 3) % 256);
        ASSERT_TRUE(share.put("f.bin", file));
        ASSERT_TRUE(share.put("dir a/f.bin", "in a folder with a blank"));
        ASSERT_TRUE(share.put("empty.bin", ""));
        ASSERT_TRUE(l.start("https://app.example/"));
        main = l.main_view();
        ASSERT_NE(main, 0);
        const auto filter = l.host.await_call("AddWebResourceRequestedFilter", 30s);
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->value.str("uri"), "file://*");
        // The default of -1 makes a missing context fail instead of passing for 0.
        EXPECT_EQ(filter->value.integer("context", -1), 0);
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // The page asks for a resource; what the launcher responded, null when nothing.
    standin_json::Value request(const std::string& uri, const std::string& range = {}, const std::string& method = "GET") {
        standin_json::Object headers;
        // An empty range sends no Range header at all, which is the plain request for the whole
        // file.
        if (!range.empty()) headers.add("Range", range);
        EXPECT_TRUE(l.host.send(standin_json::Object()
                                    .add("do", "web-resource")
                                    .add("view", main)
                                    .add("uri", uri)
                                    .add("method", method)
                                    .raw("headers", headers.text())));
        // Matching on the URI keeps the report of another resource from being taken for this one.
        const auto report = l.host.await_event("WebResourceRequested", 10s, [&](const auto& v) { return v.str("uri") == uri; });
        EXPECT_TRUE(report) << uri;
        const standin_json::Value* response = report ? report->value.get("response") : nullptr;
        // The pointer leads into the local report, so the value is returned as a copy.
        return response ? *response : standin_json::Value();
    }
};

TEST_F(ShareServer, ServesTheWholeFileOrOneRange) {
    struct Case {
        const char* range;
        const char* method;
        int status;
        const char* reason;
        std::string headers;
        size_t first, length;
    };
    // Both ends of a range are included, so 100-199 is 100 bytes. An end before the start is
    // ignored: 500-100 runs to the last byte, 1000 - 500 = 500 bytes. A suffix range such as -200,
    // or a start beyond the file, gives the whole file with status 200. Of several ranges the
    // first one is served, and POST is answered like GET.
    const Case cases[] = {
        {"bytes=100-199", "GET", 206, "Partial Content", "Content-Length: 100\nContent-Range: bytes 100-199/1000", 100, 100},
        {"", "GET", 200, "OK", "Content-Length: 1000", 0, 1000},
        {"bytes=0-", "GET", 206, "Partial Content", "Content-Length: 1000\nContent-Range: bytes 0-999/1000", 0, 1000},
        {"bytes=-200", "GET", 200, "OK", "Content-Length: 1000", 0, 1000},
        {"bytes=500-100", "GET", 206, "Partial Content", "Content-Length: 500\nContent-Range: bytes 500-999/1000", 500, 500},
        {"bytes=2000-", "GET", 200, "OK", "Content-Length: 1000", 0, 1000},
        {"bytes=0-99,200-299", "POST", 206, "Partial Content", "Content-Length: 100\nContent-Range: bytes 0-99/1000", 0, 100},
    };
    for (const auto& c : cases) {
        const standin_json::Value response = request(share.url("f.bin"), c.range, c.method);
        ASSERT_EQ(response.kind, standin_json::Value::object) << c.range;
        EXPECT_EQ(response.integer("status"), c.status) << c.range;
        EXPECT_EQ(response.str("reason"), c.reason) << c.range;
        EXPECT_EQ(response.str("headers"), common_headers + c.headers) << c.range;
        EXPECT_EQ(unbase64(response.str("body")), file.substr(c.first, c.length)) << c.range;
    }

    // The escaped blank must be decoded before the path is looked up on the share.
    const standin_json::Value blank = request(share.url("dir%20a/f.bin"));
    EXPECT_EQ(blank.integer("status"), 200);
    EXPECT_EQ(unbase64(blank.str("body")), "in a folder with a blank");
    // No byte 0 exists in an empty file, so the range is dropped: status 200, length 0 and no
    // Content-Range.
    const standin_json::Value empty = request(share.url("empty.bin"), "bytes=0-");
    EXPECT_EQ(empty.integer("status"), 200);
    EXPECT_EQ(empty.str("headers"), std::string(common_headers) + "Content-Length: 0");
    EXPECT_EQ(empty.str("body"), "");
}

TEST_F(ShareServer, WhatNamesNoShareFileIsLeftToTheRuntime) {
    const std::string refused[] = {
        "file:///C:/windows/win.ini",
        share.url(""),                 // the share's folder
        share.url("dir%20a"),          // a folder
        share.url("f.bin%00.txt"),     // would be cut to f.bin
        share.url("f%zz.bin"),
        share.url("missing.bin"),
        "file://./C:/windows/win.ini",   // \\.\C:\..., a local file
        "file://%3F/C:/windows/win.ini",
        "file://no-such-host-korvel/media/f.bin",
        "https://app.example/f.bin",
    };
    // A null value means that the launcher set no response, not that it answered with an error
    // status.
    for (const auto& uri : refused) EXPECT_EQ(request(uri, "bytes=0-").kind, standin_json::Value::null_value) << uri;
}

}  // namespace
