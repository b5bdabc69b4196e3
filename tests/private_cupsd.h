// A print scheduler of the tests' own: cupsd with its configuration in a
// temporary directory, listening on a socket there, its default queue
// feeding a backend that keeps each job's bytes in a file.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct private_cupsd {
    std::string root;      // configuration, spool, logs and the socket
    std::string socket;    // what CUPS_SERVER names
    std::string out_dir;   // job-N files, one per printed job
    pid_t pid = -1;
};

// A queue with a driver and the standard filter chain, set up the usual
// way, with an administrator's defaults that split a list page over sheets
// (5 lines an inch, a heading on each sheet) unless a job overrides them.
struct cupsd_queue {
    std::string name;
    std::string driver;     // lpadmin's -P (a PPD file) or -m (a model) and its argument
    std::string ppd_or_model;
    std::string page_size;  // Letter, A4
};

struct cupsd_setup {
    bool with_default_queue = true;  // "ktqtest", raw: no driver, no filter
    long limit_request_body = 0;  // 0: no limit
    std::vector<cupsd_queue> filtered_queues;
};

// The drivers Debian's packages give: cups-filters' generic PDF printer,
// CUPS's generic PostScript printer.
inline constexpr const char* generic_pdf_ppd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
inline constexpr const char* generic_ps_model = "drv:///sample.drv/generic.ppd";

// Starts the scheduler and waits until it answers; false with the reason
// in *why when it cannot be had.
bool start_cupsd(private_cupsd* d, const cupsd_setup& setup, std::string* why);
void stop_cupsd(private_cupsd* d);
// The number of jobs the scheduler knows, finished ones included; -1 when
// it cannot be asked.
int cupsd_job_count(const private_cupsd& d);

// The number of jobs still waiting, held or printing; -1 when the
// scheduler cannot be asked.
int cupsd_active_jobs(const private_cupsd& d);
// A job's state (IPP_JSTATE_...) and the value of one of its attributes
// as text ("" when it has none); -1 and "" when it cannot be asked.
int cupsd_job_state(const private_cupsd& d, int job);
std::string cupsd_job_attribute(const private_cupsd& d, int job, const char* name);

// A socket between the clients and the scheduler that passes everything
// until a client sends the marker, then passes nothing more from that
// client: the scheduler has the request up to the marker's end and waits
// for the rest, while the client is left in the middle of its request, as
// with a scheduler that has stopped answering. The cut falls inside the
// marker's piece of the request, so the scheduler never sees a request
// that merely looks complete.
struct stalling_proxy {
    std::string socket;
    std::string marker;
    std::atomic<bool> stalled{false};
    // The stalled client has handed over its whole request (the chunk
    // that ends it included) and can only wait for the answer now.
    std::atomic<bool> client_waiting{false};
    std::atomic<bool> stop{false};
    int listen_fd = -1;
    std::thread thread;
};
bool start_stalling_proxy(stalling_proxy* p, const private_cupsd& d, const std::string& marker);
void stop_stalling_proxy(stalling_proxy* p);
