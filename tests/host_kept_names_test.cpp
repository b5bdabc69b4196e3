// The name key and the kept names: name order, and the first 200 names in
// that order kept whatever order the directory gives them in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/host_kept_names.h"

namespace {

// Name order letter by letter, as it was first written: the order the
// search keeps must be this one.
bool letter_by_letter_before(const char* a, const char* b) {
    for (const char *p = a, *q = b;; ++p, ++q) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
        const int ca = lower(static_cast<unsigned char>(*p));
        const int cb = lower(static_cast<unsigned char>(*q));
        if (ca != cb) return ca < cb;
        if (ca == 0) return std::strcmp(a, b) < 0;
    }
}

TEST(NameOrder, KeysOrderNamesAsLetterByLetter) {
    const std::string long_a = std::string(254, 'a');
    const std::vector<std::string> names = {
        "", "a", "A", "ab", "aB", "Ab", "AB", "a_", "a0", "a.ktq", "A.KTQ", "a.Ktq", "_", "[", "`", "{", "~",
        "Z", "z", "@", "1", "10", "9", "abcdefg", "abcdefgh", "ABCDEFGH", "abcdefgH", "abcdefgh1", "abcdefgi",
        "abcdefghIJ", "ABCDEFGHij", "abcdefghij", "abcdefg\x80", "\x80", "\xff", "\xe9t\xe9", "\xc9T\xc9",
        "a\xff", "a\x7f", "A\x80" "b", "a\x80" "B", long_a, long_a + "b", long_a + "B", "x.ktq", "X.ktq", "x.kt",
        "f99999.ktq", "f100000.ktq", "F100000.ktq", "f1.ktq", "f10.ktq", "f1.ktq.", ".ktq", "\x01", " "};
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            EXPECT_EQ(host_name_before(a.c_str(), b.c_str()), letter_by_letter_before(a.c_str(), b.c_str()))
                << "\"" << a << "\" before \"" << b << "\"";
        }
    }
}

// The names kept, in the order host_kept_sort leaves them.
std::vector<std::string> kept_in_order(const host_kept_names& kept) {
    std::vector<std::string> out;
    for (int k = 0; k < kept.count; ++k) out.emplace_back(host_kept_name(&kept, kept.order[k]));
    return out;
}

// Every name offered as the directory read offers them.
void offer_all(host_kept_names* kept, const std::vector<std::string>& names) {
    host_kept_clear(kept);
    host_name_key key;
    for (const std::string& name : names) {
        host_fold_name(name.c_str(), name.size(), &key);
        if (host_kept_would_keep(kept, name.c_str(), name.size(), key)) host_kept_add(kept, name.c_str(), name.size(), key);
    }
    host_kept_sort(kept);
}

// The first host_find_most of names in name order, by a plain sort.
std::vector<std::string> first_in_order(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return letter_by_letter_before(a.c_str(), b.c_str()); });
    if (names.size() > static_cast<std::size_t>(host_find_most)) names.resize(host_find_most);
    return names;
}

TEST(KeptNames, TheFirstTwoHundredInNameOrderWhateverTheOrderRead) {
    std::mt19937 random(22);
    auto numbered = [](int from, int n, int width, const char* prefix) {
        std::vector<std::string> out;
        for (int k = from; k < from + n; ++k) {
            std::string number = std::to_string(k);
            out.push_back(prefix + std::string(width - number.size(), '0') + number + ".ktq");
        }
        return out;
    };
    std::vector<std::string> mixed_case = numbered(0, 600, 4, "f");
    for (std::size_t k = 0; k < mixed_case.size(); k += 3) mixed_case[k][0] = 'F';
    std::vector<std::string> shuffled = numbered(0, 5000, 6, "n");
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<std::string> descending = numbered(0, 1000, 5, "d");
    std::reverse(descending.begin(), descending.end());
    // Long names, many more than are kept: the text is packed again and again.
    std::vector<std::string> long_names;
    for (const std::string& n : numbered(0, 3000, 5, "")) long_names.push_back(std::string(240, 'x') + n);
    std::shuffle(long_names.begin(), long_names.end(), random);
    // The same letters in another case: ties go by bytes.
    std::vector<std::string> ties;
    for (const char* n : {"alpha.ktq", "Alpha.ktq", "ALPHA.ktq", "alphA.ktq", "beta.ktq", "Beta.ktq"}) ties.push_back(n);

    const struct {
        const char* what;
        std::vector<std::string> names;
    } cases[] = {
        {"none", {}},
        {"fewer than are kept", numbered(0, 7, 2, "a")},
        {"exactly as many as are kept", numbered(0, 200, 3, "a")},
        {"names in both cases, in order", mixed_case},
        {"shuffled", shuffled},
        {"last first", descending},
        {"long names, packed again", long_names},
        {"ties of case", ties},
    };
    auto kept = std::make_unique<host_kept_names>();
    for (const auto& c : cases) {
        offer_all(kept.get(), c.names);
        EXPECT_EQ(kept_in_order(*kept), first_in_order(c.names)) << c.what;
    }
}

// Oldest first, newest first (tmpfs lists the newest first, so every name
// read goes through the choosing), shuffled, or swinging between the ends:
// the same first 200, at each size around the room the choosing works in.
TEST(KeptNames, TheSameFirstTwoHundredInEveryOrder) {
    std::mt19937 random(28);
    auto kept = std::make_unique<host_kept_names>();
    for (const int n : {1, 199, 200, 201, host_kept_room - 1, host_kept_room, host_kept_room + 1,
                        2 * host_kept_room - host_find_most, 5000}) {
        std::vector<std::string> ascending;
        for (int k = 0; k < n; ++k) ascending.push_back("f" + std::to_string(100000 + k) + ".ktq");
        std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
        std::vector<std::string> shuffled = ascending;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::vector<std::string> swinging;
        for (int lo = 0, hi = n - 1; lo <= hi; ++lo, --hi) {
            swinging.push_back(ascending[static_cast<std::size_t>(hi)]);
            if (lo != hi) swinging.push_back(ascending[static_cast<std::size_t>(lo)]);
        }
        const std::vector<std::string> first = first_in_order(ascending);
        const struct {
            const char* what;
            const std::vector<std::string>& names;
        } orders[] = {{"oldest first", ascending}, {"newest first", descending}, {"shuffled", shuffled},
                      {"swinging", swinging}};
        for (const auto& order : orders) {
            offer_all(kept.get(), order.names);
            EXPECT_EQ(kept_in_order(*kept), first) << order.what << ", " << n << " names";
            // Sorted, slot k holds the k-th name, as the records read beside
            // the names are kept by slot.
            for (int k = 0; k < kept->count; ++k) EXPECT_EQ(kept->order[k], k) << order.what << ", " << n;
        }
    }
}

// Names dropped from a sorted record leave the rest in order, and names
// offered after the last one kept before fill the room they left.
TEST(KeptNames, DroppedNamesMakeRoomForNamesAfterTheLast) {
    std::vector<std::string> names;
    for (int k = 0; k < 1200; ++k) names.push_back("n" + std::to_string(1000 + k) + ".ktq");
    std::vector<std::string> descending(names.rbegin(), names.rend());
    auto kept = std::make_unique<host_kept_names>();
    offer_all(kept.get(), descending);
    host_name_bound last;
    host_kept_last(kept.get(), &last);
    EXPECT_STREQ(last.name, "n1199.ktq");
    bool drop[host_find_most] = {};
    for (int k : {0, 7, 100, 199}) drop[kept->order[k]] = true;
    int16_t from[host_find_most];
    const std::vector<std::string> before = kept_in_order(*kept);
    host_kept_drop(kept.get(), drop, from);
    ASSERT_EQ(kept->count, 196);
    std::vector<std::string> expected;
    for (int k = 0; k < 200; ++k) {
        if (k != 0 && k != 7 && k != 100 && k != 199) expected.push_back(names[static_cast<std::size_t>(k)]);
    }
    for (int k = 0; k < kept->count; ++k) {
        EXPECT_EQ(host_kept_name(kept.get(), static_cast<int16_t>(k)), expected[static_cast<std::size_t>(k)]);
        EXPECT_EQ(before[static_cast<std::size_t>(from[k])], expected[static_cast<std::size_t>(k)]) << "from " << k;
    }
    // All the names again, newest first; only those after the bound taken.
    host_name_key key;
    for (const std::string& name : descending) {
        host_fold_name(name.c_str(), name.size(), &key);
        if (!host_name_after(last, name.c_str(), name.size(), key)) continue;
        if (host_kept_would_keep(kept.get(), name.c_str(), name.size(), key)) {
            host_kept_add(kept.get(), name.c_str(), name.size(), key);
        }
    }
    // The names kept before stay in their slots, however many came after:
    // the records read beside them are kept by slot.
    for (int k = 0; k < 196; ++k) {
        EXPECT_EQ(host_kept_name(kept.get(), static_cast<int16_t>(k)), expected[static_cast<std::size_t>(k)]) << k;
    }
    host_kept_sort(kept.get());
    for (int k = 200; k < 204; ++k) expected.push_back(names[static_cast<std::size_t>(k)]);
    EXPECT_EQ(kept_in_order(*kept), expected);
}

// A record used again starts empty.
TEST(KeptNames, ClearedRecordKeepsNothingOfTheLastSearch) {
    auto kept = std::make_unique<host_kept_names>();
    offer_all(kept.get(), {"b.ktq", "a.ktq"});
    offer_all(kept.get(), {"c.ktq"});
    EXPECT_EQ(kept_in_order(*kept), std::vector<std::string>{"c.ktq"});
}

}  // namespace
