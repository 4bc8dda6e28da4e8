// The audio tap through a fake device chain and a fake clock that moves 10 ms per pass.
#include "launcher/services/media/audio_tap.h"

#include <gtest/gtest.h>
#include <audioclient.h>
#include <wincrypt.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/core/wire.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Variadic because the parameter lists contain commas, which would otherwise split them into
// several macro arguments. The interfaces' methods are pure virtual, so even those not needed must
// be defined before a fake can be created.
#define NOT_USED(...) \
    HRESULT STDMETHODCALLTYPE __VA_ARGS__ override { return E_NOTIMPL; }

// The step of the set-up that is to fail, in the order the steps are taken. Each fake compares
// rig.fail with its own step, so the steps before it succeed and hand out real objects that then
// have to be released.
enum class Fail { none, enumerator, endpoint, activate, mix_format, null_format, initialize, service, start };

struct Packet {
    ULONGLONG due;               // available from this tick on
    std::vector<BYTE> bytes;     // empty: a null data pointer
    UINT32 frames;
    DWORD flags = 0;
};

// What the next capture's device offers.
struct Rig {
    // Guards packets, which the capture takes from while the test owns the rig. live and now are
    // atomics and are read without it.
    std::mutex lock;
    Fail fail = Fail::none;
    WAVEFORMATEXTENSIBLE format{};
    std::deque<Packet> packets;
    std::atomic<int> live{0};   // fake objects not yet released
    std::atomic<ULONGLONG> now{1000};
    bool fake_clock = true;
} rig;

// Reference counting shared by the fakes. The count starts at 1, so the pointer from new is
// already the reference the caller receives. Construction and destruction move rig.live, which
// lets a test see a missing Release as a number above zero.
template <class I>
struct Fake : I {
    std::atomic<ULONG> refs{1};
    Fake() { ++rig.live; }
    // Has to be virtual: Release deletes through this base, and FakeCapture's packet must be
    // destroyed with it.
    virtual ~Fake() { --rig.live; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, __uuidof(I))) return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result of the decrement is kept in a local, because refs must not be read again once
        // the object may be deleted.
        const ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
};

struct FakeCapture final : Fake<IAudioCaptureClient> {
    // Keeps the bytes alive after the packet has left the queue; the pointer handed out by
    // GetBuffer stays valid until the next GetBuffer.
    Packet current;
    // Only the front packet is considered, and 0 frames means nothing is ready yet. A packet due
    // at 1010 is therefore invisible at tick 1000 and holds back those queued behind it.
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
        std::lock_guard<std::mutex> hold(rig.lock);
        *frames = !rig.packets.empty() && rig.packets.front().due <= rig.now.load() ? rig.packets.front().frames : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override {
        std::lock_guard<std::mutex> hold(rig.lock);
        // Takes the front without a check, so GetNextPacketSize must have reported frames first.
        current = rig.packets.front();
        rig.packets.pop_front();
        *data = current.bytes.empty() ? nullptr : current.bytes.data();
        *frames = current.frames;
        *flags = current.flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override { return S_OK; }
};

struct FakeClient final : Fake<IAudioClient> {
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** out) override {
        if (rig.fail == Fail::mix_format) return E_FAIL;
        // The awkward case of success with a null format; the comma sets the pointer and returns
        // S_OK in one statement.
        if (rig.fail == Fail::null_format) return *out = nullptr, S_OK;
        // Allocated with CoTaskMemAlloc because the caller of GetMixFormat owns the block and
        // frees it with CoTaskMemFree.
        auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        *copy = rig.format;
        *out = &copy->Format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME period,
                                         const WAVEFORMATEX* format, LPCGUID) override {
        // Refuses whatever is not a shared loopback stream with a buffer of 10000000 units of 100
        // ns, one second, so wrong arguments show up as a failed set-up.
        const bool as_asked = mode == AUDCLNT_SHAREMODE_SHARED && flags == AUDCLNT_STREAMFLAGS_LOOPBACK && duration == 10000000 &&
                              period == 0 && format;
        return rig.fail == Fail::initialize || !as_asked ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** out) override {
        if (rig.fail == Fail::service || !IsEqualIID(riid, __uuidof(IAudioCaptureClient))) return E_NOINTERFACE;
        *out = static_cast<IAudioCaptureClient*>(new FakeCapture);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override { return rig.fail == Fail::start ? E_FAIL : S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    NOT_USED(GetBufferSize(UINT32*))
    NOT_USED(GetStreamLatency(REFERENCE_TIME*))
    NOT_USED(GetCurrentPadding(UINT32*))
    NOT_USED(IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**))
    NOT_USED(GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*))
    NOT_USED(Reset())
    NOT_USED(SetEventHandle(HANDLE))
};

struct FakeDevice final : Fake<IMMDevice> {
    HRESULT STDMETHODCALLTYPE Activate(REFIID riid, DWORD, PROPVARIANT*, void** out) override {
        if (rig.fail == Fail::activate || !IsEqualIID(riid, __uuidof(IAudioClient))) return E_NOINTERFACE;
        *out = static_cast<IAudioClient*>(new FakeClient);
        return S_OK;
    }
    NOT_USED(OpenPropertyStore(DWORD, IPropertyStore**))
    NOT_USED(GetId(LPWSTR*))
    NOT_USED(GetState(DWORD*))
};

struct FakeEnumerator final : Fake<IMMDeviceEnumerator> {
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
        // Loopback records what is being played, so the render endpoint is the one to ask for, not
        // a capture device.
        if (rig.fail == Fail::endpoint || flow != eRender || role != eConsole) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        *out = new FakeDevice;
        return S_OK;
    }
    NOT_USED(EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**))
    NOT_USED(GetDevice(LPCWSTR, IMMDevice**))
    NOT_USED(RegisterEndpointNotificationCallback(IMMNotificationClient*))
    NOT_USED(UnregisterEndpointNotificationCallback(IMMNotificationClient*))
};

HRESULT fake_enumerator(IMMDeviceEnumerator** out) {
    if (rig.fail == Fail::enumerator) return REGDB_E_CLASSNOTREG;
    *out = new FakeEnumerator;
    return S_OK;
}
ULONGLONG fake_tick() { return rig.fake_clock ? rig.now.load() : GetTickCount64(); }
// Moves the fake clock by exactly the time asked for, which makes ticks and chunk lengths
// predictable. The real Sleep(1) keeps the capture loop from spinning through thousands of fake
// intervals before the test can read a line.
void fake_sleep(DWORD ms) {
    if (!rig.fake_clock) return Sleep(ms);
    rig.now += ms;
    Sleep(1);
}

// The two differ only in the first field, 3 and 1, which are also the values of
// WAVE_FORMAT_IEEE_FLOAT and WAVE_FORMAT_PCM.
constexpr GUID subtype_float = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID subtype_pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

WAVEFORMATEXTENSIBLE mix(WORD tag, WORD bits, WORD channels, DWORD rate, GUID sub = subtype_pcm) {
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = tag;
    f.Format.nChannels = channels;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = bits;
    // 22 is the size of what WAVEFORMATEXTENSIBLE adds after the plain header: 2 bytes of samples,
    // 4 of channel mask and 16 of GUID.
    f.Format.cbSize = tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0;
    f.SubFormat = sub;
    return f;
}

template <class T>
std::vector<BYTE> bytes_of(std::initializer_list<T> values) {
    std::vector<BYTE> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

struct Chunk {
    std::vector<int16_t> samples;
    int rate = 0, channels = 0, frames = 0;
    unsigned long long tick = 0;
};

// "AUDIOTAP <base64>\t<rate>\t<channels>\t<frames>\t<tick>", decoded by the system's own base64.
// (std::regex is far too slow on lines this long.)
std::optional<Chunk> parse_chunk(const std::string& line) {
    if (line.rfind("AUDIOTAP ", 0) != 0) return std::nullopt;
    std::vector<std::string> fields;
    // Nine is the length of "AUDIOTAP " with its space. The loop takes what lies before each tab,
    // and the rest after the last tab is added behind it, so four tabs give the five fields.
    size_t start = 9;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.size() != 5) return std::nullopt;
    const std::string& b64 = fields[0];
    if (b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string::npos)
        return std::nullopt;
    Chunk c;
    DWORD size = 0;
    if (!b64.empty()) {
        // The first call has no buffer and only reports the decoded size in bytes; samples are 16
        // bits, so half as many are reserved. An empty field skips both calls and leaves no
        // samples.
        CryptStringToBinaryA(b64.c_str(), DWORD(b64.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr);
        c.samples.resize(size / 2);
        CryptStringToBinaryA(b64.c_str(), DWORD(b64.size()), CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(c.samples.data()), &size,
                             nullptr, nullptr);
    }
    c.rate = std::stoi(fields[1]);
    c.channels = std::stoi(fields[2]);
    c.frames = std::stoi(fields[3]);
    c.tick = std::stoull(fields[4]);
    return c;
}

struct AudioTap : ::testing::Test {
    TestBackend backend;
    void SetUp() override {
        rig.fail = Fail::none;
        rig.format = mix(WAVE_FORMAT_EXTENSIBLE, 32, 2, 48000, subtype_float);
        rig.packets.clear();
        rig.now = 1000;
        rig.fake_clock = true;
        // The enumerator, the clock and the sleep are replaced before a tap can start, so the real
        // sound device is never opened.
        audio_tap_seams = {fake_enumerator, fake_tick, fake_sleep};
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
    }
    void TearDown() override {
        // The capture has to be over before the objects are counted, otherwise live ones would be
        // reported as leaks.
        reset_audio_tap();
        EXPECT_EQ(rig.live.load(), 0) << "capture objects left unreleased";
        reset_wire();
    }
    void start(const std::string& id, int32_t interval, const std::string& scope = "system") {
        audiotap_start({id, scope, false, interval});
    }
    // The next reply, skipping chunks.
    std::string next_reply() {
        std::optional<std::string> line;
        while ((line = backend.next_line()) && line->rfind("GOT ", 0) != 0) {}
        return line.value_or("no reply");
    }
    Chunk next_chunk() {
        std::optional<std::string> line;
        while ((line = backend.next_line()) && line->rfind("AUDIOTAP ", 0) != 0) {}
        if (!line) {
            ADD_FAILURE() << "no chunk";
            return {};
        }
        // A base64 encoder that breaks its lines would leave a carriage return here.
        EXPECT_EQ(line->find('\r'), std::string::npos);
        auto chunk = parse_chunk(*line);
        if (!chunk) ADD_FAILURE() << "malformed chunk " << line->substr(0, 80);
        return chunk.value_or(Chunk{});
    }
};

}  // namespace

TEST(AudioTapPieces, ConversionTable) {
    struct Row {
        const char* what;
        std::vector<BYTE> sample;
        bool is_float;
        uint32_t bytes;
        int16_t expected;
    };
    // Floats are clamped to -1..1 and scaled by 32767, so the lowest result is -32767: 0.5 gives
    // 16383.5, rounded to 16384, and -0.25 gives -8191.75, rounded to -8192. Wider integers keep
    // their top 16 bits, so the bytes 11 34 92 become 0x9234. Sizes without a conversion, 8-byte
    // float and 8-bit, give 0.
    const Row table[] = {
        {"float 1.5 clamps", bytes_of<float>({1.5f}), true, 4, 32767},
        {"float -2.0 clamps", bytes_of<float>({-2.0f}), true, 4, -32767},
        {"float 0.5 rounds to nearest", bytes_of<float>({0.5f}), true, 4, 16384},
        {"float -0.25", bytes_of<float>({-0.25f}), true, 4, -8192},
        {"8-byte float", bytes_of<double>({0.5}), true, 8, 0},
        {"int16 unchanged", bytes_of<int16_t>({-12345}), false, 2, -12345},
        {"24-bit upper bytes", {0x11, 0x34, 0x92}, false, 3, int16_t(0x9234)},
        {"32-bit shifted", bytes_of<int32_t>({-0x12345678}), false, 4, int16_t(-0x12345678 >> 16)},
        {"8-bit", {0x7f}, false, 1, 0},
    };
    for (const Row& row : table) EXPECT_EQ(tap_sample(row.sample.data(), row.is_float, row.bytes), row.expected) << row.what;
}

TEST(AudioTapPieces, FloatDetectionAndIntervalClamp) {
    WAVEFORMATEXTENSIBLE short_ext = mix(WAVE_FORMAT_EXTENSIBLE, 32, 2, 48000, subtype_float);
    // One byte less than the 22 the extension needs: the float subtype is there but may not be
    // read, so the answer is false.
    short_ext.Format.cbSize = 21;
    const std::pair<WAVEFORMATEXTENSIBLE, bool> formats[] = {
        {mix(WAVE_FORMAT_IEEE_FLOAT, 32, 2, 48000), true},
        {mix(WAVE_FORMAT_EXTENSIBLE, 32, 2, 48000, subtype_float), true},
        {mix(WAVE_FORMAT_EXTENSIBLE, 32, 2, 48000, subtype_pcm), false},
        {short_ext, false},
        {mix(WAVE_FORMAT_PCM, 16, 2, 48000), false},
    };
    for (const auto& [format, is_float] : formats) EXPECT_EQ(mix_format_is_float(format.Format), is_float) << format.Format.wFormatTag;
    const std::pair<int32_t, int32_t> intervals[] = {{5, 20}, {-1, 20}, {20, 20}, {80, 80}, {500, 500}, {10000, 500}};
    for (const auto& [in, out] : intervals) EXPECT_EQ(clamp_tap_interval(in), out) << in;
}

TEST(AudioTapPieces, Base64IsPaddedAndOnOneLine) {
    // The last input contains a zero byte, so its length is given; without it the string would end
    // after two bytes.
    const std::pair<std::string, std::string> table[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(base64_encode(in.data(), in.size()), out);
    // 3000 bytes become 4000 characters, long enough for an encoder that wraps its lines to do so.
    const std::string long_text(3000, '\x5a');
    EXPECT_EQ(base64_encode(long_text.data(), long_text.size()).find_first_of("\r\n"), std::string::npos);
}

TEST_F(AudioTap, EachFormatArrivesAsTheSamplesFedThenSilence) {
    struct Row {
        const char* what;
        WAVEFORMATEXTENSIBLE format;
        std::vector<BYTE> bytes;   // two frames
        std::vector<int16_t> expected;
    };
    const Row table[] = {
        {"float extensible", mix(WAVE_FORMAT_EXTENSIBLE, 32, 2, 48000, subtype_float), bytes_of<float>({0.5f, -1.0f, 1.5f, 0.0f}),
         {16384, -32767, 32767, 0}},
        {"int16", mix(WAVE_FORMAT_PCM, 16, 2, 44100), bytes_of<int16_t>({1, -2, 300, -32768}), {1, -2, 300, -32768}},
        {"24-bit mono", mix(WAVE_FORMAT_PCM, 24, 1, 22050), {0x00, 0x00, 0x40, 0xff, 0xff, 0xff}, {0x4000, -1}},
        {"8-bit mono", mix(WAVE_FORMAT_PCM, 8, 1, 8000), {0x10, 0x20}, {0, 0}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        rig.format = row.format;
        rig.now = 1000;
        // Due at the starting tick, so it falls into the first interval. That chunk holds just
        // these two frames and is not filled up to 20 ms; the second, with nothing fed, is
        // full-length silence.
        rig.packets = {{1000, row.bytes, 2}};
        start("a1", 20);
        const int rate = int(row.format.Format.nSamplesPerSec), channels = row.format.Format.nChannels;
        EXPECT_EQ(backend.next_line(), "GOT a1 {\"ok\":true,\"sampleRate\":" + std::to_string(rate) + ",\"channels\":" + std::to_string(channels) + "}");
        const Chunk first = next_chunk(), second = next_chunk();
        EXPECT_EQ(first.samples, row.expected);
        EXPECT_EQ(first.frames, 2);
        EXPECT_EQ(first.rate, rate);
        EXPECT_EQ(first.channels, channels);
        EXPECT_EQ(first.tick, 1020u);
        // 20 ms is a fiftieth of a second: at 44100 Hz and 2 channels that is 882 frames or 1764
        // zeros, at 8000 Hz mono 160.
        EXPECT_EQ(second.samples, std::vector<int16_t>(size_t(rate / 50 * channels), 0));
        EXPECT_EQ(second.frames, rate / 50);
        EXPECT_GT(second.tick, first.tick);
        audiotap_stop();
        // Reads away the chunks sent before the stop, so that the next row's first line is its own
        // reply.
        while (backend.next_line(20ms)) {}
    }
}

TEST_F(AudioTap, SilentAndNullPacketsGiveZerosOfTheirLength) {
    const std::vector<BYTE> loud = bytes_of<float>({0.25f, 0.25f});
    // One frame marked silent although its data is loud, two frames with no data, and one real
    // frame that becomes due within the same interval. In stereo that is 2 + 4 zeros and then 8192
    // twice, 0.25 * 32767 rounded.
    rig.packets = {{1000, loud, 1, AUDCLNT_BUFFERFLAGS_SILENT}, {1000, {}, 2}, {1010, loud, 1}};
    start("a1", 20);
    EXPECT_EQ(backend.next_line(), R"(GOT a1 {"ok":true,"sampleRate":48000,"channels":2})");
    const Chunk chunk = next_chunk();
    EXPECT_EQ(chunk.samples, (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 8192, 8192}));
    EXPECT_EQ(chunk.frames, 4);
}

TEST_F(AudioTap, IntervalsAreClampedAndSilenceKeepsTheirLength) {
    const std::pair<int32_t, int> cases[] = {{5, 20}, {10000, 500}, {80, 80}};
    for (const auto& [interval, clamped] : cases) {
        // The clock has run on in the case before; set back while no capture runs, it makes the
        // first tick 1000 plus the interval again.
        rig.now = 1000;
        start("a", interval);
        ASSERT_EQ(next_reply().rfind("GOT a {\"ok\":true", 0), 0u);
        const Chunk chunk = next_chunk();
        // No packets are queued, so the length comes from the clamped interval alone: 20 ms gives
        // 960 frames, 80 gives 3840 and 500 gives 24000.
        EXPECT_EQ(chunk.frames, 48000 * clamped / 1000) << interval;
        EXPECT_EQ(chunk.tick, 1000u + clamped) << interval;
        audiotap_stop();
        while (backend.next_line(20ms)) {}
    }
}

TEST_F(AudioTap, EverySetUpFailureGivesItsMessage) {
    const std::pair<Fail, const char*> table[] = {
        {Fail::enumerator, "MMDeviceEnumerator unavailable"},
        {Fail::endpoint, "no default render device"},
        {Fail::activate, "IAudioClient activation failed"},
        {Fail::mix_format, "GetMixFormat failed"},
        {Fail::null_format, "GetMixFormat failed"},
        {Fail::initialize, "IAudioClient Initialize (loopback) failed"},
        {Fail::service, "IAudioCaptureClient unavailable"},
        {Fail::start, "IAudioClient Start failed"},
    };
    for (const auto& [fail, message] : table) {
        rig.fail = fail;
        start("f", 20);
        EXPECT_EQ(backend.next_line(), std::string(R"(GOT f {"ok":false,"code":"failed","message":")") + message + "\"}");
        audiotap_stop();   // joins the finished thread
        EXPECT_FALSE(audio_tap_running.load());
        // Whatever was obtained before the failing step must be released too; for Fail::start that
        // is the enumerator, the device, the client and the capture client.
        EXPECT_EQ(rig.live.load(), 0) << message;
    }
    EXPECT_TRUE(backend.quiet_for(100ms));
}

TEST_F(AudioTap, UnknownScopesAreRefusedAndLeaveTheCaptureAlone) {
    start("a1", 20, "app");
    EXPECT_EQ(backend.next_line(), R"(GOT a1 {"ok":true,"sampleRate":48000,"channels":2})");
    // The scope is compared exactly, so "System" is refused although "system" is accepted.
    for (const char* scope : {"window", "", "System"}) {
        start("w", 20, scope);
        EXPECT_EQ(next_reply(), R"(GOT w {"ok":false,"code":"unsupported","message":"unknown audioTap scope"})");
    }
    // A refused request must be turned away before the running capture is stopped.
    EXPECT_TRUE(audio_tap_running.load());
    next_chunk();   // still capturing
}

TEST_F(AudioTap, ASecondTapReplacesTheFirst) {
    start("a1", 20);
    ASSERT_EQ(next_reply().rfind("GOT a1 {\"ok\":true", 0), 0u);
    next_chunk();
    // Changed while the first tap runs; that tap read its format at set-up, so only the second one
    // sees this.
    rig.format = mix(WAVE_FORMAT_PCM, 16, 1, 44100);
    start("a2", 20);
    ASSERT_EQ(next_reply(), R"(GOT a2 {"ok":true,"sampleRate":44100,"channels":1})");
    // Once the second reply is out, no chunk of the first tap may follow, which its 48000 would
    // give away.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(next_chunk().rate, 44100);
    audiotap_stop();
    int replies = 0;
    for (const std::string& line : backend.all_lines()) replies += line.rfind("GOT ", 0) == 0;
    // The replaced tap ends without a reply of its own, so there is one for each start.
    EXPECT_EQ(replies, 2);
}

TEST_F(AudioTap, StopReturnsWithinFiftyMilliseconds) {
    // The real clock and the real Sleep from here on, set before the start because the limit below
    // is about real time.
    rig.fake_clock = false;
    start("a1", 20);
    ASSERT_EQ(next_reply().rfind("GOT a1 {\"ok\":true", 0), 0u);
    next_chunk();
    const ULONGLONG before = GetTickCount64();
    audiotap_stop();
    EXPECT_LT(GetTickCount64() - before, 50u);
    EXPECT_FALSE(audio_tap_running.load());
    // Takes the lines already sent before the stop, so that the quiet period after it counts only
    // new ones.
    while (backend.next_line(20ms)) {}
    EXPECT_TRUE(backend.quiet_for(100ms)) << "a line after the stop";
    audiotap_stop();   // nothing running: nothing happens
}
