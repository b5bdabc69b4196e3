/* The yardstick for ktqlist's speed: the same bytes as ktqlist writes
 * with no terminal (the list on standard output, the pause prompts on
 * standard error, none into a pipe), made with the fewest system calls a C program needs.
 * The directory is read in 1 MiB blocks, the first 200 names in list order
 * are kept in a heap (each name folded to lower case once, so that two
 * names compare by their first eight folded bytes as one number, then by
 * memcmp), each listed file costs an open, a status, one read and a close,
 * and each stream gets its text in one write. It assumes what
 * the benchmark's directories hold (regular files, names of plain ASCII)
 * and handles no failure beyond giving up.
 *
 * Built with -DOPEN_AHEAD=N it is the yardstick for a cold disk instead:
 * every listed file is opened first, on N threads (1: this one alone), and
 * the kernel advised to read its bytes (posix_fadvise WILLNEED), then the
 * files are read in list order. Built with -DOPEN_AHEAD=N -DREAD_AHEAD as
 * well it is the overlapped yardstick for a share: each of the N threads
 * opens a file, takes its status, reads its bytes and closes it before it
 * takes the next, so that N files' requests are awaited at once. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef OPEN_AHEAD
#include <pthread.h>
#include <stdatomic.h>
#endif

enum { most = 200, name_room = 256, screen_lines = 23 };

static char names[most][name_room];
static char keys[most][name_room];
static unsigned long long heads[most];
static int lengths[most];
static int order[most];
static int kept;
static char block[1 << 20];
static char out[most * 512 + 8192];
static char err[most * 64];

static unsigned char lowered[256];
static int lower(unsigned char c) { return lowered[c]; }

/* The folded name in key (NUL and zeros up to 8 bytes), its head returned. */
static unsigned long long fold(const char *name, size_t length, char *key) {
    for (size_t i = 0; i < length; ++i) key[i] = (char)lowered[(unsigned char)name[i]];
    for (size_t i = length; i < 8; ++i) key[i] = 0;
    key[length] = 0;
    unsigned long long head;
    memcpy(&head, key, 8);
    return __builtin_bswap64(head);
}

static __attribute__((noinline)) int rest_before(const char *ka, int la, const char *na, const char *kb, int lb,
                                                  const char *nb) {
    int r = memcmp(ka, kb, (size_t)(la < lb ? la : lb) + 1);
    return r != 0 ? r < 0 : strcmp(na, nb) < 0;
}

static inline int before(unsigned long long ha, const char *ka, int la, const char *na, unsigned long long hb,
                         const char *kb, int lb, const char *nb) {
    return ha != hb ? ha < hb : rest_before(ka, la, na, kb, lb, nb);
}

static inline int slot_before(int a, int b) {
    return before(heads[a], keys[a], lengths[a], names[a], heads[b], keys[b], lengths[b], names[b]);
}

static void sift_down(int at, int count) {
    for (;;) {
        int l = 2 * at + 1, later = l;
        if (l >= count) return;
        if (l + 1 < count && slot_before(order[l], order[l + 1])) later = l + 1;
        if (!slot_before(order[at], order[later])) return;
        int t = order[at];
        order[at] = order[later];
        order[later] = t;
        at = later;
    }
}

static void put(int slot, const char *name, size_t length, const char *key, unsigned long long head) {
    memcpy(names[slot], name, length + 1);
    memcpy(keys[slot], key, length + 1);
    heads[slot] = head;
    lengths[slot] = (int)length;
}

static void keep(const char *name, size_t length) {
    char key[name_room + 8];
    unsigned long long head = fold(name, length, key);
    if (kept < most) {
        int at = kept;
        put(kept, name, length, key, head);
        order[kept++] = at;
        while (at > 0 && slot_before(order[(at - 1) / 2], order[at])) {
            int p = (at - 1) / 2, t = order[p];
            order[p] = order[at];
            order[at] = t;
            at = p;
        }
    } else if (before(head, key, (int)length, name, heads[order[0]], keys[order[0]], lengths[order[0]],
                      names[order[0]])) {
        put(order[0], name, length, key, head);
        sift_down(0, kept);
    }
}

static int is_ktq(const char *name, size_t length) {
    return length >= 4 && name[length - 4] == '.' && lower((unsigned char)name[length - 3]) == 'k' &&
           lower((unsigned char)name[length - 2]) == 't' && lower((unsigned char)name[length - 1]) == 'q';
}

#ifdef OPEN_AHEAD
static int fds[most];
static atomic_int next_open;
#ifdef READ_AHEAD
static struct stat statuses[most];
static char read_bytes[most][39];
static ssize_t read_got[most];
#endif

static void *open_and_advise(void *unused) {
    (void)unused;
    for (;;) {
        int k = atomic_fetch_add(&next_open, 1);
        if (k >= kept) return NULL;
        fds[k] = open(names[order[k]], O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#ifdef READ_AHEAD
        if (fds[k] < 0) continue;
        read_got[k] = fstat(fds[k], &statuses[k]) == 0 ? pread(fds[k], read_bytes[k], 39, 56) : -1;
        close(fds[k]);
        fds[k] = read_got[k] < 0 ? -1 : 0;
#else
        if (fds[k] >= 0) posix_fadvise(fds[k], 56, 39, POSIX_FADV_WILLNEED);
#endif
    }
}

static void open_ahead(void) {
    pthread_t helpers[OPEN_AHEAD];
    int started = 0;
    /* The descriptor table grown once, before the threads share it: grown
     * while they do, each growth waits for all of them. */
    int high = fcntl(0, F_DUPFD_CLOEXEC, kept + 8);
    if (high >= 0) close(high);
    for (; started < OPEN_AHEAD - 1; ++started) {
        if (pthread_create(&helpers[started], NULL, open_and_advise, NULL) != 0) break;
    }
    open_and_advise(NULL);
    for (int k = 0; k < started; ++k) pthread_join(helpers[k], NULL);
}
#endif

int main(void) {
    for (int c = 0; c < 256; ++c) lowered[c] = (unsigned char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
    char dir_text[4096];
    if (getcwd(dir_text, sizeof dir_text) == NULL) return 1;

    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 1;
    for (;;) {
        ssize_t got = getdents64(dir, block, sizeof block);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            struct dirent64 *e = (struct dirent64 *)(block + at);
            at += e->d_reclen;
            size_t length = strlen(e->d_name);
            if (e->d_name[0] == '.' || !is_ktq(e->d_name, length)) continue;
            if (e->d_type != DT_REG) {
                struct stat st;
                if (fstatat(dir, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            }
            keep(e->d_name, length);
        }
    }
    close(dir);
    for (int end = kept - 1; end > 0; --end) {
        int t = order[0];
        order[0] = order[end];
        order[end] = t;
        sift_down(0, end);
    }

    if (kept == 0) {
        int n = snprintf(err, sizeof err, "No *.KTQ files in %s", dir_text);
        return write(2, err, (size_t)n) == n ? 0 : 1;
    }
#ifdef OPEN_AHEAD
    open_ahead();
#endif
    size_t o = (size_t)snprintf(out, sizeof out, "\rList of *.KTQ files in %s\n\r", dir_text);
    size_t e = 0;
    int lines = 1;
    /* Into a pipe or a socket the list goes through without a pause. */
    struct stat out_st;
    const int pauses = !(fstat(1, &out_st) == 0 && (S_ISFIFO(out_st.st_mode) || S_ISSOCK(out_st.st_mode)));
    for (int k = 0; k < kept; ++k) {
        char *name = names[order[k]];
#if defined OPEN_AHEAD && defined READ_AHEAD
        if (fds[k] < 0) return 4;
        struct stat st = statuses[k];
        const char *bytes = read_bytes[k];
        ssize_t got = read_got[k];
#else
#ifdef OPEN_AHEAD
        int fd = fds[k];
#else
        int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) return 4;
        char bytes[39];
        ssize_t got = pread(fd, bytes, sizeof bytes, 56);
        close(fd);
        if (got < 0) return 4;
#endif
        char desc[40];
        int i = 0;
        for (; i < 39; ++i) {
            desc[i] = i < got ? bytes[i] : (char)0xFF;
            if (desc[i] == '\0') break;
        }
        desc[i] = '\0';
        name[strlen(name) - 4] = '\0';

        char stamp[32];
        struct tm t;
        if (localtime_r(&st.st_mtim.tv_sec, &t) != NULL && t.tm_year + 1900L <= 32767 &&
            t.tm_year + 1900L >= -32767) {
            snprintf(stamp, sizeof stamp, "%2d/%2d/%2d - %02d:%02d", t.tm_mon + 1, t.tm_mday,
                     (t.tm_year + 1900) % 100, t.tm_hour, t.tm_min);
        } else {
            strcpy(stamp, "\?\?/\?\?/\?\? - \?\?:\?\?");
        }
        o += (size_t)snprintf(out + o, sizeof out - o, "%-8s %5lld %16s %-39s\n", name, (long long)st.st_size,
                              stamp, desc);
        if (++lines == screen_lines) {
            lines = 0;
            if (pauses) e += (size_t)snprintf(err + e, sizeof err - e, "Press any key to proceed (Ctrl-Break to abort)\n");
        }
    }
    o += (size_t)snprintf(out + o, sizeof out - o, "%d *.KTQ files found in %s", kept, dir_text);
    if (e > 0 && write(2, err, e) != (ssize_t)e) return 1;
    return write(1, out, o) == (ssize_t)o ? 0 : 1;
}
