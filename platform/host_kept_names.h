// The names a directory search keeps: each folded once into its key, and
// the first host_find_most of them in name order chosen in batches while
// the directory is read, so that a directory of a million matching names
// costs no more memory than one of 400.
#pragma once
#include <cstddef>
#include <cstdint>

// Room for the longest name a Linux directory holds, with its NUL.
inline constexpr int host_name_size = 256;
// A search reports at most this many names: the first ones in name order.
inline constexpr int host_find_most = 200;

// A name folded to lower case, the byte after its NUL and up to the eighth
// zero, and its first eight bytes as one number, so that the numbers
// compare as the bytes do.
struct host_name_key {
    char bytes[host_name_size + 8];
    uint64_t head;
};
void host_fold_name(const char* name, std::size_t length, host_name_key* key);

// Name order, as the search keeps it: ASCII letter case ignored, ties in
// byte order ("Alpha" before "alpha").
bool host_name_before(const char* a, const char* b);

// The names kept, in fixed slots, and their order. While the directory is
// read, a name is taken as a candidate when it comes before the last of
// the first host_find_most chosen so far (any name, until there are that
// many); when the candidates fill the room left, the first host_find_most
// of all are chosen at once, the rest dropped, and the last chosen is the
// new bar. So a name costs one comparison with the bar, and one taken a
// few comparisons more in the choosing, whatever the order the directory
// gives them in (in descending order every name read is taken). Comparing
// two names is a comparison of their keys' heads and, only when those are
// equal, of the rest of the keys. Names and keys lie packed in one block,
// each name followed by its key, and the block is packed again when what
// lies in it is more than four times what is kept and more than 64 KiB:
// 400 short names take a page or two, and at most 52 pages however many
// names go through. host_kept_clear sets every field that is read, so
// that a static record needs no start-up code.
inline constexpr int host_kept_room = 2 * host_find_most;  // the chosen and the candidates
inline constexpr int host_text_room = host_kept_room * 2 * host_name_size;
struct host_kept_names {
    char text[host_text_room];
    int32_t text_used;              // bytes of text written, kept or dropped
    int32_t text_kept;              // of them, the kept names' and keys'
    int32_t at[host_kept_room];     // where each slot's name lies in text; its key follows
    uint64_t heads[host_kept_room];  // the first eight bytes of each key
    int16_t lengths[host_kept_room];
    int16_t order[host_kept_room];  // once sorted, the slots in name order
    int16_t count;                  // names kept, the candidates among them
    int16_t bar;                    // the slot of the last chosen, or -1 while any name is taken
};

void host_kept_clear(host_kept_names* kept);
// Whether a name would be kept: always while fewer than host_find_most
// have been chosen, otherwise only when it comes before the last chosen.
bool host_kept_would_keep(const host_kept_names* kept, const char* name, std::size_t length,
                          const host_name_key& key);
// Keeps a name that host_kept_would_keep took, choosing among the names
// kept when there is no more room.
void host_kept_add(host_kept_names* kept, const char* name, std::size_t length, const host_name_key& key);
// Chooses the first host_find_most once every name is in, and puts them in
// name order in slots 0 to count-1, order[k] being k.
void host_kept_sort(host_kept_names* kept);

inline const char* host_kept_name(const host_kept_names* kept, int16_t slot) { return kept->text + kept->at[slot]; }

// A name that the names read again must come after: the last one kept the
// time before, which may itself be gone.
struct host_name_bound {
    char name[host_name_size];
    std::size_t length;
    host_name_key key;
};
// The last name in name order of a sorted record (count at least 1).
void host_kept_last(const host_kept_names* kept, host_name_bound* bound);
// Whether a name comes after the bound in name order.
bool host_name_after(const host_name_bound& bound, const char* name, std::size_t length, const host_name_key& key);

// Drops the names of a sorted record whose slot is marked in drop, keeping
// the others in name order in slots 0 to count-1, so that names read later
// can be added: from[slot] says which slot each one was in, for whoever
// keeps records by slot beside the names.
void host_kept_drop(host_kept_names* kept, const bool drop[host_find_most], int16_t from[host_find_most]);
