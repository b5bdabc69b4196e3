/* The yardstick for ktqlist's speed: the same bytes as ktqlist writes
 * with no terminal (the list on standard output, the pause prompts on
 * standard error), made with the fewest system calls a C program needs.
 * The directory is read in 1 MiB blocks, the first 200 names in list order
 * are kept in a heap, each listed file costs an open, a status, one read
 * and a close, and each stream gets its text in one write. It assumes what
 * the benchmark's directories hold (regular files, names of plain ASCII)
 * and handles no failure beyond giving up. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { most = 200, name_room = 256, screen_lines = 23 };

static char names[most][name_room];
static int order[most];
static int kept;
static char block[1 << 20];
static char out[most * 512 + 8192];
static char err[most * 64];

static int lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

static int before(const char *a, const char *b) {
    for (const char *p = a, *q = b;; ++p, ++q) {
        int ca = lower((unsigned char)*p), cb = lower((unsigned char)*q);
        if (ca != cb) return ca < cb;
        if (ca == 0) return strcmp(a, b) < 0;
    }
}

static int slot_before(int a, int b) { return before(names[a], names[b]); }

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

static void keep(const char *name, size_t length) {
    if (kept < most) {
        int at = kept;
        memcpy(names[kept], name, length + 1);
        order[kept++] = at;
        while (at > 0 && slot_before(order[(at - 1) / 2], order[at])) {
            int p = (at - 1) / 2, t = order[p];
            order[p] = order[at];
            order[at] = t;
            at = p;
        }
    } else if (before(name, names[order[0]])) {
        memcpy(names[order[0]], name, length + 1);
        sift_down(0, kept);
    }
}

static int is_ktq(const char *name, size_t length) {
    return length >= 4 && name[length - 4] == '.' && lower((unsigned char)name[length - 3]) == 'k' &&
           lower((unsigned char)name[length - 2]) == 't' && lower((unsigned char)name[length - 1]) == 'q';
}

int main(void) {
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
    size_t o = (size_t)snprintf(out, sizeof out, "\rList of *.KTQ files in %s\n\r", dir_text);
    size_t e = 0;
    int lines = 1;
    for (int k = 0; k < kept; ++k) {
        char *name = names[order[k]];
        int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) return 4;
        char bytes[39];
        ssize_t got = pread(fd, bytes, sizeof bytes, 56);
        close(fd);
        if (got < 0) return 4;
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
            e += (size_t)snprintf(err + e, sizeof err - e, "Press any key to proceed (Ctrl-Break to abort)\n");
        }
    }
    o += (size_t)snprintf(out + o, sizeof out - o, "%d *.KTQ files found in %s", kept, dir_text);
    if (e > 0 && write(2, err, e) != (ssize_t)e) return 1;
    return write(1, out, o) == (ssize_t)o ? 0 : 1;
}
