#include "platform/host_kept_names.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/host_name_fold.h"

namespace {

// Name order of two folded names whose heads are equal: the keys in byte
// order, through the shorter one's NUL; equal keys in the names' byte order.
[[gnu::noinline]] bool rest_before(const char* key_a, std::size_t length_a, const char* name_a, const char* key_b,
                                   std::size_t length_b, const char* name_b) {
    const std::size_t shorter = length_a < length_b ? length_a : length_b;
    const int by_key = std::memcmp(key_a, key_b, shorter + 1);
    if (by_key != 0) return by_key < 0;
    return std::strcmp(name_a, name_b) < 0;
}

// Name order of two folded names: most pairs differ in their heads.
inline bool key_before(uint64_t head_a, const char* key_a, std::size_t length_a, const char* name_a,
                       uint64_t head_b, const char* key_b, std::size_t length_b, const char* name_b) {
    if (head_a != head_b) return head_a < head_b;
    return rest_before(key_a, length_a, name_a, key_b, length_b, name_b);
}

const char* key_of(const host_kept_names* kept, int16_t slot) {
    return kept->text + kept->at[slot] + kept->lengths[slot] + 1;
}

inline bool slot_before(const host_kept_names* kept, int16_t a, int16_t b) {
    if (kept->heads[a] != kept->heads[b]) return kept->heads[a] < kept->heads[b];
    return rest_before(key_of(kept, a), static_cast<std::size_t>(kept->lengths[a]), host_kept_name(kept, a),
                       key_of(kept, b), static_cast<std::size_t>(kept->lengths[b]), host_kept_name(kept, b));
}

// Packs the kept names and keys to the start of the text, in the order
// they lie.
void pack_text(host_kept_names* kept) {
    int16_t by_place[host_kept_room];
    const int n = kept->count;
    for (int16_t slot = 0; slot < n; ++slot) by_place[slot] = slot;
    std::sort(by_place, by_place + n, [kept](int16_t a, int16_t b) { return kept->at[a] < kept->at[b]; });
    int32_t to = 0;
    for (int k = 0; k < n; ++k) {
        const int16_t slot = by_place[k];
        const int32_t size = 2 * (kept->lengths[slot] + 1);
        std::memmove(kept->text + to, kept->text + kept->at[slot], static_cast<std::size_t>(size));
        kept->at[slot] = to;
        to += size;
    }
    kept->text_used = to;
    kept->text_kept = to;
}

// Puts the names of slots[0..n) into slots 0 to n-1 in that order: the
// slots' places in the text, heads and lengths move, the text stays.
void move_to_front(host_kept_names* kept, const int16_t* slots, int n) {
    int32_t at_of[host_kept_room];
    uint64_t head_of[host_kept_room];
    int16_t length_of[host_kept_room];
    for (int k = 0; k < n; ++k) {
        at_of[k] = kept->at[slots[k]];
        head_of[k] = kept->heads[slots[k]];
        length_of[k] = kept->lengths[slots[k]];
    }
    for (int k = 0; k < n; ++k) {
        kept->at[k] = at_of[k];
        kept->heads[k] = head_of[k];
        kept->lengths[k] = length_of[k];
        kept->order[k] = static_cast<int16_t>(k);
    }
    kept->count = static_cast<int16_t>(n);
}

// The first host_find_most of the names kept, chosen at once: the rest are
// dropped, and the chosen are put in slots 0 to host_find_most-1 in the
// order of the slots they were in, so that names kept in slots 0 to k
// before (a search's names whose files were read) keep their slots. The
// last of them in name order is the bar a name must come before to be kept.
void choose(host_kept_names* kept) {
    int16_t* order = kept->order;
    for (int16_t slot = 0; slot < kept->count; ++slot) order[slot] = slot;
    const auto before = [kept](int16_t a, int16_t b) { return slot_before(kept, a, b); };
    std::nth_element(order, order + (host_find_most - 1), order + kept->count, before);
    const int16_t bar = order[host_find_most - 1];
    bool chosen[host_kept_room] = {};
    for (int k = 0; k < host_find_most; ++k) chosen[order[k]] = true;
    for (int k = host_find_most; k < kept->count; ++k) kept->text_kept -= 2 * (kept->lengths[order[k]] + 1);
    // One walk over the slots, not a sort: in descending order every name
    // read is chosen among, a few hundred times in a large directory.
    int n = 0;
    for (int16_t slot = 0; slot < kept->count; ++slot) {
        if (!chosen[slot]) continue;
        if (slot == bar) kept->bar = static_cast<int16_t>(n);
        order[n++] = slot;
    }
    move_to_front(kept, order, host_find_most);
}

}  // namespace

void host_fold_name(const char* name, std::size_t length, host_name_key* key) {
    for (std::size_t i = 0; i < length; ++i) key->bytes[i] = static_cast<char>(host_folded(name[i]));
    for (std::size_t i = length; i < 8; ++i) key->bytes[i] = '\0';
    key->bytes[length] = '\0';
    uint64_t first;
    std::memcpy(&first, key->bytes, sizeof first);
    if constexpr (std::endian::native == std::endian::little) first = __builtin_bswap64(first);
    key->head = first;
}

bool host_name_before(const char* a, const char* b) {
    host_name_key key_a;
    host_name_key key_b;
    const std::size_t length_a = std::strlen(a);
    const std::size_t length_b = std::strlen(b);
    host_fold_name(a, length_a, &key_a);
    host_fold_name(b, length_b, &key_b);
    return key_before(key_a.head, key_a.bytes, length_a, a, key_b.head, key_b.bytes, length_b, b);
}

void host_kept_clear(host_kept_names* kept) {
    kept->count = 0;
    kept->bar = -1;
    kept->text_used = 0;
    kept->text_kept = 0;
}

bool host_kept_would_keep(const host_kept_names* kept, const char* name, std::size_t length,
                          const host_name_key& key) {
    if (kept->bar < 0) return true;
    const int16_t bar = kept->bar;
    return key_before(key.head, key.bytes, length, name, kept->heads[bar], key_of(kept, bar),
                      static_cast<std::size_t>(kept->lengths[bar]), host_kept_name(kept, bar));
}

void host_kept_add(host_kept_names* kept, const char* name, std::size_t length, const host_name_key& key) {
    const int16_t slot = kept->count;
    const auto size = static_cast<int32_t>(2 * (length + 1));
    // Packed again when the dropped names outweigh the kept ones: the
    // pages touched stay few.
    const int32_t limit = std::max<int32_t>(4 * kept->text_kept, 64 * 1024) + size;
    if (kept->text_used + size > std::min<int32_t>(limit, host_text_room)) pack_text(kept);
    kept->at[slot] = kept->text_used;
    std::memcpy(kept->text + kept->text_used, name, length);
    kept->text[kept->text_used + static_cast<int32_t>(length)] = '\0';
    std::memcpy(kept->text + kept->text_used + static_cast<int32_t>(length) + 1, key.bytes, length + 1);
    kept->text_used += size;
    kept->text_kept += size;
    kept->heads[slot] = key.head;
    kept->lengths[slot] = static_cast<int16_t>(length);
    kept->order[slot] = slot;
    kept->count = static_cast<int16_t>(slot + 1);
    if (kept->count == host_kept_room) choose(kept);
}

void host_kept_sort(host_kept_names* kept) {
    if (kept->count > host_find_most) choose(kept);
    int16_t* order = kept->order;
    for (int16_t slot = 0; slot < kept->count; ++slot) order[slot] = slot;
    std::sort(order, order + kept->count, [kept](int16_t a, int16_t b) { return slot_before(kept, a, b); });
    move_to_front(kept, order, kept->count);
    kept->bar = -1;
}

void host_kept_last(const host_kept_names* kept, host_name_bound* bound) {
    const int16_t slot = kept->order[kept->count - 1];
    const auto length = static_cast<std::size_t>(kept->lengths[slot]);
    std::memcpy(bound->name, host_kept_name(kept, slot), length + 1);
    bound->length = length;
    std::memcpy(bound->key.bytes, key_of(kept, slot), length + 1);
    for (std::size_t i = length + 1; i < 8; ++i) bound->key.bytes[i] = '\0';
    bound->key.head = kept->heads[slot];
}

bool host_name_after(const host_name_bound& bound, const char* name, std::size_t length, const host_name_key& key) {
    return key_before(bound.key.head, bound.key.bytes, bound.length, bound.name, key.head, key.bytes, length, name);
}

void host_kept_drop(host_kept_names* kept, const bool drop[host_find_most], int16_t from[host_find_most]) {
    int16_t left = 0;
    for (int at = 0; at < kept->count; ++at) {
        const int16_t slot = kept->order[at];
        if (drop[slot]) {
            kept->text_kept -= 2 * (kept->lengths[slot] + 1);
        } else {
            from[left++] = slot;
        }
    }
    move_to_front(kept, from, left);
    kept->bar = -1;
}
