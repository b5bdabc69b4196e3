// A print scheduler of the tests' own: cupsd with its configuration in a
// temporary directory, listening on a socket there, its default queue
// feeding a backend that keeps each job's bytes in a file.
#pragma once
#include <sys/types.h>

#include <string>

struct private_cupsd {
    std::string root;      // configuration, spool, logs and the socket
    std::string socket;    // what CUPS_SERVER names
    std::string out_dir;   // job-N files, one per printed job
    pid_t pid = -1;
};

struct cupsd_setup {
    bool with_default_queue = true;
    long limit_request_body = 0;  // 0: no limit
};

// Starts the scheduler and waits until it answers; false with the reason
// in *why when it cannot be had.
bool start_cupsd(private_cupsd* d, const cupsd_setup& setup, std::string* why);
void stop_cupsd(private_cupsd* d);
// The number of jobs the scheduler knows, finished ones included; -1 when
// it cannot be asked.
int cupsd_job_count(const private_cupsd& d);
