// The one print job of a run on the user's scheduler: its connection,
// the queue and options it is made with, the document handed over, and
// the job taken back when it cannot be finished. The calls of
// host_printer.h that follow host_printer_open are made here.
#pragma once
#include <cups/cups.h>

#include <string>

struct hpj_job {
    http_t* http = nullptr;  // the job's own connection
    std::string name;        // the destination's queue
    std::string instance;    // its instance in lpoptions, or ""
    int num_options = 0;     // the lpoptions and the command line's for it
    cups_option_t* options = nullptr;
    int job_id = 0;
    bool failed = false;     // some part did not reach the scheduler
    bool stopped = false;    // the destination's printer is stopped
    std::string reason;      // what the print service said when a call failed first
};

// The run's job. Only the thread that runs the list touches it; a signal
// handler reaches its connection through host_printer_interrupt alone.
extern hpj_job hpj_run_job;

// Opens the job's own connection to the user's scheduler, the one the
// user's password answers; false when the scheduler cannot be reached.
bool hpj_connect(hpj_job* job);

// The job's queue on the user's scheduler, as a printer URI.
std::string hpj_printer_uri(const std::string& name);

// Keeps what the scheduler said of the call that failed on the job's
// connection, unless an earlier failure already said why.
void hpj_note_refusal(hpj_job* job);

// Closes the connection and forgets the job's number: nothing is taken back.
void hpj_forget(hpj_job* job);
