// share_bench.cpp: the share server in process against reading the share directly. A 64 MiB
// file on a share Wine serves; 1 MiB ranges at random offsets, each answered by the handler
// (its body read back) and read with SHCreateStreamOnFileEx, Seek and Read, taking turns; then
// the same for open ranges (a start and no end), which the handler streams from the file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <shlwapi.h>

#include "launcher/windows/webview_hooks.h"
#include "web_resource_fakes.h"
#include "wine_share.h"

using namespace korvel_test;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t file_size = 64ull << 20, range_size = 1ull << 20;

double ms_between(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Reads the stream to its end in 1 MiB pieces; the bytes read.
uint64_t drain(IStream* stream, std::vector<char>& buffer) {
    uint64_t total = 0;
    for (ULONG got = 0; SUCCEEDED(stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got)) && got > 0; got = 0)
        total += got;
    return total;
}

// One range through the handler: the body's bytes, 0 when it was not served.
uint64_t through_handler(ICoreWebView2Environment* environment, const std::wstring& url, uint64_t first, bool bounded,
                         std::vector<char>& buffer) {
    std::wstring range = L"bytes=" + std::to_wstring(first) + L"-";
    if (bounded) range += std::to_wstring(first + range_size - 1);
    ComGuard<FakeResourceRequest> request(new FakeResourceRequest(url, range));
    serve_share_request(environment, nullptr, request.get());
    return request->response() && request->response()->content ? drain(request->response()->content.get(), buffer) : 0;
}

// The same bytes read directly.
uint64_t directly(const std::wstring& path, uint64_t first, bool bounded, std::vector<char>& buffer) {
    ComGuard<IStream> stream;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                      nullptr, stream.out())))
        return 0;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(first);
    if (FAILED(stream->Seek(to, STREAM_SEEK_SET, nullptr))) return 0;
    if (!bounded) return drain(stream.get(), buffer);
    uint64_t total = 0;
    for (ULONG got = 0; total < range_size; total += got, got = 0)
        if (FAILED(stream->Read(buffer.data() + total, static_cast<ULONG>(range_size - total), &got)) || got == 0) break;
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

bool share_bench() {
    WineShare share;
    std::string bytes(file_size, '\0');
    std::mt19937_64 random(18);
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const uint64_t word = random();
        std::copy_n(reinterpret_cast<const char*>(&word), 8, bytes.data() + i);
    }
    if (!share.ok() || !share.put("big.bin", bytes)) {
        fprintf(stderr, "bench: cannot make the share file\n");
        return false;
    }
    bytes = {};
    const std::wstring url = to_wide(share.url("big.bin")), path = share.unc("big.bin");
    ComGuard<FakeEnvironment> environment(new FakeEnvironment);
    std::vector<char> buffer(range_size);
    directly(path, 0, false, buffer);   // the whole file once, so that both sides read it cached

    for (const bool bounded : {true, false}) {
        const int rounds = bounded ? 200 : 24;
        std::vector<double> handler, direct;
        for (int round = 0; round < rounds; ++round) {
            const uint64_t first = random() % (file_size - range_size + 1);
            const uint64_t expected = bounded ? range_size : file_size - first;
            for (int turn = 0; turn < 2; ++turn) {
                const bool handler_turn = (turn == 0) == (round % 2 == 0);
                const auto start = Clock::now();
                const uint64_t got = handler_turn ? through_handler(environment.get(), url, first, bounded, buffer)
                                                  : directly(path, first, bounded, buffer);
                (handler_turn ? handler : direct).push_back(ms_between(start, Clock::now()));
                if (got != expected) {
                    fprintf(stderr, "bench: %s read %llu of %llu bytes at %llu\n", handler_turn ? "the handler" : "the direct read",
                            static_cast<unsigned long long>(got), static_cast<unsigned long long>(expected),
                            static_cast<unsigned long long>(first));
                    return false;
                }
            }
        }
        const double h = median(handler), d = median(direct);
        printf("%-30s %10.3f ms   %-22s %10.3f ms   ratio %6.2f\n",
               bounded ? "share 1 MiB range, handler" : "share open range, handler", h,
               "Seek+Read directly", d, h / d);
    }
    return true;
}
