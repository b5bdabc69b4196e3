#include "platform/host_dir.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "platform/host_dir_read.h"
#include "platform/host_fs_kind.h"

namespace {

// Reports the next name that was still there and of a kind the search
// takes, as the file opened under it showed.
int16_t report_next(host_find_area* area, host_found* found) {
    const host_kept_names* names = &area->names;
    while (area->next < names->count) {
        // The place moves on before the checks, so a skipped name is not met again; the slot
        // indexes both the names and their descriptions.
        const int16_t slot = names->order[area->next++];
        const host_described* d = &area->described[slot];
        if (d->state == host_read_gone || d->state == host_read_other) continue;
        found->name = host_kept_name(names, slot);
        found->readable = d->state == host_read_done;
        // A file that could not be read is still reported, with got at 0 so that nothing in bytes
        // counts as its content.
        found->attribute = found->readable ? d->attribute : host_attr_archive;
        found->size = found->readable ? d->size : 0;
        found->mtime = found->readable ? d->mtime : 0;
        found->got = found->readable ? d->got : 0;
        found->bytes = d->bytes;
        return host_found_ok;
    }
    return host_no_more_files;
}

}  // namespace

int16_t host_find_first(host_find_area* area, int dir, const char* pattern, uint16_t attributes, int64_t read_offset,
                        int16_t read_length, host_found* found) {
    area->next = 0;
    const host_names_wanted wanted{(attributes & host_attr_hidden) != 0, (attributes & host_attr_directory) != 0};
    const int16_t length = read_length < 0 ? 0 : read_length > host_read_most ? host_read_most : read_length;
    host_kept_names* names = &area->names;
    const int error = host_read_names(names, dir, pattern, wanted);
    if (error != 0) {
        if (error == ENOMEM) return host_no_memory;
        // A directory removed while it is current reads as gone, not as refused.
        return error == ENOENT ? host_path_not_found : host_access_denied;
    }
    // The file system stays what it is for the whole search: asked once,
    // however many times names are read again.
    const host_read_request request{dir, wanted.directories, read_offset, length,
                                    host_fs_way_of_type(host_fs_type_of(dir))};
    // A name whose file was gone when it was opened (or was given to a FIFO,
    // a device) leaves room for the next one in name order, read from the
    // directory again: the list holds the first files there when opened.
    // Each time round the names taken come after the last kept before, so
    // the search ends.
    int first = 0;  // the first place in order whose file is still to be read
    bool read_whole = true;
    for (;;) {
        host_kept_sort(names);
        for (int at = first; at < names->count; ++at) area->described[names->order[at]].state = host_read_undone;
        host_read_ahead(names, request, area->described, first);
        bool drop[host_find_most] = {};
        int dropped = 0;
        for (int at = first; at < names->count; ++at) {
            const host_read_state state = area->described[names->order[at]].state;
            if (state == host_read_gone || state == host_read_other) {
                drop[names->order[at]] = true;
                ++dropped;
            }
        }
        // With room left the directory held no more names when it was read.
        if (dropped == 0 || names->count < host_find_most || !read_whole) break;
        host_name_bound last;
        host_kept_last(names, &last);
        int16_t from[host_find_most];
        host_kept_drop(names, drop, from);
        // The names left keep their order, and slot k was order[k], so each
        // record moves to a slot no later than its own: moved in place, in
        // order, none is overwritten before it is moved.
        for (int k = 0; k < names->count; ++k) {
            assert(from[k] >= k);
            if (from[k] > k) area->described[k] = area->described[from[k]];
        }
        first = names->count;
        // A directory that cannot be read again lists what it gave.
        read_whole = host_read_names_after(names, dir, pattern, wanted, last) == 0;
    }
    const int16_t result = report_next(area, found);
    return result == host_no_more_files ? host_file_not_found : result;
}

int16_t host_find_next(host_find_area* area, host_found* found) { return report_next(area, found); }
