/*
 * The first call collects the matching names, sorts them and has their files read into the area,
 * then reports one. Later calls only step through that area, so the caller must pass the same one,
 * unchanged, from call to call.
 */
#include "platform/host_dir.h"

#include <unistd.h>

#include <cerrno>

#include "platform/host_dir_read.h"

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
    const int error = host_read_names(&area->names, dir, pattern, wanted);
    if (error != 0) {
        if (error == ENOMEM) return host_no_memory;
        // A directory removed while it is current reads as gone, not as refused.
        return error == ENOENT ? host_path_not_found : host_access_denied;
    }
    host_kept_sort(&area->names);
    // A reused area still holds the states of its last search.
    for (int k = 0; k < area->names.count; ++k) area->described[k].state = host_read_undone;
    const int16_t length = read_length < 0 ? 0 : read_length > host_read_most ? host_read_most : read_length;
    host_read_ahead(&area->names, host_read_request{dir, wanted.directories, read_offset, length}, area->described);
    const int16_t result = report_next(area, found);
    // A first call with nothing to report gives 2, where a later one gives 18.
    return result == host_no_more_files ? host_file_not_found : result;
}

int16_t host_find_next(host_find_area* area, host_found* found) { return report_next(area, found); }
