#include "platform/host_locale.h"

#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>

// The C library's wide characters are Unicode code points in every locale.
#ifndef __STDC_ISO_10646__
#error "wide characters must be Unicode code points"
#endif
static_assert(MB_LEN_MAX <= 16);

namespace {

// The charset is asked for once a run, by the lister on the main thread,
// and kept here: a variable set before main, where a local static would
// need a guard against two first callers, and with it the C++ runtime's
// exception machinery.
enum class codeset_known : uint8_t { not_yet, utf8, ascii, other };
codeset_known known = codeset_known::not_yet;

}  // namespace

host_codeset host_locale_codeset() {
    if (known == codeset_known::not_yet) {
        std::setlocale(LC_CTYPE, "");
        const char* name = nl_langinfo(CODESET);
        known = std::strcmp(name, "UTF-8") == 0            ? codeset_known::utf8
                : std::strcmp(name, "ANSI_X3.4-1968") == 0 ? codeset_known::ascii
                                                           : codeset_known::other;
    }
    switch (known) {
        case codeset_known::utf8: return host_codeset::utf8;
        case codeset_known::ascii: return host_codeset::ascii;
        case codeset_known::not_yet:
        case codeset_known::other: break;
    }
    return host_codeset::other;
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
