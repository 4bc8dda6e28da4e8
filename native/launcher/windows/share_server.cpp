// share_server.cpp: the network-share file server behind every webview's file:// filter.
#include "launcher/windows/share_server.h"

#include <shlwapi.h>

#include "launcher/core/text.h"
#include "launcher/windows/webview_hooks.h"
#include "webview/detail/webview2.h"

using webview::detail::ComGuard;
using webview::detail::CoTaskText;

namespace {

// Gives 0 to 15 for a digit of either case and -1 for anything else; share_path relies on the
// negative value to refuse a malformed pair.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The request's Range header, empty when it has none.
std::string range_header(ICoreWebView2WebResourceRequest* request) {
    // Each failure here, a request without the header included, ends in an empty text, which
    // share_range answers with the whole file.
    ComGuard<ICoreWebView2HttpRequestHeaders> headers;
    if (FAILED(request->get_Headers(headers.out())) || !headers) return {};
    CoTaskText value;
    if (FAILED(headers->GetHeader(L"Range", value.out())) || !value) return {};
    return to_utf8(value.get());
}

// Positions count from the start of the file, so the result doesn't depend on what an earlier
// attempt already read.
bool seek_to(IStream* stream, uint64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SUCCEEDED(stream->Seek(to, STREAM_SEEK_SET, nullptr));
}

// The next length bytes of the stream in movable memory, read until they are all there (Read
// may give fewer than asked); null when memory or bytes are missing.
HGLOBAL read_whole(IStream* stream, ULONG length) {
    // On success the caller owns the memory and must free it or pass it on; every failure path
    // frees it here.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, length);
    auto* bytes = memory ? static_cast<BYTE*>(GlobalLock(memory)) : nullptr;
    if (!bytes) {
        if (memory) GlobalFree(memory);
        return nullptr;
    }
    ULONG done = 0;
    while (done < length) {
        ULONG got = 0;
        // A read that succeeds with zero bytes means the file ended early; without this test the
        // loop would never finish.
        if (FAILED(stream->Read(bytes + done, length - done, &got)) || got == 0) break;
        done += got;
    }
    GlobalUnlock(memory);
    if (done == length) return memory;
    GlobalFree(memory);
    return nullptr;
}

// The bounded range in a memory stream exactly as long (the memory may be larger than asked).
ComGuard<IStream> range_in_memory(IStream* file, const ShareRange& answer) {
    ComGuard<IStream> copy;
    // The length is cast to a 32-bit ULONG below: 4294967296 bytes would become 0. An empty result
    // makes share_body fall back to the whole file.
    if (answer.length > MAXDWORD) return copy;
    HGLOBAL memory = read_whole(file, static_cast<ULONG>(answer.length));
    if (!memory) return copy;
    // TRUE hands the memory to the stream, which frees it on its last release. When no stream was
    // made, it is still ours to free.
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, copy.out())) || !copy) {
        GlobalFree(memory);
        return copy;
    }
    ULARGE_INTEGER size;
    size.QuadPart = answer.length;
    // A new memory stream takes its size from the allocation, which can be rounded up; unless
    // trimmed, the body could be longer than the Content-Length announced. Releasing the stream on
    // failure frees the memory too.
    if (FAILED(copy->SetSize(size))) copy.reset();
    return copy;
}

}  // namespace

std::optional<std::string> share_path(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() <= scheme.size() || url.substr(0, scheme.size()) != scheme || url[scheme.size()] == '/')
        return std::nullopt;
    std::string path = "\\\\";
    for (size_t i = scheme.size(); i < url.size(); ++i) {
        char c = url[i];
        // A "%" with fewer than two characters after it is kept as it stands. For "%41" the digits
        // 4 and 1 give 4 * 16 + 1 = 65, "A".
        if (c == '%' && i + 2 < url.size()) {
            const int high = hex_value(url[i + 1]), low = hex_value(url[i + 2]);
            if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Runs on the decoded character, so "%2F" becomes a separator just as a plain slash does.
        path += c == '/' ? '\\' : c;
    }
    // The host is checked after decoding, so "%2E" is caught as "." too. With no further backslash
    // the count is huge and the view simply takes the rest of the path.
    const std::string_view host = std::string_view(path).substr(2, path.find('\\', 2) - 2);
    if (host.empty() || host == "." || host == "?") return std::nullopt;
    return path;
}

// first and last stay 0 and carry no meaning while partial is false.
ShareRange whole_file(uint64_t size) { return {false, 0, 0, size}; }

// For 1000 bytes, "bytes=100-199" gives first 100, last 199 and length 100, while "bytes=100-"
// gives 100 to 999 and length 900.
ShareRange share_range(std::string_view range, uint64_t size) {
    constexpr std::string_view unit = "bytes=";
    if (range.substr(0, unit.size()) != unit) return whole_file(size);
    const std::string_view spec = range.substr(unit.size());
    const int64_t start = atoll_clamped(spec);
    // An empty file always leaves here, since no start lies below size 0; that keeps size - 1
    // below from wrapping round.
    if (start < 0 || static_cast<uint64_t>(start) >= size) return whole_file(size);
    const uint64_t first = static_cast<uint64_t>(start), last = size - 1;
    uint64_t end = last;
    const size_t dash = spec.find('-');
    if (dash != std::string_view::npos && dash + 1 < spec.size()) {
        // An end past the file, or before the start, runs to the last byte.
        const int64_t given = atoll_clamped(spec.substr(dash + 1));
        // The comparison with start also rules out negative numbers before the cast. An end of
        // 5000 in a 1000-byte file leaves end at 999.
        if (given >= start && static_cast<uint64_t>(given) < size) end = static_cast<uint64_t>(given);
    }
    return {true, first, end, end - first + 1};
}

// Must be given the answer as share_body left it, because that call can turn a range into the
// whole file. Bytes 100 to 199 of 1000 give "Content-Length: 100" and "Content-Range: bytes
// 100-199/1000".
std::wstring share_headers(const ShareRange& answer, uint64_t size) {
    std::string text = "Access-Control-Allow-Origin: *\nAccept-Ranges: bytes\nContent-Length: " +
                       std::to_string(answer.length);
    if (answer.partial)
        text += "\nContent-Range: bytes " + std::to_string(answer.first) + "-" + std::to_string(answer.last) + "/" +
                std::to_string(size);
    return to_wide(text);
}

ComGuard<IStream> share_body(IStream* file, ShareRange& answer, uint64_t size) {
    ComGuard<IStream> body;
    if (answer.partial && seek_to(file, answer.first)) {
        // Only a range that reaches the last byte can use the file's stream directly, because its
        // reader goes on to the end of the stream; a shorter range needs a copy that stops in
        // time.
        if (answer.last + 1 == size) {
            // The guard releases one reference of its own, and the caller keeps the one it holds.
            file->AddRef();
            body.reset(file);
            return body;
        }
        body = range_in_memory(file, answer);
        if (body) return body;
    }
    // Reached for a whole-file answer and for a range that failed. The seek to 0 is needed in the
    // second case, as the attempt may have moved the stream.
    answer = whole_file(size);
    if (seek_to(file, 0)) {
        file->AddRef();
        body.reset(file);
    }
    return body;
}

// Turns the URL into a path, finds the size, opens the file, then settles range, body and headers
// in that order. Each early return sets no response, which is what leaves the request to the
// runtime.
void serve_share_request(ICoreWebView2Environment* environment, ICoreWebView2*,
                         ICoreWebView2WebResourceRequestedEventArgs* args) {
    // Without an environment no response can be made: the runtime keeps the request.
    if (!environment || !args) return;
    ComGuard<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request) return;
    CoTaskText uri;
    const std::string url = SUCCEEDED(request->get_Uri(uri.out())) && uri ? to_utf8(uri.get()) : std::string();
    const std::optional<std::string> path = share_path(url);
    if (!path) return;
    const std::string range = range_header(request.get());
    request.reset();

    // A missing file, an unreachable share, no access, a folder: left to the runtime.
    const std::wstring wide_path = to_wide(*path);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExW(wide_path.c_str(), GetFileExInfoStandard, &info)) return;
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    ComGuard<IStream> file;
    // Denying nothing lets other programs go on reading and writing the file while it is being
    // served.
    if (FAILED(SHCreateStreamOnFileEx(wide_path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL,
                                      FALSE, nullptr, file.out())) ||
        !file)
        return;

    ShareRange answer = share_range(range, size);
    ComGuard<IStream> body = share_body(file.get(), answer, size);
    // The body has its own reference to the stream or its own copy of the bytes, so this one can
    // go.
    file.reset();
    if (!body) return;
    const std::wstring headers = share_headers(answer, size);
    ComGuard<ICoreWebView2WebResourceResponse> response;
    // Status, reason and headers all come from the answer after share_body, so a range that fell
    // back is sent as a plain 200.
    if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), answer.partial ? 206 : 200,
                                                         answer.partial ? L"Partial Content" : L"OK",
                                                         headers.c_str(), response.out())) &&
        response)
        args->put_Response(response.get());
}
