// capture_bench.cpp: CAPTURE of the first display, from the line to its GOT, against the bare
// calls of the same work in this process:
//   grab        EnumDisplayMonitors and GetMonitorInfo for the display, GetDC, a compatible DC
//               and bitmap, BitBlt of the display's rectangle (SRCCOPY | CAPTUREBLT, as the
//               launcher), GetDIBits of its pixels into memory
//   grab + PNG  the same BitBlt, then the PNG written to a temporary file through GDI+
//               (GdipCreateBitmapFromHBITMAP and GdipSaveImageToFile with the PNG encoder:
//               save_bitmap_png, the launcher's own encoding, so both encode alike)
// The launcher's figure also holds what the bare ones do not: the pipe both ways, the reader,
// the hand-over to the UI thread and the reply line. Every PNG is deleted again.
#include "capture_bench.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "standin_launcher.h"   // winsock2.h and windows.h first
#include "launcher/services/media/capture.h"
#include "launcher/services/media/imaging.h"

using namespace korvel_test;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool first_display(RECT* rect) {
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect_capture_monitor_proc, reinterpret_cast<LPARAM>(&monitors));
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitors.empty() || !GetMonitorInfoW(monitors[0], &info)) return false;
    *rect = info.rcMonitor;
    return true;
}

// The bare grab of the first display, then its pixels read out or its PNG written.
bool bare_capture(bool png) {
    RECT r;
    if (!first_display(&r)) return false;
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    bool ok = BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
    SelectObject(memory, old);
    if (ok && png) {
        const std::string path = save_bitmap_png(bitmap, nullptr, nullptr);
        ok = !path.empty();
        if (ok) DeleteFileW(to_wide(path).c_str());
    } else if (ok) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        ok = GetDIBits(memory, bitmap, 0, h, pixels.data(), &info, DIB_RGB_COLORS) == h;
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

// The path in a GOT line's JSON, unescaped (only backslashes are escaped in a temp path).
std::string reply_path(const std::string& line) {
    const size_t at = line.find("\"path\":\"");
    if (at == std::string::npos) return {};
    std::string path;
    for (size_t i = at + 8; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        path += line[i];
    }
    return path;
}

}  // namespace

bool capture_figures(const std::wstring& exe, const std::string& build, const BenchNote& note) {
    StandinLauncher l;
    if (!copy_file(exe, l.exe()) || !install_standin_loader(l.folder) ||
        !l.start("https://bench.example/", {{"KORVEL_NO_MAIN_WINDOW", "1"}}) || !l.backend.expect_line("^SYS theme ", 30s)) {
        fprintf(stderr, "bench: no headless %s for CAPTURE\n", build.c_str());
        return false;
    }
    constexpr int rounds = 10;
    std::vector<double> captures, grabs, encoded;
    for (int i = 0; i < rounds; ++i) {
        const std::string id = "cap" + std::to_string(i);
        auto start = Clock::now();
        l.backend.send("CAPTURE " + id + " 0");
        auto line = l.backend.expect_line("^GOT " + id + " ", 30s);
        if (!line || line->find("\"ok\":true") == std::string::npos) {
            fprintf(stderr, "bench: CAPTURE failed: %s\n", line ? line->c_str() : "no answer");
            return false;
        }
        captures.push_back(ms_since(start));
        DeleteFileW(to_wide(reply_path(*line)).c_str());
        start = Clock::now();
        if (!bare_capture(false)) return false;
        grabs.push_back(ms_since(start));
        start = Clock::now();
        if (!bare_capture(true)) return false;
        encoded.push_back(ms_since(start));
    }
    l.backend.send("QUIT");
    l.backend.wait_exit(10s);
    const double c = median_of(captures), b = median_of(encoded);
    note(build + " CAPTURE of the first display (ms)", c);
    note("bare grab: BitBlt + GetDIBits of the display (ms)", median_of(grabs));
    note("bare grab + PNG: BitBlt + GDI+ PNG file (ms)", b);
    note(build + " CAPTURE / bare grab + PNG (ratio)", b > 0 ? c / b : 0);
    return true;
}

double file_bytes(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<double>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}
