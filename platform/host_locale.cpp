#include "platform/host_locale.h"

#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

// The C library's wide characters are Unicode code points in every locale.
#ifndef __STDC_ISO_10646__
#error "wide characters must be Unicode code points"
#endif
static_assert(MB_LEN_MAX <= 16);

host_codeset host_locale_codeset() {
    static const host_codeset codeset = [] {
        std::setlocale(LC_CTYPE, "");
        const char* name = nl_langinfo(CODESET);
        if (std::strcmp(name, "UTF-8") == 0) return host_codeset::utf8;
        if (std::strcmp(name, "ANSI_X3.4-1968") == 0) return host_codeset::ascii;
        return host_codeset::other;
    }();
    return codeset;
}

std::size_t host_locale_decode(const char* s, std::size_t n, char32_t* ch) {
    std::mbstate_t state{};
    wchar_t wc = 0;
    const std::size_t used = std::mbrtowc(&wc, s, n, &state);
    if (used == 0 || used > n) return 0;  // a NUL, an invalid or a cut sequence
    *ch = static_cast<char32_t>(wc);
    return used;
}

std::size_t host_locale_encode(char32_t ch, char* out) {
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(out, static_cast<wchar_t>(ch), &state);
    return n == static_cast<std::size_t>(-1) ? 0 : n;
}
