// audio_tap.cpp: the system-audio tap. The capture thread owns every capture object; the
// reader thread only flips audio_tap_running and joins, so the next command waits for the old
// loop's last pass (one drain, one send, one 10 ms pause).
#include "launcher/services/media/audio_tap.h"

#include <audioclient.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "launcher/core/wire.h"
#include "webview/detail/com.h"

using webview::detail::ComGuard;

// Turns what the default playback device plays into text lines of base64 16-bit samples.
// audiotap_start joins any old thread, sets this flag and launches audio_tap_thread, which opens
// the device, answers the request and then loops. Each pass drains the waiting packets through
// convert_packet and tap_sample into one pending buffer, which send_chunk sends once the interval
// has passed. Clearing the flag ends the loop at its next check; a failed set-up clears it from
// the capture thread itself.
std::atomic<bool> audio_tap_running{false};

namespace {

HRESULT create_real_enumerator(IMMDeviceEnumerator** out) {
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            reinterpret_cast<void**>(out));
}
ULONGLONG real_tick() { return GetTickCount64(); }
void real_sleep(DWORD ms) { Sleep(ms); }

// Never destroyed: every exit is ExitProcess, and a joinable std::thread destroyed at exit
// would end the process with std::terminate.
std::thread& audio_tap_thread_handle = *new std::thread;

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, which no mingw import library carries.
constexpr GUID subtype_ieee_float = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct CaptureState {
    std::string id;
    ComGuard<IMMDeviceEnumerator> enumerator;
    ComGuard<IMMDevice> device;
    ComGuard<IAudioClient> client;
    ComGuard<IAudioCaptureClient> capture;
    WAVEFORMATEX* format = nullptr;
    // Set when CoInitializeEx succeeded, so that CoUninitialize is called exactly as often as COM
    // asks for.
    bool com_initialised = false;

    // Interfaces go in reverse order of their making, and all before CoUninitialize, since a COM
    // pointer must not be released once its apartment is gone. Clearing format and com_initialised
    // keeps a second call from freeing or uninitialising twice.
    void release() {
        capture.reset();
        client.reset();
        device.reset();
        enumerator.reset();
        CoTaskMemFree(format);
        format = nullptr;
        if (com_initialised) CoUninitialize();
        com_initialised = false;
    }
};

// Ends a failed set-up with the request's one reply. The message goes into the JSON unescaped, so
// it must hold no quote or backslash. The thread stays joinable after this; the next audiotap_stop
// joins it.
void audiotap_fail(CaptureState& state, const char* message) {
    state.release();
    audio_tap_running.exchange(false);
    send_reply(state.id, std::string(R"({"ok":false,"code":"failed","message":")") + message + "\"}");
}

struct Stream {
    uint32_t channels;
    uint32_t rate;
    uint32_t bytes_per_sample;
    bool is_float;
};

// Appends frames × channels samples of one packet to the pending buffer.
void convert_packet(const Stream& s, const BYTE* data, UINT32 frames, DWORD flags, std::vector<int16_t>& pending) {
    const size_t start = pending.size();
    // The new samples start as zeros, so a silent packet needs no more than this resize and still
    // takes up its proper time in the chunk.
    pending.resize(start + size_t(frames) * s.channels, 0);
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) || !data) return;
    // Bytes per frame. With stereo 32-bit samples it is 8, so frame 3, channel 1 is read at 3 * 8
    // + 4 = 28.
    const size_t stride = size_t(s.bytes_per_sample) * s.channels;
    int16_t* out = pending.data() + start;
    for (UINT32 f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < s.channels; ++c)
            *out++ = tap_sample(data + f * stride + c * s.bytes_per_sample, s.is_float, s.bytes_per_sample);
}

void send_chunk(const Stream& s, const std::vector<int16_t>& samples, ULONGLONG tick) {
    char tail[80];
    // The third number counts frames, not samples: 9600 stereo samples give 4800. The division
    // relies on channels never being 0, which audio_tap_thread ensures.
    snprintf(tail, sizeof tail, "\t%d\t%d\t%d\t%llu", int(s.rate), int(s.channels), int(samples.size() / s.channels),
             static_cast<unsigned long long>(tick));
    send_line("AUDIOTAP " + base64_encode(samples.data(), samples.size() * sizeof(int16_t)) + tail);
}

void audio_tap_thread(AudioTapReq request) {
    CaptureState state;
    state.id = std::move(request.id);
    state.com_initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));

    if (FAILED(audio_tap_seams.create_enumerator(state.enumerator.out())) || !state.enumerator)
        return audiotap_fail(state, "MMDeviceEnumerator unavailable");
    if (FAILED(state.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, state.device.out())) || !state.device)
        return audiotap_fail(state, "no default render device");
    if (FAILED(state.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(state.client.out()))) ||
        !state.client)
        return audiotap_fail(state, "IAudioClient activation failed");
    if (FAILED(state.client->GetMixFormat(&state.format)) || !state.format) return audiotap_fail(state, "GetMixFormat failed");
    // The buffer length is in units of 100 ns, so this asks for one second, far more than the 10
    // ms pause between passes. Loopback needs shared mode and a render device.
    if (FAILED(state.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 10000000, 0, state.format, nullptr)))
        return audiotap_fail(state, "IAudioClient Initialize (loopback) failed");
    if (FAILED(state.client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(state.capture.out()))) ||
        !state.capture)
        return audiotap_fail(state, "IAudioCaptureClient unavailable");
    if (FAILED(state.client->Start())) return audiotap_fail(state, "IAudioClient Start failed");

    const WAVEFORMATEX& format = *state.format;
    const ULONGLONG interval = ULONGLONG(clamp_tap_interval(request.interval_ms));
    // Zero fields in the mix format fall back to 2 channels and 48000 Hz, as later code divides by
    // the channel count and sizes silence by the rate.
    const Stream s{format.nChannels ? format.nChannels : 2u, format.nSamplesPerSec ? uint32_t(format.nSamplesPerSec) : 48000u,
                   format.wBitsPerSample / 8u, mix_format_is_float(format)};
    // Sent after Start has succeeded and before the first chunk, so the receiver knows the format
    // before any data comes.
    send_reply(state.id, "{\"ok\":true,\"sampleRate\":" + std::to_string(s.rate) + ",\"channels\":" + std::to_string(s.channels) + "}");

    ULONGLONG last = audio_tap_seams.tick();
    std::vector<int16_t> pending;
    while (audio_tap_running.load()) {
        UINT32 packet = 0;
        // Several packets can queue up during one pause, so the queue is emptied on each pass. A
        // failed call ends this drain, and the next pass tries again.
        while (SUCCEEDED(state.capture->GetNextPacketSize(&packet)) && packet > 0) {
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            if (FAILED(state.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) break;
            convert_packet(s, data, frames, flags, pending);
            // The packet must be converted before this call, because data is not valid after it.
            state.capture->ReleaseBuffer(frames);
        }
        const ULONGLONG now = audio_tap_seams.tick();
        if (now - last >= interval) {
            // Loopback delivers no packets while nothing plays, so the gap is filled to keep
            // chunks coming: 48000 * 100 / 1000 = 4800 frames, or 9600 zeros in stereo.
            if (pending.empty()) pending.assign(size_t(s.rate * interval / 1000) * s.channels, 0);   // silence
            send_chunk(s, pending, now);
            pending = {};
            // Counting from now rather than from last + interval means a late pass is not followed
            // by a burst of short chunks.
            last = now;
        }
        audio_tap_seams.sleep(10);
    }
    // Samples still pending when the flag is cleared are dropped, not sent.
    state.client->Stop();
    state.release();
}

}  // namespace

AudioTapSeams audio_tap_seams = {create_real_enumerator, real_tick, real_sleep};

int32_t clamp_tap_interval(int32_t interval_ms) { return interval_ms < 20 ? 20 : interval_ms > 500 ? 500 : interval_ms; }

bool mix_format_is_float(const WAVEFORMATEX& format) {
    if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
    // The 22 bytes are what WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX; with fewer, the cast below
    // would read SubFormat past the end of the format.
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < 22) return false;
    return IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat, subtype_ieee_float);
}

int16_t tap_sample(const BYTE* p, bool is_float, uint32_t bytes) {
    if (is_float) {
        if (bytes != 4) return 0;
        float x;
        std::memcpy(&x, p, 4);
        // Clamping comes first because a mix can exceed full scale, and a larger value would wrap
        // round in the 16-bit cast. So 1.5 becomes 32767 and -1.0 becomes -32767.
        x = x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x;
        return static_cast<int16_t>(static_cast<uint16_t>(lrintf(x * 32767.0f)));
    }
    switch (bytes) {
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        // Drops the lowest of three little-endian bytes: 56 34 12 gives 0x1234.
        case 3: return static_cast<int16_t>(uint16_t(p[1]) | uint16_t(p[2]) << 8);
        case 4: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<int16_t>(v >> 16);
        }
        default: return 0;
    }
}

std::string base64_encode(const void* data, size_t size) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    }
    if (const size_t left = size - i) {
        // One or two bytes are left, and in[i + 1] is read only when there are two. The single
        // byte 0x4D gives the indexes 19 and 16, hence "TQ==".
        const uint32_t v = uint32_t(in[i]) << 16 | (left == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += left == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

void audiotap_start(AudioTapReq request) {
    // Scope "app" gets the same capture of the whole device as "system".
    if (request.scope == "app") request.scope = "system";
    if (request.scope != "system") {
        send_reply(request.id, R"({"ok":false,"code":"unsupported","message":"unknown audioTap scope"})");
        return;
    }
    // The old thread must be joined before the flag is set again, or its loop could miss the stop
    // and run on. Assigning to a std::thread that is still joinable would also end the process.
    audiotap_stop();
    // Set before the thread starts, or the new loop could find it false and end at once.
    audio_tap_running.exchange(true);
    audio_tap_thread_handle = std::thread(audio_tap_thread, std::move(request));
}

void audiotap_stop() {
    audio_tap_running.exchange(false);
    // Not joinable when no capture was started or the last one has been joined already, so
    // repeated stops do nothing.
    if (audio_tap_thread_handle.joinable()) audio_tap_thread_handle.join();
}

void reset_audio_tap() {
    // Joined first, because the capture thread reads the seams without a lock.
    audiotap_stop();
    audio_tap_seams = {create_real_enumerator, real_tick, real_sleep};
}
