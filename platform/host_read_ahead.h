// Reading the kept names' files before the first is reported: each file
// opened once, its status and bytes taken through that one open file, at
// the pace its file system wants.
#pragma once
#include <cstdint>
#include <ctime>

#include "platform/host_fs_kind.h"
#include "platform/host_kept_names.h"

// Attribute bits of a file found, as DOS has them (a search asks for
// hidden names and directories with the same bits).
inline constexpr uint8_t host_attr_read_only = 0x01;
inline constexpr uint8_t host_attr_hidden = 0x02;
inline constexpr uint8_t host_attr_directory = 0x10;
inline constexpr uint8_t host_attr_archive = 0x20;

// Most bytes read of each file.
inline constexpr int host_read_most = 48;

// What became of a kept name's file.
enum host_read_state : int8_t {
    host_read_undone = 0,  // not yet opened
    host_read_gone,        // removed since the directory was read
    host_read_other,       // no longer of a kind the search takes
    host_read_unreadable,  // would not open, give its status or be read
    host_read_done,
};

// What the file under one kept name showed when it was opened: its status
// and the bytes read from it, through the one open file.
//
// Who touches which record: while helper threads run, each record is
// written by the one thread that took its name from the shared cursor (a
// std::atomic, so that every name is taken once), and by no other; the
// names, the directory and what is asked are read by all and written by
// none (const). The thread that started the helpers reads the records only
// after it has joined them all.
struct host_described {
    host_read_state state;
    uint8_t attribute;
    int16_t got;  // bytes read
    int64_t size;
    int64_t mtime;  // seconds since 1970, whatever the width of time_t
    char bytes[host_read_most];
};

// What every file is read for: the same for all, fixed before the reading
// starts.
struct host_read_request {
    int dir;  // the directory the names are in, open
    bool want_dirs;
    int64_t offset;
    int16_t length;  // at most host_read_most
    host_fs_way way;  // of the file system dir lies on, asked once for the search
};

// Opens and reads the file of every name in kept->order from place first
// on, into described[slot] (every state host_read_undone before), in name
// order, in the way the kind of file system the directory lies on wants
// (request.way):
// - in memory (tmpfs), one file after another;
// - remote (a network or user-space file system), on up to
//   host_helpers_most threads at once from the first file on, each holding
//   one file open at a time, so that many answers are awaited together;
// - on a disk, files the cache holds are read one after another; from the
//   first that it does not hold (where the cache cannot be asked, the first
//   that takes longer than a read from memory can), the rest are opened and
//   the kernel asked to read them ahead, then read in name order by the
//   calling thread: opened on as many threads as there are CPUs this
//   process may use, up to the most that pay on that file system;
// - of no kind known, the same, on up to 4 threads; but where the cache
//   cannot be asked, from the first file that answers slowly (a share) the
//   rest go to helpers as on a remote one.
// When no thread or no further descriptor can be had, one file after
// another. Each file is opened without blocking and without becoming a
// controlling terminal, and is described only as a regular file (or a
// directory when one is wanted) as the open file says, whatever the
// directory said of the name.
void host_read_ahead(const host_kept_names* kept, const host_read_request& request,
                     host_described described[host_find_most], int first = 0);
