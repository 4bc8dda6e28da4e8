// url_origin.cpp: scheme, host and port of a URL, without parsing anything else of it.
#include "webview/detail/url_origin.h"

#include <algorithm>
#include <cctype>

namespace webview::detail {

std::string url_origin(std::string_view url) {
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos) return "null";
    std::string scheme(url.substr(0, sep));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (scheme == "file") return "file://";
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The host follows the last '@': "https://app.example@evil.example" is evil.example's page.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    const size_t colon = authority.rfind(':');
    // A "]" after the last colon means that colon lies inside an IPv6 literal such as "[::1]", so
    // there is no port to cut.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (port == "0" || (scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
            authority = authority.substr(0, colon);
    }
    return scheme + "://" + std::string(authority);
}

namespace {
std::string lower(std::string text) {
    // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values, which
    // is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

bool is_own_page(std::string_view own_url, std::string_view page_url) {
    if (own_url.empty()) return false;
    const std::string origin = lower(url_origin(page_url));
    if (origin == "file://") return true;
    // Without the "null" test, two URLs lacking "://" would count as the same origin.
    return origin != "null" && origin == lower(url_origin(own_url));
}

}  // namespace webview::detail
