// The share server's steps: which file:// URLs name a share and which path, the Range header's
// answer, the header text, the body (a range in memory, streamed, or the whole file when the
// range cannot be had), and the handler's behaviour on a share that Wine serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "launcher/windows/share_server.h"
#include "launcher/windows/webview_hooks.h"
#include "web_resource_fakes.h"
#include "wine_share.h"

using namespace korvel_test;

namespace {

TEST(SharePath, ShareUrlsMapToNetworkPathsAndOthersAreNotServed) {
    // The URL is percent-decoded and its slashes become backslashes, even a slash that only
    // appears by decoding: "a%2Fb%2fc" becomes a\b\c, with hex digits accepted in either case. A
    // "%" with fewer than two characters after it stays as text.
    const std::pair<const char*, const char*> served[] = {
        {"file://server/media/a.mp4", "\\\\server\\media\\a.mp4"},
        {"file://h/s/dir%20a/f.bin", "\\\\h\\s\\dir a\\f.bin"},
        {"file://h/s/a%2Fb%2fc", "\\\\h\\s\\a\\b\\c"},
        {"file://h/s/%C3%A9.txt", "\\\\h\\s\\\xC3\xA9.txt"},
        {"file://h/s/100%", "\\\\h\\s\\100%"},     // a "%" near the end is copied
        {"file://h/s/a%4", "\\\\h\\s\\a%4"},
        {"file://h/s/a?b#c", "\\\\h\\s\\a?b#c"},    // queries and fragments are path
        {"file://h.example/s", "\\\\h.example\\s"},
    };
    // A refused URL gives an empty optional, so "(none)" turns a wrong refusal into a readable
    // mismatch instead of an exception.
    for (const auto& [url, path] : served) EXPECT_EQ(share_path(url).value_or("(none)"), path) << url;
    // The scheme is matched by exact case, and the host is judged after decoding. That is why
    // "%2E" and "%3F" are refused just like "." and "?", and "%2F" counts as no host at all.
    const char* refused[] = {
        "file:///C:/dir/a.mp4", "file://", "file:/", "FILE://h/s/a", "http://h/s/a", "",
        "file://h/s/f.bin%00.txt",                                        // a zero byte cuts the path
        "file://h/s/f%zz", "file://h/s/f%2z", "file://h/s/f%z2", "file://h/s/f% 1",   // no hex pair
        "file://./C:/windows/win.ini", "file://%2E/C:/windows/win.ini",    // \\.\ device paths
        "file://?/C:/windows/win.ini", "file://%3F/C:/windows/win.ini",    // \\?\ device paths
        "file://%2F/C:/x", "file://%5C.%5CC:/x", "file:///",               // no host
    };
    for (const char* url : refused) EXPECT_FALSE(share_path(url)) << url;
}

TEST(ShareRange, RangesOfAThousandByteFile) {
    struct Case {
        const char* range;
        ShareRange answer;
    };
    // The members are: partial or not, first byte, last byte, length. An answer for the whole file
    // keeps first and last at 0 and carries only the length.
    const ShareRange whole{false, 0, 0, 1000};
    // The last byte is inclusive, so the length is last - first + 1: "bytes=100-199" gives 100. An
    // end past the file is cut to 999, and a start that is no number counts as 0, so "bytes=x-9"
    // gives 0 to 9. A missing start, or one at or past the size, falls back to the whole file
    // rather than an error, and of several ranges the first is answered.
    const Case cases[] = {
        {"", whole},
        {"bytes=0-", {true, 0, 999, 1000}},
        {"bytes=100-199", {true, 100, 199, 100}},
        {"bytes=500-100", {true, 500, 999, 500}},   // an end below the start runs to the end
        {"bytes=900-2000", {true, 900, 999, 100}},
        {"bytes=999-", {true, 999, 999, 1}},
        {"bytes=999-999", {true, 999, 999, 1}},
        {"bytes=-200", whole},
        {"bytes=2000-", whole},
        {"bytes=1000-", whole},
        {"bytes=0-99,200-299", {true, 0, 99, 100}},
        {"bytes=5", {true, 5, 999, 995}},
        {"bytes=", {true, 0, 999, 1000}},
        {"bytes=x-9", {true, 0, 9, 10}},
        {"bytes=100--5", {true, 100, 999, 900}},
        {"items=0-9", whole},
        {"Bytes=0-9", whole},
        // Numbers past 64 bits are held at the limits; wrapped round, each would read as 100-199.
        {"bytes=18446744073709551716-199", whole},
        {"bytes=100-18446744073709551815", {true, 100, 999, 900}},
        {"bytes=-18446744073709551516-199", whole},
    };
    for (const auto& c : cases) EXPECT_EQ(share_range(c.range, 1000), c.answer) << c.range;

    // An empty file has no byte that a range could start at, so even "bytes=0-" gets the
    // whole-file answer with length 0.
    EXPECT_EQ(share_range("", 0), (ShareRange{false, 0, 0, 0}));
    EXPECT_EQ(share_range("bytes=0-", 0), (ShareRange{false, 0, 0, 0}));
    const uint64_t big = 8ull << 30;
    // The start is 2 to the power of 32, which a 32-bit variable would cut to 0. The expected
    // answer keeps the full offset and still has a length of 100.
    EXPECT_EQ(share_range("bytes=4294967296-4294967395", big), (ShareRange{true, 1ull << 32, (1ull << 32) + 99, 100}));
    EXPECT_EQ(share_range("bytes=8589934591-", big), (ShareRange{true, big - 1, big - 1, 1}));
}

TEST(ShareHeaders, RangeAndWholeFile) {
    // Content-Range appears for a partial answer only, and its total comes from the second
    // argument, the file's size. Content-Length is the length of the answer, 100 here and not
    // 1000.
    EXPECT_EQ(share_headers({true, 100, 199, 100}, 1000),
              L"Access-Control-Allow-Origin: *\nAccept-Ranges: bytes\nContent-Length: 100\nContent-Range: bytes 100-199/1000");
    EXPECT_EQ(share_headers(whole_file(1000), 1000), L"Access-Control-Allow-Origin: *\nAccept-Ranges: bytes\nContent-Length: 1000");
    EXPECT_EQ(share_headers(whole_file(0), 0), L"Access-Control-Allow-Origin: *\nAccept-Ranges: bytes\nContent-Length: 0");
    // A length of exactly 2 to the power of 32 would print as 0 if it passed through 32 bits on
    // its way into the text.
    EXPECT_EQ(share_headers({true, 1ull << 32, (1ull << 33) - 1, 1ull << 32}, 1ull << 33),
              L"Access-Control-Allow-Origin: *\nAccept-Ranges: bytes\nContent-Length: 4294967296\n"
              L"Content-Range: bytes 4294967296-8589934591/8589934592");
}

// A file's stream that gives at most `chunk` bytes a Read and has only `present` bytes of the
// size it claims.
class ChunkedStream final : public ComObject<PlainCount, IStream> {
public:
    ChunkedStream(uint64_t size, uint64_t present, ULONG chunk) : size_(size), present_(present), chunk_(chunk) {}
    // Gives the smallest of the wanted count, the chunk and what is left. With a chunk of 7, a
    // Read of 100 returns 7 bytes and S_FALSE, which still counts as success, so a reader has to
    // look at the count and go on until it has enough.
    HRESULT STDMETHODCALLTYPE Read(void* out, ULONG count, ULONG* got) override {
        // A Seek may go past the bytes that are present. The comparison keeps the unsigned
        // subtraction from wrapping round to a huge remainder.
        const uint64_t left = position_ < present_ ? present_ - position_ : 0;
        const ULONG n = static_cast<ULONG>(std::min<uint64_t>({count, chunk_, left}));
        for (ULONG i = 0; i < n; ++i) static_cast<BYTE*>(out)[i] = byte_at(position_ + i);
        position_ += n;
        if (got) *got = n;
        return n < count ? S_FALSE : S_OK;
    }
    // Only absolute positions from the start are accepted, so code that seeks relative to the
    // current position or to the end gets an error from this stream.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER to, DWORD origin, ULARGE_INTEGER* now) override {
        if (origin != STREAM_SEEK_SET || to.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint64_t>(to.QuadPart);
        if (now) now->QuadPart = position_;
        ++seeks;
        return S_OK;
    }
    // Each byte follows from its offset, so no buffer is needed even for a stream of 8 GiB. The
    // pattern repeats only after 256 bytes, so data shifted by less than that shows up: offset 0
    // holds 3, offset 1 holds 10.
    static BYTE byte_at(uint64_t at) { return static_cast<BYTE>(at * 7 + 3); }
    uint64_t position() const { return position_; }
    int seeks = 0;

    // The remaining methods fail. As Stat is among them, a body built from this stream has to rely
    // on the size passed to share_body.
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    uint64_t size_, present_, position_ = 0;
    ULONG chunk_;
};

// Reads from the current position, not from the start, so the caller also learns whether the
// stream was handed over at the right place. A short read does not end the loop; only an error or
// a read of 0 bytes does.
std::vector<BYTE> rest_of(IStream* stream) {
    std::vector<BYTE> bytes;
    BYTE chunk[4096];
    for (ULONG got = 0; SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0; got = 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

uint64_t stream_size(IStream* stream) {
    STATSTG stat{};
    // A failed Stat gives the largest 64-bit value, which can't be mistaken for an expected size.
    // STATFLAG_NONAME leaves the name out, so there is no string to free.
    return SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize.QuadPart : ~0ull;
}

TEST(ShareBody, ABoundedRangeIsReadWholeIntoMemoryThoughReadsComeShort) {
    ComGuard<ChunkedStream> file(new ChunkedStream(1000, 1000, 7));
    // At 7 bytes a Read, these 100 bytes take 15 reads: 14 full ones make 98, and the last brings
    // 2.
    ShareRange answer = share_range("bytes=100-199", 1000);
    ComGuard<IStream> body = share_body(file.get(), answer, 1000);
    ASSERT_TRUE(body);
    // A bounded range comes back as a stream other than the file's own, which is how the test
    // tells a copy in memory from streaming.
    EXPECT_NE(body.get(), static_cast<IStream*>(file.get()));
    EXPECT_EQ(answer, (ShareRange{true, 100, 199, 100}));
    EXPECT_EQ(stream_size(body.get()), 100u);   // exactly the range, however large the memory is
    // This gets all 100 bytes only if the memory stream stands at its beginning when share_body
    // returns it.
    const std::vector<BYTE> bytes = rest_of(body.get());
    ASSERT_EQ(bytes.size(), 100u);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], ChunkedStream::byte_at(100 + i)) << i;
}

TEST(ShareBody, OpenRangesAndWholeFilesStreamFromTheFile) {
    // The partial ranges here all end at byte 999 once they are resolved, even "bytes=900-2000".
    // The file's own stream can serve them, because its end is also the end of the range.
    for (const char* range : {"bytes=500-", "bytes=500-100", "bytes=900-2000", "", "bytes=-200"}) {
        ComGuard<ChunkedStream> file(new ChunkedStream(1000, 1000, 1000));
        ShareRange answer = share_range(range, 1000);
        // share_body may rewrite the answer it is given, so a copy is taken first to show that it
        // stays as it was here.
        const ShareRange expected = answer;
        ComGuard<IStream> body = share_body(file.get(), answer, 1000);
        EXPECT_EQ(body.get(), static_cast<IStream*>(file.get())) << range;
        EXPECT_EQ(answer, expected) << range;
        // The stream has to stand at the first byte of the range, 500 or 900, since whoever reads
        // the body simply starts where it stands.
        EXPECT_EQ(file->position(), expected.partial ? expected.first : 0) << range;
    }
}

TEST(ShareBody, ARangeThatCannotBeHadWholeBecomesTheWholeFile) {
    // The file ends before the range does (it shrank since its size was read).
    ComGuard<ChunkedStream> short_file(new ChunkedStream(1000, 150, 64));
    // Only bytes 100 to 149 of this range exist, so the copy runs dry after 50 of 100 bytes.
    ShareRange answer = share_range("bytes=100-199", 1000);
    ComGuard<IStream> body = share_body(short_file.get(), answer, 1000);
    EXPECT_EQ(body.get(), static_cast<IStream*>(short_file.get()));
    // The answer changes together with the body. Headers built from the old one would announce 100
    // bytes of a range while the stream delivers the file from its start.
    EXPECT_EQ(answer, whole_file(1000));
    // The attempt to read the range moved the stream, so it has to be put back to 0 before it can
    // serve as the whole file.
    EXPECT_EQ(short_file->position(), 0u);

    // 4 GiB or more cannot be read with one count nor held sensibly.
    const uint64_t big = 8ull << 30;
    ComGuard<ChunkedStream> big_file(new ChunkedStream(big, big, 1 << 20));
    answer = share_range("bytes=0-4294967295", big);
    // Both ends count, so 0 to 4294967295 is 2 to the power of 32 bytes, one more than the largest
    // count a ULONG can hold.
    ASSERT_EQ(answer.length, 1ull << 32);
    body = share_body(big_file.get(), answer, big);
    EXPECT_EQ(body.get(), static_cast<IStream*>(big_file.get()));
    EXPECT_EQ(answer, whole_file(big));
    EXPECT_EQ(big_file->position(), 0u);
}

// The handler on a share Wine serves, with an environment that makes (or fails) responses.
TEST(ServeShareRequest, AnswersOnlyWithAnEnvironmentThatMakesTheResponse) {
    WineShare share;
    ASSERT_TRUE(share.ok());
    std::string bytes(1000, '\0');
    // The values repeat every 251 bytes, so a body that starts at a wrong offset nearby does not
    // match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    ASSERT_TRUE(share.put("f.bin", bytes));
    ComGuard<FakeEnvironment> environment(new FakeEnvironment);

    ComGuard<FakeResourceRequest> request(new FakeResourceRequest(to_wide(share.url("f.bin")), L"bytes=100-199"));
    serve_share_request(environment.get(), nullptr, request.get());
    ASSERT_TRUE(request->response());
    EXPECT_EQ(request->response()->status, 206);
    EXPECT_EQ(request->response()->reason, L"Partial Content");
    const std::vector<BYTE> body = rest_of(request->response()->content.get());
    EXPECT_EQ(std::string(body.begin(), body.end()), bytes.substr(100, 100));

    // A fresh request, because the first one already carries a response and could not show that
    // none was set.
    request.reset(new FakeResourceRequest(to_wide(share.url("f.bin")), L""));
    serve_share_request(nullptr, nullptr, request.get());
    EXPECT_FALSE(request->response());
    // The same request can be used again since it is still unanswered. When the environment fails
    // to make the response, the request is left as it was.
    environment->fail = true;
    serve_share_request(environment.get(), nullptr, request.get());
    EXPECT_FALSE(request->response());
}

}  // namespace
