// fake_audio_device.h: a fake WASAPI chain for the audio tap (enumerator, device, IAudioClient,
// IAudioCaptureClient) that feeds the packets of fake_audio_rig, on a fake clock that moves 10 ms
// per pause or on the real one. Shared by the tap's tests and the bench.
#pragma once
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace korvel_test {

// Feeds queued packets to code that walks the WASAPI chain: fake_audio_enumerator hands out an
// enumerator, which makes a device, which makes a client, which makes a capture, and the caller
// owns the first reference to each. They all read the one global fake_audio_rig, so a test sets
// its format, packets and clock beforehand, and sets fail to the step that should break. The rig's
// lock is taken only around the packet queue in the capture's methods. The other fields are read
// without it, so the plain ones must be settled before another thread uses the chain.
enum class AudioFail { none, enumerator, endpoint, activate, mix_format, null_format, initialize, service, start };

struct AudioPacket {
    // In milliseconds on the clock of fake_audio_device_time(). Only the front packet is looked
    // at, so a late one in front holds back those behind it.
    ULONGLONG due;               // available from this tick on
    std::vector<BYTE> bytes;     // empty: a null data pointer
    // Reported as given and never checked against bytes, so a packet without data can still
    // announce frames.
    UINT32 frames;
    DWORD flags = 0;
};

// What the next capture's device offers.
struct FakeAudioRig {
    // Guards packets: a test that adds some while a capture is running must hold it.
    std::mutex lock;
    AudioFail fail = AudioFail::none;
    WAVEFORMATEXTENSIBLE format{};
    std::deque<AudioPacket> packets;
    std::atomic<int> live{0};   // fake objects not yet released
    // Starts at 1000, so on the fake clock a packet due at 1000 or earlier is ready at once.
    std::atomic<ULONGLONG> now{1000};
    bool fake_clock = true;     // false: GetTickCount64 and Sleep
    ULONGLONG (*device_clock)() = nullptr;   // the packets' due times on another clock (ms)
};
inline FakeAudioRig fake_audio_rig;

inline ULONGLONG fake_audio_tick() { return fake_audio_rig.fake_clock ? fake_audio_rig.now.load() : GetTickCount64(); }
// Decides only when packets come due. With device_clock set, it can run apart from
// fake_audio_tick(), as a device clock does from the system's.
inline ULONGLONG fake_audio_device_time() { return fake_audio_rig.device_clock ? fake_audio_rig.device_clock() : fake_audio_tick(); }
inline void fake_audio_sleep(DWORD ms) {
    if (!fake_audio_rig.fake_clock) return Sleep(ms);
    fake_audio_rig.now += ms;
    // The fake clock has already moved by the full ms; this short real sleep lets other threads
    // run, where a polling loop would otherwise spin.
    Sleep(1);
}

// Variadic because the commas inside a method's parameter list would otherwise split it into
// several macro arguments.
#define KORVEL_FAKE_AUDIO_NOT_USED(...) \
    HRESULT STDMETHODCALLTYPE __VA_ARGS__ override { return E_NOTIMPL; }

template <class I>
struct FakeAudioObject : I {
    // Starts at the creator's own reference, so a new object goes straight into an out parameter
    // without AddRef.
    std::atomic<ULONG> refs{1};
    FakeAudioObject() { ++fake_audio_rig.live; }
    // Must be virtual: Release deletes through this base, and the derived object's members, such
    // as FakeCapture::current, have to be destroyed too.
    virtual ~FakeAudioObject() { --fake_audio_rig.live; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, __uuidof(I))) return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Keep the decrement's own result: once the count has dropped, another thread may release
        // the object, so refs must not be read again.
        const ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
};

struct FakeCapture final : FakeAudioObject<IAudioCaptureClient> {
    // Owns the bytes that GetBuffer's pointer refers to, since the packet has left the queue by
    // then. The next GetBuffer replaces them.
    AudioPacket current;
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
        std::lock_guard<std::mutex> hold(fake_audio_rig.lock);
        // A packet due exactly now counts as ready. Nothing ready is reported as success with 0
        // frames, so a packet of 0 frames looks the same as none.
        const auto& packets = fake_audio_rig.packets;
        *frames = !packets.empty() && packets.front().due <= fake_audio_device_time() ? packets.front().frames : 0;
        return S_OK;
    }
    // Takes the front packet without looking at its due time or at whether there is one, so call
    // it only after GetNextPacketSize gave a nonzero count. The two position outputs are left
    // unwritten.
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override {
        std::lock_guard<std::mutex> hold(fake_audio_rig.lock);
        current = std::move(fake_audio_rig.packets.front());
        fake_audio_rig.packets.pop_front();
        *data = current.bytes.empty() ? nullptr : current.bytes.data();
        *frames = current.frames;
        *flags = current.flags;
        return S_OK;
    }
    // Nothing to give back: GetBuffer has already removed the packet from the queue.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override { return S_OK; }
};

struct FakeAudioClient final : FakeAudioObject<IAudioClient> {
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** out) override {
        if (fake_audio_rig.fail == AudioFail::mix_format) return E_FAIL;
        // Success with a null format, which a caller that checks only the HRESULT would go on to
        // dereference.
        if (fake_audio_rig.fail == AudioFail::null_format) return *out = nullptr, S_OK;
        // The caller frees this with CoTaskMemFree, as with the real method. The whole extensible
        // structure is copied, so SubFormat can be read through the returned pointer.
        auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        *copy = fake_audio_rig.format;
        *out = &copy->Format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME period,
                                         const WAVEFORMATEX* format, LPCGUID) override {
        // Accepts one exact call: shared loopback with a buffer of 10000000 units of 100 ns, which
        // is 1 second, and period 0. If the tap asks for something else, this check has to change
        // with it.
        const bool as_asked = mode == AUDCLNT_SHAREMODE_SHARED && flags == AUDCLNT_STREAMFLAGS_LOOPBACK && duration == 10000000 &&
                              period == 0 && format;
        return fake_audio_rig.fail == AudioFail::initialize || !as_asked ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** out) override {
        if (fake_audio_rig.fail == AudioFail::service || !IsEqualIID(riid, __uuidof(IAudioCaptureClient))) return E_NOINTERFACE;
        *out = static_cast<IAudioCaptureClient*>(new FakeCapture);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override { return fake_audio_rig.fail == AudioFail::start ? E_FAIL : S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    KORVEL_FAKE_AUDIO_NOT_USED(GetBufferSize(UINT32*))
    KORVEL_FAKE_AUDIO_NOT_USED(GetStreamLatency(REFERENCE_TIME*))
    KORVEL_FAKE_AUDIO_NOT_USED(GetCurrentPadding(UINT32*))
    KORVEL_FAKE_AUDIO_NOT_USED(IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**))
    KORVEL_FAKE_AUDIO_NOT_USED(GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*))
    KORVEL_FAKE_AUDIO_NOT_USED(Reset())
    KORVEL_FAKE_AUDIO_NOT_USED(SetEventHandle(HANDLE))
};

struct FakeAudioDevice final : FakeAudioObject<IMMDevice> {
    HRESULT STDMETHODCALLTYPE Activate(REFIID riid, DWORD, PROPVARIANT*, void** out) override {
        if (fake_audio_rig.fail == AudioFail::activate || !IsEqualIID(riid, __uuidof(IAudioClient))) return E_NOINTERFACE;
        *out = static_cast<IAudioClient*>(new FakeAudioClient);
        return S_OK;
    }
    KORVEL_FAKE_AUDIO_NOT_USED(OpenPropertyStore(DWORD, IPropertyStore**))
    KORVEL_FAKE_AUDIO_NOT_USED(GetId(LPWSTR*))
    KORVEL_FAKE_AUDIO_NOT_USED(GetState(DWORD*))
};

struct FakeAudioEnumerator final : FakeAudioObject<IMMDeviceEnumerator> {
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
        // Loopback records what an output device plays, so only the default render endpoint is
        // offered.
        if (fake_audio_rig.fail == AudioFail::endpoint || flow != eRender || role != eConsole) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        *out = new FakeAudioDevice;
        return S_OK;
    }
    KORVEL_FAKE_AUDIO_NOT_USED(EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**))
    KORVEL_FAKE_AUDIO_NOT_USED(GetDevice(LPCWSTR, IMMDevice**))
    KORVEL_FAKE_AUDIO_NOT_USED(RegisterEndpointNotificationCallback(IMMNotificationClient*))
    KORVEL_FAKE_AUDIO_NOT_USED(UnregisterEndpointNotificationCallback(IMMNotificationClient*))
};
#undef KORVEL_FAKE_AUDIO_NOT_USED

inline HRESULT fake_audio_enumerator(IMMDeviceEnumerator** out) {
    if (fake_audio_rig.fail == AudioFail::enumerator) return REGDB_E_CLASSNOTREG;
    *out = new FakeAudioEnumerator;
    return S_OK;
}

inline constexpr GUID subtype_float = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID subtype_pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

inline WAVEFORMATEXTENSIBLE mix_format(WORD tag, WORD bits, WORD channels, DWORD rate, GUID sub = subtype_pcm) {
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = tag;
    f.Format.nChannels = channels;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = bits;
    // 22 is what the extensible structure adds to WAVEFORMATEX: 40 - 18 bytes. The fields not set
    // here, such as nBlockAlign and nAvgBytesPerSec, stay 0.
    f.Format.cbSize = tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0;
    f.SubFormat = sub;
    return f;
}

// Copies the values' raw memory, so T must be trivially copyable. Two 16-bit samples give 4 bytes;
// an empty list gives an empty vector, which GetBuffer hands out as a null pointer.
template <class T>
std::vector<BYTE> bytes_of(std::initializer_list<T> values) {
    std::vector<BYTE> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

}  // namespace korvel_test
