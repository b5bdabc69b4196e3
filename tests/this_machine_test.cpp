// "This machine" is every address it has. In a network of the test's own
// (a namespace with an interface (one end of a veth pair) holding a LAN address of each family
// and a link-local one, and a hosts file of its own naming them), a print
// server's answer names this machine in every spelling: ktqprint
// connects to none of them, a listener on every address says so, and the
// list goes as text. Skipped, with the reason, where no namespace can be
// made (not root, no namespaces).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/case_name.h"
#include "tests/hostile_server.h"
#include "tests/private_cupsd.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqprint = program_under_test("KTQPRINT", KTQPRINT_PATH);
const std::string cp437_desc = "Caf\x82 \xC9\xCD\xBB";
const std::string cp437_text = "Café ╔═╗";

// The network the test makes: only inside the namespace, gone with it.
constexpr const char* make_network =
    "ip link set lo up && ip link add ktq0 type veth peer name ktq1 && ip link set ktq1 up && ip link set ktq0 up && "
    "ip addr add 10.77.0.1/24 dev ktq0 && ip -6 addr add fd77::1/64 dev ktq0 nodad && "
    "ip -6 addr add fe80::77/64 dev ktq0 nodad";
constexpr const char* hosts =
    "127.0.0.1 localhost\n::1 localhost\n10.77.0.1 here.ktq.test\nfd77::1 here6.ktq.test\n";

struct address_case {
    const char* name;
    const char* device;  // PORT stands for the listener's port
};

void PrintTo(const address_case& c, std::ostream* os) { *os << c.name; }

const address_case address_cases[] = {
    {"LanAddress", "ipp://10.77.0.1:PORT/ipp/print"},
    {"LanAddressOverTls", "ipps://10.77.0.1:PORT/ipp/print"},
    {"LanAddressMapped", "ipp://[::ffff:10.77.0.1]:PORT/ipp/print"},
    {"IPv6Address", "ipp://[fd77::1]:PORT/ipp/print"},
    {"LinkLocalAddress", "ipp://[fe80::77%25ktq0]:PORT/ipp/print"},
    {"NameOfTheLanAddress", "ipp://here.ktq.test:PORT/ipp/print"},
    {"NameOfTheIPv6Address", "http://here6.ktq.test:PORT/ipp/print"},
    {"OtherLoopback", "ipp://127.0.0.2:PORT/ipp/print"},
    {"AnyAddress", "ipp://0.0.0.0:PORT/ipp/print"},
    {"IPv6Any", "ipp://[::]:PORT/ipp/print"},
    {"IPv6Loopback", "ipp://[::1]:PORT/ipp/print"},
    {"MappedLoopback", "ipp://[::ffff:127.0.0.1]:PORT/ipp/print"},
    {"Localhost", "ipps://localhost:PORT/ipp/print"},
};

std::string with_port(std::string device, int port) {
    return device.replace(device.find("PORT"), 4, std::to_string(port));
}

class ThisMachineNetwork : public ::testing::TestWithParam<address_case> {
protected:
    private_cupsd cupsd;
    temp_dir dir;
    temp_dir home;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
            GTEST_SKIP() << "no network namespace can be made here: " << std::strerror(errno);
        }
        // Mounts made from here on stay in this namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "the namespace's mounts cannot be made its own here: " << std::strerror(errno);
        }
        if (std::system(make_network) != 0) GTEST_SKIP() << "no interface of its own can be made here";
        const std::string hosts_file = home.path + "/hosts";
        std::ofstream(hosts_file) << hosts;
        ASSERT_EQ(mount(hosts_file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        hosts_mounted = true;
        for (int k = 0; k < 20; ++k) write_ktq_text(dir.file("r" + std::to_string(k) + ".ktq"), cp437_desc);
    }
    void TearDown() override {
        stop_cupsd(&cupsd);
        // The namespace's own mount, before its file goes with the folder.
        if (hosts_mounted) umount2("/etc/hosts", MNT_DETACH);
    }
    bool hosts_mounted = false;

    program_run run_on(const std::string& queue) {
        program_options o;
        o.cwd = dir.path;
        o.time_limit = 20;
        o.extra_env = {"CUPS_SERVER=" + cupsd.socket, "HOME=" + home.path, "PRINTER=" + queue};
        return run_program({ktqprint}, o);
    }
};

// The listener is reached at the namespace's own addresses where the
// local scheduler's queue itself forwards there, as it may: the refusals
// below are not a listener nothing could reach. The question's Host field
// names the server as the device does, an IPv6 address in brackets before
// its port.
TEST_F(ThisMachineNetwork, OwnSchedulersForwardHereIsAsked) {
    request_listener every_address;
    std::string why;
    ASSERT_TRUE(start_request_listener(&every_address, "::", &why)) << why;
    const std::string port = std::to_string(every_address.port);
    const std::vector<std::string> servers = {"10.77.0.1", "[fd77::1]"};
    cupsd_setup setup{.with_default_queue = false};
    for (std::size_t k = 0; k < servers.size(); ++k) {
        setup.forwards.push_back({"here" + std::to_string(k), "ipp://" + servers[k] + ":" + port + "/ipp/print", true});
    }
    ASSERT_TRUE(start_cupsd(&cupsd, setup, &why)) << why;
    for (std::size_t k = 0; k < servers.size(); ++k) {
        SCOPED_TRACE(servers[k]);
        const program_run r = run_on("here" + std::to_string(k));
        EXPECT_EQ(r.exit_status, 0) << r.err;
    }
    stop_request_listener(&every_address);
    int requests = 0;
    // What each connection that sent anything sent, in order.
    std::vector<std::string> got;
    for (const std::string& bytes : every_address.received) {
        if (!bytes.empty()) got.push_back(bytes);
    }
    ASSERT_EQ(got.size(), servers.size());
    for (std::size_t k = 0; k < servers.size(); ++k) {
        SCOPED_TRACE(servers[k]);
        request_listener one;
        one.received = {got[k]};
        EXPECT_EQ(only_one_good_post(one, "/ipp/print", &requests), "");
        EXPECT_EQ(requests, 1);
        EXPECT_NE(got[k].find("\r\nHost: " + servers[k] + ":" + port + "\r\n"), std::string::npos) << got[k].substr(0, 300);
    }
}

// A print server the local queue forwards to answers that its printer's
// device is this machine, spelled one way or another.
TEST_P(ThisMachineNetwork, AnswerNamingThisMachineIsNotFollowed) {
    const address_case& c = GetParam();
    request_listener every_address;
    std::string why;
    ASSERT_TRUE(start_request_listener(&every_address, "::", &why)) << why;
    fake_ipp_server server;
    ASSERT_TRUE(start_fake_ipp_server(&server, fake_answer::inward_device, with_port(c.device, every_address.port)));
    const std::string uri = "ipp://127.0.0.1:" + std::to_string(server.port) + "/ipp/print";
    ASSERT_TRUE(start_cupsd(&cupsd, {.with_default_queue = false, .forwards = {{"fwd", uri, true}}}, &why)) << why;
    const program_run r = run_on("fwd");
    stop_fake_ipp_server(&server);
    stop_request_listener(&every_address);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_GE(server.questions, 1) << "the server was never asked";
    EXPECT_EQ(every_address.connections, 0) << "this machine was connected to at " << with_port(c.device, every_address.port);
    EXPECT_EQ(cupsd_job_count(cupsd), 1);
    char name[32];
    std::snprintf(name, sizeof name, "/spool/d%05d-001", 1);
    EXPECT_NE(read_file(cupsd.root + name).find(cp437_text), std::string::npos) << "the list did not go as text";
}

INSTANTIATE_TEST_SUITE_P(Cases, ThisMachineNetwork, ::testing::ValuesIn(address_cases), case_name());

}  // namespace
