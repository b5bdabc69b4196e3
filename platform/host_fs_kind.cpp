#include "platform/host_fs_kind.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include "platform/host_file.h"

namespace {

struct fs_row {
    uint32_t type;
    host_fs_way way;
};

// Each kind of file system the list knows, with why it is read as it is.
// A bind mount is seen as the file system under it.
constexpr fs_row fs_table[] = {
    // ext2, ext3 and ext4 share one type. Opening is mostly the kernel's
    // work on the opening CPU, and on four threads the opens of a cold
    // folder overlap: 0.66-0.70 of ls -l's time on four CPUs, against
    // 0.87-0.95 on one.
    {EXT4_SUPER_MAGIC, {host_fs_disk, 4, true}},
    // XFS: opening on four threads took 1.29 times ls -l's time and 1.96
    // times its CPU time, cold on four CPUs; one thread that opens and
    // advises 0.86 of that time at 0.58 of the CPU time.
    {XFS_SUPER_MAGIC, {host_fs_disk, 1, true}},
    // btrfs: on four threads 0.81 of ls -l's time, cold on four CPUs, but
    // 1.35 times its CPU time; one thread is about as fast.
    {BTRFS_SUPER_MAGIC, {host_fs_disk, 1, true}},
    // A container's root: advice reaches the disk beneath, though a read
    // that may not wait is refused even for cached files. Each open looks
    // the name up in the layers too, and is most of the work: over ext4,
    // cold, on four CPUs, four threads took 0.68 of ls -l's time at 1.11
    // of its CPU time; three took longer at the same CPU time.
    {OVERLAYFS_SUPER_MAGIC, {host_fs_disk, 4, false}},
    // A flash file system: a disk that reads ahead what it is told of.
    {F2FS_SUPER_MAGIC, {host_fs_disk, 1, true}},
    // Files in memory: a read never waits, and advice would be a call for
    // nothing.
    {TMPFS_MAGIC, {host_fs_memory, 1, false}},
    {RAMFS_MAGIC, {host_fs_memory, 1, false}},
    // Network file systems: every open and read is a request to a server,
    // and the server answers many at once.
    {NFS_SUPER_MAGIC, {host_fs_remote, 1, false}},
    {SMB_SUPER_MAGIC, {host_fs_remote, 1, false}},
    {CIFS_SUPER_MAGIC, {host_fs_remote, 1, false}},
    {SMB2_SUPER_MAGIC, {host_fs_remote, 1, false}},
    {V9FS_MAGIC, {host_fs_remote, 1, false}},
    {CEPH_SUPER_MAGIC, {host_fs_remote, 1, false}},
    // A user-space file system: each request waits on its daemon, which
    // may answer many at once (sshfs, a share mounted by the desktop).
    {FUSE_SUPER_MAGIC, {host_fs_remote, 1, false}},
};

constexpr bool table_is_sound() {
    for (const fs_row& row : fs_table) {
        if (row.type == 0 || row.way.kind == host_fs_unknown) return false;
        if (row.way.open_threads < 1 || (row.way.kind != host_fs_disk && row.way.open_threads != 1)) return false;
        if (row.way.cache_answers && row.way.kind != host_fs_disk) return false;
    }
    for (const fs_row& a : fs_table) {
        int same = 0;
        for (const fs_row& b : fs_table) same += a.type == b.type ? 1 : 0;
        if (same != 1) return false;
    }
    return true;
}
static_assert(table_is_sound(), "each type once, each with a kind, threads and the cache's answer only for disks");

uint32_t type_by_statfs(int dir) {
    struct statfs fs {};
    const int got = dir == host_current_directory ? statfs(".", &fs) : fstatfs(dir, &fs);
    // Every type is a 32-bit number, whatever the width of f_type.
    return got == 0 ? static_cast<uint32_t>(fs.f_type) : 0;
}

}  // namespace

uint32_t (*host_fs_type_of)(int dir) = type_by_statfs;

host_fs_way host_fs_way_of_type(uint32_t type) {
    for (const fs_row& row : fs_table) {
        if (row.type == type) return row.way;
    }
    return {host_fs_unknown, 1, false};
}
