// speech.cpp: VOICES, SAY and SAYSTOP. The voice and rate that a SAY chooses stay for the next
// SAY that gives none, because the one voice object keeps them.
#include "launcher/services/media/speech.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/core/wire_fields.h"
#include "webview/detail/com.h"

using webview::detail::ComGuard;
using webview::detail::CoTaskText;

ISpVoice* speech_voice = nullptr;
std::atomic<int32_t> speech_generation{0};

namespace {

HRESULT co_create(REFCLSID clsid, REFIID iid, void** out) { return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, out); }

constexpr wchar_t voices_category[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";
// Async returns at once and leaves the waiting to speech_waiter. The purge cuts off the SAY before
// this one. Without the not-XML flag, text with angle brackets could be parsed as markup instead
// of being read out.
constexpr DWORD say_flags = SPF_ASYNC | SPF_PURGEBEFORESPEAK | SPF_IS_NOT_XML;   // 0x13

// The installed voices, in enumeration order; null when the category cannot be read.
ComGuard<IEnumSpObjectTokens> voice_tokens() {
    ComGuard<ISpObjectTokenCategory> category;
    ComGuard<IEnumSpObjectTokens> tokens;
    if (FAILED(speech_create(CLSID_SpObjectTokenCategory, IID_ISpObjectTokenCategory, reinterpret_cast<void**>(category.out()))) || !category)
        return tokens;
    // FALSE: a missing category is a failure here and is not created.
    if (FAILED(category->SetId(voices_category, FALSE))) return tokens;
    if (FAILED(category->EnumTokens(nullptr, nullptr, tokens.out()))) tokens.reset();
    return tokens;
}

// A null value_name reads the token's default value, which voice_json uses as the display name. A
// missing value gives an empty string.
std::string token_text(ISpObjectToken* token, const wchar_t* value_name) {
    CoTaskText text;
    if (FAILED(token->GetStringValue(value_name, text.out())) || !text.get()) return {};
    return to_utf8(text.get());
}

// A value that cannot be read becomes an empty string, so the voice is still listed. The language
// is passed on just as SAPI stores it, a hexadecimal language id such as 409 and not a tag such as
// en-US.
std::string voice_json(ISpObjectToken* token) {
    CoTaskText id;
    std::string id_text;
    if (SUCCEEDED(token->GetId(id.out())) && id.get()) id_text = to_utf8(id.get());
    std::string lang;
    ComGuard<ISpDataKey> attributes;
    if (SUCCEEDED(token->OpenKey(L"Attributes", attributes.out())) && attributes) {
        CoTaskText value;
        if (SUCCEEDED(attributes->GetStringValue(L"Language", value.out())) && value.get()) lang = to_utf8(value.get());
    }
    return "{\"id\":" + json_quote(id_text) + ",\"name\":" + json_quote(token_text(token, nullptr)) +
           ",\"lang\":" + json_quote(lang) + ",\"quality\":\"default\"}";
}

// The installed voice whose token id is exactly `id`, or null.
ComGuard<ISpObjectToken> find_voice(const std::wstring& id) {
    ComGuard<IEnumSpObjectTokens> tokens = voice_tokens();
    ComGuard<ISpObjectToken> token;
    while (tokens && tokens->Next(1, token.out(), nullptr) == S_OK && token) {
        CoTaskText token_id;
        if (SUCCEEDED(token->GetId(token_id.out())) && token_id.get() && id == token_id.get()) return token;
    }
    // Whatever the last Next left in the guard must not pass for a match.
    token.reset();
    return token;
}

// Runs on its own thread. WaitUntilDone returns both after a full reading and after a purge, so
// only the generation tells them apart. A SAY numbered 1 that is cut off by a second one finds 2
// here and answers false.
void speech_waiter(ISpVoice* voice, std::string id, int32_t generation) {
    voice->WaitUntilDone(INFINITE);
    send_reply(id, speech_generation.load() == generation ? R"({"ok":true})" : R"({"ok":false})");
    // Gives back the reference that do_say took for this thread.
    voice->Release();
}

const char* const speech_unavailable = R"({"ok":false,"error":"speech unavailable"})";

}  // namespace

HRESULT (*speech_create)(REFCLSID clsid, REFIID iid, void** out) = co_create;

// From 0 to 1 the result stays within SAPI's range: 0.5 gives 0, 0.75 gives 5, 1.0 gives 10 and
// 0.1 gives -8. Small steps vanish in the truncation: 0.52 is still 0.
int32_t sapi_rate(double rate) { return static_cast<int32_t>(20.0 * (rate - 0.5)); }

void voices_task(webview_t, TaskRequest& record) {
    std::string list = "[";
    ComGuard<IEnumSpObjectTokens> tokens = voice_tokens();
    ComGuard<ISpObjectToken> token;
    while (tokens && tokens->Next(1, token.out(), nullptr) == S_OK && token) {
        // A size above 1 means that an entry already follows the opening bracket.
        if (list.size() > 1) list += ',';
        list += voice_json(token.get());
    }
    send_reply(record.first, "{\"ok\":true,\"voices\":" + list + "]}");
}

void do_say(webview_t, TaskRequest& record) {
    // Split first and unescaped after, so a tab that unescaping brings back stays inside its
    // field.
    const std::vector<std::string> fields = split_tabs(record.second);
    const std::string text = unescape_arg(tab_field(fields, 0));
    const std::string voice = unescape_arg(tab_field(fields, 1));
    // A missing or unreadable rate becomes 0, which below means that the voice keeps its rate.
    const double rate = fields.size() > 2 ? std::atof(fields[2].c_str()) : 0.0;

    if (!speech_voice &&
        (FAILED(speech_create(CLSID_SpVoice, IID_ISpVoice, reinterpret_cast<void**>(&speech_voice))) || !speech_voice)) {
        // Left null after a failure, so the next SAY tries to create the voice again.
        speech_voice = nullptr;
        send_reply(record.first, speech_unavailable);
        return;
    }
    if (!voice.empty()) {
        ComGuard<ISpObjectToken> token = find_voice(to_wide(voice));
        // An id that is not installed is passed over and the text is spoken with the current
        // voice.
        if (token) speech_voice->SetVoice(token.get());
    }
    if (rate > 0) speech_voice->SetRate(sapi_rate(rate));

    // Moved on before Speak purges the older text: the waiter woken by that purge must already
    // find its number out of date, or it would answer true.
    const int32_t generation = ++speech_generation;
    // A voice that refuses to speak would otherwise answer true at once, as if it had spoken.
    if (FAILED(speech_voice->Speak(to_wide(text).c_str(), say_flags, nullptr))) {
        send_reply(record.first, speech_unavailable);
        return;
    }
    // Taken before the thread starts, so the voice outlives a release of speech_voice while the
    // waiter still uses it. The thread works on its own copies of the id and the number, since the
    // record need not last that long.
    speech_voice->AddRef();
    std::thread(speech_waiter, speech_voice, record.first, generation).detach();
}

void stop_speech(webview_t) {
    // The number moves before the purge, for the same reason as in do_say. The waiter of the
    // interrupted SAY then sends its false.
    ++speech_generation;
    if (speech_voice) speech_voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
}

void reset_speech() {
    if (speech_voice) speech_voice->Release();
    speech_voice = nullptr;
    speech_generation = 0;
    speech_create = co_create;
}
