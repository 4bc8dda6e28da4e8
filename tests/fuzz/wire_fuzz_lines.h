// wire_fuzz_lines.h: the wire fuzzer's line generator. From a seed it makes chunks of command
// lines: every keyword of the command table with fields drawn from pools of awkward values,
// lines mangled after they were built (cut, doubled, bytes put in, fields swapped for huge or
// empty ones), whole menu, tray and context-menu blocks (cut short, nested deep, interleaved),
// near misses of the keywords and random bytes. The same seed gives the same lines everywhere.
//
// `hermetic` is applied to every line last: it keeps the few commands whose effects reach
// beyond the process and have no seam out of the mix (see `exclusions`).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace wire_fuzz {

// Turns a seed into command lines for fuzzing. LineGen owns one random engine; its small pool
// methods supply fields, command and block build lines from them, and mangle damages some of
// those. chunk draws the mixture, cuts it to the wanted length and passes each line through
// hermetic, which has to come last because damage can change what a line asks for. mix and
// chunk_seed derive seeds, so that a chunk can be made again from its number without making those
// before it.
inline uint64_t mix(uint64_t x) {   // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
// The chunk number is mixed before the xor because plain numbers would collide: seed 2 with chunk
// 1 and seed 1 with chunk 2 both give 3.
inline uint64_t chunk_seed(uint64_t seed, uint64_t chunk) { return mix(seed ^ mix(chunk + 1)); }

// What the mix leaves out or changes, and why; printed with the figures.
inline constexpr const char* exclusions[] = {
    "QUIT: ends the launcher under test (every line after it would go unread)",
    "CLIPWRITE: writes the desktop's clipboard, which has no seam",
    "SHELL open and reveal: start programs and Explorer windows (changed to trash, whose file operation is a "
    "fake)",
    "LOGIN set 1 and set 0: write the user's Run key (changed to get)",
    "SECRET set and del: write the user's credential store (changed to get)",
    "PDF paths: kept to plain names in the worker's temporary folder (no separators, drive or device names)",
};

namespace detail {

// substr cuts the count to what is there, so a text shorter than the prefix compares unequal
// instead of reading past its end.
inline bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Replaces tab field `index` of `rest` (counted from 0) by `value` when it equals one of `bad`.
inline bool swap_field(std::string& rest, size_t index, std::initializer_list<std::string_view> bad,
                       std::string_view value) {
    // Skips one tab per field before the wanted one and gives up if there are too few. With
    // "open\tC:\\x" and index 0 the field runs from 0 to 4, and the result is "trash\tC:\\x".
    size_t start = 0;
    for (size_t k = 0; k < index; ++k) {
        const size_t tab = rest.find('\t', start);
        if (tab == std::string::npos) return false;
        start = tab + 1;
    }
    size_t end = rest.find('\t', start);
    // The last field has no tab behind it and runs to the end of the text.
    if (end == std::string::npos) end = rest.size();
    const std::string_view field(rest.data() + start, end - start);
    for (std::string_view b : bad)
        if (field == b) {
            // The replacement invalidates field, which is a view into rest, so the function must
            // return without comparing again.
            rest.replace(start, end - start, value);
            return true;
        }
    return false;
}

// The text after the request id of "KEYWORD id rest", or npos when no blank follows the id.
inline size_t rest_after_id(const std::string& line, size_t keyword_size) {
    // npos is handed on as it is, since adding 1 would wrap it to 0 and make the whole line look
    // like the rest. For "SHELL q7 open" and a keyword size of 6 the blank is at 8 and the rest
    // starts at 9.
    const size_t blank = line.find(' ', keyword_size);
    return blank == std::string::npos ? blank : blank + 1;
}

// The prefix means that the result is never empty and never a bare device name or a run of dots:
// "CON" becomes "fzCON" and "..\\x" becomes "fz.._x".
inline std::string plain_file_name(std::string_view raw) {
    std::string name = "fz";
    for (char c : raw) name += (c == '\\' || c == '/' || c == ':') ? '_' : c;
    return name;
}

}  // namespace detail

// The line as sent: unchanged unless it would reach outside the process (see `exclusions`).
inline std::string hermetic(std::string line) {
    using detail::starts;
    // Changed rather than dropped, so the number of lines in a chunk stays as asked.
    if (line == "QUIT") return "QUIT?";
    // 10 is the length of the keyword with its blank. "CLIPWRITE abc" becomes "CLIPWRITE_abc",
    // which no longer has the blank that ends the keyword.
    if (starts(line, "CLIPWRITE ")) return "CLIPWRITE_" + line.substr(10);
    // Works on the captured line. keyword_size includes the blank after the keyword, so the search
    // for the end of the id starts at the id itself.
    auto fix_field = [&](size_t keyword_size, size_t index, std::initializer_list<std::string_view> bad,
                         std::string_view value) {
        const size_t rest = detail::rest_after_id(line, keyword_size);
        // Without a blank after the id there is no operation field to change.
        if (rest == std::string::npos) return;
        std::string tail = line.substr(rest);
        if (detail::swap_field(tail, index, bad, value)) line = line.substr(0, rest) + tail;
    };
    if (starts(line, "SHELL ")) fix_field(6, 0, {"open", "reveal"}, "trash");
    // Fields are split at tabs only, so "set 1" with its blank is one field and has to be listed
    // whole.
    if (starts(line, "LOGIN ")) fix_field(6, 0, {"set 1", "set 0"}, "get");
    if (starts(line, "SECRET ")) fix_field(7, 0, {"set", "del"}, "get");
    if (starts(line, "PDF ")) {
        const size_t rest = detail::rest_after_id(line, 4);
        // Everything behind the id is taken as the name, tabs and blanks included.
        if (rest != std::string::npos) line = line.substr(0, rest) + detail::plain_file_name(line.substr(rest));
    } else if (starts(line, "PDF@")) {
        // The window name stands before the id here, so two blanks have to be found. In "PDF@w1 q3
        // a/b" they are at 6 and 9, the name starts at 10 and the line ends up as "PDF@w1 q3
        // fza_b".
        const size_t window_end = line.find(' ', 4);
        const size_t rest = window_end == std::string::npos ? window_end : detail::rest_after_id(line, window_end + 1);
        if (rest != std::string::npos) line = line.substr(0, rest) + detail::plain_file_name(line.substr(rest));
    }
    return line;
}

class LineGen {
public:
    explicit LineGen(uint64_t seed) : rng_(seed) {}

    // `count` lines, each already passed through `hermetic`.
    std::vector<std::string> chunk(size_t count) {
        std::vector<std::string> out;
        // A block adds many lines at once and may overshoot count; the spare room covers the usual
        // short ones.
        out.reserve(count + 64);
        while (out.size() < count) {
            // Out of 100 draws 58 give a single command, 14 a block, 8 a near miss, 8 a keyword
            // followed by bytes and 12 pure random bytes.
            const size_t kind = below(100);
            if (kind < 58) {
                out.push_back(chance(45) ? mangle(command()) : command());
            } else if (kind < 72) {
                std::vector<std::string> lines = block();
                if (chance(35)) {   // two blocks, or a block and commands, riffled together
                    std::vector<std::string> other = chance(50) ? block() : commands(1 + below(6));
                    lines = riffle(lines, other);
                }
                // Single lines inside a block are damaged too, so a begin, an end or a submenu
                // line can go missing while its neighbours stay intact.
                for (auto& l : lines) out.push_back(chance(12) ? mangle(l) : l);
            } else if (kind < 80) {
                out.push_back(near_miss());
            } else if (kind < 88) {
                out.push_back(keyword_then_bytes());
            } else {
                // Mostly up to 120 bytes; 3 in 100 may reach 8192.
                out.push_back(random_bytes(chance(97) ? 1 + below(120) : 1 + below(8192)));
            }
        }
        // Cuts off the overshoot, which can take the end of the last block with it.
        out.resize(count);
        // Runs after all damage, because a mangled field can turn a harmless line into one of the
        // excluded commands.
        for (auto& l : out) l = hermetic(std::move(l));
        return out;
    }

private:
    // All choices come from this one engine, so adding, removing or reordering a single draw
    // changes every later line of the same seed.
    std::mt19937_64 rng_;

    // Plain remainder, because the standard fixes the output of mt19937_64 but not that of
    // uniform_int_distribution. For n = 0 it returns 0 without drawing, which avoids a division by
    // zero.
    size_t below(size_t n) { return n ? static_cast<size_t>(rng_() % n) : 0; }
    // below(100) gives 0 to 99, so 0 percent never holds and 100 percent always does; either way
    // one number is drawn.
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    template <class T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
    // The list must not be empty: below(0) gives 0, and the read would then go past its end.
    std::string pick_text(std::initializer_list<const char*> items) {
        const size_t i = below(items.size());
        return *(items.begin() + i);
    }

    // ---- pools ----

    std::string huge() {
        // 995 of 1000 draws give 300 to 4299 bytes, the other 5 give 60000 to 259999, so that very
        // long lines occur without slowing down each chunk.
        const size_t n = below(1000) >= 5 ? 300 + below(4000) : 60000 + below(200000);
        std::string s(n, static_cast<char>('a' + below(26)));
        // The tab splits the long text, so it sometimes fills two fields instead of one.
        if (chance(50)) s[below(n)] = '\t';
        return s;
    }

    std::string odd_bytes() {
        // Broken pieces of UTF-8 stand beside control characters and the blanks, tabs, backslashes
        // and at signs that carry meaning in a line.
        static const char* const bits[] = {
            "", "\t", "\\", " ", "@", "\r", "\x80", "\xC3", "\xFF", "\xED\xA0\x80",
            "\xF4\x90\x80\x80", "\xC0\x80", "\xEF\xBB\xBF", "\"", "%s%n", "{", "}", "[", "]", ":", "\\u0000",
            "\\n", "\\t", "\\\\", "\\", "\\r", "\xE2\x80\xA8", "\x1B", "\x7F", "\x01",
        };
        const size_t i = below(std::size(bits));
        // A NUL needs its own string with an explicit length: returned as a C string it would end
        // at once and come out empty.
        if (i == 0) return std::string(1, '\0');   // the empty entry stands for NUL
        return bits[i];
    }

    std::string number() {
        // Many values come in pairs around a limit, such as 2147483647 and 2147483648 for signed
        // 32 bits, or 1e308 and 1e309 for a double. Others are only partly numbers, such as
        // "12abc" or "1,5".
        static const char* const numbers[] = {
            "0", "-0", "1", "-1", "2", "7", "50", "100", "600", "800", "2147483647", "2147483648", "-2147483648",
            "-2147483649", "4294967295", "4294967296", "9223372036854775807", "9223372036854775808",
            "-9223372036854775809", "18446744073709551616", "99999999999999999999999999", "32767", "32768",
            "65535", "65536", "-32768", "-32769", "1e308", "1e309", "-1e309", "nan", "inf", "-inf", "0x10",
            "  12", "+5", "007", "3.5", "0.5", "-0.5", "1,5", "", "abc", "12abc", " ", "1.7976931348623157e308",
            "4.9e-324", "1e-400", "0.0000001", "1.0", "2.5", "-100", "9999", "10000",
        };
        return pick(numbers);
    }

    std::string window() {
        switch (below(14)) {
        case 0: return "main";
        case 1: return "";
        case 2: return "*";
        // Only w1 to w3, so that the names given to WINOPEN come up again in later commands and
        // these sometimes meet an open window.
        case 3: return "w" + std::to_string(1 + below(3));
        case 4: return "p1";
        case 5: return "w1:3";
        case 6: return "w@x";
        case 7: return std::string("w\t1");
        case 8: return ":";
        case 9: return "\xFF\xFEw";
        case 10: return "\xC3\xBC\xE4\xB8\xAD";
        case 11: return "w" + odd_bytes() + "1";
        // Two draws in a row keep this rare: 1 in 14 times 1 in 10 is one huge name in 140.
        case 12: return chance(10) ? huge() : "q1";
        default: return "main:" + number();
        }
    }

    std::string request_id() {
        switch (below(14)) {
        case 0: return std::to_string(below(1000));
        case 1: return "q" + std::to_string(below(100000));
        case 2: return "q";
        case 3: return "q" + number();
        case 4: return "main:" + std::to_string(below(50));
        // The window name may itself hold a colon, so the id can have more than one: "w1:3" and 5
        // give "w1:3:5".
        case 5: return window() + ":" + std::to_string(below(9));
        case 6: return "";
        case 7: return "a:b:c";
        case 8: return "w1:";
        case 9: return ":5";
        // Two literals, because a hex escape takes in all hex digits that follow it and would
        // swallow the 1.
        case 10: return "q\xFF" "1";
        case 11: return "id" + odd_bytes();
        case 12: return chance(5) ? huge() : "-1";
        default: return number();
        }
    }

    std::string text() {
        switch (below(16)) {
        case 0: return "hello";
        case 1: return "";
        case 2: return "\xC3\xA4\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80";
        case 3: return "a\\nb\\tc\\\\d";
        case 4: return "\\";
        case 5: return "a\\";
        case 6: return "%s%n%x%p";
        case 7: return "<b>\"'`</b>";
        case 8: return chance(20) ? huge() : "long long long long";
        case 9: return "\xC3";
        // Plain letters around the odd bytes show whether the text behind them survives.
        case 10: return "x" + odd_bytes() + "y" + odd_bytes();
        case 11: return "  ";
        case 12: return "&File";
        case 13: return "\\u00e4";
        case 14: return number();
        default: return "t" + std::to_string(below(100));
        }
    }

    std::string json_value() {
        switch (below(14)) {
        case 0: return "null";
        case 1: return "1";
        case 2: return "\"s\"";
        case 3: return "{\"a\":[1,2,{\"b\":null}]}";
        case 4: return "[1,2";
        case 5: return "{";
        case 6: return "\"\\u0000\\ud800\"";
        case 7: return "true";
        // Opens 1 to 3000 brackets and closes 0 to 2999, drawn separately, so the nesting is deep
        // and seldom balanced.
        case 8: return std::string(1 + below(3000), '[') + std::string(below(3000), ']');
        case 9: return "with blanks in it";
        case 10: return "";
        // The text isn't escaped, so quotes or backslashes in it can break the JSON string.
        case 11: return "\"" + text() + "\"";
        case 12: return number();
        default: return chance(10) ? "\"" + huge() + "\"" : "{}";
        }
    }

    std::string path() {
        switch (below(13)) {
        case 0: return "";
        case 1: return "C:\\nonexistent\\file.png";
        case 2: return "icon.png";
        case 3: return "Z:\\nonexistent\\x.ico";
        case 4: return "\\\\server\\share\\x.png";
        case 5: return "C:/windows/win.ini";
        case 6: return "..\\..\\x";
        case 7: return "\xFF\xFE.png";
        case 8: return "a\\tb.png";
        case 9: return "data:image/png;base64,iVBORw0KGgo=";
        case 10: return "\\\\.\\pipe\\korvel-fuzz-none";
        case 11: return chance(10) ? huge() : "x.wav";
        default: return "file:///C:/x.png";
        }
    }

    std::string url() {
        switch (below(12)) {
        case 0: return "";
        case 1: return "about:blank";
        case 2: return "https://example.invalid/";
        // Names under .invalid are reserved and don't resolve, so this address leads to no real
        // site.
        case 3: return "http://127.0.0.1:1/";
        case 4: return "file:///C:/nonexistent.html";
        case 5: return "javascript:void(0)";
        case 6: return "data:text/html,hi";
        case 7: return "mailto:a@b.invalid";
        case 8: return "korvel-none:x";
        case 9: return "https://" + text() + "/";
        case 10: return "\\\\server\\share\\a.html";
        default: return text();
        }
    }

    std::string combination() {
        return pick_text({"Ctrl+Shift+K", "Alt+F4", "Win+L", "F1", "Ctrl+Alt+Delete", "", "Ctrl+", "+", "Shift+Shift",
                          "Ctrl+\xC3\x84", "CmdOrCtrl+Q", "Ctrl+Alt+Shift+Win+F24", "F25", "Ctrl+Space", "a", "Ctrl++",
                          "Ctrl+Num0", "Ctrl+\xFF"});
    }

    std::string winop() {
        switch (below(24)) {
        case 0: return "hide";
        case 1: return "show";
        case 2: return "show " + number();
        case 3: return "center";
        case 4: return "minimize";
        case 5: return "restore";
        case 6: return "zoom";
        case 7: return "minsize " + number() + " " + number();
        case 8: return "zoomfactor " + number();
        case 9: return "fullscreen";
        case 10: return "fullscreen " + number();
        case 11: return "ontop " + number();
        case 12: return "resizable " + number();
        case 13: return "clickthrough " + number();
        case 14: return "level " + pick_text({"normal", "floating", "top", "desktop", "", "x"});
        case 15: return "pos " + number() + " " + number();
        case 16: return "spos " + number() + " " + number() + " " + number() + " " + pick_text({"px", "dip", "%", ""});
        case 17: return "pxsize " + number() + " " + number();
        case 18: return "fsscreen " + number();
        case 19: return "onscreen";
        case 20: return "rescue " + number();
        case 21: return "hideonclose " + number();
        case 22: return "presence " + number();
        default: return "geom " + number();
        }
    }

    static std::string tabs(std::initializer_list<std::string> fields) {
        std::string out;
        // Testing out for being empty would lose a tab when the first field is empty: the fields
        // "" and "a" must give "\ta". n fields always have n - 1 tabs between them.
        bool first = true;
        for (const auto& f : fields) {
            if (!first) out += '\t';
            out += f;
            first = false;
        }
        return out;
    }

    // The odd spellings are there for parsers that accept more, or less, than a single 0 or 1.
    std::string flag() { return pick_text({"0", "1", "", "2", "true", "01", " 1"}); }

    // ---- one well-formed line per keyword of the table ----

    std::string at_or_main(const char* keyword) {
        // Both forms end in a blank, so the caller appends its arguments directly: "WINOP " or
        // "WINOP@w1 ".
        return chance(50) ? std::string(keyword) + " " : std::string(keyword) + "@" + window() + " ";
    }

    std::string command() {
        // Drawn before the choice, and so also for commands without an id; moving it into the
        // cases would shift the draws that follow.
        const std::string id = request_id();
        // Each label weighs 1 in 62; commands with two labels, such as RET, come up twice as
        // often.
        switch (below(62)) {
        case 0: case 1: return "RET " + id + " " + number() + " " + json_value();
        case 2: case 3: return at_or_main("EVAL") + pick_text({"1+1", "window.__emit('x',1)", "", "\\n", "throw 1"}) + text();
        case 4: return "TITLE@" + window() + " " + text();
        case 5: return "TITLE " + text();
        case 6: return "SIZE@" + window() + " " + number() + " " + number();
        case 7: return "SIZE " + number() + " " + number();
        case 8: {
            if (!chance(30)) return "WINOPEN " + window();   // mostly the id alone: the window comes up cheaply
            // The empty strings hold the places of fields that aren't varied here, so that those
            // behind them keep their positions.
            return "WINOPEN " + tabs({window(), url(), text(), number() + "x" + number(), flag(), text(), flag(), "",
                                      pick_text({"round", "square", "none", ""}), "", number(), number(), flag(), "",
                                      window(), "", flag()});
        }
        case 9: return "PIPELOCK " + pick_text({"\\\\.\\pipe\\korvel-fuzz-none", "", "C:\\x"}) + text();
        case 10: return "WINCLOSE " + window();
        case 11:
            return "DLG " + id + " " +
                   tabs({pick_text({"open", "save", "folder", "message", "confirm", "prompt", "", "x"}), text(), text(),
                         flag()});
        case 12: return "MENURESET@" + window();
        // Begin and end lines drawn on their own come without their partner, so blocks are closed
        // that never began and begun while another is open.
        case 13: return pick_text({"MENUBEGIN", "MENUEND", "TRAYEND", "TRAYREMOVE", "CTXBEGIN", "CTXEND", "CTXCLEAR",
                                   "SEP", "SUBEND"});
        case 14: return block_line();
        case 15: case 16: return at_or_main("WINOP") + winop();
        case 17: return "CTXSUPPRESS " + flag();
        case 18: return "HKREG " + id + " " + tabs({text(), combination()});
        case 19: return "HKUNREG " + text();
        case 20: return (chance(50) ? std::string("MENUUPD ") : "MENUUPD@" + window() + " ") +
                        tabs({text(), text(), flag(), flag()});
        case 21: case 22:
            return "GET " + id + " " +
                   pick_text({"windows", "win", "win:w1", "win:", "clipboard", "clipboard:count", "mouse", "mouse:w1",
                              "screens", "fgscreen", "idle", "battery", "frontmost", "traypos", "item:x", "item@w1:x",
                              "item@:", "", "x"}) +
                   (chance(20) ? text() : "");
        case 23:
            return "NOTIFY " + tabs({text(), text(), text(), text(), flag(),
                                     pick_text({"[{\"id\":\"a\",\"title\":\"A\"}]", "[", "", "{\"x\":1}", "[null]",
                                                "[{\"id\":\"r\",\"title\":\"R\",\"input\":true}]"})});
        case 24:
            return (chance(50) ? std::string("CHROME ") : "CHROME@" + window() + " ") +
                   tabs({pick_text({"frameless", "square", "normal", "", "x"}), pick_text({"0", "1", "min", ""}), flag(),
                         pick_text({"mica", "acrylic", "none", "tabbed", ""}), pick_text({"round", "square", ""}), "",
                         flag()});
        case 25: return chance(50) ? "DRAGWIN" : "DRAGWIN@" + window();
        case 26: return (chance(50) ? std::string("RESIZEWIN ") : "RESIZEWIN@" + window() + " ") +
                        pick_text({"w", "e", "n", "nw", "ne", "s", "sw", "se", "", "x", "n "});
        case 27: return "CLIPWATCH " + number();
        case 28: return "KEYSTROKE " + id + " " + combination();
        case 29: return (chance(50) ? "PERMCHK " : "PERMREQ ") + id + " " +
                        pick_text({"accessibility", "screen", "notifications", "microphone", "camera", "", "x"});
        case 30: return "SHELL " + id + " " + tabs({pick_text({"trash", "open", "reveal", "", "x"}), path()});
        case 31: return "POWER " + id + " " + tabs({pick_text({"on", "off", "", "x"}), flag()});
        case 32: return chance(30) ? "SOUND" : "SOUND " + id + (chance(70) ? " " + pick_text({"", "SystemAsterisk", ".Default", "x"}) + path() : "");
        case 33: return "SECRET " + id + " " + tabs({pick_text({"get", "set", "del", "", "x"}), text(), text(), text()});
        case 34:
            return "COOKIES " + id + " " +
                   tabs({pick_text({"get", "set", "delete", "clear", "", "x"}), url(), text(), text(), text(), flag()});
        case 35: return "ATTENTION" + (chance(80) ? " " + number() : "");
        case 36: return chance(30) ? "BADGE" : "BADGE " + text();
        case 37: return "PROGRESS" + (chance(80) ? " " + number() : "");
        case 38: return chance(30) ? "APPICON" : "APPICON " + path();
        case 39: return "LOGIN " + id + (chance(80) ? " " + tabs({pick_text({"get", "set 1", "set 0", "", "x"}), path()}) : "");
        case 40: return "VOICES " + id;
        case 41: return "SAYSTOP";
        case 42: return "SAY " + id + " " + tabs({text(), text(), number()});
        case 43: return chance(50) ? "PDF " + id + " " + text() : "PDF@" + window() + " " + id + " " + text();
        // 97 of 100 carry -1; only the rest leave the number out or draw one.
        case 44: return chance(3) ? "CAPTURE " + id + (chance(50) ? " " + number() : "") : "CAPTURE " + id + " -1";
        case 45: return "THUMB " + id + " " + tabs({path(), number()});
        case 46: {
            std::string fields = text();
            // The count is drawn once, when the loop starts, and gives 0 to 3 paths after the
            // text.
            for (size_t k = below(4); k > 0; --k) fields += "\t" + path();
            return (chance(50) ? std::string("DRAGOUT ") : "DRAGOUT@" + window() + " ") + fields;
        }
        case 47: return "AUTH " + id + (chance(70) ? " " + text() : "");
        case 48:
            return pick_text({"OSA ", "OCR ", "RECORD ", "WINCTRL ", "PICKCOLOR ", "SPOTLIGHT "}) + id +
                   (chance(50) ? " " + text() : "");
        case 49: return "AI " + pick_text({"available", "ask", "", "x"}) + " " + id;
        case 50: return "AUDIOTAP STOP" + (chance(30) ? text() : "");
        case 51: return "AUDIOTAP " + id + (chance(60) ? " " + tabs({pick_text({"system", "app", "", "x"}), flag(), number()}) : "");
        case 52: return "PRINT";
        case 53: return "PRINT@" + window();
        case 54: return "RELOAD";
        case 55: return "NAVR " + id + " " + pick_text({"0", "1", "2", "allow", "deny", "", "x"});
        case 56: return "POPUPR " + id + " " + pick_text({"0", "1", "2", "allow", "deny", "", "x"});
        case 57: return "FIND " + id + " " + tabs({text(), flag(), flag()});
        case 58: return "STOPFIND " + id;
        case 59: return "TRAYBEGIN" + (chance(70) ? " " + tabs({text(), path(), "0", text(), flag()}) : "");
        case 60: return "MENUBEGIN@" + window();
        default: return "QUIT";   // changed by hermetic: kept to show the exclusion works
        }
    }

    std::vector<std::string> commands(size_t n) {
        std::vector<std::string> out;
        for (size_t k = 0; k < n; ++k) out.push_back(command());
        return out;
    }

    std::string block_line() {
        switch (below(8)) {
        case 0: return "MENU " + text();
        case 1: return "MENUROLE " + pick_text({"app", "edit", "window", "help", "file", "", "x"});
        case 2: case 3:
            return "ITEM " + tabs({text(), text(), combination(), pick_text({"c", "d", "dc", "", "cd x", "C"}), path()});
        case 4: return "SEP";
        case 5: return "ROLEITEM " + pick_text({"copy", "paste", "cut", "selectAll", "undo", "redo", "quit", "", "x"});
        case 6: return "SUB " + tabs({text(), text(), path()});
        default: return "SUBEND";
        }
    }

    // A whole block, sometimes cut short or without its end, sometimes nested deep.
    std::vector<std::string> block() {
        std::vector<std::string> out;
        // Menu bar, tray and context menu share the body below; kind only decides the first line,
        // the titles in between and the end.
        const size_t kind = below(3);
        if (kind == 0) out.push_back(chance(50) ? "MENUBEGIN" : "MENUBEGIN@" + window());
        if (kind == 1) out.push_back("TRAYBEGIN" + (chance(80) ? " " + tabs({text(), path(), "0", text(), flag()}) : ""));
        if (kind == 2) out.push_back("CTXBEGIN");
        size_t depth = 0;
        // 97 of 100 blocks have 0 to 29 lines, the others 200 to 3199.
        const size_t n = chance(3) ? 200 + below(3000) : below(30);
        for (size_t k = 0; k < n; ++k) {
            // A menu bar block starts with a menu title, so that its items have a menu to belong
            // to; later titles come at 15 in 100.
            if (kind == 0 && (k == 0 || chance(15))) {
                out.push_back(chance(80) ? "MENU " + text() : "MENUROLE " + pick_text({"app", "edit", "window", "help"}));
                continue;
            }
            // 15 in 100 lines open a submenu and 10 in 100 close one. In blocks of more than 100
            // lines nine of ten closings become ordinary lines, so about 15 open for each one
            // closed here and the nesting grows deep.
            const size_t r = below(100);
            if (r < 15) {
                out.push_back("SUB " + tabs({text(), text(), path()}));
                ++depth;
            } else if (r < 25 && depth > 0 && !(n > 100 && chance(90))) {
                out.push_back("SUBEND");
                --depth;
            } else {
                // This may itself give SUB or SUBEND, which depth doesn't count, so depth is no
                // exact measure of the nesting.
                out.push_back(block_line());
            }
        }
        // 30 in 100 blocks lack their end, and the next lines of the chunk then arrive inside an
        // open block.
        if (chance(70))
            out.push_back(kind == 0 ? "MENUEND" : kind == 1 ? "TRAYEND" : "CTXEND");
        // The new length runs from 0 to the full size, so even the begin line can go.
        if (chance(15)) out.resize(below(out.size() + 1));   // cut anywhere
        return out;
    }

    // Merges two lists at random while each keeps its own order. Once one is used up, the rest of
    // the other follows, so no line is lost.
    std::vector<std::string> riffle(const std::vector<std::string>& a, const std::vector<std::string>& b) {
        std::vector<std::string> out;
        size_t i = 0, j = 0;
        while (i < a.size() || j < b.size())
            out.push_back((j >= b.size() || (i < a.size() && chance(50))) ? a[i++] : b[j++]);
        return out;
    }

    // A keyword with its separator wrong: alone, without its blank, with "@" or a tab, in lower case.
    std::string near_miss() {
        static const char* const keywords[] = {
            "RET", "EVAL", "TITLE", "SIZE", "WINOPEN", "PIPELOCK", "WINCLOSE", "DLG", "MENUBEGIN", "MENURESET",
            "MENU", "MENUROLE", "ITEM", "SEP", "ROLEITEM", "SUB", "SUBEND", "MENUEND", "TRAYBEGIN", "TRAYEND",
            "TRAYREMOVE", "WINOP", "CTXBEGIN", "CTXEND", "CTXCLEAR", "CTXSUPPRESS", "HKREG", "HKUNREG", "MENUUPD",
            "GET", "NOTIFY", "CHROME", "DRAGWIN", "RESIZEWIN", "CLIPWATCH", "KEYSTROKE", "PERMCHK", "PERMREQ",
            "SHELL", "POWER", "SOUND", "SECRET", "COOKIES", "ATTENTION", "BADGE", "PROGRESS", "APPICON", "LOGIN",
            "VOICES", "SAYSTOP", "SAY", "PDF", "CAPTURE", "THUMB", "DRAGOUT", "AUTH", "OSA", "OCR", "RECORD",
            "WINCTRL", "PICKCOLOR", "SPOTLIGHT", "AI", "AUDIOTAP", "PRINT", "RELOAD", "NAVR", "POPUPR", "FIND",
            "STOPFIND",
        };
        // A copy, since the lower-case variant below changes it in place.
        std::string k = pick(keywords);
        switch (below(9)) {
        case 0: return k;
        case 1: return k + " ";
        case 2: return k + "@";
        case 3: return k + "\t" + text();
        case 4: return k + " " + request_id();   // an id and no blank after it
        case 5: return k + "@" + window();
        case 6: {
            // Setting this bit turns an ASCII capital into its small letter, R (0x52) into r
            // (0x72); it is enough because the keywords consist of capitals only.
            for (char& c : k) c = static_cast<char>(c | 0x20);
            return k + " " + text();
        }
        case 7: return " " + k + " " + text();
        default: return k + "\r";
        }
    }

    std::string keyword_then_bytes() {
        // Most entries bring their own separator, so the bytes land in the argument parser and
        // don't spoil the keyword. Those without one also test what follows the bare word.
        static const char* const keywords[] = {
            "RET ", "EVAL ", "EVAL@", "TITLE@", "TITLE ", "SIZE@", "SIZE ", "WINOPEN ", "WINCLOSE ", "DLG ",
            "MENUBEGIN@", "MENURESET@", "ITEM ", "SUB ", "TRAYBEGIN", "WINOP ", "WINOP@", "CTXSUPPRESS ", "HKREG ",
            "HKUNREG ", "MENUUPD ", "MENUUPD@", "GET ", "NOTIFY ", "CHROME ", "CHROME@", "DRAGWIN@", "RESIZEWIN ",
            "RESIZEWIN@", "CLIPWATCH ", "KEYSTROKE ", "PERMCHK ", "PERMREQ ", "POWER ", "SOUND ", "SECRET ",
            "COOKIES ", "ATTENTION", "BADGE ", "PROGRESS", "APPICON ", "LOGIN ", "VOICES ", "SAY ", "CAPTURE ",
            "THUMB ", "DRAGOUT ", "DRAGOUT@", "AUTH ", "OSA ", "AI ", "AUDIOTAP ", "PRINT@", "NAVR ", "POPUPR ",
            "FIND ", "STOPFIND ", "PDF ", "PDF@", "SHELL ",
        };
        // May add no bytes at all, which leaves the keyword alone with an empty argument.
        return std::string(pick(keywords)) + random_bytes(below(80));
    }

    std::string random_bytes(size_t n) {
        std::string s;
        s.reserve(n);
        for (size_t k = 0; k < n; ++k) {
            char c = static_cast<char>(rng_() & 0xFF);
            // A newline would end the line early and make two of it on the wire.
            if (c == '\n') c = chance(50) ? '\t' : ' ';
            // Scatters separators through the bytes so that they fall into several fields. The
            // literal has five characters, so below(5) stays short of its closing NUL.
            if (chance(8)) c = " \t@\\:"[below(5)];
            s += c;
        }
        return s;
    }

    // One to three changes to a built line.
    std::string mangle(std::string line) {
        for (size_t round = 1 + below(3); round > 0; --round) {
            // May equal the size, meaning the end of the line. resize, insert, substr and erase
            // all accept that position, while anything beyond it would throw or, for resize, pad
            // the line.
            const size_t at = below(line.size() + 1);
            switch (below(10)) {
            case 0: line.resize(at); break;                                     // cut
            case 1: line += line; break;                                        // doubled
            case 2: line.insert(at, line.substr(at, below(40))); break;         // a piece doubled
            case 3: line.insert(at, odd_bytes()); break;
            case 4: line.insert(at, chance(30) ? huge() : std::string(1 + below(5), '\t')); break;
            case 5: line.erase(at, below(6)); break;
            case 6: {   // a field swapped for an awkward one
                // Looks for the first separator from a random place on and replaces what stands up
                // to the next blank or tab. In "SIZE@w1 300 200" with at = 0, sep is 4 and end is
                // 7, so "w1" goes and "-1" would give "SIZE@-1 300 200".
                const size_t sep = line.find_first_of(" \t@", at);
                if (sep == std::string::npos) break;
                const size_t end = line.find_first_of(" \t", sep + 1);
                // Half the time a number, a quarter each an empty field or a text.
                const std::string value = chance(50) ? number() : chance(50) ? "" : text();
                line.replace(sep + 1, (end == std::string::npos ? line.size() : end) - sep - 1, value);
                break;
            }
            case 7: line.insert(at, std::string(1, '\0')); break;
            case 8: line.insert(at, "\t\t" + window() + "\t"); break;
            default: line.insert(at, chance(50) ? " " : "@"); break;
            }
        }
        // Done after the last change, so that one entry of the chunk stays one line on the wire
        // whatever was put in.
        std::replace(line.begin(), line.end(), '\n', ' ');
        return line;
    }
};

}  // namespace wire_fuzz
