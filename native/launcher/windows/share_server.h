// share_server.h: file://host/share/... requests of every webview answered from the network path
// \\host\share\..., honouring one byte range so that media elements can seek; every other
// request stays with the runtime. serve_share_request (webview_hooks.h) is the entry; the
// pieces below are its pure steps. UI thread only.
#pragma once
#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webview/detail/com.h"

// The network path a file:// URL names, "\\host\share\..." (UTF-8), its %XX pairs decoded and
// every "/" a "\". None for a URL that is no share's: not "file://" followed by a host, a host
// that is empty, "." or "?" (device paths of this machine, not shares), or a "%" pair that is
// not two hexadecimal digits or gives a zero byte (which would cut the path short).
std::optional<std::string> share_path(std::string_view url);

// What is served of a file of a given size.
struct ShareRange {
    bool partial = false;   // 206 with Content-Range; else 200 and the whole file
    uint64_t first = 0;     // the first and last byte served (a range answer only)
    uint64_t last = 0;
    uint64_t length = 0;    // the bytes in the body
    bool operator==(const ShareRange&) const = default;
};

ShareRange whole_file(uint64_t size);
// The answer to a Range header's text ("" without one): a single "bytes=first-last" range, an
// open end or an end past the file running to its last byte; a suffix range, a start outside
// the file or another unit give the whole file. Numbers are held at the 64-bit limits.
ShareRange share_range(std::string_view range, uint64_t size);
// The response's header lines, separated by a line feed alone.
std::wstring share_headers(const ShareRange& answer, uint64_t size);

// The body of the answer from the file's stream: the stream itself from position 0, or from the
// range's first byte when the range runs to the end; a bounded range read whole into memory.
// A range that cannot be held or read whole (no memory, 4 GiB or more, the file ends early)
// turns the answer into the whole file, so that the headers never announce bytes the body lacks.
// Empty when even that cannot be positioned.
webview::detail::ComGuard<IStream> share_body(IStream* file, ShareRange& answer, uint64_t size);
