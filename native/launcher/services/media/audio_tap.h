// audio_tap.h: AUDIOTAP and "AUDIOTAP STOP": WASAPI loopback capture of the default playback
// device on a thread of its own, sent as base64 chunks of 16-bit PCM. Started and stopped on
// the pipe reader thread; at most one capture runs.
#pragma once
#include <windows.h>
#include <mmreg.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "launcher/core/records.h"

// The capture loop runs while this is set.
extern std::atomic<bool> audio_tap_running;

// Seams of the capture thread: the device enumerator, the clock and the pause between passes.
struct AudioTapSeams {
    HRESULT (*create_enumerator)(IMMDeviceEnumerator** out);
    ULONGLONG (*tick)();
    void (*sleep)(DWORD ms);
};
extern AudioTapSeams audio_tap_seams;

// Reader thread. Refuses an unknown scope at once; otherwise stops and joins a running capture
// and starts a new one, whose thread answers the request.
void audiotap_start(AudioTapReq request);
// Reader thread. Stops and joins the capture, if any. No reply.
void audiotap_stop();

// The pieces of the capture loop.
int32_t clamp_tap_interval(int32_t interval_ms);          // 20..500
bool mix_format_is_float(const WAVEFORMATEX& format);
// One sample of the mix format as signed 16 bits; formats without a rule give 0.
int16_t tap_sample(const BYTE* sample, bool is_float, uint32_t bytes_per_sample);
// RFC 4648 with padding, on one line.
std::string base64_encode(const void* data, size_t size);

// Tests: stops a capture and puts the real enumerator and clock back.
void reset_audio_tap();
