/* A slow file system for the benchmark: it serves a directory read-only
 * and answers every request after a set delay, as a network share does,
 * many requests at once (one thread per request in flight, up to 64). The
 * kernel keeps nothing of it: no attributes, no names, no contents
 * (direct I/O), so that every open, status and read is a request that
 * waits. It has no extended attributes (the kernel stops asking after the
 * first request) and no flush, as a share read over the network needs no
 * round trip to close a file that was only read. At unmount it tells how
 * many requests of each kind it answered.
 *
 * Usage: slow_fs SOURCE MOUNTPOINT DELAY_US [fuse options such as -f]
 * Build: cc -O2 bench/slow_fs.c $(pkg-config --cflags --libs fuse3) */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int source = -1;
static long delay_us;

enum { op_getattr, op_open, op_read, op_release, op_opendir, op_readdir, op_releasedir, op_statfs, op_other, ops };
static const char *const op_names[ops] = {"getattr", "open",       "read",   "release", "opendir",
                                          "readdir", "releasedir", "statfs", "other"};
static atomic_long answered[ops];

/* Every request waits as long as a round trip to the server would. */
static void wait_turn(int op) {
    atomic_fetch_add(&answered[op], 1);
    struct timespec t = {delay_us / 1000000, (delay_us % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

/* A path of the mount as a path in the source directory. */
static const char *inside(const char *path) { return path[1] == '\0' ? "." : path + 1; }

static void *slow_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
    (void)conn;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->use_ino = 1;
    return NULL;
}

static int slow_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    wait_turn(op_getattr);
    int r = fi != NULL ? fstat((int)fi->fh, st) : fstatat(source, inside(path), st, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : -errno;
}

static int slow_open(const char *path, struct fuse_file_info *fi) {
    wait_turn(op_open);
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    int fd = openat(source, inside(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int slow_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
    (void)path;
    wait_turn(op_read);
    ssize_t got = pread((int)fi->fh, buf, size, offset);
    return got >= 0 ? (int)got : -errno;
}

static int slow_release(const char *path, struct fuse_file_info *fi) {
    (void)path;
    wait_turn(op_release);
    close((int)fi->fh);
    return 0;
}

static int slow_opendir(const char *path, struct fuse_file_info *fi) {
    wait_turn(op_opendir);
    int fd = openat(source, inside(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR *dir = fdopendir(fd);
    if (dir == NULL) {
        close(fd);
        return -ENOMEM;
    }
    fi->fh = (uint64_t)(uintptr_t)dir;
    return 0;
}

/* The whole directory in one answer, as names with their kinds. */
static int slow_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                        enum fuse_readdir_flags flags) {
    (void)path, (void)offset, (void)flags;
    wait_turn(op_readdir);
    DIR *dir = (DIR *)(uintptr_t)fi->fh;
    rewinddir(dir);
    for (struct dirent *e; (e = readdir(dir)) != NULL;) {
        struct stat st = {0};
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)DTTOIF(e->d_type);
        if (fill(buf, e->d_name, &st, 0, 0) != 0) break;
    }
    return 0;
}

static int slow_releasedir(const char *path, struct fuse_file_info *fi) {
    (void)path;
    wait_turn(op_releasedir);
    closedir((DIR *)(uintptr_t)fi->fh);
    return 0;
}

static int slow_statfs(const char *path, struct statvfs *st) {
    (void)path;
    wait_turn(op_statfs);
    return fstatvfs(source, st) == 0 ? 0 : -errno;
}

static int slow_readlink(const char *path, char *buf, size_t size) {
    wait_turn(op_other);
    ssize_t n = readlinkat(source, inside(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

static const struct fuse_operations slow_ops = {
    .init = slow_init,
    .getattr = slow_getattr,
    .open = slow_open,
    .read = slow_read,
    .release = slow_release,
    .opendir = slow_opendir,
    .readdir = slow_readdir,
    .releasedir = slow_releasedir,
    .statfs = slow_statfs,
    .readlink = slow_readlink,
};

int main(int argc, char *argv[]) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s SOURCE MOUNTPOINT DELAY_US [fuse options]\n", argv[0]);
        return 2;
    }
    source = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0) {
        perror(argv[1]);
        return 1;
    }
    delay_us = strtol(argv[3], NULL, 10);
    /* fuse_main sees: the program, the mount point, the caller's options,
     * and many threads to answer with. */
    char *args[64];
    int n = 0;
    args[n++] = argv[0];
    args[n++] = argv[2];
    for (int i = 4; i < argc && n < 60; ++i) args[n++] = argv[i];
    args[n++] = "-o";
    args[n++] = "max_threads=64,max_idle_threads=64,ro";
    args[n] = NULL;
    int status = fuse_main(n, args, &slow_ops, NULL);
    for (int op = 0; op < ops; ++op) {
        if (answered[op] > 0) fprintf(stderr, "%s %ld\n", op_names[op], (long)answered[op]);
    }
    return status;
}
