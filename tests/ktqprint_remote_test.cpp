// ktqprint and the printers and servers a queue forwards to: what reaches
// a real IPP printer, and how long and how far a broken or hostile server
// can lead the question of what it takes.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_sanitizer.h"
#include "tests/case_name.h"
#include "tests/hostile_server.h"
#include "tests/private_cupsd.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqprint = program_under_test("KTQPRINT", KTQPRINT_PATH);
const std::string notice = "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n";

// What a run that printed tells: the notice, the job as lp names it, and
// why it waits on a stopped queue.
std::string told(const std::string& queue, int job, bool stopped = false) {
    return notice + "request id is " + queue + "-" + std::to_string(job) + " (1 file(s))\n" +
           (stopped ? "The printer is stopped: the job waits until it is started\n" : "");
}
// A description in code page 437 and what it means.
const std::string cp437_desc = "Caf\x82 \xC9\xCD\xBB \xB3\xDB\xB3";
const std::string cp437_text = "Café ╔═╗ │█│";

class KtqprintRemote : public ::testing::Test {
protected:
    private_cupsd cupsd;
    temp_dir dir;
    temp_dir home;

    void SetUp() override {
        if (const std::string why = loopback_down(); !why.empty()) GTEST_SKIP() << why;
        for (int k = 0; k < 60; ++k) {
            write_ktq_text(dir.file("r" + std::to_string(k) + ".ktq"), cp437_desc + " " + std::to_string(k));
        }
    }
    void TearDown() override { stop_cupsd(&cupsd); }

    void start(const cupsd_setup& setup) {
        std::string why;
        ASSERT_TRUE(start_cupsd(&cupsd, setup, &why)) << why;
    }
    program_run run_on(const std::string& queue, program_options o = {}) {
        o.cwd = dir.path;
        o.extra_env = {"CUPS_SERVER=" + cupsd.socket, "HOME=" + home.path, "PRINTER=" + queue};
        if (o.time_limit == 60) o.time_limit = 20;
        return run_program({ktqprint}, o);
    }
    // The document of a job the scheduler holds, as it was handed over.
    std::string spooled(int job) {
        char name[32];
        std::snprintf(name, sizeof name, "/spool/d%05d-001", job);
        return read_file(cupsd.root + name);
    }
};

// A driverless printer that takes only plain text, behind a queue with no
// driver, one set up the driverless way, and a class of the first: it gets
// the list's own bytes, and keeps them.
TEST_F(KtqprintRemote, TextOnlyIppPrinterKeepsTheExactBytes) {
    eve_printer eve;
    std::string why;
    ASSERT_TRUE(start_eve_printer(&eve, "application/octet-stream,text/plain", &why)) << why;
    // A plain queue on its address, and one set up the driverless way.
    cupsd_setup setup{.forwards = {{"evetext", eve.uri}, {"everywhere", eve.uri, false, "everywhere"}}};
    setup.classes = {{"eveclass", {"evetext"}}};
    ASSERT_NO_FATAL_FAILURE(start(setup));

    program_run r = run_on("ktqtest");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_TRUE(wait_for_file(cupsd.out_dir + "/job-1", 30));
    const std::string exact = read_file(cupsd.out_dir + "/job-1");
    ASSERT_NE(exact.find(cp437_desc), std::string::npos);

    std::size_t kept = 0;
    for (const char* queue : {"evetext", "everywhere", "eveclass"}) {
        SCOPED_TRACE(queue);
        r = run_on(queue);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, told(queue, static_cast<int>(kept) + 2));
        const std::vector<std::string> docs = eve_documents(eve, kept + 1, 30);
        ASSERT_EQ(docs.size(), ++kept) << "the printer kept no document; scheduler log:\n"
                                       << read_file(cupsd.root + "/log/error_log");
        EXPECT_TRUE(docs.back() == exact) << "the printer did not get the list's bytes";
    }
    stop_eve_printer(&eve);
}

// The same printer asked over TLS: the bytes go to it as plain text.
TEST_F(KtqprintRemote, TextOnlyIppPrinterAskedOverTlsGetsTheExactBytes) {
    eve_printer eve;
    std::string why;
    ASSERT_TRUE(start_eve_printer(&eve, "application/octet-stream,text/plain", &why)) << why;
    const std::string secure = "ipps" + eve.uri.substr(3);
    ASSERT_NO_FATAL_FAILURE(start({.forwards = {{"evesecure", secure, true}}}));
    program_run r = run_on("ktqtest");
    ASSERT_TRUE(wait_for_file(cupsd.out_dir + "/job-1", 30));
    const std::string exact = read_file(cupsd.out_dir + "/job-1");

    r = run_on("evesecure");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, told("evesecure", 2, true));
    EXPECT_TRUE(spooled(2) == exact) << "the job does not hold the list's bytes";
    EXPECT_EQ(cupsd_job_attribute(cupsd, 2, "document-format"), "text/plain");
    stop_eve_printer(&eve);
}

// A queue that forwards to another print server's text-only printer: that
// server takes raw data, and the bytes reach its printer as they are, not
// made into text again by its driver.
TEST_F(KtqprintRemote, ForwardedToAServersTextOnlyPrinterKeepsTheExactBytes) {
    private_cupsd remote;
    std::string why;
    cupsd_setup remote_setup;
    remote_setup.filtered_queues = {{"textonly", "-m", text_only_model, "Letter"}};
    remote_setup.listen_tcp = true;
    ASSERT_TRUE(start_cupsd(&remote, remote_setup, &why)) << why;
    const std::string uri = "ipp://127.0.0.1:" + std::to_string(remote.port) + "/printers/";
    ASSERT_NO_FATAL_FAILURE(start({.forwards = {{"remtext", uri + "textonly"}}}));
    program_run r = run_on("ktqtest");
    ASSERT_TRUE(wait_for_file(cupsd.out_dir + "/job-1", 30));
    const std::string exact = read_file(cupsd.out_dir + "/job-1");

    r = run_on("remtext");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string at_remote = remote.out_dir + "/job-1";
    EXPECT_TRUE(wait_for_file(at_remote, 30)) << "nothing reached the other server; log:\n"
                                              << read_file(remote.root + "/log/error_log");
    EXPECT_TRUE(read_file(at_remote) == exact) << "the other server's printer did not get the list's bytes";
    stop_cupsd(&remote);
}

// A printer that takes only raster (or only PDF), with no driver here to
// make it: no list can print there, and the run says so.
TEST_F(KtqprintRemote, PrinterThatTakesNeitherTextNorBytesEndsTheRun) {
    for (const char* formats : {"image/pwg-raster", "application/pdf"}) {
        SCOPED_TRACE(formats);
        eve_printer eve;
        std::string why;
        ASSERT_TRUE(start_eve_printer(&eve, formats, &why)) << why;
        ASSERT_NO_FATAL_FAILURE(start({.with_default_queue = false, .forwards = {{"picky", eve.uri}}}));
        const program_run r = run_on("picky");
        EXPECT_EQ(r.exit_status, 7);
        EXPECT_EQ(r.err, "Problem opening printer: the printer cannot print a text list");
        EXPECT_EQ(cupsd_job_count(cupsd), 0);
        stop_cupsd(&cupsd);
        stop_eve_printer(&eve);
    }
}

struct misbehaving_case {
    std::string name;
    fake_answer answer;
    const char* resource;  // what the queue forwards to on that server
    const char* scheme = "ipp";
    bool over_tls = false;  // the server's answers come through a TLS front
};

void PrintTo(const misbehaving_case& c, std::ostream* os) { *os << c.name; }

// Each way of misbehaving, answered in plain and over TLS.
std::vector<misbehaving_case> plain_and_tls(std::vector<misbehaving_case> plain) {
    std::vector<misbehaving_case> all = plain;
    for (misbehaving_case c : plain) {
        c.name += "OverTls";
        c.scheme = "ipps";
        c.over_tls = true;
        all.push_back(c);
    }
    return all;
}

const std::vector<misbehaving_case> misbehaving_cases = [] {
    std::vector<misbehaving_case> all = plain_and_tls({
        {"OneByteASecond", fake_answer::drip, "/ipp/print"},
        {"NeverAnswers", fake_answer::silent, "/ipp/print"},
        {"AttributeNeverEnds", fake_answer::endless_attribute, "/ipp/print"},
        {"ClassItsOwnMember", fake_answer::self_class, "/classes/self"},
        {"RedirectToItself", fake_answer::redirect_self, "/ipp/print"},
        {"EndlessContinue", fake_answer::endless_continue, "/ipp/print"},
        {"EndlessHeaderLines", fake_answer::endless_headers, "/ipp/print"},
        {"EndlessKeptField", fake_answer::endless_kept_field, "/ipp/print"},
        {"AsksForAPassword", fake_answer::unauthorized, "/ipp/print"},
        {"DeviceIsALocalSocket", fake_answer::inward_device, "/ipp/print"},
        {"DeviceIsThisMachine", fake_answer::inward_device, "/ipp/print"},
        {"FiveHundredSlowMembers", fake_answer::slow_members, "/classes/big"},
        {"HeadCutShort", fake_answer::head_cut_short, "/ipp/print"},
    });
    // Asked over TLS, whose handshake the server never answers.
    all.push_back({"SecureNeverAnswers", fake_answer::silent, "/ipp/print", "ipps"});
    return all;
}();

// The most memory ktqprint holds for a run that asks nobody anything.
long resting_peak_kib() {
    static const long peak = run_program({ktqprint, "--version"}, {}).peak_kib;
    return peak;
}

class KtqprintMisbehaving : public KtqprintRemote, public ::testing::WithParamInterface<misbehaving_case> {};

// Whatever the server behind a forwarding queue does, the question of what
// it takes ends in time, asks it a few times at most, sends it no
// password, connects nowhere it names locally, and the list goes as text.
TEST_P(KtqprintMisbehaving, RunEndsInTimeWithTheTextJob) {
    const misbehaving_case& c = GetParam();
    // Where a hostile answer leads, on this machine: a local socket, or a
    // port of the loopback address. Nothing must ever connect there.
    const bool to_socket = c.name.rfind("DeviceIsALocalSocket", 0) == 0;
    const std::string inward = home.path + "/inward.sock";
    const int inward_fd = socket(to_socket ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un unix_addr{};
    unix_addr.sun_family = AF_UNIX;
    std::strncpy(unix_addr.sun_path, inward.c_str(), sizeof unix_addr.sun_path - 1);
    sockaddr_in inet_addr{};
    inet_addr.sin_family = AF_INET;
    inet_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t inet_len = sizeof inet_addr;
    ASSERT_EQ(to_socket ? bind(inward_fd, reinterpret_cast<const sockaddr*>(&unix_addr), sizeof unix_addr)
                        : bind(inward_fd, reinterpret_cast<const sockaddr*>(&inet_addr), sizeof inet_addr),
              0);
    ASSERT_EQ(listen(inward_fd, 16), 0);
    ASSERT_EQ(getsockname(inward_fd, reinterpret_cast<sockaddr*>(&inet_addr), &inet_len), 0);
    char device[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, device, sizeof device, "ipp", nullptr,
                    to_socket ? inward.c_str() : "127.0.0.1", to_socket ? 0 : ntohs(inet_addr.sin_port),
                    "/printers/inward");

    fake_ipp_server server;
    ASSERT_TRUE(start_fake_ipp_server(&server, c.answer, device));
    tls_front front;
    const std::string credentials = home.path + "/tls";
    std::filesystem::create_directory(credentials);
    std::string why;
    if (c.over_tls) {
        ASSERT_TRUE(start_tls_front(&front, server.port, credentials, &why)) << why;
    }
    const int port = c.over_tls ? front.port : server.port;
    const std::string uri = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(port) + c.resource;
    ASSERT_NO_FATAL_FAILURE(start({.with_default_queue = false, .forwards = {{"fwd", uri, true}}}));

    const auto before = std::chrono::steady_clock::now();
    const program_run r = run_on("fwd");
    const auto took = std::chrono::steady_clock::now() - before;
    stop_tls_front(&front);
    stop_fake_ipp_server(&server);
    pollfd p{inward_fd, POLLIN, 0};
    const bool connected_inward = poll(&p, 1, 0) > 0;
    close(inward_fd);

    EXPECT_FALSE(r.overran);
    EXPECT_LT(took, std::chrono::seconds(6));
    // Waiting on a server costs no CPU time: a run that spins on an answer
    // that has ended takes up to its whole deadline of it. (Over TLS the
    // print library itself reads a head that grows without end, until the
    // deadline.)
    const bool library_reads_a_flood =
        c.over_tls && (c.answer == fake_answer::endless_headers || c.answer == fake_answer::endless_kept_field);
    if (!library_reads_a_flood) {
        EXPECT_LT(r.cpu_seconds, 1.0) << "the run spun while it waited";
    }
    // What the answer may make it hold, over what the program holds at
    // rest (an emulator's own memory counts there too): a plain answer's
    // head is bounded before the print library reads it (a run holds about
    // 4 MiB more); over TLS only the library reads the head, and the
    // deadline bounds what it keeps. A checker's own memory is no measure
    // of the program's.
    if (!host_any_sanitizer) {
        EXPECT_LT(r.peak_kib - resting_peak_kib(), (c.over_tls ? 60 : 12) * 1024) << "the answer's memory has no bound";
    }
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, told("fwd", 1, true));
    EXPECT_GE(server.connections, 1) << "the server was never asked";
    EXPECT_LE(server.connections, 50);
    EXPECT_LE(server.questions, 20) << "the server was asked without end";
    EXPECT_FALSE(server.authorization) << "a password was sent";
    EXPECT_FALSE(connected_inward) << "what the answer named on this machine was connected to";
    EXPECT_EQ(cupsd_job_count(cupsd), 1);
    // The list's characters in UTF-8: the text, not the exact bytes.
    const std::string document = spooled(1);
    EXPECT_NE(document.find(cp437_text), std::string::npos) << document.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(Cases, KtqprintMisbehaving, ::testing::ValuesIn(misbehaving_cases), case_name());

// The user's scheduler reached over the network (CUPS_SERVER=host:port),
// here a second one on 127.0.0.1: the devices its queues name on its own
// loopback or as a socket path are its machine's, not this one's, and are
// never followed. The list goes as text to the queue.
TEST_F(KtqprintRemote, NetworkSchedulersOwnAddressesAreNotFollowed) {
    const std::string no_loopback = loopback_down();
    if (!no_loopback.empty()) GTEST_SKIP() << no_loopback;
    request_listener every_address;
    std::string why;
    ASSERT_TRUE(start_request_listener(&every_address, "::", &why)) << why;
    const std::string port = std::to_string(every_address.port);
    const std::string socket_path = home.path + "/inward.sock";
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un unix_addr{};
    unix_addr.sun_family = AF_UNIX;
    std::strncpy(unix_addr.sun_path, socket_path.c_str(), sizeof unix_addr.sun_path - 1);
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<const sockaddr*>(&unix_addr), sizeof unix_addr), 0);
    ASSERT_EQ(listen(socket_fd, 16), 0);
    char socket_device[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, socket_device, sizeof socket_device, "ipp", nullptr, socket_path.c_str(), 0,
                    "/printers/inward");
    const std::vector<std::pair<std::string, std::string>> queues = {
        {"loop4", "ipp://127.0.0.1:" + port + "/ipp/print"},
        {"loopname", "ipp://localhost:" + port + "/ipp/print"},
        {"loop6", "ipp://[::1]:" + port + "/ipp/print"},
        {"loopsecure", "ipps://127.0.0.1:" + port + "/ipp/print"},
        {"loopsocket", socket_device},
    };
    cupsd_setup setup{.with_default_queue = false, .listen_tcp = true};
    for (const auto& [name, device] : queues) setup.forwards.push_back({name, device, true});
    ASSERT_NO_FATAL_FAILURE(start(setup));
    int job = 0;
    for (const auto& [name, device] : queues) {
        SCOPED_TRACE(name + " on " + device);
        program_options o;
        o.cwd = dir.path;
        o.time_limit = 20;
        o.extra_env = {"CUPS_SERVER=127.0.0.1:" + std::to_string(cupsd.port), "HOME=" + home.path, "PRINTER=" + name};
        const program_run r = run_program({ktqprint}, o);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, told(name, ++job, true));
        // The text of the list, not its bytes.
        EXPECT_NE(spooled(job).find(cp437_text), std::string::npos);
    }
    stop_request_listener(&every_address);
    pollfd p{socket_fd, POLLIN, 0};
    EXPECT_FALSE(poll(&p, 1, 0) > 0) << "the scheduler's socket path was connected to";
    close(socket_fd);
    EXPECT_EQ(every_address.connections, 0) << "the scheduler's loopback was connected to";
}

// A signal while a server behind a forwarding queue is slow to answer
// ends the run by that signal at once, with nothing queued.
TEST_F(KtqprintRemote, SignalDuringASlowRemoteQuestionEndsAtOnce) {
    fake_ipp_server server;
    ASSERT_TRUE(start_fake_ipp_server(&server, fake_answer::silent));
    const std::string address = "://127.0.0.1:" + std::to_string(server.port) + "/ipp/print";
    // Asked in plain, and over TLS, whose handshake it never answers.
    ASSERT_NO_FATAL_FAILURE(start(
        {.with_default_queue = false, .forwards = {{"fwd", "ipp" + address, true}, {"fwdtls", "ipps" + address, true}}}));
    for (const auto& [queue, each_sig] : {std::pair{"fwd", SIGINT}, {"fwd", SIGTERM}, {"fwd", SIGHUP},
                                          {"fwdtls", SIGINT}, {"fwdtls", SIGTERM}}) {
        // A copy the waiting thread can take: clang 14 takes no binding into a lambda.
        const int sig = each_sig;
        SCOPED_TRACE(std::string(queue) + ", " + strsignal(sig));
        const int asked_before = server.connections;
        program_options o;
        bool asked = false;
        std::chrono::steady_clock::time_point sent;
        o.while_running = [&](pid_t pid) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (server.connections == asked_before && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            asked = server.connections > asked_before;
            // Deep in the wait for the answer, well before its bound.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            sent = std::chrono::steady_clock::now();
            kill(pid, sig);
        };
        const program_run r = run_on(queue, o);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_TRUE(asked) << "ktqprint never asked the server";
        EXPECT_FALSE(r.overran);
        EXPECT_EQ(r.signal, sig);
        EXPECT_LT(took, std::chrono::seconds(1));
        EXPECT_EQ(r.err, "");
    }
    stop_fake_ipp_server(&server);
    EXPECT_EQ(cupsd_job_count(cupsd), 0);
}

}  // namespace
