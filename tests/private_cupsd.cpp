/*
 * Runs the servers that print tests talk to: a CUPS scheduler in a temporary directory, a proxy
 * and a mute socket standing in for it, an IPP printer program with its own message bus, and an
 * in-process HTTP server with one misbehaviour per setting. Starters fill a caller's struct with
 * paths, ports, process ids or threads; the matching stop or destructor reads those fields back. A
 * starter that fails part way can leave processes or directories for its stop to clear. Waits for
 * start-up poll in short steps up to a deadline, and worker threads watch a shared stop flag
 * before they are joined.
 */
#include "tests/private_cupsd.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/run_program.h"

namespace {

// The system directories are tried in a fixed order and PATH is never read, so the first
// executable match wins. An empty result means the program is not installed, which callers test
// before they run anything.
std::string find_program(const char* name) {
    const char* dirs[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"};
    for (const char* d : dirs) {
        const std::string p = std::string(d) + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

void write_text(const std::string& path, const std::string& text, mode_t mode) {
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before its mode changes. That matters for the scripts written here, since Linux
    // refuses to execute a file still open for writing.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address starts zeroed and one byte is held back, so the path stays terminated. A path
    // longer than the field would be cut without an error, which is why callers keep their
    // directories short.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// Returns a connected descriptor that the caller has to close, or -1. A missing socket file and
// one that nobody listens on both end as -1, so the start-up loops can simply try again.
int connect_socket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = socket_address(path);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A connect succeeds as soon as the listener's backlog takes it, so this shows that the server is
// listening, not that it has handled a request. Nothing is sent on the connection.
bool socket_answers(const std::string& path) {
    const int fd = connect_socket(path);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

// A port of 127.0.0.1 that nothing listens on just now.
int free_tcp_port() {
    // Binding to port 0 makes the kernel choose a free port, and getsockname reads the choice
    // back. The socket is closed again before the port is used, so the number is only a candidate
    // that the real server still has to bind. A failure gives 0.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace

// An empty string means that loopback works; anything else is the reason, ready to be shown when a
// test is skipped or a start refused. It makes one real connection between two sockets of its own
// and never needs to accept it, since the kernel completes it in the backlog.
std::string loopback_down() {
    // Binding 127.0.0.1 works even where the interface is down; only a
    // connection to it says whether anything can reach it.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Non-blocking, so that connect returns at once with EINPROGRESS where it cannot finish, and
    // the poll further down limits the wait instead of the kernel's much longer connect timeout.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address goes in with port 0 and getsockname writes the port the kernel chose into the
    // same structure, which the client then connects to. The order of the tests in this chain
    // therefore matters.
    socklen_t len = sizeof addr;
    std::string why;
    if (server < 0 || client < 0) {
        why = std::string("no TCP socket can be had here (") + std::strerror(errno) + ")";
    } else if (bind(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(server, 1) != 0 ||
               getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        why = std::string("127.0.0.1 cannot be listened on here (") + std::strerror(errno) + ")";
    } else if (connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        why = std::string("the loopback interface is down here: 127.0.0.1 cannot be reached (") +
              std::strerror(errno) + ")";
    } else {
        // A connection on loopback is made at once or refused at once;
        // a second is far more than either takes.
        pollfd p{client, POLLOUT, 0};
        // A socket becomes writable when its connect fails as well as when it succeeds, so poll
        // alone proves nothing. The pending error read from the socket tells the two apart, and
        // zero means connected.
        int error = 0;
        socklen_t error_len = sizeof error;
        if (poll(&p, 1, 1000) != 1) {
            why = "the loopback interface is down here: 127.0.0.1 does not answer";
        } else if (getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &error_len) != 0 || error != 0) {
            why = std::string("the loopback interface is down here: 127.0.0.1 cannot be reached (") +
                  std::strerror(error) + ")";
        }
    }
    if (client >= 0) close(client);
    if (server >= 0) close(server);
    return why;
}

namespace {

// Runs one administration command to its end. The command inherits CUPS_SERVER with the private
// socket's path, so it changes this scheduler and not the machine's own. The first word has to be
// a full path from find_program, and the program's error output becomes the reason on failure.
bool run_step(const private_cupsd& d, const std::vector<std::string>& step, std::string* why) {
    program_options o;
    o.extra_env = {"CUPS_SERVER=" + d.socket};
    const program_run r = run_program(step, o);
    if (r.exit_status == 0) return true;
    *why = step[0] + " failed: " + r.err;
    return false;
}

// A connection of the tests' own, that gives up on a scheduler silent for
// ten seconds.
http_t* connect_cupsd(const private_cupsd& d) {
    http_t* http = httpConnect2(d.socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http != nullptr) httpSetTimeout(http, 10.0, nullptr, nullptr);
    return http;
}

}  // namespace

// The caller owns the answer and frees it with ippDelete. It is null when the scheduler cannot be
// reached or gives no answer; the callers here pass that null straight to ippFindAttribute and
// ippDelete, which both accept it.
ipp_t* cupsd_job_attributes(const private_cupsd& d, int job) {
    http_t* http = connect_cupsd(d);
    if (http == nullptr) return nullptr;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    // The host in this address only names the job. Where the request goes is settled by the
    // connection already open to the private socket.
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t* response = cupsDoRequest(http, request, "/");
    // cupsDoRequest has read the whole answer and freed the request by now, so the connection can
    // close before the answer is used.
    httpClose(http);
    return response;
}

// The -f option keeps the scheduler in the foreground, so the process that cupsd_run forks stays
// the scheduler itself and its process id is the right one to wait for and signal. Both
// configuration files must have been written before this command is run.
std::vector<std::string> cupsd_command(const private_cupsd& d) {
    return {find_program("cupsd"), "-f", "-c", d.root + "/cupsd.conf", "-s", d.root + "/cups-files.conf"};
}

// Starts the command and returns true once the scheduler's socket takes a connection. After a
// timeout the process id stays set, so stop_cupsd can still end the process; after an early exit
// the child is already reaped and the id is -1.
bool cupsd_run(private_cupsd* d, const std::vector<std::string>& command, std::string* why) {
    // The pointers lead into the caller's strings, and the list is built before the fork so that
    // the child allocates nothing. In a program with threads, another thread could have held the
    // allocator's lock at the moment of the fork.
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    d->pid = fork();
    if (d->pid == 0) {
        setsid();
        // The scheduler ends with the tests, and never holds their output
        // open: a test runner waits for that to close.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(devnull, fd);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit leaves without running the exit handlers or flushing
        // the output buffers copied from the test process, and the parent sees the end in its wait
        // loop.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!socket_answers(d->socket)) {
        int status = 0;
        // With WNOHANG this returns 0 while the child runs. Checking on each round reports a
        // scheduler that rejects its configuration at once, with its error log, rather than after
        // the full thirty seconds.
        if (waitpid(d->pid, &status, WNOHANG) == d->pid) {
            d->pid = -1;
            *why = "cupsd ended at start: " + read_file(d->root + "/log/error_log");
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *why = "cupsd did not answer in time: " + read_file(d->root + "/log/error_log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The steps depend on each other: directories and configuration first, then the scheduler, then
// the queues, which are added through its socket. On failure, whatever was made so far stays in
// place with d->root and d->pid describing it, and stop_cupsd clears it.
bool start_cupsd(private_cupsd* d, const cupsd_setup& setup, std::string* why) {
    const std::string cupsd = find_program("cupsd");
    const std::string lpadmin = find_program("lpadmin");
    if (cupsd.empty() || lpadmin.empty()) {
        *why = "cupsd or lpadmin is not installed";
        return false;
    }
    // A short path: the socket's name must fit a socket address.
    char tmpl[] = "/tmp/ktq-cups-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        *why = "mkdtemp failed";
        return false;
    }
    d->root = tmpl;
    // mkdtemp makes the directory for its owner alone. Other users must be able to pass through
    // it, because filters run under the print service's account and work in directories below it.
    chmod(d->root.c_str(), 0755);
    d->socket = d->root + "/cups.sock";
    d->out_dir = d->root + "/out";
    for (const char* sub : {"bin", "bin/backend", "spool", "tmp", "cache", "state", "log", "out", "ppd"}) {
        std::filesystem::create_directories(d->root + "/" + sub);
    }
    chmod((d->root + "/out").c_str(), 0777);
    // The filters run as the print service's own user and keep their
    // working files here.
    chmod((d->root + "/tmp").c_str(), 01777);
    // The system's helpers, filters and drivers, and its IPP backend to
    // forward jobs with; the capture backend is ours.
    for (const char* sub : {"daemon", "filter", "driver"}) {
        std::filesystem::create_directory_symlink(std::string("/usr/lib/cups/") + sub, d->root + "/bin/" + sub);
    }
    // The same backend program handles both schemes. CUPS finds a backend by the scheme of the
    // device address, so each scheme needs a file of its own name here.
    for (const char* scheme : {"ipp", "ipps"}) {
        std::filesystem::create_symlink("/usr/lib/cups/backend/ipp", d->root + "/bin/backend/" + scheme);
    }

    // Each job's bytes land whole in out/job-N, renamed into place once complete.
    write_text(d->root + "/bin/backend/capture",
               "#!/bin/sh\n"
               "[ $# -eq 0 ] && exit 0\n"
               "dir=${DEVICE_URI#capture:}\n"
               "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/.job-$1\" && mv \"$dir/.job-$1\" \"$dir/job-$1\"\n",
               0700);

    if (setup.listen_tcp) {
        // Told at once: a scheduler started anyway would only have the
        // test wait for what cannot reach it.
        *why = loopback_down();
        if (!why->empty()) return false;
        // The port has to be known before the configuration is written, since the Listen line
        // carries it. Port 0 means failure here, and further down it means that no TCP line is
        // written at all.
        d->port = free_tcp_port();
        if (d->port == 0) {
            *why = "no free TCP port";
            return false;
        }
    }
    // The default policy limits every operation without requiring a user, so the lpadmin steps
    // below need no password. Sharing is off, so the test queues are not announced to the network.
    std::string conf = "Listen " + d->socket +
                       (d->port != 0 ? "\nListen 127.0.0.1:" + std::to_string(d->port) : std::string()) +
                       "\nLogLevel debug\nWebInterface No\nBrowsing Off\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    // The setup's policies are added as they stand, after a complete block, so they have to be
    // whole directives that end in a line break. Otherwise the lines appended after them would run
    // into their last one.
    conf += setup.policies;
    if (setup.limit_request_body > 0) conf += "LimitRequestBody " + std::to_string(setup.limit_request_body) + "\n";
    // The scheduler hands this variable to the programs it starts, so filters and backends reach
    // the message bus the test chose instead of the system's.
    if (!setup.dbus_address.empty()) conf += "SetEnv DBUS_SYSTEM_BUS_ADDRESS " + setup.dbus_address + "\n";
    write_text(d->root + "/cupsd.conf", conf, 0644);
    // Everything the scheduler writes is directed below the temporary root, so removing that one
    // directory clears it all. Only the data directory is the system's own.
    write_text(d->root + "/cups-files.conf",
               "ServerRoot " + d->root + "\nServerBin " + d->root + "/bin\nDataDir /usr/share/cups\n" +
                   "RequestRoot " + d->root + "/spool\nTempDir " + d->root + "/tmp\nCacheDir " + d->root +
                   "/cache\nStateDir " + d->root + "/state\nAccessLog " + d->root + "/log/access_log\nErrorLog " +
                   d->root + "/log/error_log\nPageLog " + d->root + "/log/page_log\n",
               0644);

    if (!cupsd_run(d, cupsd_command(*d), why)) return false;

    if (setup.with_default_queue) {
        // After -p, the -E option enables the queue and lets it accept jobs; placed before -p it
        // would ask for encryption instead. The queue must exist before the second step can make
        // it the default.
        const std::vector<std::vector<std::string>> steps = {
            {lpadmin, "-p", "ktqtest", "-E", "-v", "capture:" + d->out_dir},
            {lpadmin, "-d", "ktqtest"},
        };
        for (const auto& step : steps) {
            if (!run_step(*d, step, why)) return false;
        }
    }
    for (const cupsd_queue& q : setup.filtered_queues) {
        // q.driver is placed directly before q.ppd_or_model, so it has to be the lpadmin option
        // that takes that value. The queue's own options follow as further -o pairs.
        std::vector<std::string> step = {lpadmin, "-p", q.name, "-E", "-v", "capture:" + d->out_dir, q.driver,
                                         q.ppd_or_model, "-o", "PageSize=" + q.page_size, "-o", "lpi-default=5",
                                         "-o", "prettyprint-default=true"};
        for (const std::string& o : q.admin_options) {
            step.push_back("-o");
            step.push_back(o);
        }
        if (!run_step(*d, step, why)) return false;
    }
    for (const std::string& name : setup.raw_queues) {
        // No driver or model is named, so the queue gets no PPD and jobs reach the capture backend
        // unconverted.
        if (!run_step(*d, {lpadmin, "-p", name, "-E", "-v", "capture:" + d->out_dir}, why)) return false;
    }
    for (const cupsd_forward& f : setup.forwards) {
        std::vector<std::string> step = {lpadmin, "-p", f.name, "-E", "-v", f.uri};
        if (!f.model.empty()) step.insert(step.end(), {"-m", f.model});
        if (!run_step(*d, step, why)) return false;
        // The queue was just created enabled, so stopping it is a separate step that must come
        // second. A stopped queue still accepts jobs and holds them.
        if (f.stopped && !run_step(*d, {find_program("cupsdisable"), f.name}, why)) return false;
    }
    // Classes come last because lpadmin -c takes destinations that already exist. The first member
    // creates the class and the others join it. A new class neither prints nor accepts jobs until
    // cupsenable and cupsaccept have run.
    for (const cupsd_class& c : setup.classes) {
        for (const std::string& member : c.members) {
            if (!run_step(*d, {lpadmin, "-p", member, "-c", c.name}, why)) return false;
        }
        if (!run_step(*d, {find_program("cupsenable"), c.name}, why) ||
            !run_step(*d, {find_program("cupsaccept"), c.name}, why)) {
            return false;
        }
    }
    return true;
}

// The command is taken by value because its first word, a bare program name, is replaced with the
// full path that run_step needs. The step must hold at least that one word.
bool cupsd_admin(const private_cupsd& d, std::vector<std::string> step, std::string* why) {
    const std::string program = find_program(step[0].c_str());
    if (program.empty()) {
        *why = step[0] + " is not installed";
        return false;
    }
    step[0] = program;
    return run_step(d, step, why);
}

// It can follow a start that failed at any point: with no process id the signal is skipped, and
// with no root nothing is removed. The scheduler is reaped before its directory goes, so it is not
// writing there during the removal.
void stop_cupsd(private_cupsd* d) {
    if (d->pid > 0) {
        kill(d->pid, SIGTERM);
        // A scheduler that does not stop within ten seconds is killed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(d->pid, &status, WNOHANG) == 0) {
            // Past the deadline each round sends SIGKILL again until waitpid reaps the child. The
            // loop ends only when waitpid returns something other than 0.
            if (std::chrono::steady_clock::now() > deadline) kill(d->pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        d->pid = -1;
    }
    if (!d->root.empty()) {
        // With an error code given, remove_all reports failures there instead of throwing, so a
        // file that cannot be removed does not fail the test during clean-up.
        std::error_code ec;
        std::filesystem::remove_all(d->root, ec);
    }
}

namespace {

// Counts the jobs of all users on all queues, since no destination is named and the "my jobs"
// argument is 0. A scheduler that cannot be reached gives -1, which callers must keep apart from
// 0, no jobs.
int count_jobs(const private_cupsd& d, int which) {
    http_t* http = connect_cupsd(d);
    if (http == nullptr) return -1;
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(http, &jobs, nullptr, 0, which);
    cupsFreeJobs(n, jobs);
    httpClose(http);
    return n;
}

}  // namespace

int cupsd_job_count(const private_cupsd& d) { return count_jobs(d, CUPS_WHICHJOBS_ALL); }

int cupsd_active_jobs(const private_cupsd& d) { return count_jobs(d, CUPS_WHICHJOBS_ACTIVE); }

// Returns the IPP job state number, or -1 if the scheduler gave no answer or the answer has no
// such attribute, as with an unknown job.
int cupsd_job_state(const private_cupsd& d, int job) {
    ipp_t* response = cupsd_job_attributes(d, job);
    ipp_attribute_t* attr = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    const int state = attr != nullptr ? ippGetInteger(attr, 0) : -1;
    ippDelete(response);
    return state;
}

std::string cupsd_job_attribute(const private_cupsd& d, int job, const char* name) {
    ipp_t* response = cupsd_job_attributes(d, job);
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    // The value is turned into text whatever its type, since the lookup accepts any tag. Text
    // beyond 255 characters is cut, and a missing attribute or answer gives an empty string.
    char text[256] = "";
    if (attr != nullptr) ippAttributeString(attr, text, sizeof text);
    ippDelete(response);
    return text;
}

namespace {

// One client's connection and its way on to the scheduler.
struct proxied {
    int client;
    int server;
    // Turns false for good once the marker has been passed on. From then on the client's bytes
    // stay in its socket, while answers from the scheduler still flow back.
    bool reading_client = true;
    std::string seen;  // the client's bytes so far, to find the marker in
};

// Writes all of bytes, giving up on a peer that has gone (with no SIGPIPE
// for the tests) or that takes nothing for the socket's send timeout.
void write_all(int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
        // send may take only part of the bytes, so the loop moves on by what was taken. A peer
        // that is gone simply ends it: the caller is not told, and finds the closed link at its
        // next read.
        const ssize_t w = send(fd, bytes, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        bytes += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Neither side of a link can hold the proxy up for long.
void bound_writes(int fd) {
    const timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Whether what a stalled client has sent, passed on or still queued, ends
// its request: the last chunk of a chunked body.
bool request_complete(const proxied& l) {
    // Peeking leaves the bytes in the socket, so the same look can be repeated every round. What
    // was read earlier is in l.seen, including bytes after the marker that were never passed on,
    // so both together are the client's stream, up to 256 KiB of it queued.
    std::string queued(256 * 1024, '\0');
    const ssize_t n = recv(l.client, queued.data(), queued.size(), MSG_PEEK | MSG_DONTWAIT);
    queued.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::string all = l.seen + queued;
    // A chunked body ends with a chunk of size 0 and an empty line. For the body
    // "5\r\nhello\r\n0\r\n\r\n" the last seven bytes match, so the request is complete. The match
    // has to lie at the very end of what was sent.
    const std::string last_chunk = "\r\n0\r\n\r\n";
    return all.size() >= last_chunk.size() && all.compare(all.size() - last_chunk.size(), last_chunk.size(), last_chunk) == 0;
}

// One thread serves every link. It polls at most 20 ms at a time, so p->stop and the state of
// stalled clients are looked at regularly even when no socket has anything to say. The path is a
// copy owned by the thread.
void proxy_loop(stalling_proxy* p, std::string server_path) {
    std::vector<proxied> links;
    while (!p->stop) {
        std::vector<pollfd> fds = {{p->listen_fd, POLLIN, 0}};
        for (const proxied& l : links) {
            // Slot 0 is the listener; link i has its client in slot 1 + 2i and its server in 2 +
            // 2i, so link 1 uses slots 3 and 4. A stalled client is entered as -1, which poll
            // ignores, and so keeps its slot without waking the loop.
            fds.push_back({l.reading_client ? l.client : -1, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        for (const proxied& l : links) {
            // A stalled client is no longer polled, so this check is how the proxy learns that it
            // has sent everything and is now waiting for an answer.
            if (!l.reading_client && !p->client_waiting && request_complete(l)) p->client_waiting = true;
        }
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        if ((fds[0].revents & POLLIN) != 0) {
            const int client = accept4(p->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = connect_socket(server_path);
            if (client >= 0 && server >= 0) {
                bound_writes(client);
                bound_writes(server);
                links.push_back({client, server});
            } else {
                if (client >= 0) close(client);
                if (server >= 0) close(server);
            }
            continue;  // the table of descriptors has changed
        }
        // Indexes are collected in rising order and erased from the back, so removing one link
        // does not shift those still to be removed. The continue after each entry keeps a link
        // from being listed twice.
        std::vector<std::size_t> closed;
        for (std::size_t i = 0; i < links.size(); ++i) {
            proxied& l = links[i];
            char buf[4096];
            // Any event counts, not just readable data: a hang-up or an error also leads to the
            // read, which then returns 0 or less and closes the link.
            if (fds[1 + 2 * i].revents != 0) {
                const ssize_t n = read(l.client, buf, sizeof buf);
                if (n <= 0) {
                    closed.push_back(i);
                    continue;
                }
                const std::size_t before = l.seen.size();
                l.seen.append(buf, static_cast<std::size_t>(n));
                // The marker may have begun in an earlier read.
                const std::size_t from = before >= p->marker.size() ? before - p->marker.size() : 0;
                // The search steps back by one marker length so that a split marker is found. With
                // a 4-byte marker, 10 bytes seen before and 6 just read, it starts at 6; a marker
                // at 8 ends at 12, so only 12 - 10 = 2 bytes of this read are passed on.
                const std::size_t at = l.seen.find(p->marker, from);
                std::size_t pass = static_cast<std::size_t>(n);
                if (at != std::string::npos) {
                    pass = at + p->marker.size() - before;
                    l.reading_client = false;
                }
                write_all(l.server, buf, pass);
                // Set only after the bytes up to the marker were written to the scheduler, so a
                // test that sees the flag knows they were sent on their way.
                if (!l.reading_client) p->stalled = true;
            }
            if (fds[2 + 2 * i].revents != 0) {
                const ssize_t n = read(l.server, buf, sizeof buf);
                if (n <= 0) {
                    closed.push_back(i);
                    continue;
                }
                write_all(l.client, buf, static_cast<std::size_t>(n));
            }
        }
        for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
            close(links[*it].client);
            close(links[*it].server);
            links.erase(links.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
    for (const proxied& l : links) {
        close(l.client);
        close(l.server);
    }
}

}  // namespace

// The thread keeps the pointer p, so the struct must stay where it is until stop_stalling_proxy
// has joined it. The socket lies in the scheduler's root, which must exist and which is removed by
// stop_cupsd.
bool start_stalling_proxy(stalling_proxy* p, const private_cupsd& d, const std::string& marker) {
    p->socket = d.root + "/stall.sock";
    p->marker = marker;
    // bind refuses a path that already exists, so a socket file left by an earlier proxy in the
    // same directory has to go first.
    unlink(p->socket.c_str());
    p->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = socket_address(p->socket);
    if (bind(p->listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(p->listen_fd, 16) != 0) {
        close(p->listen_fd);
        p->listen_fd = -1;
        return false;
    }
    chmod(p->socket.c_str(), 0777);
    p->thread = std::thread(proxy_loop, p, d.socket);
    return true;
}

void stop_stalling_proxy(stalling_proxy* p) {
    p->stop = true;
    // The listener is closed only after the join, because the thread polls and accepts on that
    // descriptor. A second call does nothing: the thread is no longer joinable and the descriptor
    // is -1.
    if (p->thread.joinable()) p->thread.join();
    if (p->listen_fd >= 0) close(p->listen_fd);
    p->listen_fd = -1;
}

silent_server::~silent_server() {
    if (fd >= 0) close(fd);
}

// A client's connect succeeds and its request is taken in by the kernel, but no answer ever comes,
// so only the client's own timeout ends its wait. On failure the descriptor stays in the struct
// for its destructor to close.
bool start_silent_server(silent_server* s, const std::string& dir) {
    s->socket = dir + "/silent.sock";
    unlink(s->socket.c_str());
    s->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = socket_address(s->socket);
    // Connections wait in the backlog, taken by the system and never read.
    return s->fd >= 0 && bind(s->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
           chmod(s->socket.c_str(), 0777) == 0 && listen(s->fd, 16) == 0;
}

namespace {

// The IPv4 counterpart of socket_answers: a connection that is made and dropped again, used to
// tell when a program has begun to listen on its port.
bool tcp_answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Starts a program of the tests' own that ends with them and writes
// nowhere but its log.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    // The parent returns at once with the child's id, or -1 if the fork failed; nothing here waits
    // for the program to be ready. Everything below the next line runs in the child.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int devnull = open("/dev/null", O_RDWR);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(devnull, 0);
    dup2(out >= 0 ? out : devnull, 1);
    dup2(out >= 0 ? out : devnull, 2);
    // putenv keeps the pointer instead of copying the text. The strings live in the child's copy
    // of env until execv, which passes the changed environment to the program.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Asks the process to end, and after five seconds kills it. The id becomes -1 once it is reaped,
// so a second call returns at once and cannot signal an unrelated process that was given the same
// number.
void end_child(pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(*pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) kill(*pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *pid = -1;
}

}  // namespace

// Starts a message bus first and the printer second, since the printer is told the bus's address
// in its environment and so does not use the machine's system bus. The formats string is the list
// of document types the printer will say it supports.
bool start_eve_printer(eve_printer* p, const std::string& formats, std::string* why) {
    const std::string eve = find_program("ippeveprinter");
    const std::string bus = find_program("dbus-daemon");
    if (eve.empty() || bus.empty()) {
        *why = "ippeveprinter (cups-ipp-utils) or dbus-daemon is not installed";
        return false;
    }
    // It listens on 127.0.0.1 only: where nothing reaches that, say so
    // rather than wait for it to answer.
    *why = loopback_down();
    if (!why->empty()) return false;
    char tmpl[] = "/tmp/ktq-eve-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        *why = "mkdtemp failed";
        return false;
    }
    p->dir = tmpl;
    std::filesystem::create_directories(p->dir + "/spool");
    const std::string bus_socket = p->dir + "/bus";
    p->bus_pid = spawn({bus, "--session", "--nofork", "--address=unix:path=" + bus_socket}, {}, p->dir + "/bus.log");
    // One deadline covers both waits, so the bus and the printer together have thirty seconds;
    // time spent on the bus is not given back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!socket_answers(bus_socket)) {
        if (std::chrono::steady_clock::now() > deadline) {
            *why = "the private message bus did not start: " + read_file(p->dir + "/bus.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Left to itself it spends 9 to 13 s on each job as a printer would
    // on paper; given a command it prints the job by running it, which
    // takes as long as the command: here one that only checks the document
    // came whole to the spool (a job it fails is aborted, not completed).
    const std::string print_command = p->dir + "/print";
    // The printer passes the document's path as $1. The script exits 0 only for an existing file
    // that is not empty, and that status decides whether the job ends as completed.
    write_text(print_command, "#!/bin/sh\n[ -f \"$1\" ] && [ -s \"$1\" ]\n", 0755);
    p->port = free_tcp_port();
    p->uri = "ipp://127.0.0.1:" + std::to_string(p->port) + "/ipp/print";
    // "localhost": it listens on IPv6 too, which a numeric IPv4 name lacks.
    p->pid = spawn({eve, "-r", "off", "-n", "localhost", "-p", std::to_string(p->port), "-d", p->dir + "/spool", "-k",
                    "-c", print_command, "-f", formats, "ktqeve"},
                   {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus_socket}, p->dir + "/eve.log");
    while (!tcp_answers(p->port)) {
        int status = 0;
        if (waitpid(p->pid, &status, WNOHANG) == p->pid || std::chrono::steady_clock::now() > deadline) {
            p->pid = -1;
            *why = "ippeveprinter did not start: " + read_file(p->dir + "/eve.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void stop_eve_printer(eve_printer* p) {
    // The printer goes before the bus it is connected to. Clearing the directory name afterwards
    // lets the destructor repeat this whole call after an explicit stop without effect.
    end_child(&p->pid);
    end_child(&p->bus_pid);
    if (!p->dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(p->dir, ec);
        p->dir.clear();
    }
}

eve_printer::~eve_printer() { stop_eve_printer(this); }

namespace {

// The jobs the printer has ended, each with whether it printed it (its
// command succeeded): by job number. Empty when it cannot be asked.
std::vector<std::pair<int, bool>> eve_ended_jobs(const eve_printer& p) {
    std::vector<std::pair<int, bool>> jobs;
    http_t* http = httpConnect2("127.0.0.1", p.port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return jobs;
    httpSetTimeout(http, 10.0, nullptr, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, p.uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // In IPP, "completed" selects every job that is over, cancelled and aborted ones included.
    // That is why each job's state is asked for as well and stored beside its number.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "completed");
    static const char* const asked[] = {"job-id", "job-state"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, asked);
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    httpClose(http);
    int id = 0;
    // The answer is one flat list in which a nameless attribute separates one job from the next.
    // Resetting the number there keeps a state from being credited to the previous job; a state
    // that comes with no number before it is dropped.
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (name == nullptr) {
            id = 0;  // the next job's attributes begin
        } else if (std::strcmp(name, "job-id") == 0) {
            id = ippGetInteger(a, 0);
        } else if (std::strcmp(name, "job-state") == 0 && id > 0) {
            jobs.emplace_back(id, ippGetInteger(a, 0) == IPP_JSTATE_COMPLETED);
        }
    }
    ippDelete(response);
    // Pairs sort by their first member, so the jobs, and later their documents, come in order of
    // job number whatever order the printer listed them in.
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

}  // namespace

// Waits until count jobs have ended or the time is up, then returns the documents of those that
// printed. The result can be shorter than count, after a timeout or because jobs were aborted, so
// callers should check its size.
std::vector<std::string> eve_documents(const eve_printer& p, std::size_t count, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::pair<int, bool>> ended = eve_ended_jobs(p);
    while (ended.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = eve_ended_jobs(p);
    }
    // A job ends once its document is in whole; only one it printed
    // counts. Its document is "N-name.ext"; what the command wrote on its
    // output is kept beside it as "N-name.prn".
    std::vector<std::string> docs;
    std::error_code ec;
    for (const auto& [id, printed] : ended) {
        if (!printed) continue;
        // The dash is part of the prefix so that job 1 matches "1-list.txt" but not "12-list.txt".
        const std::string prefix = std::to_string(id) + "-";
        for (const auto& e : std::filesystem::recursive_directory_iterator(p.dir + "/spool", ec)) {
            const std::string name = e.path().filename();
            if (e.is_regular_file() && name.starts_with(prefix) && e.path().extension() != ".prn") {
                docs.push_back(read_file(e.path()));
            }
        }
    }
    return docs;
}

namespace {

using fake_clock = std::chrono::steady_clock;

// Waits up to ms for fd to be readable or the server to stop.
bool readable(fake_ipp_server* s, int fd, int ms) {
    // The wait is cut into slices of 20 ms so that a stop is noticed quickly. Called with fd -1,
    // which poll ignores, it serves as a sleep that a stop can interrupt; the answers below use it
    // that way.
    const auto until = fake_clock::now() + std::chrono::milliseconds(ms);
    while (!s->stop && fake_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
}

bool send_text(int fd, const std::string& bytes) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The socket blocks with a send timeout, so a short count means that the client stopped taking
    // data, and -1 that it has gone or took nothing. Both give false, which callers take as the
    // end of the connection.
    return n == static_cast<ssize_t>(bytes.size());
}

// The write callback for ippWriteIO: it adds each piece to the string and reports all of it as
// written, so encoding into memory never comes up short.
ssize_t append_ipp(void* data, ipp_uchar_t* buffer, std::size_t n) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), n);
    return static_cast<ssize_t>(n);
}

// A read position in a string that it does not own. The string must outlive the reading done
// through take_ipp.
struct ipp_bytes {
    const std::string* bytes;
    std::size_t at = 0;
};

ssize_t take_ipp(void* data, ipp_uchar_t* buffer, std::size_t n) {
    auto* r = static_cast<ipp_bytes*>(data);
    // The position never passes the end, so the subtraction cannot wrap. At the end it gives 0
    // bytes, which ippReadIO treats as a failed read; a body cut short therefore ends in the error
    // state.
    const std::size_t take = std::min(n, r->bytes->size() - r->at);
    std::memcpy(buffer, r->bytes->data() + r->at, take);
    r->at += take;
    return static_cast<ssize_t>(take);
}

// The printer a request asks about, "" when it cannot be read.
std::string asked_uri(const std::string& body) {
    ipp_t* request = ippNew();
    ipp_bytes r{&body};
    ipp_state_t state;
    // Reading goes on until the attributes are complete or an error occurs. After an error the
    // request holds whatever was read up to then, and the lookup below may still find the address
    // in it.
    while ((state = ippReadIO(&r, take_ipp, 1, nullptr, request)) != IPP_STATE_DATA && state != IPP_STATE_ERROR) {
    }
    const char* uri = ippGetString(ippFindAttribute(request, "printer-uri", IPP_TAG_URI), 0, nullptr);
    // The text belongs to the request, so it is copied before the request is deleted.
    std::string asked = uri != nullptr ? uri : "";
    ippDelete(request);
    return asked;
}

std::string http_ok(const std::string& body) {
    // The exact length tells the client where the answer ends, so the connection can stay open for
    // its next request.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// An answer about a printer, made by fill.
template <typename Fill>
std::string printer_answer(Fill fill) {
    // A response is built from a request, so a throwaway one is made and deleted again once the
    // response exists. fill then adds only what sets this printer apart from the others.
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ipp_t* response = ippNewResponse(request);
    ippDelete(request);
    ippSetStatusCode(response, IPP_STATUS_OK);
    fill(response);
    std::string body;
    ippWriteIO(&body, append_ipp, 1, nullptr, response);
    ippDelete(response);
    return http_ok(body);
}

// A text-only printer: it would take the list's bytes.
std::string text_only_printer() {
    return printer_answer([](ipp_t* r) {
        ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", nullptr, "na_letter_8.5x11in");
        ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr, "text/plain");
    });
}

// Handles one connection for up to twenty seconds, request after request. In the switch, break
// means the answer is done and the next request may come, while return ends the connection; the
// caller closes the descriptor in either case.
void serve(fake_ipp_server* s, int fd) {
    const auto until = fake_clock::now() + std::chrono::seconds(20);
    const std::string self = "ipp://127.0.0.1:" + std::to_string(s->port);
    // Holds bytes received but not yet used. A read may bring the start of the next request along
    // with the end of this one, so only the finished request is erased from it.
    std::string got;
    while (!s->stop && fake_clock::now() < until) {
        // One request: its head, then its body by its length.
        std::size_t head_end;
        bool closed = false;
        while ((head_end = got.find("\r\n\r\n")) == std::string::npos && !closed) {
            char buf[4096];
            if (!readable(s, fd, 1000)) {
                if (s->stop || fake_clock::now() >= until) closed = true;
                continue;
            }
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) closed = true; else got.append(buf, static_cast<std::size_t>(n));
        }
        if (closed) break;
        const std::string head = got.substr(0, head_end);
        // The search text begins with a line break, so it matches a header name only at the start
        // of a line and not inside another value. Once set, the flag stays set for all connections
        // of this server.
        if (strcasestr(head.c_str(), "\nAuthorization:") != nullptr) s->authorization = true;
        const char* length = strcasestr(head.c_str(), "\nContent-Length:");
        // The searched text is 16 characters long, line break and colon included, so the number is
        // read from just behind it; strtoul skips the space. Without this header the body counts
        // as empty.
        const std::size_t body_size = length != nullptr ? std::strtoul(length + 16, nullptr, 10) : 0;
        while (got.size() < head_end + 4 + body_size && !closed) {
            char buf[4096];
            if (!readable(s, fd, 1000)) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) closed = true; else got.append(buf, static_cast<std::size_t>(n));
        }
        if (closed) break;
        const std::string body = got.substr(head_end + 4, body_size);
        got.erase(0, head_end + 4 + body_size);
        // Counted once the whole request is in and before any answer goes out, so requests that
        // receive no answer are counted too.
        ++s->questions;
        const std::string uri = asked_uri(body);
        switch (s->answer) {
        case fake_answer::drip: {
            const std::string answer = text_only_printer();
            // One byte goes out per second, so a client whose timeout restarts with every byte
            // never sees the line fall silent. The answer is far longer than the twenty bytes that
            // fit into this connection's time, so it is never finished.
            for (std::size_t i = 0; i < answer.size() && !s->stop && fake_clock::now() < until; ++i) {
                if (!send_text(fd, answer.substr(i, 1))) return;
                readable(s, -1, 1000);
            }
            break;
        }
        case fake_answer::silent:
            while (!s->stop && fake_clock::now() < until) readable(s, -1, 100);
            return;
        case fake_answer::endless_attribute: {
            std::string start = printer_answer([](ipp_t*) {});
            // The answer's head without its length, and its attributes
            // without their end: values of one attribute follow for ever.
            const std::size_t body_at = start.find("\r\n\r\n") + 4;
            std::string ipp = start.substr(body_at, start.size() - body_at - 1);
            if (!send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nConnection: close\r\n\r\n" + ipp)) return;
            // The attribute's name is 15 characters long, which is the 0x0f in front of it. The
            // values that follow carry a name length of zero, which in IPP means one more value of
            // the same attribute.
            const std::string first = std::string("\x04\x44\x00\x0f", 4) + "media-supported" + std::string("\x00\x04", 2) + "a4a4";
            std::string more;
            for (int k = 0; k < 1000; ++k) more += std::string("\x44\x00\x00\x00\x04", 5) + "a4a4";
            if (!send_text(fd, first)) return;
            // Only a stop, the time limit or a failed send ends this. A send fails when the client
            // closes the connection, or takes nothing for the one second that fake_loop allows.
            while (!s->stop && fake_clock::now() < until && send_text(fd, more)) {
            }
            return;
        }
        case fake_answer::self_class:
            if (!send_text(fd, printer_answer([&](ipp_t* r) {
                    ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", CUPS_PRINTER_CLASS);
                    // The class names as its only member the very address it was asked about, so a
                    // client that follows members comes back to the same question for as long as
                    // it keeps going.
                    ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "member-uris", nullptr, uri.c_str());
                }))) {
                return;
            }
            break;
        case fake_answer::redirect_self:
            // The address given is on this same server, where the same redirect waits. Each round
            // is counted as a new question.
            if (!send_text(fd, "HTTP/1.1 301 Moved Permanently\r\nLocation: " + self + "/ipp/print\r\nContent-Length: 0\r\n\r\n")) return;
            break;
        case fake_answer::endless_continue:
            // A 100 status is only an interim answer, so a client has to go on reading for the
            // final one, which never comes.
            while (!s->stop && fake_clock::now() < until && send_text(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
            }
            return;
        case fake_answer::endless_headers:
            if (!send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n")) return;
            while (!s->stop && fake_clock::now() < until && send_text(fd, "X-Filler: 0123456789abcdef\r\n")) {
            }
            return;
        case fake_answer::endless_kept_field: {
            // The library joins the values of a field it knows and that may
            // come more than once (Allow, say) into one.
            if (!send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n")) return;
            // Each line adds 8000 characters to the same field, so a client that joins the values
            // holds a text that grows with every line, unlike one that drops a header it does not
            // know.
            const std::string line = "Allow: " + std::string(8000, 'A') + "\r\n";
            while (!s->stop && fake_clock::now() < until && send_text(fd, line)) {
            }
            return;
        }
        case fake_answer::head_cut_short:
            send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n");
            return;
        case fake_answer::unauthorized:
            // The connection is kept for another request. If the client comes back with
            // credentials, the Authorization check above records it.
            if (!send_text(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"CUPS\"\r\nContent-Length: 0\r\n\r\n")) return;
            break;
        case fake_answer::inward_device:
            if (!send_text(fd, printer_answer([&](ipp_t* r) {
                    ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, s->device_uri.c_str());
                }))) {
                return;
            }
            break;
        case fake_answer::slow_members:
            // The first question is about a class and is answered at once with 500 members on this
            // server. Each member then takes 1.5 s, quick enough by itself, but asking them one
            // after another would take 750 s. Only a limit on the whole decision helps.
            if (uri.find("/classes/") != std::string::npos) {
                std::vector<std::string> members;
                for (int k = 0; k < 500; ++k) members.push_back(self + "/printers/m" + std::to_string(k));
                std::vector<const char*> values;
                for (const std::string& m : members) values.push_back(m.c_str());
                if (!send_text(fd, printer_answer([&](ipp_t* r) {
                        ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", CUPS_PRINTER_CLASS);
                        ippAddStrings(r, IPP_TAG_PRINTER, IPP_TAG_URI, "member-uris", static_cast<int>(values.size()),
                                      nullptr, values.data());
                    }))) {
                    return;
                }
            } else {
                readable(s, -1, 1500);
                if (!send_text(fd, text_only_printer())) return;
            }
            break;
        }
    }
}

// Accepts connections for at most sixty seconds and gives each a thread of its own, so a slow
// answer on one does not delay another.
void fake_loop(fake_ipp_server* s) {
    std::vector<std::thread> served;
    const auto until = fake_clock::now() + std::chrono::seconds(60);
    while (!s->stop && fake_clock::now() < until) {
        pollfd p{s->listen_fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before the limit below is applied, so the total also includes connections that
        // are closed unserved.
        ++s->connections;
        // A client that stops reading holds no writer up for long.
        const timeval limit{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Past a hundred connections the flood is plain: no more are served.
        if (served.size() >= 100) {
            close(fd);
            continue;
        }
        served.emplace_back([s, fd] {
            serve(s, fd);
            close(fd);
        });
    }
    // Needed when the sixty seconds ran out without a stop: the serving threads watch this flag
    // and would otherwise go on to their own limits. They are all joined here because they use s,
    // which may be destroyed once this loop has ended.
    s->stop = true;
    for (std::thread& t : served) t.join();
}

}  // namespace

// A false result leaves no thread running and no listener open. On success the thread holds the
// pointer s, so the struct must not move until it is stopped.
bool start_fake_ipp_server(fake_ipp_server* s, fake_answer answer, const std::string& device_uri) {
    // Bound, it would listen where nothing can connect.
    if (!loopback_down().empty()) return false;
    s->answer = answer;
    s->device_uri = device_uri;
    // The port and the answer are set before the thread starts, because the serving code reads
    // them to build addresses that lead back to this server.
    s->port = free_tcp_port();
    s->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(s->port));
    const int on = 1;
    // Lets the bind succeed even if connections of an earlier listener on the same port are still
    // waiting out their closing time.
    setsockopt(s->listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (s->port == 0 || bind(s->listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(s->listen_fd, 64) != 0) {
        close(s->listen_fd);
        s->listen_fd = -1;
        return false;
    }
    s->thread = std::thread(fake_loop, s);
    return true;
}

// The thread must be joined before the members go, since destroying a std::thread that is still
// joinable ends the whole program.
fake_ipp_server::~fake_ipp_server() { stop_fake_ipp_server(this); }

void stop_fake_ipp_server(fake_ipp_server* s) {
    s->stop = true;
    // This join also waits for the serving threads, which fake_loop joins before it returns. The
    // counters no longer change after it, so tests can read final values.
    if (s->thread.joinable()) s->thread.join();
    if (s->listen_fd >= 0) close(s->listen_fd);
    s->listen_fd = -1;
}
