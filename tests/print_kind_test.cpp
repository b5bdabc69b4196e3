// What a destination takes, decided from attribute sets alone: a table of
// queues, printers and servers stands behind the question, and counts
// what the decision asks. Then the checks on the addresses answers name,
// and which of them are this machine.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host_print_kind.h"
#include "platform/host_printer_uri.h"
#include "platform/host_this_machine.h"
#include "tests/case_name.h"

namespace {

// A printer or queue as a server describes it.
struct described {
    // Becomes the CUPS_PRINTER_CLASS bit of printer-type; false writes a printer-type of 0, so the
    // attribute is there for printers too.
    bool is_class = false;
    std::vector<std::string> members;
    std::string device;               // "" for none
    bool paper = false;               // media-supported: it has a driver
    std::vector<std::string> formats;  // document-format-supported
};

// A printer attribute of several values; none when values is empty.
void add_values(ipp_t* a, ipp_tag_t tag, const char* name, const std::vector<std::string>& values) {
    // These pointers borrow the strings in values, which outlive the call; the library makes its
    // own copies, so nothing here has to be kept afterwards.
    std::vector<const char*> strings;
    for (const std::string& v : values) strings.push_back(v.c_str());
    if (!strings.empty()) {
        ippAddStrings(a, IPP_TAG_PRINTER, tag, name, static_cast<int>(strings.size()), nullptr, strings.data());
    }
}

// Builds a fresh attribute set from the description, which the receiver then owns. Absent parts
// are left out rather than written empty: a queue without a device has no device-uri at all, so
// the decision meets a missing attribute as it would in a real answer.
ipp_t* attributes_of(const described& d) {
    ipp_t* a = ippNew();
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", d.is_class ? CUPS_PRINTER_CLASS : 0);
    add_values(a, IPP_TAG_URI, "member-uris", d.members);
    if (!d.device.empty()) ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, d.device.c_str());
    // One size is enough, since the cases vary only whether media-supported is there, not what it
    // lists.
    if (d.paper) ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", nullptr, "iso_a4_210x297mm");
    add_values(a, IPP_TAG_MIMETYPE, "document-format-supported", d.formats);
    return a;
}

// The servers of a case: printers by their address, and what was asked.
struct printer_table {
    // Keyed by the address as the case spells it; ask_table brings each key to the library's
    // spelling before comparing.
    std::map<std::string, described> printers;
    std::map<std::string, int> asked;  // each address asked, how often
    int forwards_asked = 0;
};

// The question hpk_judge puts to a server, answered from the table. The result is a new attribute
// set when some printer's address, written again, equals uri, and null when none does, which
// stands for a server that gives no answer.
ipp_t* ask_table(void* data, std::size_t from, const hpu_parts&, const char* uri, bool forward,
                 std::size_t* answered) {
    // The pointer the test hands to hpk_judge next to this function, so every question of one case
    // lands in the same table.
    auto* t = static_cast<printer_table*>(data);
    // Counted before the lookup, so a question nobody answers counts as well:
    // ForwardThatCannotBeAsked has an empty table and still expects 1.
    ++t->asked[uri];
    if (forward) ++t->forwards_asked;
    *answered = forward ? from + 1 : from;
    // The table's addresses as the library writes them again (with the
    // scheme's port where they name none).
    for (const auto& [address, printer_described] : t->printers) {
        hpu_parts parts;
        char written[2048];
        // The comparison is of whole strings, so port, host and resource must all agree. A table
        // address that cannot be parted or written again is passed over and matches nothing.
        if (hpu_part(address.c_str(), &parts) && hpu_assemble(parts, written, sizeof written) &&
            std::strcmp(written, uri) == 0) {
            return attributes_of(printer_described);
        }
    }
    return nullptr;
}

const std::vector<std::string> text_only = {"application/octet-stream", "text/plain"};
const std::vector<std::string> text_raw = {"application/vnd.cups-raw", "text/plain"};
// Has text/plain as well, so that format alone must not make a verdict exact:
// DriverThatTakesPictures differs from TextOnlyDriver only in this list, and expects no exact
// bytes.
const std::vector<std::string> photo = {"text/plain", "image/jpeg", "image/pwg-raster"};

// A chain of queues each forwarding to the next, count long, the last a
// text-only printer.
std::map<std::string, described> chain(int count) {
    std::map<std::string, described> printers;
    // Starts at 1 and stops before count, so the last host is left for the printer below. chain(4)
    // gives h1 to h3 a device naming the next host, and h4 the driver and formats; chain(1) is h1
    // alone, already the printer.
    for (int k = 1; k < count; ++k) {
        printers["ipp://h" + std::to_string(k) + "/printers/q"] = {.device = "ipp://h" + std::to_string(k + 1) + "/printers/q"};
    }
    printers["ipp://h" + std::to_string(count) + "/printers/q"] = {.paper = true, .formats = text_only};
    return printers;
}

// A class of count members, and its members: text-only printers of the
// same server.
std::string member(int k) { return "ipp://localhost/printers/m" + std::to_string(k); }
// Names member(0) up to member(count - 1), the very addresses members_of answers for. A case must
// give both the same count, or some members would go unanswered.
described class_of(int count) {
    described d{.is_class = true};
    for (int k = 0; k < count; ++k) d.members.push_back(member(k));
    return d;
}
std::map<std::string, described> members_of(int count) {
    std::map<std::string, described> printers;
    // The members have formats but no device, so nothing leads on from them: each costs one
    // question and no more.
    for (int k = 0; k < count; ++k) printers[member(k)] = {.paper = true, .formats = text_only};
    return printers;
}

// One row: the queue's own attributes, the servers behind it, and the verdict wanted. Fields a row
// leaves out of want keep the defaults of hpk_verdict, so {} means a verdict with nothing changed.
struct kind_case {
    const char* name;
    described queue;                           // the local scheduler's answer about it
    std::map<std::string, described> printers;  // what the servers asked answer
    hpk_verdict want;
    // Compared with the sum over all addresses. In ForwardLoop the queue leads to a, a to b, and b
    // back to a, which is not asked again: 2.
    int asks;  // the questions the decision asks in all, none of one address twice
};

// googletest finds this by the argument's type, so it must stay in the same namespace as
// kind_case; without it a failure would print the raw bytes of the row.
void PrintTo(const kind_case& c, std::ostream* os) { *os << c.name; }

// Filled when the program starts, by calls that copy text_only, so the format lists must stay
// defined above it. The limits are tested from both sides: with chain(4) the fourth question
// reaches the text-only printer and the verdict is exact, while with chain(5) the four questions
// end at h4, itself a forward, h5 is never asked, and the verdict stays at its defaults. Likewise
// a class of hpk_most_questions members is exact, and one of 20 is not.
const kind_case kind_cases[] = {
    {"RawQueueOnAUsbPrinter", {.device = "usb://Maker/Model%20One?serial=1"}, {}, {.exact = true}, 0},
    {"RawQueueOnASocket", {.device = "socket://10.0.0.9:9100"}, {}, {.exact = true}, 0},
    {"QueueWithNoDevice", {}, {}, {}, 0},
    {"TextOnlyDriver", {.device = "usb://m/p", .paper = true, .formats = text_only}, {}, {.exact = true}, 0},
    {"DriverThatTakesPictures", {.device = "usb://m/p", .paper = true, .formats = photo}, {}, {}, 0},
    {"DriverOnAnIppDevice", {.device = "ipp://p/ipp/print", .paper = true, .formats = text_only}, {}, {}, 0},
    // A queue set up the driverless way (-m everywhere): a driver made of
    // the printer's own answer, on its IPP address.
    {"EverywhereQueue",
     {.device = "ipps://p.local/ipp/print", .paper = true, .formats = {"image/pwg-raster", "application/pdf"}},
     {},
     {},
     0},
    {"ForwardToATextOnlyPrinter",
     {.device = "ipp://p/ipp/print"},
     {{"ipp://p/ipp/print", {.paper = true, .formats = text_only}}},
     {.exact = true, .over_ipp = true},
     1},
    {"ForwardToAServersTextOnlyQueue",
     {.device = "ipp://s:8631/printers/t"},
     {{"ipp://s:8631/printers/t", {.device = "usb://m/p", .paper = true, .formats = text_raw}}},
     {.exact = true},
     1},
    {"ForwardToAPhotoPrinter",
     {.device = "ipp://p/ipp/print"},
     {{"ipp://p/ipp/print", {.paper = true, .formats = photo}}},
     {},
     1},
    {"ForwardToAPrinterThatTakesNeither",
     {.device = "ipp://p/ipp/print"},
     {{"ipp://p/ipp/print", {.paper = true, .formats = {"application/pdf"}}}},
     {.printable = false},
     1},
    {"ForwardThatCannotBeAsked", {.device = "ipp://gone/ipp/print"}, {}, {}, 1},
    {"ForwardOverTlsToATextOnlyPrinter",
     {.device = "ipps://p/ipp/print"},
     {{"ipps://p/ipp/print", {.paper = true, .formats = text_only}}},
     {.exact = true, .over_ipp = true},
     1},
    {"FourForwardsAreFollowed", {.device = "ipp://h1/printers/q"}, chain(4), {.exact = true, .over_ipp = true}, 4},
    {"FiveForwardsAreTooMany", {.device = "ipp://h1/printers/q"}, chain(5), {}, 4},
    {"ForwardLoop",
     {.device = "ipp://a/printers/q"},
     {{"ipp://a/printers/q", {.device = "ipp://b/printers/q"}}, {"ipp://b/printers/q", {.device = "ipp://a/printers/q"}}},
     {},
     2},
    {"ClassOfAsManyPrintersAsQuestions", class_of(hpk_most_questions), members_of(hpk_most_questions),
     {.exact = true}, hpk_most_questions},
    {"ClassOfTextOnlyPrinters",
     {.is_class = true, .members = {"ipp://localhost/printers/a", "ipp://localhost/printers/b"}},
     {{"ipp://localhost/printers/a", {.device = "usb://m/a"}}, {"ipp://localhost/printers/b", {.device = "usb://m/b"}}},
     {.exact = true},
     2},
    {"ClassWithAPhotoPrinter",
     {.is_class = true, .members = {"ipp://localhost/printers/a", "ipp://localhost/printers/b"}},
     {{"ipp://localhost/printers/a", {.device = "usb://m/a"}},
      {"ipp://localhost/printers/b", {.paper = true, .formats = photo}}},
     {},
     2},
    {"ClassOfAForwardToATextOnlyPrinter",
     {.is_class = true, .members = {"ipp://localhost/printers/f"}},
     {{"ipp://localhost/printers/f", {.device = "ipp://p/ipp/print"}},
      {"ipp://p/ipp/print", {.paper = true, .formats = text_only}}},
     {.exact = true, .over_ipp = true},
     2},
    {"EmptyClass", {.is_class = true}, {}, {}, 0},
    {"ClassItsOwnMember",
     {.is_class = true, .members = {"ipp://s/classes/self"}},
     {{"ipp://s/classes/self", {.is_class = true, .members = {"ipp://s/classes/self"}}}},
     {},
     1},
    {"ClassOfMorePrintersThanQuestions",
     class_of(20),
     members_of(20),
     {},
     hpk_most_questions},
    // What an answer names that could split a request is never asked.
    {"ForwardWithAnEncodedLineEnd", {.device = "ipp://p/ipp/print%0D%0AX-Injected:%20yes"}, {}, {}, 0},
    {"ForwardWithAnEncodedSpaceInItsHost", {.device = "ipp://p%20q/ipp/print"}, {}, {}, 0},
    {"MemberWithAnEncodedNul",
     {.is_class = true, .members = {"ipp://localhost/printers/a%00b"}},
     {},
     {},
     0},
};

class PrintKind : public ::testing::TestWithParam<kind_case> {};

TEST_P(PrintKind, DecidesFromTheAttributesAlone) {
    const kind_case& c = GetParam();
    // A copy of the row's printers with counters at zero, so that no count carries over from one
    // case to the next.
    printer_table table{c.printers, {}, 0};
    ipp_t* attrs = attributes_of(c.queue);
    // The table is passed by address and must live until the call returns; its counts are read
    // only afterwards.
    const hpk_verdict v = hpk_judge(attrs, {&table, ask_table});
    // The queue's attributes belong to the test, and are freed once the verdict has been given.
    ippDelete(attrs);
    EXPECT_EQ(v.exact, c.want.exact);
    EXPECT_EQ(v.over_ipp, c.want.over_ipp);
    EXPECT_EQ(v.printable, c.want.printable);
    int asks = 0;
    // The keys are the addresses as they were asked. A loop followed once too often shows up
    // twice: as a count of 2 for one address, and as a sum above the one wanted.
    for (const auto& [uri, count] : table.asked) {
        asks += count;
        EXPECT_EQ(count, 1) << uri << " asked again";
    }
    EXPECT_EQ(asks, c.asks);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintKind, ::testing::ValuesIn(kind_cases), case_name());

struct uri_case {
    const char* name;
    const char* uri;
    bool taken;
    // Rows that are refused leave this and resource empty; the test returns before comparing them.
    const char* host = "";      // as parted, when taken
    const char* resource = "";  // decoded, when taken
};

void PrintTo(const uri_case& c, std::ostream* os) { *os << c.name; }

// Taken rows give the parts after decoding: [fe80::1%25eth0] parts to the host fe80::1%eth0,
// without its brackets and with %25 turned into one percent sign, and a URI with no resource gets
// "/". Refused rows put the same kind of byte in different places, encoded and raw, in user, host
// and resource, since each place has to be checked.
const uri_case uri_cases[] = {
    {"PlainName", "ipp://printer.example:631/ipp/print", true, "printer.example", "/ipp/print"},
    {"NoResource", "ipp://printer", true, "printer", "/"},
    {"IPv4Address", "ipps://10.1.2.3/printers/a", true, "10.1.2.3", "/printers/a"},
    {"IPv6Address", "ipp://[fd00::5]:8631/printers/a", true, "fd00::5", "/printers/a"},
    {"LinkLocalWithItsInterface", "ipp://[fe80::1%25eth0]/ipp/print", true, "fe80::1%eth0", "/ipp/print"},
    {"EncodedLetterInTheResource", "ipp://p/printers/caf%C3%A9", true, "p", "/printers/caf\xc3\xa9"},
    {"SocketPath", "ipp://%2Frun%2Fcups%2Fcups.sock/printers/a", true, "/run/cups/cups.sock", "/printers/a"},
    {"EncodedCrLfInTheResource", "ipp://p/ipp/print%0D%0AGET%20/secret%20HTTP/1.1", false},
    {"EncodedLfAlone", "ipp://p/ipp/print%0A", false},
    {"EncodedSpace", "ipp://p/ipp/a%20b", false},
    {"EncodedNul", "ipp://p/ipp/a%00b", false},
    {"EncodedTab", "ipp://p/ipp/a%09b", false},
    {"EncodedDel", "ipp://p/ipp/a%7Fb", false},
    {"RawSpace", "ipp://p/ipp/a b", false},
    {"RawCarriageReturn", "ipp://p/ipp/a\rb", false},
    {"ControlInTheHost", "ipp://p%0D%0AX:1/ipp/print", false},
    {"ControlInTheUser", "ipp://me%0A@p/ipp/print", false},
    {"HostWithAnAt", "ipp://p%40q/ipp/print", false},
    {"HostWithASlashAfterAName", "ipp://p%2Fq/ipp/print", false},
    {"BrokenEscape", "ipp://p/ipp/a%zz", false},
    {"EscapeCutShort", "ipp://p/ipp/a%0", false},
    {"NotAnIPv6Address", "ipp://[fe80::zz]/ipp/print", false},
    {"SocketPathClimbing", "ipp://%2Frun%2F..%2Fetc%2Fx/printers/a", false},
    {"NoUri", "", false},
    {"NotAPrinterScheme", "tel://[fe60::1%25eth0]/ipp/p", false},
    {"FileScheme", "file:///etc/passwd", false},
};

class PrinterUri : public ::testing::TestWithParam<uri_case> {};

TEST_P(PrinterUri, PartsOrRefusesWhole) {
    const uri_case& c = GetParam();
    hpu_parts parts;
    // An assertion, not an expectation: after a wrong answer parts may hold nothing worth
    // comparing, so the case ends here.
    ASSERT_EQ(hpu_part(c.uri, &parts), c.taken);
    if (!c.taken) return;
    EXPECT_STREQ(parts.host, c.host);
    EXPECT_STREQ(parts.resource, c.resource);
    // Written again by the library: nothing in it to split a request.
    char again[2048];
    ASSERT_TRUE(hpu_assemble(parts, again, sizeof again));
    // The cast matters where char is signed: a byte such as 0xC3 would be negative and fail the
    // comparison although it is no control. The space itself, 0x20, does fail.
    for (const char* p = again; *p != '\0'; ++p) EXPECT_GT(static_cast<unsigned char>(*p), 0x20) << again;
    hpu_parts reparted;
    // Parting what was just assembled must give the same decoded resource, so encoding and
    // decoding undo each other: the two bytes after "caf" come back as they were.
    ASSERT_TRUE(hpu_part(again, &reparted)) << again;
    EXPECT_STREQ(reparted.resource, parts.resource);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterUri, ::testing::ValuesIn(uri_cases), case_name());

// This machine's interfaces as a test gives them: one LAN address of each
// family, and a link-local one.
ifaddrs* stand_in_interfaces = nullptr;
// Has the form of getifaddrs, whose place it takes; 0 is that function's success.
int list_stand_in(ifaddrs** list) {
    *list = stand_in_interfaces;
    return 0;
}
// Frees nothing, because the entries are members of the fixture and were never allocated by
// getifaddrs; freeifaddrs must not be given them.
void keep_stand_in(ifaddrs*) {}

struct address_case {
    const char* name;
    const char* address;
    bool this_machine;
};

void PrintTo(const address_case& c, std::ostream* os) { *os << c.name; }

// The neighbours' addresses differ from this machine's own by one in the last place, so a match on
// the network part alone would fail these rows. The mapped rows ask for the IPv4 answer in IPv6
// form.
const address_case address_cases[] = {
    {"Loopback", "127.0.0.1", true},
    {"OtherLoopback", "127.0.0.2", true},
    {"LastLoopback", "127.255.255.254", true},
    {"AnyAddress", "0.0.0.0", true},
    {"ThisNetwork", "0.1.2.3", true},
    {"IPv6Loopback", "::1", true},
    {"IPv6Any", "::", true},
    {"MappedLoopback", "::ffff:127.0.0.1", true},
    {"MappedAny", "::ffff:0.0.0.0", true},
    {"CompatibleLoopback", "::127.0.0.1", true},
    {"OwnLanAddress", "192.168.7.20", true},
    {"OwnLanAddressMapped", "::ffff:192.168.7.20", true},
    {"OwnIPv6Address", "fd12::20", true},
    {"OwnLinkLocalAddress", "fe80::20", true},
    {"NeighboursLanAddress", "192.168.7.21", false},
    {"NeighboursMapped", "::ffff:192.168.7.21", false},
    {"NeighboursIPv6Address", "fd12::21", false},
    {"NeighboursLinkLocalAddress", "fe80::21", false},
    {"FarAddress", "203.0.113.9", false},
};

class ThisMachine : public ::testing::TestWithParam<address_case> {
protected:
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    sockaddr_in6 link{};
    ifaddrs entries[3]{};
    void SetUp() override {
        v4.sin_family = AF_INET;
        inet_pton(AF_INET, "192.168.7.20", &v4.sin_addr);
        v6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "fd12::20", &v6.sin6_addr);
        link.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "fe80::20", &link.sin6_addr);
        // The address under test carries scope 0, yet OwnLinkLocalAddress must match this entry,
        // so a difference in scope alone must not make it foreign.
        link.sin6_scope_id = 2;
        // Fields not named here are zero or null, the interface's name and flags among them; the
        // last entry's null ifa_next ends the walk.
        entries[0] = {.ifa_next = &entries[1], .ifa_addr = reinterpret_cast<sockaddr*>(&v4)};
        entries[1] = {.ifa_next = &entries[2], .ifa_addr = reinterpret_cast<sockaddr*>(&v6)};
        entries[2] = {.ifa_next = nullptr, .ifa_addr = reinterpret_cast<sockaddr*>(&link)};
        stand_in_interfaces = entries;
        // The two hooks are replaced as a pair, since a list from one must be released by its
        // partner.
        htm_list_interfaces = list_stand_in;
        htm_free_interfaces = keep_stand_in;
    }
    void TearDown() override {
        // The hooks are global to the test program, so the real functions are put back before any
        // other test runs.
        htm_list_interfaces = getifaddrs;
        htm_free_interfaces = freeifaddrs;
    }
};

TEST_P(ThisMachine, KnowsEveryAddressOfItsOwn) {
    const address_case& c = GetParam();
    // Large enough and aligned for either family, and zeroed, so that port and scope are 0 in
    // every case.
    sockaddr_storage s{};
    if (std::strchr(c.address, ':') != nullptr) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        // Text that is no address gives 0 and ends the case; otherwise a mistyped row would leave
        // all zeros, which is the any address and counts as this machine.
        ASSERT_EQ(inet_pton(AF_INET6, c.address, &a->sin6_addr), 1);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        ASSERT_EQ(inet_pton(AF_INET, c.address, &a->sin_addr), 1);
    }
    EXPECT_EQ(htm_is_this_machine(reinterpret_cast<const sockaddr*>(&s)), c.this_machine);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThisMachine, ::testing::ValuesIn(address_cases), case_name());

}  // namespace
