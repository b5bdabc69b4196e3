#include "platform/host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host_threads.h"

namespace {

// Every byte with the ASCII capitals made small: one look-up a letter.
struct fold_table {
    unsigned char lower[256];
};
constexpr fold_table make_fold_table() {
    fold_table t{};
    for (int c = 0; c < 256; ++c) t.lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return t;
}
constexpr fold_table folded = make_fold_table();
constexpr unsigned char folded_of(char c) { return folded.lower[static_cast<unsigned char>(c)]; }
static_assert(folded_of('A') == 'a' && folded_of('Z') == 'z' && folded_of('a') == 'a');
static_assert(folded_of('@') == '@' && folded_of('[') == '[' && folded.lower[0xC9] == 0xC9);

// A name folded to lower case, the byte after its NUL and up to the eighth
// zero, and its first eight bytes as one number, so that the numbers
// compare as the bytes do.
struct name_key {
    char bytes[host_name_size + 8];
    uint64_t head;
};

void fold(const char* name, std::size_t length, char* key, uint64_t* head) {
    for (std::size_t i = 0; i < length; ++i) {
        key[i] = static_cast<char>(folded_of(name[i]));
    }
    for (std::size_t i = length; i < 8; ++i) key[i] = '\0';
    key[length] = '\0';
    uint64_t first;
    std::memcpy(&first, key, sizeof first);
    if constexpr (std::endian::native == std::endian::little) first = __builtin_bswap64(first);
    *head = first;
}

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

// The kept names as a heap in order[0..count): every name at or before its
// parent's in name order, so the last of them is on top.
const char* name_of(const host_find_area* area, int16_t slot) { return area->text + area->at[slot]; }
const char* key_of(const host_find_area* area, int16_t slot) {
    return area->text + area->at[slot] + area->lengths[slot] + 1;
}

inline bool slot_before(const host_find_area* area, int16_t a, int16_t b) {
    if (area->heads[a] != area->heads[b]) return area->heads[a] < area->heads[b];
    return rest_before(key_of(area, a), static_cast<std::size_t>(area->lengths[a]), name_of(area, a),
                       key_of(area, b), static_cast<std::size_t>(area->lengths[b]), name_of(area, b));
}

void sift_down(host_find_area* area, int at, int count) {
    int16_t* order = area->order;
    for (;;) {
        const int left = 2 * at + 1;
        if (left >= count) return;
        int later = left;
        if (left + 1 < count && slot_before(area, order[left], order[left + 1])) later = left + 1;
        if (!slot_before(area, order[at], order[later])) return;
        const int16_t t = order[at];
        order[at] = order[later];
        order[later] = t;
        at = later;
    }
}

void sift_up(host_find_area* area, int at) {
    int16_t* order = area->order;
    while (at > 0) {
        const int parent = (at - 1) / 2;
        if (!slot_before(area, order[parent], order[at])) return;
        const int16_t t = order[at];
        order[at] = order[parent];
        order[parent] = t;
        at = parent;
    }
}

// Whether a name would be kept: always while there is room, otherwise
// only when it comes before the last name kept.
bool would_keep(const host_find_area* area, const char* name, std::size_t length, const name_key& key) {
    if (area->count < host_find_most) return true;
    const int16_t top = area->order[0];
    return key_before(key.head, key.bytes, length, name, area->heads[top], key_of(area, top),
                      static_cast<std::size_t>(area->lengths[top]), name_of(area, top));
}

// Packs the kept names and keys to the start of the text, in the order
// they lie, leaving out the slot that is being given a new name.
void pack_text(host_find_area* area, int16_t leaving) {
    int16_t by_place[host_find_most];
    int n = 0;
    for (int16_t slot = 0; slot < area->count; ++slot) {
        if (slot != leaving) by_place[n++] = slot;
    }
    std::sort(by_place, by_place + n, [area](int16_t a, int16_t b) { return area->at[a] < area->at[b]; });
    int32_t to = 0;
    for (int k = 0; k < n; ++k) {
        const int16_t slot = by_place[k];
        const int32_t size = 2 * (area->lengths[slot] + 1);
        std::memmove(area->text + to, area->text + area->at[slot], static_cast<std::size_t>(size));
        area->at[slot] = to;
        to += size;
    }
    area->text_used = to;
    area->text_kept = to;
}

void keep(host_find_area* area, const char* name, std::size_t length, const name_key& key) {
    const bool room = area->count < host_find_most;
    // The new name takes a free slot, or the slot of the last one, which
    // drops out.
    const int16_t slot = room ? area->count : area->order[0];
    const auto size = static_cast<int32_t>(2 * (length + 1));
    if (!room) area->text_kept -= 2 * (area->lengths[slot] + 1);
    // Packed again when the dropped names outweigh the kept ones: the
    // pages touched stay few.
    const int32_t limit = std::max<int32_t>(4 * area->text_kept, 64 * 1024) + size;
    if (area->text_used + size > std::min<int32_t>(limit, host_text_room)) pack_text(area, room ? -1 : slot);
    area->at[slot] = area->text_used;
    std::memcpy(area->text + area->text_used, name, length);
    area->text[area->text_used + static_cast<int32_t>(length)] = '\0';
    std::memcpy(area->text + area->text_used + static_cast<int32_t>(length) + 1, key.bytes, length + 1);
    area->text_used += size;
    area->text_kept += size;
    area->heads[slot] = key.head;
    area->lengths[slot] = static_cast<int16_t>(length);
    if (room) {
        area->order[slot] = slot;
        ++area->count;
        sift_up(area, slot);
    } else {
        sift_down(area, 0, area->count);
    }
}

void sort_kept(host_find_area* area) {
    for (int end = area->count - 1; end > 0; --end) {
        const int16_t t = area->order[0];
        area->order[0] = area->order[end];
        area->order[end] = t;
        sift_down(area, 0, end);
    }
}

// The "*" and a plain ending of a pattern such as "*.ktq", which is one
// look at the end of each name, all a large directory's names should cost.
struct name_test {
    const char* pattern;
    const char* tail;  // null when the pattern is of another form
    std::size_t tail_length;
    unsigned char lower_tail[host_name_size];  // the ending, folded once
};

void make_name_test(const char* pattern, name_test* test) {
    test->pattern = pattern;
    test->tail = nullptr;
    test->tail_length = 0;
    const std::size_t length = std::strlen(pattern);
    if (pattern[0] == '*' && std::strpbrk(pattern + 1, "*?") == nullptr && length < host_name_size) {
        test->tail = pattern + 1;
        test->tail_length = length - 1;
        for (std::size_t i = 0; i < test->tail_length; ++i) {
            test->lower_tail[i] = folded_of(test->tail[i]);
        }
    }
}

bool tail_matches(const name_test& test, const char* name, std::size_t length) {
    if (length < test.tail_length) return false;
    const char* end = name + (length - test.tail_length);
    for (std::size_t i = 0; i < test.tail_length; ++i) {
        if (folded_of(end[i]) != test.lower_tail[i]) return false;
    }
    return true;
}

bool test_name(const name_test& test, const char* name, std::size_t length) {
    return test.tail != nullptr ? tail_matches(test, name, length) : host_name_matches(test.pattern, name);
}

// Whether an entry is of a kind the search takes. The directory's own
// word for the kind saves a status call on every name; a link, or a file
// system that does not say, is asked, following the link.
bool kind_taken(int dir, const char* name, unsigned char type, bool want_dirs) {
    switch (type) {
        case DT_REG:
            return true;
        case DT_DIR:
            return want_dirs;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat st {};
            if (fstatat(dir, name, &st, 0) != 0) return false;  // a link that leads nowhere
            return S_ISREG(st.st_mode) || (want_dirs && S_ISDIR(st.st_mode));
        }
        default:
            return false;
    }
}

// The directory's entries are read in blocks of this size, straight from
// the system: larger blocks save calls but no time (the system's work is
// by the name, not by the call), and the C library's directory stream
// would add its own work for each name.
constexpr std::size_t dir_block_size = 32 * 1024;
alignas(8) char dir_block[dir_block_size];

// Keeps the first names in name order of the entries that match; 0, or
// the error number that stopped the reading.
int read_names(host_find_area* area, int dir, const name_test& test) {
    const bool want_hidden = (area->attributes & host_attr_hidden) != 0;
    const bool want_dirs = (area->attributes & host_attr_directory) != 0;
    name_key key;
    for (;;) {
        const ssize_t got = getdents64(dir, dir_block, dir_block_size);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(dir_block + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && !want_hidden) continue;
            const std::size_t length = std::strlen(name);
            if (!test_name(test, name, length)) continue;
            fold(name, length, key.bytes, &key.head);
            if (!would_keep(area, name, length, key)) continue;
            if (!kind_taken(dir, name, entry->d_type, want_dirs)) continue;
            keep(area, name, length, key);
        }
    }
}

// What became of a kept name's file.
enum : int8_t {
    described_undone = 0,  // not yet opened
    described_gone,        // removed since the directory was read
    described_other,       // no longer of a kind the search takes
    described_unreadable,  // would not open, give its status or be read
    described_read,
};

// Longer than this for each of a few files in a row, on a file system
// that does not say what its cache holds, and the file system is taken to
// wait for its answers (a share, a disk): opening and reading from memory
// takes a few microseconds, and a busy machine seldom holds this thread
// back that long for three files running.
constexpr long slow_file_ns = 200 * 1000;
constexpr int slow_files_in_a_row = 3;

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Opens the file of a kept name and takes its status. false when there is
// nothing to read: the outcome is in the record (or, with no descriptor
// free and out_of_descriptors not null, it is left undone and said there).
bool open_described(const host_find_area* area, int16_t slot, host_file* file, host_described* d,
                    bool* out_of_descriptors) {
    const char* name = name_of(area, slot);
    const int error = host_open(file, area->dir, name);
    if (error == ENOENT) {
        d->state = described_gone;
        return false;
    }
    if ((error == EMFILE || error == ENFILE) && out_of_descriptors != nullptr) {
        *out_of_descriptors = true;
        return false;
    }
    if (error != 0) {
        d->state = described_unreadable;
        return false;
    }
    host_file_status status{};
    if (!host_status(file, &status)) {
        d->state = described_unreadable;
        return false;
    }
    const bool want_dirs = (area->attributes & host_attr_directory) != 0;
    if (!status.regular && !(want_dirs && status.directory)) {
        d->state = described_other;
        return false;
    }
    uint8_t attribute = host_attr_archive;
    if (status.directory) attribute |= host_attr_directory;
    if (name[0] == '.') attribute |= host_attr_hidden;
    if (!status.writable) attribute |= host_attr_read_only;
    d->attribute = attribute;
    d->size = status.size;
    d->mtime = status.mtime;
    return true;
}

// The bytes, from what a read gave.
void take_read(host_described* d, int64_t got) {
    if (got < 0) {
        d->state = described_unreadable;
        return;
    }
    d->got = static_cast<int16_t>(got);
    d->state = described_read;
}

int16_t read_length_of(const host_find_area* area, const host_described* d) {
    // A directory, when one is asked for, is opened but not read.
    return (d->attribute & host_attr_directory) != 0 ? 0 : area->read_length;
}

// The names from order[at] on, shared out among the helpers: each takes
// the next name not yet taken, until there is none, or no descriptor is
// free. The one file already open is read by whichever comes first.
struct describe_work {
    host_find_area* area;
    std::atomic<int> next;
    int end;
    host_file* held;
    host_described* held_described;
    std::atomic<bool> held_taken;
};

void read_into(const host_find_area* area, const host_file* file, host_described* d) {
    take_read(d, host_read_at(file, d->bytes, static_cast<std::size_t>(read_length_of(area, d)), area->read_offset));
}

void describe_some(void* arg) {
    describe_work* work = static_cast<describe_work*>(arg);
    host_find_area* area = work->area;
    if (!work->held_taken.exchange(true)) {
        read_into(area, work->held, work->held_described);
        host_close(work->held);
    }
    for (;;) {
        const int at = work->next.fetch_add(1, std::memory_order_relaxed);
        if (at >= work->end) return;
        const int16_t slot = area->order[at];
        host_described* d = &area->described[slot];
        host_file file;
        bool out_of_descriptors = false;
        if (open_described(area, slot, &file, d, &out_of_descriptors)) {
            read_into(area, &file, d);
        } else if (out_of_descriptors) {
            return;  // left undone, for the one-by-one pass after the helpers
        }
    }
}

// Opens and reads the file of every kept name, in name order. Each file
// the cache holds costs an open, a status, one read and a close, on this
// thread; from the first that the cache does not hold (or that is slow on
// a file system that does not say), that one and the rest go to helpers.
void describe_all(host_find_area* area) {
    bool cannot_tell = false;
    int slow_ones = 0;
    for (int at = 0; at < area->count; ++at) {
        const int16_t slot = area->order[at];
        host_described* d = &area->described[slot];
        // Every file is timed: a file system may turn out not to say at
        // any file, and its first slow one counts from its own start.
        const long long start = now_ns();
        host_file file;
        if (!open_described(area, slot, &file, d, nullptr)) continue;
        const auto length = static_cast<std::size_t>(read_length_of(area, d));
        int64_t got = cannot_tell ? host_read_at(&file, d->bytes, length, area->read_offset)
                                  : host_read_cached(&file, d->bytes, length, area->read_offset, d->size);
        bool waits = got == host_read_would_wait;
        if (got == host_read_cannot_tell) {
            cannot_tell = true;
            got = host_read_at(&file, d->bytes, length, area->read_offset);
        }
        if (cannot_tell) {
            slow_ones = now_ns() - start > slow_file_ns ? slow_ones + 1 : 0;
            waits = slow_ones >= slow_files_in_a_row;
        }
        if (!waits || at + 1 == area->count) {
            take_read(d, got == host_read_would_wait ? host_read_at(&file, d->bytes, length, area->read_offset) : got);
            continue;
        }
        describe_work work{area, at + 1, area->count, &file, d, false};
        if (got != host_read_would_wait) {
            // Read already, on a file system that answers slowly.
            take_read(d, got);
            host_close(&file);
            work.held_taken = true;
        }
        host_run_helpers(area->count - (at + 1), describe_some, &work);
        break;
    }
    // What the helpers left (no thread, no descriptor): one after another.
    for (int at = 0; at < area->count; ++at) {
        const int16_t slot = area->order[at];
        host_described* d = &area->described[slot];
        if (d->state != described_undone) continue;
        host_file file;
        if (open_described(area, slot, &file, d, nullptr)) read_into(area, &file, d);
    }
}

// Reports the next name that was still there and of a kind the search
// takes, as the file opened under it showed.
int16_t report_next(host_find_area* area, host_found* found) {
    while (area->next < area->count) {
        const int16_t slot = area->order[area->next++];
        const host_described* d = &area->described[slot];
        if (d->state == described_gone || d->state == described_other) continue;
        const char* name = name_of(area, slot);
        std::memcpy(found->name, name, static_cast<std::size_t>(area->lengths[slot]) + 1);
        found->readable = d->state == described_read;
        found->attribute = found->readable ? d->attribute : host_attr_archive;
        found->size = found->readable ? d->size : 0;
        found->mtime = found->readable ? d->mtime : 0;
        found->got = found->readable ? d->got : 0;
        if (found->readable) std::memcpy(found->bytes, d->bytes, static_cast<std::size_t>(d->got));
        return host_found_ok;
    }
    return host_no_more_files;
}

}  // namespace

bool host_name_matches(const char* pattern, const char* name) {
    name_test test;
    make_name_test(pattern, &test);
    if (test.tail != nullptr) return tail_matches(test, name, std::strlen(name));
    // Iterative match with backtracking to the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern != '\0' && folded_of(*pattern) == folded_of(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool host_name_before(const char* a, const char* b) {
    name_key key_a;
    name_key key_b;
    const std::size_t length_a = std::strlen(a);
    const std::size_t length_b = std::strlen(b);
    fold(a, length_a, key_a.bytes, &key_a.head);
    fold(b, length_b, key_b.bytes, &key_b.head);
    return key_before(key_a.head, key_a.bytes, length_a, a, key_b.head, key_b.bytes, length_b, b);
}

int16_t host_find_first(host_find_area* area, int dir_open, const char* pattern, uint16_t attributes, int64_t read_offset,
                        int16_t read_length, host_found* found) {
    area->count = 0;
    area->next = 0;
    area->text_used = 0;
    area->text_kept = 0;
    area->attributes = attributes;
    area->dir = dir_open;
    area->read_offset = read_offset;
    area->read_length = read_length < 0 ? 0 : read_length > host_read_most ? host_read_most : read_length;

    int dir = -1;
    do {
        // A descriptor of its own, so that reading the names leaves the
        // caller's where it was.
        dir = openat(dir_open, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    } while (dir < 0 && errno == EINTR);
    if (dir < 0) {
        if (errno == ENOMEM) return host_no_memory;
        return errno == ENOENT ? host_path_not_found : host_access_denied;
    }
    name_test test;
    make_name_test(pattern, &test);
    const int read_error = read_names(area, dir, test);
    close(dir);
    // A directory removed while it is current reads as gone, not as refused.
    if (read_error != 0) {
        area->count = 0;
        return read_error == ENOENT ? host_path_not_found : host_access_denied;
    }

    sort_kept(area);
    for (int k = 0; k < area->count; ++k) area->described[k].state = described_undone;
    describe_all(area);
    const int16_t result = report_next(area, found);
    return result == host_no_more_files ? host_file_not_found : result;
}

int16_t host_find_next(host_find_area* area, host_found* found) { return report_next(area, found); }
