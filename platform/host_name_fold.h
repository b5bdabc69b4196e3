// ASCII case folding of a name's bytes, as the search compares and
// matches names: one look-up a byte.
#pragma once

struct host_fold_table {
    unsigned char lower[256];
};
constexpr host_fold_table host_make_fold_table() {
    host_fold_table t{};
    for (int c = 0; c < 256; ++c) t.lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return t;
}
inline constexpr host_fold_table host_fold = host_make_fold_table();
constexpr unsigned char host_folded(char c) { return host_fold.lower[static_cast<unsigned char>(c)]; }
static_assert(host_folded('A') == 'a' && host_folded('Z') == 'z' && host_folded('a') == 'a');
static_assert(host_folded('@') == '@' && host_folded('[') == '[' && host_fold.lower[0xC9] == 0xC9);
