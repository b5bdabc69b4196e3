// A print scheduler of the tests' own: cupsd with its configuration in a
// temporary directory, listening on a socket there, its default queue
// feeding a backend that keeps each job's bytes in a file.
#pragma once
#include <cups/ipp.h>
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
    int port = 0;          // the TCP port it also listens on, or 0
};

// A queue with a driver and the standard filter chain, set up the usual
// way, with an administrator's defaults that split a list page over sheets
// (5 lines an inch, a heading on each sheet) unless a job overrides them.
struct cupsd_queue {
    std::string name;
    std::string driver;     // lpadmin's -P (a PPD file) or -m (a model) and its argument
    std::string ppd_or_model;
    std::string page_size;  // Letter, A4, A5, Legal
    std::vector<std::string> admin_options;  // more of lpadmin's -o, as an administrator sets them
};

// A class and the queues it holds.
struct cupsd_class {
    std::string name;
    std::vector<std::string> members;
};

// A queue with no driver that forwards its jobs to another scheduler's
// queue over IPP, as "lpadmin -p name -E -v ipp://host/printers/queue" makes.
struct cupsd_forward {
    std::string name;
    std::string uri;
    bool stopped = false;  // takes jobs but sends none on: they stay queued
    std::string model;     // a driver for it (lpadmin's -m), or none
};

struct cupsd_setup {
    bool with_default_queue = true;  // "ktqtest", raw: no driver, no filter
    long limit_request_body = 0;  // 0: no limit
    std::vector<cupsd_queue> filtered_queues;
    std::vector<std::string> raw_queues;  // more queues with no driver, on the capture device
    std::vector<cupsd_class> classes;     // made after the queues
    std::vector<cupsd_forward> forwards;
    bool listen_tcp = false;  // also on a free port of 127.0.0.1, for another scheduler to forward to
    std::string policies;     // more of cupsd.conf: <Policy name> sections a queue can be given
    // The D-Bus system bus through which the scheduler and its backends
    // reach avahi-daemon, for printers known only through DNS-SD; "" for
    // the system's own.
    std::string dbus_address;
};

// The drivers Debian's packages give: cups-filters' generic PDF printer,
// CUPS's generic PostScript printer.
inline constexpr const char* generic_pdf_ppd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
inline constexpr const char* generic_ps_model = "drv:///sample.drv/generic.ppd";
// cups-filters' "Generic Text-Only Printer", the driver for a printer that
// prints characters as they come.
inline constexpr const char* text_only_model = "drv:///cupsfilters.drv/textonly.ppd";

// A socket that takes connections and never answers: a scheduler that has
// hung. Closed by its destructor.
struct silent_server {
    std::string socket;
    int fd = -1;
    ~silent_server();
};
bool start_silent_server(silent_server* s, const std::string& dir);

// Why a scheduler cannot listen on 127.0.0.1 here (a network namespace
// whose loopback interface is down, as a builder may have), or "".
std::string loopback_down();

// The command that runs the scheduler on its files in the foreground.
std::vector<std::string> cupsd_command(const private_cupsd& d);
// Runs the scheduler by command (cupsd_command, or one that runs it) in a
// session of its own, ended with the tests, and waits until its socket
// answers; false with the reason in *why when it ends first or does not
// answer in time.
bool cupsd_run(private_cupsd* d, const std::vector<std::string>& command, std::string* why);
// Starts the scheduler and waits until it answers; false with the reason
// in *why when it cannot be had (at once, with listen_tcp, where 127.0.0.1
// cannot be reached).
bool start_cupsd(private_cupsd* d, const cupsd_setup& setup, std::string* why);
void stop_cupsd(private_cupsd* d);
// Runs one of the print service's administration commands (lpadmin,
// cupsreject, cupsdisable...) with its arguments on the scheduler; false
// with its message in *why when it fails.
bool cupsd_admin(const private_cupsd& d, std::vector<std::string> step, std::string* why);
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
// Every attribute of a job, whole, for the caller to ippDelete; null when
// the scheduler cannot be reached.
ipp_t* cupsd_job_attributes(const private_cupsd& d, int job);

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

// CUPS' reference IPP printer (ippeveprinter), run privately on a free
// port of localhost, with no DNS-SD advertising, taking only the given
// formats, keeping each job's document in its directory and printing it
// at once (a check that the document is there and not empty, not the
// seconds a sheet would take). It needs a message bus to start at all: a
// private one stands in for the system's. Where 127.0.0.1 cannot be
// reached it is not started, and why says so.
struct eve_printer {
    std::string dir;  // its spool, the documents it kept
    std::string uri;  // ipp://127.0.0.1:PORT/ipp/print
    int port = 0;
    pid_t pid = -1;
    pid_t bus_pid = -1;
    ~eve_printer();  // stops it, whatever a test left undone
};
bool start_eve_printer(eve_printer* p, const std::string& formats, std::string* why);
void stop_eve_printer(eve_printer* p);
// The documents of the jobs it has printed, the whole of each, oldest
// first; waits up to the given seconds for it to have ended at least count
// jobs. A job it could not print (aborted) gives no document.
std::vector<std::string> eve_documents(const eve_printer& p, std::size_t count, double seconds);

// A server on 127.0.0.1 that answers IPP questions as a broken or hostile
// printer would. It counts its connections and notes any password it is
// sent; each connection is served for 20 s at most, and the whole server
// ends by itself after 60 s. Not started (false) where 127.0.0.1 cannot be
// reached.
enum class fake_answer {
    drip,               // a good answer, one byte a second
    silent,             // reads the question, never answers
    endless_attribute,  // an attribute whose values never end
    self_class,         // a class whose only member is itself
    redirect_self,      // 301 to its own address
    endless_continue,   // "100 Continue" without end
    endless_headers,    // header lines without end
    endless_kept_field, // a field the print library keeps, its value growing without end
    unauthorized,       // 401, asking for a password
    inward_device,      // a queue with no driver whose device is the given address on the asker's side
    slow_members,       // a class of 500 members, each answering after 1.5 s
    head_cut_short,     // the start of an answer's head, then the connection closed
};
struct fake_ipp_server {
    fake_answer answer = fake_answer::silent;
    std::string device_uri;  // inward_device: the device it names
    int port = 0;
    int listen_fd = -1;
    std::atomic<int> connections{0};
    std::atomic<int> questions{0};           // requests read whole
    std::atomic<bool> authorization{false};  // some request carried an Authorization field
    std::atomic<bool> stop{false};
    std::thread thread;
    ~fake_ipp_server();  // stops it, whatever a test left undone
};
bool start_fake_ipp_server(fake_ipp_server* s, fake_answer answer, const std::string& device_uri = "");
void stop_fake_ipp_server(fake_ipp_server* s);
