// url_origin.h: the origin of a URL, as the clipboard permission and the page-call bridge both
// judge pages by it. One definition, so the two never disagree about who a page is.
#pragma once
#include <string>
#include <string_view>

namespace webview::detail {

// "null" without "://"; "file://" for every file URL; else the lower-cased scheme, "://" and the
// host with a port that is not "0" or the scheme's default. The host keeps its case; user name
// and password are no part of an origin and are dropped.
std::string url_origin(std::string_view url);

// A page of the application itself: a file page, or a page of own_url's origin (not compared by
// case). Nothing is the application's own while own_url is empty; an opaque origin never is.
bool is_own_page(std::string_view own_url, std::string_view page_url);

}  // namespace webview::detail
