#include "core/run.h"

#include <cstdlib>
#include <new>

#include "core/fail.h"
#include "core/scan.h"
#include "platform/host_work_dir.h"

namespace {

// The current directory, whole, for the whole run; "." when the system
// cannot say.
const char* dir_text = nullptr;

// Room for the directory text of nearly every directory, without the
// heap, so that the run asks the system for nothing before the scan that
// the C library's own start does not ask; a deeper one goes to the heap.
char dir_room[4096];

const char* current_dir_text() {
    bool no_memory = false;
    const char* path = host_current_dir(dir_room, sizeof dir_room, &no_memory);
    if (path != nullptr) return path;
    if (no_memory) scan_out_of_memory();
    return ".";
}

void run(const lister& l) {
    dir_text = current_dir_text();
    const int16_t count = scan_directory(host_current_directory);
    if (count == scan_unreadable) fail(exit_unreadable_directory, "Problem reading directory %s", dir_text);
    if (count != 0) {
        l.list_files(dir_text);
    } else {
        tell("No *.KTQ files in %s", dir_text);
    }
    l.finish_list();
}

}  // namespace

int ktq_run(int argc, char** argv, const lister& l) {
    if (const option_answer* answer = option_asked(argc, argv)) return option_answer_write(answer, l.program);
    // Memory that cannot be had ends the run with its message and status,
    // wherever it was asked for, never with an exception.
    std::set_new_handler(scan_out_of_memory);
    try {
        run(l);
    } catch (const std::bad_alloc&) {
        scan_out_of_memory();
    }
    return exit_ok;
}
