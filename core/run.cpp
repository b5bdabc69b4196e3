#include "core/run.h"

#include <cstdlib>

#include "core/fail.h"
#include "core/scan.h"
#include "platform/host_file.h"
#include "platform/host_work_dir.h"

namespace {

// The directory's path, whole, for the whole run; "." when the system
// cannot say. Kept here, not on the run's stack, so that a deep path's
// heap block stays in reach to the end of the process.
const char* dir_text = nullptr;

// Room for the directory text of nearly every directory, without the
// heap, so that the run asks the system for nothing before the scan that
// the C library's own start does not ask; a deeper one goes to the heap.
char dir_room[4096];

const char* shown_path(const char* path, bool no_memory) {
    if (path != nullptr) return path;
    if (no_memory) scan_out_of_memory();
    return ".";
}

// The directory named on the command line, or the current one, and its
// path as the current directory's is named there.
void run(const lister& l, const option_line& line) {
    host_work_dir named;
    int dir = host_current_directory;
    bool no_memory = false;
    if (line.dir == nullptr) {
        dir_text = shown_path(host_current_dir(dir_room, sizeof dir_room, &no_memory), no_memory);
    } else {
        if (!host_open_work_dir(&named, line.dir)) {
            fail(exit_unreadable_directory, "Problem reading directory %s", line.dir);
        }
        dir = named.fd;
        dir_text = shown_path(host_work_dir_path(named, dir_room, sizeof dir_room, &no_memory), no_memory);
    }
    const int16_t count = scan_directory(dir);
    if (count == scan_unreadable) fail(exit_unreadable_directory, "Problem reading directory %s", dir_text);
    if (count != 0) {
        l.list_files(dir_text, line);
    } else {
        tell("No *.KTQ files in %s", dir_text);
    }
    l.finish_list();
}

}  // namespace

int ktq_run(int argc, char** argv, const lister& l) {
    option_line line;
    option_read(argc, argv, l.program, &line);
    if (line.answer != nullptr) return option_answer_write(line.answer, l.program);
    // Memory that cannot be had ends the run with its message and status
    // where it was asked for (core/memory.cpp), never with an exception.
    run(l, line);
    return exit_ok;
}
