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

bool answers(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The scheduler writes printers.conf as it ends: only then is it ours.
bool stop(private_cupsd* d, std::string* why) {
    kill(d->pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(d->pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            *why = "the scheduler did not stop";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    d->pid = -1;
    return true;
}

}  // namespace

std::string mount_namespace_unavailable() {
    if (access("/usr/bin/unshare", X_OK) != 0) return "unshare is not installed";
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(devnull, fd);
        execl("/usr/bin/unshare", "unshare", "-m", "--propagation", "private", "true", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "no mount namespace can be made here";
}

bool cupsd_restart(private_cupsd* d, const cupsd_restart_setup& how, std::string* why) {
    if (!stop(d, why)) return false;
    if (!how.queue.empty()) {
        const std::string conf_path = d->root + "/printers.conf";
        std::string conf = read_file(conf_path);
        const std::string section = "<Printer " + how.queue + ">\n";
        const std::size_t at = conf.find(section);
        if (at == std::string::npos) {
            *why = "no queue " + how.queue + " in printers.conf";
            return false;
        }
        conf.insert(at + section.size(), how.line + "\n");
        std::ofstream(conf_path) << conf;
    }
    const std::string pam = d->root + "/pam-any-password";
    if (how.any_password) {
        std::ofstream(pam) << "auth required pam_permit.so\naccount required pam_permit.so\n"
                              "session required pam_permit.so\n";
    }
    const std::string cupsd = "/usr/sbin/cupsd";
    const std::string run = "mount --bind " + pam + " /etc/pam.d/cups && exec " + cupsd + " -f -c " + d->root +
                            "/cupsd.conf -s " + d->root + "/cups-files.conf";
    d->pid = fork();
    if (d->pid == 0) {
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(devnull, fd);
        if (how.any_password) {
            execl("/usr/bin/unshare", "unshare", "-m", "--propagation", "private", "/bin/sh", "-c", run.c_str(),
                  static_cast<char*>(nullptr));
        } else {
            execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", (d->root + "/cupsd.conf").c_str(), "-s",
                  (d->root + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answers(d->socket)) {
        int status = 0;
        if (waitpid(d->pid, &status, WNOHANG) == d->pid) {
            d->pid = -1;
            *why = "the scheduler ended at start: " + read_file(d->root + "/log/error_log");
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *why = "the scheduler did not answer again: " + read_file(d->root + "/log/error_log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
