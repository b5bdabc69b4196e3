#include "platform/host_read_ahead.h"

#include <atomic>
#include <cerrno>

#include "platform/host_clock.h"
#include "platform/host_file.h"
#include "platform/host_fs_kind.h"
#include "platform/host_threads.h"

namespace {

// Longer than this for one file, on a file system of no kind known that
// does not say what its cache holds, and the file system is taken to wait
// for its answers (a share): opening and reading from memory takes a few
// microseconds.
constexpr long long slow_file_ns = 200 * 1000;
// Longer than this for one file on a disk that does not say (overlayfs),
// and the file came from the disk: a read from the disk beneath takes tens
// of microseconds at the least, one from the cache a few.
constexpr long long disk_miss_ns = 30 * 1000;
static_assert(disk_miss_ns < slow_file_ns, "a cold file of a container is no share");

// Most threads that open files ahead on a disk of no kind known. Opening
// is mostly the kernel's work on this CPU: past four threads a cold
// listing ends little sooner for much more CPU time (measured 0.67 against
// 0.56 of ls -l's time, with 1.15 against 1.72 of its CPU time, on four
// CPUs and on fifteen).
constexpr int open_ahead_threads_most = 4;

// How an open ended: the file is open, or the record says why not, or no
// descriptor was free (the record stays undone, for a later try).
enum class opened { yes, no, no_descriptor };

// The one open of a kept name's file, with the status of the file opened.
// The second look at its kind: the name may have been given to a FIFO, a
// device or a directory since the directory was read, and such a file is
// no KTQ file (and a FIFO is never read, which could wait).
opened open_file(const host_kept_names* kept, const host_read_request& request, int16_t slot, host_file* file,
                 host_described* d) {
    const char* name = host_kept_name(kept, slot);
    const int error = host_open(file, request.dir, name);
    if (error == ENOENT) {
        d->state = host_read_gone;
        return opened::no;
    }
    if (error == EMFILE || error == ENFILE) return opened::no_descriptor;
    host_file_status status{};
    if (error != 0 || !host_status(file, &status)) {
        d->state = host_read_unreadable;
        host_close(file);
        return opened::no;
    }
    if (!status.regular && !(request.want_dirs && status.directory)) {
        d->state = host_read_other;
        host_close(file);
        return opened::no;
    }
    uint8_t attribute = host_attr_archive;
    if (status.directory) attribute |= host_attr_directory;
    if (name[0] == '.') attribute |= host_attr_hidden;
    if (!status.writable) attribute |= host_attr_read_only;
    d->attribute = attribute;
    d->size = status.size;
    d->mtime = status.mtime;
    return opened::yes;
}

int16_t length_to_read(const host_read_request& request, const host_described* d) {
    // A directory, when one is asked for, is opened but not read.
    return (d->attribute & host_attr_directory) != 0 ? 0 : request.length;
}

// The one read of an open file's bytes into its record. cached_only takes
// only what the cache holds and then may answer host_read_would_wait or
// host_read_cannot_tell, leaving the record as it was; otherwise it is the
// read that waits, and the record says how it went.
int64_t read_file(const host_read_request& request, const host_file* file, host_described* d, bool cached_only) {
    const auto length = static_cast<std::size_t>(length_to_read(request, d));
    const int64_t got = cached_only ? host_read_cached(file, d->bytes, length, request.offset, d->size)
                                    : host_read_at(file, d->bytes, length, request.offset);
    if (got == host_read_would_wait || got == host_read_cannot_tell) return got;
    if (got < 0) {
        d->state = host_read_unreadable;
    } else {
        d->got = static_cast<int16_t>(got);
        d->state = host_read_done;
    }
    return got;
}

// The names from order[first] on, shared out among threads: each takes the
// next name not yet taken from the cursor, and writes only the records of
// the names it took (see host_described).
struct shared_names {
    const host_kept_names* kept;
    const host_read_request* request;
    host_described* described;
    std::atomic<int> next;
    int end;
};

// Opened and read on each thread, one file at a time, for file systems
// that answer slowly: many answers awaited at once. A thread that finds no
// descriptor free stops, and leaves its name for the pass one by one.
void open_and_read_each(void* arg) {
    auto* work = static_cast<shared_names*>(arg);
    for (;;) {
        const int at = work->next.fetch_add(1, std::memory_order_relaxed);
        if (at >= work->end) return;
        const int16_t slot = work->kept->order[at];
        host_described* d = &work->described[slot];
        host_file file;
        const opened how = open_file(work->kept, *work->request, slot, &file, d);
        if (how == opened::no_descriptor) return;
        if (how == opened::yes) read_file(*work->request, &file, d, false);
    }
}

// For a disk that tells what it holds: each thread opens the names it
// takes and asks the kernel to read their bytes ahead; the files stay open
// in files[at], each written by the thread that took at, and are read by
// the starting thread after the join, when the kernel has had them all.
struct opened_ahead {
    shared_names names;
    host_file* files;     // one for each place in order
    bool advise_in_batches;  // by each thread as it opens them; otherwise all after the opening
};

// Files a thread opens before it tells the kernel of them: the disk is
// woken once for each batch, not for each file. Over ext4 and overlayfs,
// cold, on four threads, 24 took the same time as one by one at 0.94 of
// the CPU time; 64 started the disk too late.
constexpr int advice_batch = 24;

void open_and_advise_each(void* arg) {
    auto* work = static_cast<opened_ahead*>(arg);
    shared_names& names = work->names;
    int opened_places[advice_batch];
    int waiting = 0;
    const auto advise_waiting = [&] {
        for (int k = 0; k < waiting; ++k) {
            const int at = opened_places[k];
            host_will_need(&work->files[at], names.request->offset,
                           length_to_read(*names.request, &names.described[names.kept->order[at]]));
        }
        waiting = 0;
    };
    for (;;) {
        const int at = names.next.fetch_add(1, std::memory_order_relaxed);
        if (at >= names.end) break;
        const int16_t slot = names.kept->order[at];
        host_described* d = &names.described[slot];
        host_file* file = &work->files[at];
        const opened how = open_file(names.kept, *names.request, slot, file, d);
        if (how == opened::no_descriptor) break;
        if (how == opened::yes && work->advise_in_batches) {
            opened_places[waiting++] = at;
            if (waiting == advice_batch) advise_waiting();
        }
    }
    advise_waiting();
}

// The files from order[first] on, on a disk: opened and the kernel asked
// to read them ahead, then read here in name order. first_open, when not
// null, is the file of order[first] open already (the cache would have
// waited for it), handed over so that it is opened once.
void read_ahead_by_kernel(const host_kept_names* kept, const host_read_request& request,
                          host_described described[], int first, host_file* first_open, int threads_most) {
    host_file files[host_find_most];
    int next = first;  // the first place in order still to be opened
    if (first_open != nullptr) {
        files[first].fd = first_open->fd;
        first_open->fd = -1;
        host_will_need(&files[first], request.offset, length_to_read(request, &described[kept->order[first]]));
        ++next;
    }
    const int left = kept->count - next;
    const int cpus = host_usable_cpus() < threads_most ? host_usable_cpus() : threads_most;
    const int threads = cpus < left ? cpus : left;
    // Every file is open at once: the descriptor table grows now, while
    // this is the only thread, not once for each size on the way while the
    // threads share it, each time waiting for all of them.
    if (threads > 1) host_reserve_descriptors(left + 1);
    // On one thread the files are advised one right after another, once
    // all are open: the disk is then told of many reads at once, and a
    // virtual machine's disk is woken far fewer times (measured: a tenth
    // less CPU time). Threads advise in batches as they open, so that the
    // disk starts sooner.
    opened_ahead work{{kept, &request, described, next, kept->count}, files, threads > 1};
    host_run_helpers(threads - 1, open_and_advise_each, &work);
    for (int at = next; at < kept->count && !work.advise_in_batches; ++at) {
        if (files[at].fd >= 0) {
            host_will_need(&files[at], request.offset, length_to_read(request, &described[kept->order[at]]));
        }
    }
    for (int at = first; at < kept->count; ++at) {
        if (files[at].fd < 0) continue;
        read_file(request, &files[at], &described[kept->order[at]], false);
        host_close(&files[at]);
    }
}

// One file after another, by the calling thread, from order[first] on:
// each file whose record is still undone (a file system whose answers
// never wait, or what was left with no thread or no descriptor free).
void read_each_in_turn(const host_kept_names* kept, const host_read_request& request, host_described described[],
                       int first) {
    for (int at = first; at < kept->count; ++at) {
        const int16_t slot = kept->order[at];
        host_described* d = &described[slot];
        if (d->state != host_read_undone) continue;
        host_file file;
        if (open_file(kept, request, slot, &file, d) == opened::yes) read_file(request, &file, d, false);
        // Still no descriptor with every other file closed.
        if (d->state == host_read_undone) d->state = host_read_unreadable;
    }
}

// Opened and read on helpers from the first file on: the file system
// keeps every answer waiting, and answers many at once.
void read_on_helpers(const host_kept_names* kept, const host_read_request& request, host_described described[],
                     int first) {
    shared_names work{kept, &request, described, first, kept->count};
    const int helpers = kept->count - (first + 1);
    // Each thread holds one file open at a time; on a share answering
    // after 1 ms, 64 helpers growing the table themselves made a run take
    // 20 to 44 ms where it took 20 with the table grown first.
    if (helpers > 0) host_reserve_descriptors((helpers < host_helpers_most ? helpers : host_helpers_most) + 1);
    host_run_helpers(helpers, open_and_read_each, &work);
}

// A disk, or a file system the table does not know: each file asked in
// turn whether the cache holds it, until the first that it does not, from
// which the rest are read ahead. Where the cache cannot be asked, the time
// a file took says it: on a disk, the rest go to the kernel's read-ahead;
// elsewhere, to helpers.
void read_until_the_first_miss(const host_kept_names* kept, const host_read_request& request,
                               host_described described[], int first) {
    const host_fs_way way = request.way;
    const bool disk = way.kind == host_fs_disk;
    const int threads_most = disk ? way.open_threads : open_ahead_threads_most;
    const long long slow_ns = disk ? disk_miss_ns : slow_file_ns;
    bool cannot_tell = false;
    for (int at = first; at < kept->count; ++at) {
        const int16_t slot = kept->order[at];
        host_described* d = &described[slot];
        // Every file is timed from its own start where the cache may not
        // answer: a file system may turn out not to say at any file.
        const bool timed = cannot_tell || !way.cache_answers;
        const long long start = timed ? host_monotonic_ns() : 0;
        host_file file;
        if (open_file(kept, request, slot, &file, d) != opened::yes) continue;
        // On a disk whose cache cannot be asked, an open that waited read
        // the file's inode from the disk, and an inode read again brings no
        // cached bytes with it: the rest are read ahead from this file on,
        // before its own read waits. (Where the cache answers, its answer
        // is taken: a busy machine makes many a quick open seem slow.)
        if (disk && timed && at + 1 < kept->count && host_monotonic_ns() - start > slow_ns) {
            read_ahead_by_kernel(kept, request, described, at, &file, threads_most);
            return;
        }
        const int64_t got = read_file(request, &file, d, !cannot_tell);
        if (got == host_read_would_wait && at + 1 < kept->count) {
            read_ahead_by_kernel(kept, request, described, at, &file, threads_most);
            return;
        }
        if (got == host_read_cannot_tell) cannot_tell = true;
        if (got == host_read_would_wait || got == host_read_cannot_tell) read_file(request, &file, d, false);
        if (timed && cannot_tell && at + 1 < kept->count && host_monotonic_ns() - start > slow_ns) {
            host_close(&file);
            if (disk) {
                read_ahead_by_kernel(kept, request, described, at + 1, nullptr, threads_most);
            } else {
                read_on_helpers(kept, request, described, at + 1);
            }
            return;
        }
    }
}

}  // namespace

void host_read_ahead(const host_kept_names* kept, const host_read_request& request,
                     host_described described[host_find_most], int first) {
    if (request.way.kind == host_fs_remote) {
        read_on_helpers(kept, request, described, first);
    } else if (request.way.kind != host_fs_memory) {
        read_until_the_first_miss(kept, request, described, first);
    }
    // In memory every file, elsewhere what was left: one after another.
    read_each_in_turn(kept, request, described, first);
}
