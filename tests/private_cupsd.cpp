#include "tests/private_cupsd.h"

#include <cups/cups.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/run_program.h"

namespace {

std::string find_program(const char* name) {
    const char* dirs[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"};
    for (const char* d : dirs) {
        const std::string p = std::string(d) + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

void write_text(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

bool socket_answers(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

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
    chmod(d->root.c_str(), 0755);
    d->socket = d->root + "/cups.sock";
    d->out_dir = d->root + "/out";
    for (const char* sub : {"bin", "bin/backend", "spool", "tmp", "cache", "state", "log", "out", "ppd"}) {
        std::filesystem::create_directories(d->root + "/" + sub);
    }
    chmod((d->root + "/out").c_str(), 0777);
    std::filesystem::create_directory_symlink("/usr/lib/cups/daemon", d->root + "/bin/daemon");

    // Each job's bytes land whole in out/job-N, renamed into place once complete.
    write_text(d->root + "/bin/backend/capture",
               "#!/bin/sh\n"
               "[ $# -eq 0 ] && exit 0\n"
               "dir=${DEVICE_URI#capture:}\n"
               "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/.job-$1\" && mv \"$dir/.job-$1\" \"$dir/job-$1\"\n",
               0700);

    std::string conf = "Listen " + d->socket +
                       "\nLogLevel debug\nWebInterface No\nBrowsing Off\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    if (setup.limit_request_body > 0) conf += "LimitRequestBody " + std::to_string(setup.limit_request_body) + "\n";
    write_text(d->root + "/cupsd.conf", conf, 0644);
    write_text(d->root + "/cups-files.conf",
               "ServerRoot " + d->root + "\nServerBin " + d->root + "/bin\nDataDir /usr/share/cups\n" +
                   "RequestRoot " + d->root + "/spool\nTempDir " + d->root + "/tmp\nCacheDir " + d->root +
                   "/cache\nStateDir " + d->root + "/state\nAccessLog " + d->root + "/log/access_log\nErrorLog " +
                   d->root + "/log/error_log\nPageLog " + d->root + "/log/page_log\n",
               0644);

    d->pid = fork();
    if (d->pid == 0) {
        setsid();
        execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", (d->root + "/cupsd.conf").c_str(), "-s",
              (d->root + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!socket_answers(d->socket)) {
        int status = 0;
        if (waitpid(d->pid, &status, WNOHANG) == d->pid) {
            d->pid = -1;
            *why = "cupsd ended at start: " + read_file(d->root + "/log/error_log");
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *why = "cupsd did not answer in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    if (setup.with_default_queue) {
        const std::vector<std::vector<std::string>> steps = {
            {lpadmin, "-p", "ktqtest", "-E", "-v", "capture:" + d->out_dir},
            {lpadmin, "-d", "ktqtest"},
        };
        for (const auto& step : steps) {
            program_options o;
            o.extra_env = {"CUPS_SERVER=" + d->socket};
            const program_run r = run_program(step, o);
            if (r.exit_status != 0) {
                *why = "lpadmin failed: " + r.err;
                return false;
            }
        }
    }
    return true;
}

void stop_cupsd(private_cupsd* d) {
    if (d->pid > 0) {
        kill(d->pid, SIGTERM);
        int status = 0;
        waitpid(d->pid, &status, 0);
        d->pid = -1;
    }
    if (!d->root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(d->root, ec);
    }
}

int cupsd_job_count(const private_cupsd& d) {
    http_t* http = httpConnect2(d.socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) return -1;
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    httpClose(http);
    return n;
}
