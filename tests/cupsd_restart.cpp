/*
 * Takes a running private scheduler down, changes what it reads at its start and brings it up
 * again through the harness's own command. The stop must be complete before the edit, or the
 * ending process would write over it. A separate probe tells a test beforehand whether the
 * namespace route can work here. A failure after the stop leaves the scheduler down, its pid
 * already cleared.
 */
#include "tests/cupsd_restart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/run_program.h"

namespace {

// The scheduler writes printers.conf as it ends: only then is it ours.
bool stop(private_cupsd* d, std::string* why) {
    // A pid of -1 would signal every process the tests may reach.
    if (d->pid <= 0) {
        *why = "the scheduler is not running";
        return false;
    }
    kill(d->pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    // Zero means the child still runs; its pid, or -1 for a child already reaped, ends the wait.
    while (waitpid(d->pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            *why = "the scheduler did not stop";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Cleared once reaped, as the system may give the number to another process.
    d->pid = -1;
    return true;
}

}  // namespace

std::string mount_namespace_unavailable() {
    if (access("/usr/bin/unshare", X_OK) != 0) return "unshare is not installed";
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        // Keeps unshare's own complaint out of the test's output.
        for (int fd = 0; fd <= 2; ++fd) dup2(devnull, fd);
        execl("/usr/bin/unshare", "unshare", "-m", "--propagation", "private", "true", static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stream buffers copied from the test; 127 reads as a
        // failure below.
        _exit(127);
    }
    if (pid < 0) return "no process can be started here";
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "no mount namespace can be made here";
}

bool cupsd_restart(private_cupsd* d, const cupsd_restart_setup& how, std::string* why) {
    if (!stop(d, why)) return false;
    if (!how.queue.empty()) {
        const std::string conf_path = d->root + "/printers.conf";
        std::string conf = read_file(conf_path);
        // The closing ">" keeps queue "a" from matching the section of "ab".
        const std::string section = "<Printer " + how.queue + ">\n";
        const std::size_t at = conf.find(section);
        if (at == std::string::npos) {
            *why = "no queue " + how.queue + " in printers.conf";
            return false;
        }
        conf.insert(at + section.size(), how.line + "\n");
        // The temporary stream is closed at the end of this statement, so the text is written
        // before the scheduler starts.
        std::ofstream(conf_path) << conf;
    }
    const std::string pam = d->root + "/pam-any-password";
    if (how.any_password) {
        std::ofstream(pam) << "auth required pam_permit.so\naccount required pam_permit.so\n"
                              "session required pam_permit.so\n";
    }
    if (!how.any_password) return cupsd_run(d, cupsd_command(*d), why);
    // The scheduler in a mount namespace of its own, the permissive
    // service bound over the system's there.
    std::string run = "mount --bind " + pam + " /etc/pam.d/cups && exec";
    // The shell splits these words again, so none may hold spaces or shell characters. "&&" keeps
    // the scheduler from starting without the mount, and "exec" lets it take over the shell's
    // process.
    for (const std::string& word : cupsd_command(*d)) run += " " + word;
    return cupsd_run(d, {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", run}, why);
}
