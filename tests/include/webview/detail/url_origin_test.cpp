// The origin of a URL, which both the clipboard permission and the CALL lines go by.
#include "webview/detail/url_origin.h"

#include <gtest/gtest.h>

using webview::detail::url_origin;

TEST(UrlOrigin, SchemeHostAndNonDefaultPort) {
    struct Case { const char* url; const char* origin; };
    const Case cases[] = {
        {"index.html", "null"},
        {"about:blank", "null"},
        {"file:///C:/app/index.html", "file://"},
        {"FILE://server/share/x.html", "file://"},
        {"HTTP://Example.COM:80/a?b", "http://Example.COM"},
        {"https://example.com:443", "https://example.com"},
        {"https://example.com:444/x", "https://example.com:444"},
        {"https://example.com:80/", "https://example.com:80"},
        {"http://example.com:443/", "http://example.com:443"},
        {"http://example.com:0#f", "http://example.com"},
        {"http://[::1]:8080/x?y#z", "http://[::1]:8080"},
        {"http://[::1]/", "http://[::1]"},
        {"http://[::1]:80/", "http://[::1]"},
        {"custom://", "custom://"},
    };
    for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

TEST(UrlOrigin, UserInformationIsNoPartOfIt) {
    struct Case { const char* url; const char* origin; };
    const Case cases[] = {
        {"https://user:secret@example.com/", "https://example.com"},
        {"http://a@b@example.com:80?x@y", "http://example.com"},
        {"https://app.example@evil.example/", "https://evil.example"},
        {"http://user@[::1]:80/", "http://[::1]"},
        {"http://example.com/path@other", "http://example.com"},
    };
    for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}
