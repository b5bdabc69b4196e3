// The decision about a destination asking real sockets in this process:
// what reaches a listener that an answer names, and that every wait, a
// connect never answered and a name never looked up among them, ends by
// the decision's deadline.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host_print_kind.h"
#include "platform/host_print_question.h"
#include "tests/case_name.h"
#include "tests/hostile_server.h"
#include "tests/private_cupsd.h"
#include "tests/test_dir.h"

namespace {

// A queue of the local scheduler with no driver whose device is device.
ipp_t* forwarding_queue(const std::string& device) {
    ipp_t* a = ippNew();
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", 0);
    ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
    return a;
}

hpk_verdict decide_forward(const std::string& device) {
    ipp_t* a = forwarding_queue(device);
    const hpk_verdict v = hpk_decide(a);
    ippDelete(a);
    return v;
}

// The local scheduler, for the decision, is one named by a socket path
// (none is asked here: a queue's forwards are), or the scheduler named.
class PrintQuestion : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = loopback_down();
        if (!why.empty()) GTEST_SKIP() << why;
        cupsSetServer("/nonexistent/ktq-scheduler.sock");
    }
    void TearDown() override { cupsSetServer(nullptr); }
};

struct uri_case {
    const char* name;
    const char* resource;  // of the device, after ipp://127.0.0.1:PORT
    const char* posted;    // the one request's resource; null: nothing may connect
};

void PrintTo(const uri_case& c, std::ostream* os) { *os << c.name; }

const uri_case uri_cases[] = {
    {"PlainResource", "/ipp/print", "/ipp/print"},
    {"EncodedLetter", "/printers/caf%C3%A9", "/printers/caf%C3%A9"},
    {"EncodedCrLfAndASecondRequest",
     "/ipp/print%20HTTP/1.1%0D%0AHost:%20internal%0D%0AX-Injected:%20yes%0D%0A%0D%0AGET%20/secret", nullptr},
    {"EncodedLf", "/admin%0Ax", nullptr},
    {"EncodedCr", "/admin%0Dx", nullptr},
    {"EncodedSpace", "/a%20b", nullptr},
    {"EncodedNul", "/a%00b", nullptr},
    {"EncodedTab", "/a%09b", nullptr},
    {"EncodedEscape", "/a%1B[2J", nullptr},
    {"RawSpace", "/a b", nullptr},
    {"QueryWithLineEnd", "/ipp/print?x=%0D%0AX-Injected:%20yes", nullptr},
};

class PrintQuestionUri : public PrintQuestion, public ::testing::WithParamInterface<uri_case> {};

TEST_P(PrintQuestionUri, OnlyOneWellFormedPostReachesTheDevice) {
    const uri_case& c = GetParam();
    request_listener l;
    std::string why;
    ASSERT_TRUE(start_request_listener(&l, "127.0.0.1", &why)) << why;
    const hpk_verdict v = decide_forward("ipp://127.0.0.1:" + std::to_string(l.port) + c.resource);
    stop_request_listener(&l);
    int requests = 0;
    const std::string wrong = only_one_good_post(l, c.posted != nullptr ? c.posted : "", &requests);
    if (c.posted == nullptr) {
        EXPECT_EQ(l.connections, 0) << "an address holding controls was connected to";
        EXPECT_FALSE(v.exact);
    } else {
        EXPECT_EQ(wrong, "");
        EXPECT_EQ(requests, 1);
        // The text-only printer's answer was read: the list goes to it as is.
        EXPECT_TRUE(v.exact && v.over_ipp);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintQuestionUri, ::testing::ValuesIn(uri_cases), case_name());

// A good answer larger than a TLS record (16 KiB), and than one read of a
// socket may give, is read whole, in plain and over TLS.
TEST_F(PrintQuestion, LargeAnswerIsReadWhole) {
    request_listener printer;
    printer.paper_sizes = 2000;
    std::string why;
    ASSERT_TRUE(start_request_listener(&printer, "127.0.0.1", &why)) << why;
    temp_dir credentials;
    tls_front front;
    ASSERT_TRUE(start_tls_front(&front, printer.port, credentials.path, &why)) << why;
    for (const std::string& device : {"ipp://127.0.0.1:" + std::to_string(printer.port) + "/ipp/print",
                                      "ipps://127.0.0.1:" + std::to_string(front.port) + "/ipp/print"}) {
        SCOPED_TRACE(device);
        const hpk_verdict v = decide_forward(device);
        EXPECT_TRUE(v.exact && v.over_ipp) << "the text-only printer's answer was not read";
    }
    stop_tls_front(&front);
    stop_request_listener(&printer);
    EXPECT_EQ(printer.connections, 2);
}

// What a decision may take at most, on the busiest machine: the deadline
// and then some. A wait with no bound would take minutes.
constexpr auto decision_bound = std::chrono::milliseconds(hpk_decision_ms) + std::chrono::seconds(8);

// A connect that is never answered, in plain and over TLS, ends by the
// deadline; the list goes as text.
TEST_F(PrintQuestion, ConnectNeverAnsweredEndsByTheDeadline) {
    std::vector<int> fds;
    int port = 0;
    std::string why;
    const bool full = start_full_backlog(&fds, &port, &why);
    if (!full) {
        for (int fd : fds) close(fd);
        GTEST_SKIP() << why;
    }
    for (const char* scheme : {"ipp", "ipps"}) {
        SCOPED_TRACE(scheme);
        const auto before = std::chrono::steady_clock::now();
        const hpk_verdict v = decide_forward(std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/ipp/print");
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_LT(took, decision_bound);
        EXPECT_GE(took, std::chrono::milliseconds(hpk_decision_ms / 2)) << "the connect did not wait at all";
        EXPECT_FALSE(v.exact);
    }
    for (int fd : fds) close(fd);
}

// A name service that never answers until the test lets it: the lookup is
// left behind at the deadline and ends by itself later.
std::mutex lookup_lock;
std::condition_variable lookup_wake;
bool lookup_released = false;
int lookups_begun = 0;
int lookups_ended = 0;

int never_answers(const char*, const char*, const addrinfo*, addrinfo** found) {
    std::unique_lock<std::mutex> hold(lookup_lock);
    ++lookups_begun;
    lookup_wake.wait(hold, [] { return lookup_released; });
    ++lookups_ended;
    lookup_wake.notify_all();
    *found = nullptr;
    return EAI_AGAIN;
}

TEST_F(PrintQuestion, LookupNeverAnsweredEndsByTheDeadline) {
    {
        std::lock_guard<std::mutex> hold(lookup_lock);
        lookup_released = false;
        lookups_begun = lookups_ended = 0;
    }
    hpq_look_up = never_answers;
    for (const char* scheme : {"ipp", "ipps"}) {
        SCOPED_TRACE(scheme);
        const auto before = std::chrono::steady_clock::now();
        const hpk_verdict v = decide_forward(std::string(scheme) + "://printer.example/ipp/print");
        EXPECT_LT(std::chrono::steady_clock::now() - before, decision_bound);
        EXPECT_FALSE(v.exact);
    }
    std::unique_lock<std::mutex> hold(lookup_lock);
    EXPECT_EQ(lookups_begun, 2) << "the name was never looked up";
    lookup_released = true;
    lookup_wake.notify_all();
    lookup_wake.wait(hold, [] { return lookups_ended == lookups_begun; });
    hold.unlock();
    hpq_look_up = getaddrinfo;
}

struct scheduler_case {
    const char* name;
    const char* scheduler;  // as cupsSetServer takes it
    const char* host;       // the device's host, on the listener's port
    bool followed;
};

void PrintTo(const scheduler_case& c, std::ostream* os) { *os << c.name; }

const scheduler_case scheduler_cases[] = {
    // This machine's own scheduler forwards to another here, as ever.
    {"OwnSchedulerToLoopback", "/nonexistent/ktq-scheduler.sock", "127.0.0.1", true},
    {"OwnSchedulerAsLocalhostToLoopback", "localhost:1", "127.0.0.1", true},
    // A scheduler reached over the network names its own machine.
    {"NetworkSchedulerToLoopback", "127.0.0.1:1", "127.0.0.1", false},
    {"NetworkSchedulerToLocalhost", "127.0.0.1:1", "localhost", false},
    {"NamedSchedulerToLoopback", "printhost.example:631", "127.0.0.1", false},
    {"NetworkSchedulerToMappedLoopback", "127.0.0.1:1", "[::ffff:127.0.0.1]", false},
};

class PrintQuestionScheduler : public PrintQuestion, public ::testing::WithParamInterface<scheduler_case> {};

TEST_P(PrintQuestionScheduler, FollowsOnlyItsOwnSchedulersForwardsHere) {
    const scheduler_case& c = GetParam();
    request_listener l;
    std::string why;
    ASSERT_TRUE(start_request_listener(&l, "::", &why)) << why;
    cupsSetServer(c.scheduler);
    const hpk_verdict v = decide_forward(std::string("ipp://") + c.host + ":" + std::to_string(l.port) + "/ipp/print");
    stop_request_listener(&l);
    EXPECT_EQ(l.connections > 0, c.followed);
    EXPECT_EQ(v.exact, c.followed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintQuestionScheduler, ::testing::ValuesIn(scheduler_cases), case_name());

}  // namespace
