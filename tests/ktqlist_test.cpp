// ktqlist from end to end on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/pty_session.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqlist = program_under_test("KTQLIST", KTQLIST_PATH);
const std::string prompt = "Press any key to proceed (Ctrl-Break to abort)";

class Ktqlist : public ::testing::Test {
protected:
    temp_dir dir;
    pty_session pty;

    void make_files(int n) { make_numbered_files(dir, n); }

    void start(const pty_options& extra = {}) {
        pty_options o = extra;
        o.cwd = dir.path;
        ASSERT_TRUE(pty_start(&pty, {ktqlist}, o));
    }

    std::string summary(int n) const { return std::to_string(n) + " *.KTQ files found in " + dir.path; }

    int finish(int* signal) { return pty_finish(&pty, 30, signal); }
};

// Waits for the count-th prompt and for the terminal to be reading keys,
// as a person waits for the prompt before pressing a key.
bool wait_prompt(pty_session* s, int count) {
    return pty_wait_for(s, prompt, count, 20) && pty_wait_key_modes(s, 20);
}

// Whether the count-th occurrence of text starts a line of the screen.
bool starts_a_line(const std::string& screen, const std::string& text, int count) {
    std::size_t at = std::string::npos;
    for (int i = 0; i < count; ++i) {
        at = screen.find(text, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) return false;
    }
    return at == 0 || screen[at - 1] == '\n';
}

// The terminal's paste marking as a terminal sees it: the question what it
// had, set and reset, and its answer to the question.
const std::string ask_marking = "\x1b[?2004$p";
const std::string mark_on = "\x1b[?2004h";
const std::string mark_off = "\x1b[?2004l";
std::string marking_reply(char state) { return std::string("\x1b[?2004;") + state + "$y"; }

// The marking the program left in screen[from, to): 'h' set, 'l' reset,
// 0 neither.
char last_marking(const std::string& screen, std::size_t from = 0, std::size_t to = std::string::npos) {
    const std::string part = screen.substr(from, to == std::string::npos ? std::string::npos : to - from);
    const std::size_t on = part.rfind(mark_on);
    const std::size_t off = part.rfind(mark_off);
    if (on == std::string::npos && off == std::string::npos) return 0;
    if (off == std::string::npos) return 'h';
    if (on == std::string::npos) return 'l';
    return on > off ? 'h' : 'l';
}

// Pastes text as a terminal does: marked at its ends while the program
// on it has asked for that last. The bytes sent.
std::size_t paste(pty_session* s, const std::string& text) {
    const std::string bytes = last_marking(s->screen) == 'h' ? "\x1b[200~" + text + "\x1b[201~" : text;
    pty_type(s, bytes);
    return bytes.size();
}

// Types bytes for process pid and waits until it has read them all and
// waits again.
bool type_and_wait_taken(pty_session* s, pid_t pid, const std::string& bytes) {
    const long before = pty_bytes_read(pid);
    pty_type(s, bytes);
    return pty_wait_idle(s, pid, before + static_cast<long>(bytes.size()), 20);
}

// Entry lines shown before the first occurrence of text on the screen.
int lines_before(const std::string& screen, const std::string& text, int occurrence) {
    std::size_t at = 0;
    for (int i = 0; i < occurrence; ++i) at = screen.find(text, i == 0 ? 0 : at + 1);
    return count_of(screen.substr(0, at), "desc ");
}

TEST_F(Ktqlist, PausesAfterEachScreenful) {
    const struct {
        int entries;
        std::vector<int> pauses_after;
    } cases[] = {{21, {}}, {22, {22}}, {23, {22}}, {45, {22, 45}}, {200, {22, 45, 68, 91, 114, 137, 160, 183}}};
    for (const auto& c : cases) {
        temp_dir d;
        make_numbered_files(d, c.entries);
        pty_session s;
        ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = d.path}));
        const std::string done = std::to_string(c.entries) + " *.KTQ files found in " + d.path;
        for (std::size_t p = 0; p < c.pauses_after.size(); ++p) {
            ASSERT_TRUE(wait_prompt(&s, static_cast<int>(p) + 1)) << c.entries << " entries";
            EXPECT_EQ(lines_before(s.screen, prompt, static_cast<int>(p) + 1), c.pauses_after[p]);
            if (p == 0) {
                // The pause holds until a key comes.
                pty_read_for(&s, 0.2);
                EXPECT_EQ(count_of(s.screen, "desc "), c.pauses_after[0]);
                EXPECT_EQ(s.screen.find(done), std::string::npos);
            }
            pty_type(&s, " ");
        }
        int sig = 0;
        EXPECT_EQ(pty_finish(&s, 30, &sig), 0) << c.entries << " entries";
        EXPECT_EQ(count_of(s.screen, prompt), static_cast<int>(c.pauses_after.size()));
        EXPECT_EQ(count_of(s.screen, "desc "), c.entries);
        // The summary ends the screen, and its line, so that the shell's
        // prompt starts a line of its own.
        const std::string shown = without_paste_marking(s.screen);
        EXPECT_EQ(shown.substr(shown.size() - done.size() - 2), done + "\r\n");
        if (!c.pauses_after.empty() && c.pauses_after.back() == c.entries) {
            EXPECT_EQ(shown.substr(shown.size() - done.size() - prompt.size() - 4),
                      prompt + "\r\n" + done + "\r\n");
        }
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial));
    }
}

TEST_F(Ktqlist, RedirectedOutputHoldsTheListAndThePromptsStayOnTheTerminal) {
    make_files(30);
    write_ktq_text(dir.file("esc.ktq"), "\x1b[2J\x07");
    const std::string out = dir.file("list.out");
    start({.stdout_path = out});
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, "k");
    int sig = 0;
    ASSERT_EQ(finish(&sig), 0);
    EXPECT_EQ(without_paste_marking(pty.screen), prompt + "\r\n");

    std::string expected = "\rList of *.KTQ files in " + dir.path + "\n\r";
    for (int k = 1; k <= 30; ++k) {
        const std::string desc = "desc " + std::to_string(k);
        char line[128];
        std::snprintf(line, sizeof line, "e%03d     %5zu ", k, 56 + desc.size() + 1);
        expected += line;
        expected += std::string(16, '?');  // the stamp, compared below
        expected += " " + desc + std::string(39 - desc.size(), ' ') + "\n";
    }
    expected += "esc         62 " + std::string(16, '?') + " \x1b[2J\x07" + std::string(34, ' ') + "\n";
    expected += summary(31);
    std::string got = read_file(out);
    ASSERT_EQ(got.size(), expected.size());
    // Blank out the stamps, which depend on when the files were made.
    std::size_t line_start = got.find('\n') + 2;
    for (int k = 0; k < 31; ++k) {
        got.replace(line_start + 15, 16, std::string(16, '?'));
        line_start = got.find('\n', line_start) + 1;
    }
    EXPECT_EQ(got, expected);
}

TEST_F(Ktqlist, ControlBytesAreShownAsQuestionMarksOnTheTerminal) {
    write_ktq_text(dir.file("bad.ktq"), "\x1b]0;owned\x07\x1b[2Jok\x7f");
    start();
    int sig = 0;
    ASSERT_EQ(finish(&sig), 0);
    EXPECT_NE(pty.screen.find("?]0;owned??[2Jok?"), std::string::npos) << pty.screen;
    EXPECT_EQ(pty.screen.find('\x1b'), std::string::npos);
    EXPECT_EQ(pty.screen.find('\x07'), std::string::npos);
}

TEST_F(Ktqlist, KeysTypedAheadEndOnePauseEach) {
    make_files(70);  // pauses after 22, 45 and 68
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, "ab");
    ASSERT_TRUE(pty_wait_for(&pty, prompt, 3, 20));
    pty_read_for(&pty, 0.2);
    EXPECT_EQ(pty.screen.find(summary(70)), std::string::npos);  // the third pause waits
    pty_type(&pty, "c");
    int sig = 0;
    EXPECT_EQ(finish(&sig), 0);
    EXPECT_EQ(count_of(pty.screen, prompt), 3);
}

TEST_F(Ktqlist, KeysWithoutACodeAndSequencesEndAPauseUnechoed) {
    make_files(50);
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, std::string(1, '\0'));  // Ctrl+2, which reads as 0
    ASSERT_TRUE(wait_prompt(&pty, 2));
    pty_type(&pty, "\x1b[1;5A");  // one key, not six
    int sig = 0;
    ASSERT_EQ(finish(&sig), 0);
    // Nothing typed shows: each prompt is followed by its line end only.
    EXPECT_EQ(count_of(without_paste_marking(pty.screen), prompt + "\r\n"), 2);
    EXPECT_EQ(pty.screen.find("[1;5A"), std::string::npos);
    EXPECT_EQ(pty.screen.substr(pty.screen.size() - summary(50).size() - 2), summary(50) + "\r\n");
}

TEST_F(Ktqlist, RedirectedInputGivesNoKeys) {
    make_files(25);
    const std::string input = dir.file("keys.txt");
    std::ofstream(input) << "yyyyyyyyyy\n";
    start({.stdin_path = input});
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_read_for(&pty, 0.3);
    EXPECT_EQ(pty.screen.find(summary(25)), std::string::npos);
    pty_type(&pty, "\r");
    int sig = 0;
    EXPECT_EQ(finish(&sig), 0);
    EXPECT_NE(pty.screen.find(summary(25)), std::string::npos);
}

TEST_F(Ktqlist, CtrlCAtAPauseEndsAsInterruptedAndRestoresTheTerminal) {
    make_files(30);
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, "\x03");
    int sig = 0;
    EXPECT_EQ(finish(&sig), -1);
    EXPECT_EQ(sig, SIGINT);
    EXPECT_EQ(pty.screen.find("files found"), std::string::npos);
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
}

TEST_F(Ktqlist, EndingSignalsRestoreTheTerminal) {
    for (int signal_sent : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                            SIGXCPU, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP, SIGSTKFLT, SIGPWR, SIGIO,
                            SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
        temp_dir d;
        make_numbered_files(d, 25);
        pty_session s;
        ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = d.path}));
        ASSERT_TRUE(wait_prompt(&s, 1)) << "signal " << signal_sent << "\n" << s.screen;
        kill(s.pid, signal_sent);
        int sig = 0;
        EXPECT_EQ(pty_finish(&s, 30, &sig), -1) << "signal " << signal_sent;
        EXPECT_EQ(sig, signal_sent);
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial)) << "signal " << signal_sent;
    }
}

TEST_F(Ktqlist, CtrlZRestoresTheTerminalWhileStopped) {
    make_files(30);
    start({.as_job = true});
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, "\x1a");
    ASSERT_TRUE(pty_wait_stopped(pty.job, 10));
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
    kill(pty.job, SIGCONT);
    // Resumed, it reads keys again: unechoed, at once.
    for (int i = 0; i < 200 && same_modes(pty_modes(&pty), pty.initial); ++i) pty_read_for(&pty, 0.02);
    EXPECT_FALSE(same_modes(pty_modes(&pty), pty.initial));
    // The shell wrote its own lines meanwhile: the prompt is shown again,
    // on a line of its own.
    EXPECT_TRUE(pty_wait_for(&pty, prompt, 2, 10)) << pty.screen;
    EXPECT_TRUE(starts_a_line(without_paste_marking(pty.screen), prompt, 2)) << pty.screen;
    pty_type(&pty, "z");
    int sig = 0;
    EXPECT_EQ(finish(&sig), 0);
    EXPECT_NE(pty.screen.find(summary(30)), std::string::npos);
    EXPECT_EQ(count_of(pty.screen, prompt), 2);
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
}

// Without a terminal no pause waits. To a file the prompts still come, as
// on DOS; into a pipe there is no pause at all.
TEST(KtqlistWithoutTerminal, PausesDoNotWait) {
    temp_dir d;
    make_numbered_files(d, 50);
    const std::string listed = d.file("listed");
    const struct {
        const char* what;
        std::string stdout_path;
        std::string prompts;
    } cases[] = {
        {"to a file", listed, prompt + "\n" + prompt + "\n"},
        {"into a pipe", "", ""},
    };
    for (const auto& c : cases) {
        const program_run r = run_program({ktqlist}, {.cwd = d.path, .stdout_path = c.stdout_path});
        EXPECT_EQ(r.exit_status, 0) << c.what;
        EXPECT_EQ(r.err, c.prompts) << c.what;
        const std::string out = c.stdout_path.empty() ? r.out : read_file(listed);
        EXPECT_EQ(count_of(out, "\n"), 51) << c.what;
        EXPECT_NE(out.find("50 *.KTQ files found in " + d.path), std::string::npos) << c.what;
    }
}

TEST(KtqlistWithoutTerminal, StatusesOfTheCore) {
    temp_dir empty;
    program_run r = run_program({ktqlist}, {.cwd = empty.path});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No *.KTQ files in " + empty.path);

    temp_dir full;
    write_ktq_text(full.file("a.ktq"), "x");
    r = run_program({ktqlist}, {.cwd = full.path, .stdout_path = "/dev/full"});
    EXPECT_EQ(r.exit_status, 6);
    EXPECT_EQ(r.err, "Problem writing list");
}

TEST(KtqlistWithoutTerminal, ClosedPipeEndsQuietly) {
    temp_dir d;
    make_numbered_files(d, 200);
    const program_run r = run_program({ktqlist}, {.cwd = d.path, .close_stdout_early = true});
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err.find("Problem"), std::string::npos);
}


// Whether text is well-formed UTF-8.
bool valid_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t more = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2
                                 : b >= 0xF0 && b < 0xF5 ? 3 : 9;
        if (more == 9 || i + more >= text.size() + (more == 0 ? 1 : 0)) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

// The first control the terminal was given, other than its own line ends
// and carriage returns; 0 when there is none. C1 counts as a byte in an
// 8-bit charset and as a character in UTF-8.
unsigned first_control(const std::string& screen, bool utf8) {
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const auto b = static_cast<unsigned char>(screen[i]);
        if ((b < 0x20 && b != '\r' && b != '\n') || b == 0x7F) return b;
        if (!utf8 && b >= 0x80 && b <= 0x9F) return b;
        if (utf8 && b == 0xC2 && i + 1 < screen.size()) {
            const auto next = static_cast<unsigned char>(screen[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return next;
        }
    }
    return 0;
}

// What the terminal showed for each listed text, in each kind of locale.
TEST_F(Ktqlist, TextIsShownInTheTerminalsCharsetWithoutControls) {
    struct locale_case {
        const char* locale;
        bool utf8;
        std::string greeting;  // "Grüße aus München" in code page 437
        std::string box;       // a box-drawing line
        // The names shown, with the columns each takes: one with the byte
        // 0x9B, one with U+009B in UTF-8, and the UTF-8 names "é1" and "日本".
        std::vector<std::pair<std::string, int>> names;
    } cases[] = {
        {"C.UTF-8", true, "Grüße aus München", "──│", {{"?2J", 3}, {"?7m", 3}, {"é1", 2}, {"日本", 4}}},
        {"en_US.UTF-8", true, "Grüße aus München", "──│", {{"?2J", 3}, {"?7m", 3}, {"é1", 2}, {"日本", 4}}},
        {"de_DE.ISO-8859-1", false, "Gr\xFC\xDF" "e aus M\xFCnchen", "???",
         {{"?2J", 3}, {"\xC2?7m", 4}, {"\xC3\xA9" "1", 3}, {"\xE6?\xA5\xE6?\xAC", 6}}},
        {"C", false, "Gr??e aus M?nchen", "???", {{"?2J", 3}, {"??7m", 4}, {"??1", 3}, {"??????", 6}}},
    };
    std::string missing;
    for (const locale_case& c : cases) {
        if (!locale_available(c.locale)) {
            missing += std::string(" ") + c.locale;
            continue;
        }
        temp_dir d;
        write_ktq_text(d.file("a-greet.ktq"), "Gr\x81\xE1" "e aus M\x81nchen");
        write_ktq_text(d.file("b-box.ktq"), "\xC4\xC4\xB3");
        write_ktq_text(d.file("c-esc.ktq"), "\x1b[2J\x84\x9b" "7m\x1b" "c");
        write_ktq_text(d.file("\x9b" "2J.ktq"), "c1 byte");
        write_ktq_text(d.file("\xC2\x9b" "7m.ktq"), "c1 char");
        write_ktq_text(d.file("\xC3\xA9" "1.ktq"), "accent");
        write_ktq_text(d.file("日本.ktq"), "wide");
        pty_session s;
        ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = d.path, .locale = c.locale}));
        int sig = 0;
        ASSERT_EQ(pty_finish(&s, 30, &sig), 0) << c.locale;
        const std::string& screen = s.screen;
        EXPECT_NE(screen.find(c.greeting + std::string(39 - 17, ' ') + "\r\n"), std::string::npos) << c.locale;
        EXPECT_NE(screen.find(" " + c.box + std::string(36, ' ') + "\r\n"), std::string::npos) << c.locale;
        // Code page 437 gives 0x84 and 0x9B as characters, not controls.
        const std::string a_umlaut = c.utf8 ? "ä" : c.locale[0] == 'd' ? "\xE4" : "?";
        const std::string cent = c.utf8 ? "¢" : c.locale[0] == 'd' ? "\xA2" : "?";
        EXPECT_NE(screen.find("?[2J" + a_umlaut + cent + "7m?c"), std::string::npos) << c.locale;
        // Names are the system's text, each padded to its 8 columns.
        for (const auto& [name, columns] : c.names) {
            EXPECT_NE(screen.find("\n" + name + std::string(8 - columns, ' ') + "    6"), std::string::npos)
                << c.locale << " " << name;
        }
        EXPECT_EQ(first_control(screen, c.utf8), 0U) << c.locale;
        if (c.utf8) {
            EXPECT_TRUE(valid_utf8(screen)) << c.locale;
        }
    }
    if (!missing.empty()) GTEST_SKIP() << "locales missing (scripts/setup.sh makes them as root):" << missing;
}

// The directory is the system's text too: in the header, the summary and
// the message, which ends its line on a terminal.
TEST_F(Ktqlist, DirectoryTextIsFilteredAndMessagesEndTheirLine) {
    const std::string odd = dir.path + "/d\x1b[2J\x9b" "1m";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    const std::string shown = dir.path + "/d?[2J?1m";
    write_ktq_text(odd + "/one.ktq", "x");
    {
        pty_session s;
        ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = odd, .locale = "C.UTF-8"}));
        int sig = 0;
        ASSERT_EQ(pty_finish(&s, 30, &sig), 0);
        EXPECT_NE(s.screen.find("List of *.KTQ files in " + shown + "\r\n"), std::string::npos) << s.screen;
        EXPECT_NE(s.screen.find("1 *.KTQ files found in " + shown + "\r\n"), std::string::npos) << s.screen;
        EXPECT_EQ(first_control(s.screen, true), 0U);
    }
    ASSERT_EQ(unlink((odd + "/one.ktq").c_str()), 0);
    pty_session s;
    ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = odd, .locale = "C.UTF-8"}));
    int sig = 0;
    ASSERT_EQ(pty_finish(&s, 30, &sig), 0);
    EXPECT_EQ(s.screen, "No *.KTQ files in " + shown + "\r\n");
}

// Stopped from outside at a pause (SIGSTOP, which no handler sees), the
// shell puts its own modes back; continued, the pause sets the keys again
// and shows its prompt again: one key ends it, unechoed and without Enter,
// and the end leaves the shell's modes.
TEST_F(Ktqlist, AStopFromOutsideAtAPauseGetsTheKeysBack) {
    make_files(50);  // pauses after 22 and 45
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    ASSERT_EQ(kill(pty.job, SIGSTOP), 0);
    ASSERT_TRUE(pty_wait_stopped(pty.job, 10));
    ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &pty.initial), 0);  // as the shell does for a stopped job
    ASSERT_EQ(kill(pty.job, SIGCONT), 0);
    ASSERT_TRUE(pty_wait_key_modes(&pty, 10)) << "the pause waits in the shell's modes";
    ASSERT_TRUE(pty_wait_for(&pty, prompt, 2, 10)) << "the prompt was not shown again\n" << pty.screen;
    EXPECT_TRUE(starts_a_line(without_paste_marking(pty.screen), prompt, 2)) << pty.screen;
    pty_type(&pty, "k");
    ASSERT_TRUE(wait_prompt(&pty, 3)) << pty.screen;
    EXPECT_EQ(pty.screen.find(prompt + "k"), std::string::npos) << "the key was echoed";
    EXPECT_EQ(lines_before(pty.screen, prompt, 3), 45);  // the key ended the first pause, and only it
    pty_type(&pty, "k");
    int sig = 0;
    ASSERT_EQ(finish(&sig), 0);
    EXPECT_NE(pty.screen.find(summary(50)), std::string::npos);
    EXPECT_EQ(count_of(pty.screen, prompt), 3);
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
}

// Modes another program set between two pauses are built on at the next
// pause, which sets the keys on them, and are what the end puts back.
TEST_F(Ktqlist, ModesChangedBetweenPausesAreTakenAsFoundAndTheKeysSetAgain) {
    make_files(50);
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    // Keys at once, echo off, but no mark of ours: another program's.
    termios other = pty.initial;
    other.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    other.c_iflag &= ~static_cast<tcflag_t>(IXON);
    other.c_cc[VMIN] = 1;
    other.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &other), 0);
    pty_type(&pty, " ");
    ASSERT_TRUE(pty_wait_for(&pty, prompt, 2, 20));
    // At the second pause the keys are set again on the other's modes.
    bool keys_again = false;
    for (int i = 0; i < 400 && !keys_again; ++i) {
        const termios now = pty_modes(&pty);
        keys_again = now.c_cc[VTIME] == 1 && (now.c_iflag & ICRNL) == 0 && (now.c_iflag & IXON) == 0;
        if (!keys_again) pty_read_for(&pty, 0.01);
    }
    EXPECT_TRUE(keys_again) << "the second pause waits in the other program's modes";
    pty_type(&pty, "k");
    int sig = 0;
    ASSERT_EQ(finish(&sig), 0);
    EXPECT_NE(pty.screen.find(summary(50)), std::string::npos);
    EXPECT_TRUE(same_modes(pty_modes(&pty), other));
}

TEST_F(Ktqlist, ModesAnotherProgramSetDuringAPauseSurvive) {
    make_files(30);
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    // As a pager that reads the same terminal sets modes of its own.
    termios other = pty.initial;
    other.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    other.c_cc[VMIN] = 0;
    other.c_cc[VTIME] = 3;
    ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &other), 0);
    pty_type(&pty, "k");
    int sig = 0;
    ASSERT_EQ(finish(&sig), 0);
    EXPECT_TRUE(same_modes(pty_modes(&pty), other));
}

// The descriptors a process holds open on the terminal, beyond its
// standard streams.
int terminal_descriptors_beyond_standard(pid_t pid, const std::string& tty) {
    int n = 0;
    for (int fd = 3; fd < 64; ++fd) {
        char target[256];
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, static_cast<std::size_t>(len)) == tty) ++n;
    }
    return n;
}

// Into a pipe the list goes through whole: no prompt, no pause, and the
// terminal never opened for keys nor its modes changed, also while the
// list waits for the reader.
TEST_F(Ktqlist, IntoAPipeTheListGoesThroughWholeAndTheTerminalIsLeftAlone) {
    make_files(200);
    start({.stdout_pipe = true, .stdout_pipe_size = 4096});
    // The reader takes nothing yet: the list waits on the full pipe.
    const std::string stat = "/proc/" + std::to_string(pty.job) + "/wchan";
    bool blocked = false;
    for (int i = 0; i < 200 && !blocked; ++i) {
        blocked = read_file(stat).find("pipe") != std::string::npos;
        if (!blocked) usleep(10000);
    }
    ASSERT_TRUE(blocked) << read_file(stat);
    ASSERT_FALSE(pty.slave_path.empty());
    EXPECT_EQ(terminal_descriptors_beyond_standard(pty.job, pty.slave_path), 0);
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(pty.out_read, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    int sig = 0;
    EXPECT_EQ(finish(&sig), 0);
    EXPECT_EQ(count_of(out, "\n"), 201);  // the summary ends no line in a pipe
    EXPECT_NE(out.find(summary(200)), std::string::npos);
    EXPECT_EQ(count_of(pty.screen, "Press any key"), 0) << pty.screen;
    EXPECT_EQ(pty.screen.find("\x1b[?2004"), std::string::npos) << "the paste marking asked into a pipe";
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
}

// A reader that goes early (head -1) ends the list by SIGPIPE, the
// terminal as found.
TEST_F(Ktqlist, PipeClosedEarlyEndsBySigpipeWithTheTerminalAsFound) {
    make_files(200);
    start({.stdout_pipe = true, .stdout_pipe_size = 4096});
    char first[16];
    ASSERT_GT(read(pty.out_read, first, sizeof first), 0);  // as head -1 reads and goes
    close(pty.out_read);
    pty.out_read = -1;
    int sig = 0;
    EXPECT_EQ(finish(&sig), -1);
    EXPECT_EQ(sig, SIGPIPE);
    EXPECT_EQ(count_of(pty.screen, "Press any key"), 0) << pty.screen;
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
}

TEST_F(Ktqlist, ClosedStandardOutputIsAFailureAndNothingReachesTheTerminal) {
    make_files(30);
    write_ktq_text(dir.file("esc.ktq"), "\x1b[2J");
    start({.stdout_closed = true});
    // The first write fails, so no pause waits for a key.
    int sig = 0;
    EXPECT_EQ(finish(&sig), 6);
    EXPECT_EQ(pty.screen, "Problem writing list\r\n");
}

// Pauses in windows of each size, also one changed during a pause.
TEST_F(Ktqlist, SmallWindowsPauseBeforeLinesScrollAway) {
    const struct {
        int rows, columns, entries;
        int resize_rows;  // at the first pause; 0: no change
        std::vector<int> pauses_after;
    } cases[] = {
        {10, 80, 30, 0, {8, 17, 26}},  // 9 rows above the prompt
        {24, 60, 30, 0, {11, 22}},      // each entry line takes 2 rows
        {10, 60, 12, 0, {4, 8}},        // both
        {0, 0, 30, 0, {22}},            // a window of unknown size
        {50, 132, 50, 0, {22, 45}},     // larger than the screen
        {24, 80, 40, 10, {22, 31, 40}}, // smaller from the second screenful
    };
    for (const auto& c : cases) {
        temp_dir d;
        make_numbered_files(d, c.entries);
        pty_session s;
        ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = d.path, .rows = c.rows, .columns = c.columns}));
        const std::string where = std::to_string(c.rows) + "x" + std::to_string(c.columns);
        for (std::size_t p = 0; p < c.pauses_after.size(); ++p) {
            ASSERT_TRUE(wait_prompt(&s, static_cast<int>(p) + 1)) << where;
            EXPECT_EQ(lines_before(s.screen, prompt, static_cast<int>(p) + 1), c.pauses_after[p]) << where;
            if (p == 0 && c.resize_rows != 0) pty_resize(&s, c.resize_rows, c.columns);
            pty_type(&s, " ");
        }
        int sig = 0;
        EXPECT_EQ(pty_finish(&s, 30, &sig), 0) << where;
        EXPECT_EQ(count_of(s.screen, prompt), static_cast<int>(c.pauses_after.size())) << where;
        EXPECT_EQ(count_of(s.screen, "desc "), c.entries) << where;
    }
}

TEST_F(Ktqlist, CtrlCWhileTheListIsWrittenEndsIt) {
    make_files(200);
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    // Output held (Ctrl-S), so that the Ctrl-C comes while lines are
    // being written after the key.
    pty_type(&pty, "\x13 ");
    pty_read_for(&pty, 0.3);
    pty_type(&pty, "\x03");
    pty_read_for(&pty, 0.2);
    pty_type(&pty, "\x11");
    int sig = 0;
    EXPECT_EQ(finish(&sig), -1);
    EXPECT_EQ(sig, SIGINT);
    EXPECT_EQ(count_of(pty.screen, prompt), 1);
    EXPECT_EQ(pty.screen.find("files found"), std::string::npos);
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
}

// A shell script on the terminal, with ktqlist as its $0.
bool start_script(pty_session* s, const temp_dir& d, std::vector<std::string> shell, const std::string& script) {
    shell.push_back(script);
    shell.push_back(ktqlist);
    return pty_start(s, shell, {.cwd = d.path});
}

// Under a job-control shell a background ktqlist leaves the terminal
// alone: it stops at its first pause, the modes unchanged, also once it is
// killed; brought to the foreground it reads keys and ends as usual.
TEST(KtqlistJob, InTheBackgroundItNeverTouchesTheTerminal) {
    const std::string script =
        "stopped() { until grep -q '^[0-9]* ([^)]*) T' /proc/$1/stat 2>/dev/null; do sleep 0.02; done; }\n"
        "\"$0\" >/dev/null & stopped $!; echo 'first'' stopped'; read x; kill -9 $!; wait; echo 'first'' gone'; read x\n"
        "\"$0\" >/dev/null & stopped $!; echo 'second'' stopped'; read x; fg >/dev/null; echo 'second'' done'; read x\n";
    const struct {
        const char* what;
        std::vector<std::string> shell;
    } shells[] = {
        {"dash -i", {"/bin/dash", "-i", "-c"}},
        {"bash set -m", {"/bin/bash", "-c", "set -m\n"}},
    };
    for (const auto& sh : shells) {
        temp_dir d;
        make_numbered_files(d, 30);
        pty_session s;
        std::vector<std::string> argv = sh.shell;
        std::string text = script;
        if (argv.back() == "set -m\n") {
            text = argv.back() + text;
            argv.pop_back();
        }
        ASSERT_TRUE(start_script(&s, d, argv, text)) << sh.what;
        for (const char* step : {"first stopped", "first gone", "second stopped"}) {
            ASSERT_TRUE(pty_wait_for(&s, step, 1, 20)) << sh.what << ": " << step << "\n" << s.screen;
            pty_read_for(&s, 0.1);
            EXPECT_TRUE(same_modes(pty_modes(&s), s.initial)) << sh.what << ": " << step;
            pty_type(&s, "\r");
        }
        // In the foreground: the keys' modes, the prompt shown again, a key ends the pause.
        ASSERT_TRUE(wait_prompt(&s, 3)) << sh.what << "\n" << s.screen;
        pty_type(&s, "k");
        ASSERT_TRUE(pty_wait_for(&s, "second done", 1, 20)) << sh.what << "\n" << s.screen;
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial)) << sh.what;
        pty_type(&s, "\r");
        int sig = 0;
        EXPECT_EQ(pty_finish(&s, 30, &sig), 0) << sh.what;
    }
}

// Stopped at a pause and continued in the background, it gives the
// terminal back and waits stopped; in front again it asks again.
TEST(KtqlistJob, StoppedThenSentToTheBackgroundWaitsForTheFront) {
    temp_dir d;
    make_numbered_files(d, 30);
    pty_session s;
    ASSERT_TRUE(start_script(&s, d, {"/bin/bash", "-c"},
                             "set -m\n"
                             "stopped() { until grep -q '^[0-9]* ([^)]*) T' /proc/$1/stat 2>/dev/null; do sleep 0.02; done; }\n"
                             "\"$0\" >/dev/null; bg >/dev/null; stopped $(jobs -p %+); echo 'in the'' background'; read x\n"
                             "fg >/dev/null; echo 'job'' done'; read x\n"));
    ASSERT_TRUE(wait_prompt(&s, 1));
    pty_type(&s, "\x1a");
    ASSERT_TRUE(pty_wait_for(&s, "in the background", 1, 20)) << s.screen;
    pty_read_for(&s, 0.1);
    EXPECT_TRUE(same_modes(pty_modes(&s), s.initial));
    pty_type(&s, "\r");
    ASSERT_TRUE(wait_prompt(&s, 2)) << s.screen;
    pty_type(&s, "k");
    ASSERT_TRUE(pty_wait_for(&s, "job done", 1, 20)) << s.screen;
    EXPECT_TRUE(same_modes(pty_modes(&s), s.initial));
    pty_type(&s, "\r");
    int sig = 0;
    EXPECT_EQ(pty_finish(&s, 30, &sig), 0);
    EXPECT_EQ(count_of(s.screen, prompt), 2);  // once, and again in front
}

// What the terminal sends without a key being pressed ends no pause: a
// key typed right after it ends one, and only one.
TEST(KtqlistReplies, RepliesAndReportsEndNoPauseAndAKeyAfterThemEndsOne) {
    const std::string long_sequence = "\x1b[" + std::string(40, '7') + ";1x";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"X10 wheel, SGR click and release, urxvt click",
         "\x1b[M" "a!!" "\x1b[<0;10;5M" "\x1b[<0;10;5m" "\x1b[32;10;5M"},
        {"OSC colour reply, BEL", "\x1b]11;rgb:1e1e/1e1e/2e2e\x07"},
        {"OSC colour reply, ST", "\x1b]11;rgb:1e1e/1e1e/2e2e\x1b\\"},
        {"focus in and out", "\x1b[I\x1b[O"},
        {"device attributes", "\x1b[?64;1c"},
        {"secondary device attributes", "\x1b[>41;380;0c"},
        {"cursor position", "\x1b[12;40R"},
        {"DCS reply", "\x1bP1$r0m\x1b\\"},
        {"CSI longer than a key's", long_sequence},
        {"a paste's end marker alone", "\x1b[201~"},
    };
    for (const auto& c : cases) {
        temp_dir d;
        make_numbered_files(d, 45);  // pauses after 22 and 45, the summary after the second
        pty_session s;
        ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = d.path})) << c.what;
        ASSERT_TRUE(wait_prompt(&s, 1)) << c.what;
        pty_type(&s, c.bytes);
        pty_read_for(&s, 0.2);
        pty_type(&s, "k");
        ASSERT_TRUE(pty_wait_for(&s, prompt, 2, 20)) << c.what << ": the key did not end the pause\n" << s.screen;
        pty_read_for(&s, 0.3);
        EXPECT_EQ(s.screen.find("45 *.KTQ files found"), std::string::npos) << c.what << ": it ended a pause itself";
        pty_type(&s, "k");
        int sig = 0;
        EXPECT_EQ(pty_finish(&s, 30, &sig), 0) << c.what;
        EXPECT_EQ(count_of(s.screen, prompt), 2) << c.what;
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial)) << c.what;
    }
}

// A paste is one key, read to its end marker, however long: it ends one
// pause and no more. One without its end marker is given up once its bytes
// stop, and the run goes on.
TEST_F(Ktqlist, APasteIsOneKey) {
    make_files(45);
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " q\r\x1b[A ";
    ASSERT_GT(text.size(), 256U);  // longer than what the keys' bytes are read into
    // All of it taken, the second pause waits.
    ASSERT_TRUE(type_and_wait_taken(&pty, pty.job, "\x1b[200~" + text + "\x1b[201~")) << pty.screen;
    EXPECT_EQ(count_of(pty.screen, prompt), 2);
    EXPECT_EQ(pty.screen.find(summary(45)), std::string::npos) << "the paste ended more than one pause";
    // No end marker: the paste ends the pause, then is given up.
    pty_type(&pty, "\x1b[200~no end");
    ASSERT_TRUE(pty_wait_for(&pty, summary(45), 1, 20)) << pty.screen;
    int sig = 0;
    EXPECT_EQ(finish(&sig), 0);
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
}

// While a pause waits, the terminal is asked to mark pastes; once a run it
// is asked first what it had, and that is what it has again whenever the
// wait ends: at the key, at a signal that ends the run, at a stop. No
// answer counts as off, as the shell expects it.
TEST(KtqlistReplies, ThePasteMarkingIsPutBackAsFoundHoweverTheWaitEnds) {
    const struct {
        const char* what;
        std::string reply;  // the terminal's answer; empty: none
        char found;         // the marking it had: 'h' on, 'l' off
    } terminals[] = {
        {"no answer", "", 'l'},
        {"reset", marking_reply('2'), 'l'},
        {"set", marking_reply('1'), 'h'},
        {"reset for good", marking_reply('4'), 'l'},
        {"unknown mode", marking_reply('0'), 'l'},
    };
    enum class ending { keys, sigterm, ctrl_c, ctrl_z };
    const struct {
        const char* what;
        ending how;
    } endings[] = {{"a key at each pause", ending::keys},
                   {"SIGTERM", ending::sigterm},
                   {"Ctrl-C", ending::ctrl_c},
                   {"stopped by Ctrl-Z", ending::ctrl_z}};
    for (const auto& t : terminals) {
        for (const auto& e : endings) {
            SCOPED_TRACE(std::string(t.what) + ", " + e.what);
            temp_dir d;
            make_numbered_files(d, 45);  // pauses after 22 and 45
            pty_session s;
            ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = d.path, .as_job = true}));
            ASSERT_TRUE(pty_wait_for(&s, prompt, 1, 20) && pty_wait_for(&s, mark_on, 1, 20)) << s.screen;
            EXPECT_EQ(s.screen.find(ask_marking + mark_on + prompt), s.screen.find(prompt) - ask_marking.size() - mark_on.size())
                << "asked and set as the prompt is shown";
            ASSERT_TRUE(type_and_wait_taken(&s, s.job, t.reply));
            EXPECT_EQ(count_of(s.screen, prompt), 1) << "the reply ended the pause";
            int sig = 0;
            switch (e.how) {
                case ending::keys:
                    pty_type(&s, "k");
                    ASSERT_TRUE(pty_wait_for(&s, prompt, 2, 20) && pty_wait_for(&s, mark_on, 2, 20)) << s.screen;
                    // Between the pauses, as found.
                    EXPECT_EQ(last_marking(s.screen, 0, s.screen.rfind(mark_on)), t.found);
                    pty_type(&s, "k");
                    EXPECT_EQ(pty_finish(&s, 30, &sig), 0);
                    break;
                case ending::sigterm:
                    kill(s.job, SIGTERM);
                    EXPECT_EQ(pty_finish(&s, 30, &sig), -1);
                    EXPECT_EQ(sig, SIGTERM);
                    break;
                case ending::ctrl_c:
                    pty_type(&s, "\x03");
                    EXPECT_EQ(pty_finish(&s, 30, &sig), -1);
                    EXPECT_EQ(sig, SIGINT);
                    break;
                case ending::ctrl_z:
                    pty_type(&s, "\x1a");
                    ASSERT_TRUE(pty_wait_stopped(s.job, 10));
                    ASSERT_TRUE(pty_wait_idle(&s, s.job, 0, 20));
                    break;
            }
            EXPECT_EQ(count_of(s.screen, ask_marking), 1) << "asked once a run";
            EXPECT_EQ(last_marking(s.screen), t.found) << s.screen;
            EXPECT_TRUE(same_modes(pty_modes(&s), s.initial));
        }
    }
}

// An interactive shell on the terminal as a user has one, without its
// start-up files, its prompt the text shell_ready, its files in d.
struct shell_kind {
    const char* name;
    std::vector<std::string> argv;
    bool marks_pastes;  // sets the marking at its prompt, resets it to run a command
};
const shell_kind interactive_shells[] = {
    {"bash", {"/bin/bash", "--norc", "--noprofile", "-i"}, true},
    {"zsh", {"/usr/bin/zsh", "-f", "-i"}, true},
    {"dash", {"/bin/dash", "-i"}, false},
    {"ksh93", {"/usr/bin/ksh93", "-i"}, false},
};
const std::string shell_ready = "ktq-ready> ";

bool start_shell(pty_session* s, const temp_dir& d, const shell_kind& sh) {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "ENV", "HOME=" + d.path, "PS1=" + shell_ready};
    argv.insert(argv.end(), sh.argv.begin(), sh.argv.end());
    return access(sh.argv[0].c_str(), X_OK) == 0 && pty_start(s, argv, {.cwd = d.path}) &&
           pty_wait_for(s, shell_ready, 1, 20);
}

// A paste of lines at a pause, under each shell, the marking off as the
// shell runs a command: the terminal marks the paste as asked, the pause
// takes it as one key, and the shell runs none of it; the terminal's
// modes and its marking are as the shell left them for the command.
TEST(KtqlistShell, APasteOfLinesAtAPauseIsOneKeyUnderEveryShell) {
    for (const shell_kind& sh : interactive_shells) {
        SCOPED_TRACE(sh.name);
        temp_dir d;
        make_numbered_files(d, 50);  // pauses after 22 and 45
        pty_session s;
        ASSERT_TRUE(start_shell(&s, d, sh)) << sh.name << " (scripts/setup.sh installs it)\n" << s.screen;
        const std::size_t command_at = s.screen.size();
        pty_type(&s, "stty -g >modes.before; " + ktqlist + "; stty -g >modes.after; echo 'ran to'' the end'\r");
        ASSERT_TRUE(pty_wait_for(&s, prompt, 1, 20) && pty_wait_for(&s, ask_marking, 1, 20)) << s.screen;
        EXPECT_EQ(last_marking(s.screen, command_at, s.screen.find(ask_marking)), sh.marks_pastes ? 'l' : 0)
            << "the shell runs a command with the marking off";
        const pid_t job = pty_child_of(s.pid, 10);
        ASSERT_GT(job, 0);
        ASSERT_TRUE(type_and_wait_taken(&s, job, marking_reply('2')));
        const long before = pty_bytes_read(job);
        const std::size_t pasted = paste(&s, "echo pasted\rtouch made-by-the-paste\r");
        ASSERT_TRUE(pty_wait_for(&s, prompt, 2, 20)) << s.screen;
        ASSERT_TRUE(pty_wait_idle(&s, job, before + static_cast<long>(pasted), 20));
        EXPECT_EQ(count_of(s.screen, prompt), 2);
        EXPECT_EQ(s.screen.find("50 *.KTQ files found"), std::string::npos) << "the paste ended more than one pause";
        const int readies = count_of(s.screen, shell_ready);
        pty_type(&s, "k");
        ASSERT_TRUE(pty_wait_for(&s, "ran to the end", 1, 20)) << s.screen;
        ASSERT_TRUE(pty_wait_for(&s, shell_ready, readies + 1, 20)) << s.screen;
        EXPECT_NE(access(d.file("made-by-the-paste").c_str(), F_OK), 0) << "the shell ran the paste\n" << s.screen;
        EXPECT_EQ(s.screen.find("pasted\r\n"), std::string::npos) << s.screen;
        EXPECT_EQ(read_file(d.file("modes.after")), read_file(d.file("modes.before")));
        EXPECT_EQ(last_marking(s.screen, command_at, s.screen.find("50 *.KTQ files found")), 'l');
        pty_type(&s, "exit\r");
        int sig = 0;
        EXPECT_EQ(pty_finish(&s, 30, &sig), 0) << s.screen;
    }
}

// Stopped at a pause, by Ctrl-Z or by SIGTSTP from outside, then brought
// back with fg, under each shell: the prompt is shown again once, at the
// start of a line, and one key ends the pause.
TEST(KtqlistShell, AfterAStopAndFgThePromptIsShownAgainOnceAtALineStart) {
    for (const shell_kind& sh : interactive_shells) {
        for (const bool typed : {true, false}) {
            SCOPED_TRACE(std::string(sh.name) + (typed ? ", Ctrl-Z" : ", SIGTSTP from outside"));
            temp_dir d;
            make_numbered_files(d, 50);  // pauses after 22 and 45
            pty_session s;
            ASSERT_TRUE(start_shell(&s, d, sh)) << s.screen;
            pty_type(&s, ktqlist + "\r");
            ASSERT_TRUE(pty_wait_for(&s, prompt, 1, 20) && pty_wait_for(&s, ask_marking, 1, 20)) << s.screen;
            const pid_t job = pty_child_of(s.pid, 10);
            ASSERT_GT(job, 0);
            ASSERT_TRUE(type_and_wait_taken(&s, job, marking_reply('2')));
            const int readies = count_of(s.screen, shell_ready);
            if (typed) {
                pty_type(&s, "\x1a");
            } else {
                kill(job, SIGTSTP);
            }
            ASSERT_TRUE(pty_wait_stopped(job, 10));
            ASSERT_TRUE(pty_wait_for(&s, shell_ready, readies + 1, 20)) << s.screen;
            pty_type(&s, "fg\r");
            ASSERT_TRUE(pty_wait_for(&s, prompt, 2, 20)) << "the prompt was not shown again\n" << s.screen;
            ASSERT_TRUE(pty_wait_idle(&s, job, 0, 20));
            const std::string shown = without_paste_marking(s.screen);
            EXPECT_EQ(count_of(shown, prompt), 2) << shown;
            EXPECT_TRUE(starts_a_line(shown, prompt, 2)) << shown;
            pty_type(&s, "k");
            ASSERT_TRUE(pty_wait_for(&s, prompt, 3, 20)) << s.screen;
            EXPECT_EQ(lines_before(s.screen, prompt, 3), 45);  // the key ended the first pause, and only it
            const int readies_at_the_end = count_of(s.screen, shell_ready);
            pty_type(&s, "k");
            ASSERT_TRUE(pty_wait_for(&s, shell_ready, readies_at_the_end + 1, 20)) << s.screen;
            EXPECT_NE(s.screen.find("50 *.KTQ files found"), std::string::npos);
            pty_type(&s, "exit\r");
            int sig = 0;
            EXPECT_EQ(pty_finish(&s, 30, &sig), 0) << s.screen;
        }
    }
}

// Keys beyond what the pauses take are left on the terminal for the
// shell: here the script reads what is left.
TEST(KtqlistShell, KeysTypedBeyondTheLastPauseReachTheShell) {
    temp_dir d;
    make_numbered_files(d, 200);  // eight pauses
    pty_session s;
    ASSERT_TRUE(start_script(&s, d, {"/bin/sh", "-c"},
                             "\"$0\" >/dev/null; stty -icanon min 0 time 3; "
                             "printf 'left:[%s]\\n' \"$(dd bs=64 count=1 2>/dev/null)\""));
    ASSERT_TRUE(wait_prompt(&s, 1));
    // Nine keys, two of them sequences, for eight pauses.
    pty_type(&s, "a\x1b[Ab\x1b[1;5Ccdefi");
    int sig = 0;
    EXPECT_EQ(pty_finish(&s, 30, &sig), 0);
    EXPECT_EQ(count_of(s.screen, prompt), 8);
    EXPECT_NE(s.screen.find("left:[i]"), std::string::npos) << s.screen;
}

// A paste at a pause is read to its end marker, also at the last pause:
// nothing of it reaches the shell, and keys typed after it do.
TEST(KtqlistShell, APasteLeavesNothingToTheShell) {
    temp_dir d;
    make_numbered_files(d, 200);  // eight pauses
    pty_session s;
    ASSERT_TRUE(start_script(&s, d, {"/bin/sh", "-c"},
                             "\"$0\" >/dev/null; stty -icanon min 0 time 3; "
                             "printf 'left:[%s]\\n' \"$(dd bs=64 count=1 2>/dev/null)\""));
    std::string text;
    for (int i = 0; i < 30; ++i) text += "pasted " + std::to_string(i) + "89~\r";
    const std::string paste = "\x1b[200~" + text + "\x1b[201~";
    ASSERT_TRUE(wait_prompt(&s, 1));
    pty_type(&s, paste);  // ends the first pause
    ASSERT_TRUE(pty_wait_for(&s, prompt, 2, 20)) << s.screen;
    pty_type(&s, "abcdef");  // the second to the seventh
    ASSERT_TRUE(wait_prompt(&s, 8)) << s.screen;
    pty_type(&s, paste + "i");  // the last, and a key for the shell
    int sig = 0;
    EXPECT_EQ(pty_finish(&s, 30, &sig), 0);
    EXPECT_EQ(count_of(s.screen, prompt), 8);
    EXPECT_NE(s.screen.find("left:[i]"), std::string::npos) << s.screen;
}

// ktqlist into a pager that reads the same terminal, from an interactive
// shell: the list goes through whole and ktqlist never touches the
// terminal, so the keys are the pager's, `q` ends the pipeline, and the
// terminal is as found after every run. On one CPU the two programs start
// one after the other, on two at once. KTQ_PAGER_RUNS raises the runs.
TEST(KtqlistShell, APagerOwnsTheKeysAndTheTerminalIsAsFoundAfterIt) {
    const char* runs_text = std::getenv("KTQ_PAGER_RUNS");
    const int runs = runs_text != nullptr ? std::atoi(runs_text) : 2;
    const struct {
        const char* pager;
        const char* waiting;  // what it shows while it waits for a key
    } pagers[] = {{"more", "--More--"}, {"less", ":\x1b[K"}, {"most", "Press `Q' to quit"}};
    std::string tally;
    for (const auto& p : pagers) {
        const std::string path = std::string("/usr/bin/") + p.pager;
        ASSERT_EQ(access(path.c_str(), X_OK), 0) << p.pager << " is not installed (scripts/setup.sh installs it)";
        for (const char* cpus : {"0", "0-1"}) {
            int as_found = 0;
            for (int run = 0; run < runs; ++run) {
                const std::string what = std::string(p.pager) + " on CPUs " + cpus + " run " + std::to_string(run);
                temp_dir d;
                make_numbered_files(d, 200);
                pty_session s;
                ASSERT_TRUE(start_script(&s, d,
                                         {"/usr/bin/taskset", "-c", cpus, "/bin/bash", "--norc", "--noprofile", "-i", "-c"},
                                         std::string("\"$0\" | LESS= ") + p.pager + "; echo 'pipeline'' ended'"))
                    << what;
                ASSERT_TRUE(pty_wait_for(&s, p.waiting, 1, 10)) << what << "\n" << s.screen;
                pty_read_for(&s, 0.1);
                const termios t = pty_modes(&s);
                EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0U) << what << ": the pager lost its modes";
                pty_type(&s, "q");
                EXPECT_TRUE(pty_wait_for(&s, "pipeline ended", 1, 6)) << what << ": q did not end the pipeline\n"
                                                                      << s.screen;
                int sig = 0;
                EXPECT_EQ(pty_finish(&s, 30, &sig), 0) << what;
                EXPECT_EQ(count_of(s.screen, prompt), 0) << what;
                const bool same = same_modes(pty_modes(&s), s.initial);
                EXPECT_TRUE(same) << what << ": the terminal was not left as found";
                as_found += same ? 1 : 0;
            }
            tally += std::string(tally.empty() ? "" : ", ") + p.pager + " on CPUs " + cpus + ": " +
                     std::to_string(as_found) + " of " + std::to_string(runs);
        }
    }
    ::testing::Test::RecordProperty("terminal_as_found_after_the_pipeline", tally);
    std::printf("terminal as found after the pipeline: %s\n", tally.c_str());
}

}  // namespace
