// What kind of file system a directory lies on, and so how its files are
// best read ahead: asked once of the file system itself (statfs), not
// guessed from how one read went.
#pragma once
#include <cstdint>

enum host_fs_kind : uint8_t {
    host_fs_unknown = 0,  // not in the table: each file is asked in turn
    host_fs_disk,         // a local disk: the kernel reads ahead what it is told of
    host_fs_memory,       // every file is in memory already: nothing to read ahead
    host_fs_remote,       // each answer waits on a server or a daemon: many awaited at once
};

// How the files of one kind of file system are read.
struct host_fs_way {
    host_fs_kind kind;
    // On a disk, the most threads that open the files and advise the
    // kernel of them, the calling one counted: 1 where one thread is as
    // fast as more.
    int8_t open_threads;
    // On a disk, whether a read that may not wait says if the cache holds
    // a file's bytes (overlayfs refuses such reads even for cached files).
    bool cache_answers;
};

// The file system's type as statfs names it (f_type), of the directory
// open at dir (host_current_directory for the current one); 0 when the
// system does not say (every type is a 32-bit number). A test puts a type
// of its own here.
extern uint32_t (*host_fs_type_of)(int dir);

// The way for a file system's type: the table's, or host_fs_unknown.
host_fs_way host_fs_way_of_type(uint32_t type);
