// embed_icon.cpp: stands in for the icon tool until it lands.
#include "launcher/services/media/embed_icon.h"

#include <cstdio>

int embed_icon(const std::string&, const std::string&) {
    fputs("embed-icon: not built yet\n", stderr);
    return 1;
}
