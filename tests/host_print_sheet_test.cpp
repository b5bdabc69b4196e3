// The sheet a job prints on, from the queue's attributes and the job's
// options alone, and the characters and lines an inch that fit a list
// page on it: no scheduler, a table of attribute sets.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host_print_sheet.h"
#include "printer/print_list.h"

namespace {

// A queue as its scheduler describes it: the driver's default sheet
// (Letter, with its margins), the administrator's media value as the
// scheduler reports it (one value a word: "Plain", "A5"), a turn and a
// left margin where the administrator set them.
struct queue_attrs {
    std::vector<const char*> media_default;
    int orientation_default = 0;  // 0: none
    int page_left_default = -1;   // -1: none
};

ipp_t* make_attrs(const queue_attrs& q) {
    ipp_t* attrs = ippNew();
    ipp_t* col = ippNew();
    ipp_t* size = ippNew();
    ippAddInteger(size, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "x-dimension", 21590);
    ippAddInteger(size, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "y-dimension", 27940);
    ippAddCollection(col, IPP_TAG_PRINTER, "media-size", size);
    for (const char* m : {"media-left-margin", "media-right-margin"}) ippAddInteger(col, IPP_TAG_PRINTER, IPP_TAG_INTEGER, m, 635);
    for (const char* m : {"media-top-margin", "media-bottom-margin"}) ippAddInteger(col, IPP_TAG_PRINTER, IPP_TAG_INTEGER, m, 1270);
    ippAddCollection(attrs, IPP_TAG_PRINTER, "media-col-default", col);
    ippDelete(size);
    ippDelete(col);
    if (!q.media_default.empty()) {
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", static_cast<int>(q.media_default.size()),
                      nullptr, q.media_default.data());
    }
    if (q.orientation_default != 0) {
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_ENUM, "orientation-requested-default", q.orientation_default);
    }
    if (q.page_left_default >= 0) {
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "page-left-default", q.page_left_default);
    }
    return attrs;
}

struct sheet_case {
    const char* name;
    queue_attrs queue;
    const char* options;  // the job's, as lp's -o takes them
    int width;            // in points, rounded
    int height;
    int heading_lines;
    double lpi;           // what fits a list page on the sheet
    bool fits;
};

constexpr int letter_w = 612, letter_h = 792, a5_w = 420, a5_h = 595;

const sheet_case cases[] = {
    {"driver_sheet_alone", {}, "", letter_w, letter_h, 0, 6, true},
    {"admin_type_before_size", {{"Plain", "A5"}}, "", a5_w, a5_h, 0, 7.6, true},
    {"admin_size_before_tray", {{"A5", "Tray1"}}, "", a5_w, a5_h, 0, 7.6, true},
    {"admin_size_between_words", {{"Tray1", "a5", "Plain"}}, "", a5_w, a5_h, 0, 7.6, true},
    {"admin_one_value_with_comma", {{"Plain,A5"}}, "", a5_w, a5_h, 0, 7.6, true},
    {"admin_type_alone_keeps_the_driver_sheet", {{"Plain"}}, "", letter_w, letter_h, 0, 6, true},
    {"user_media_type_before_size", {}, "media=Plain,A5", a5_w, a5_h, 0, 7.6, true},
    {"user_media_over_admin", {{"Plain", "A5"}}, "media=Letter", letter_w, letter_h, 0, 6, true},
    {"page_size_over_media", {}, "PageSize=A5 media=Letter", a5_w, a5_h, 0, 7.6, true},
    {"page_size_over_media_either_way", {}, "media=A5 PageSize=Letter", letter_w, letter_h, 0, 6, true},
    {"page_size_naming_no_size_leaves_media", {}, "PageSize=Custom media=A5", a5_w, a5_h, 0, 7.6, true},
    {"prettyprint_on_letter", {}, "prettyprint", letter_w, letter_h, 3, 6, true},
    {"prettyprint_on_a5", {{"Plain", "A5"}}, "prettyprint", a5_w, a5_h, 3, 8, true},
    {"prettyprint_true_on_a5", {}, "media=A5 prettyprint=true", a5_w, a5_h, 3, 8, true},
    {"prettyprint_false", {}, "media=A5 prettyprint=false", a5_w, a5_h, 0, 7.6, true},
    {"prettyprint_no", {}, "media=A5 prettyprint=No", a5_w, a5_h, 0, 7.6, true},
    {"prettyprint_off", {}, "media=A5 prettyprint=off", a5_w, a5_h, 0, 7.6, true},
    {"landscape", {}, "landscape", letter_h, letter_w, 0, 7.4, true},
    {"landscape_with_prettyprint", {}, "landscape prettyprint", letter_h, letter_w, 3, 7.8, true},
    {"admin_turn", {{}, 4}, "", letter_h, letter_w, 0, 7.4, true},
    {"admin_turn_with_prettyprint", {{}, 5}, "prettyprint", letter_h, letter_w, 3, 7.8, true},
    {"user_upright_over_admin_turn", {{}, 4}, "orientation-requested=3", letter_w, letter_h, 0, 6, true},
    {"a5_turned_with_prettyprint_cannot_fit", {{"A5"}}, "landscape prettyprint", a5_h, a5_w, 3, 12, false},
    {"admin_margin_on_a5", {{"Plain", "A5"}, 0, 108}, "", a5_w, a5_h, 0, 7.6, true},
    {"user_top_margin_with_prettyprint", {}, "media=A5 page-top=100 prettyprint", a5_w, a5_h, 3, 9.2, true},
};

void PrintTo(const sheet_case& c, std::ostream* os) { *os << c.name; }

class SheetFit : public ::testing::TestWithParam<sheet_case> {};

TEST_P(SheetFit, IsTheSheetTheFiltersPrintOn) {
    const sheet_case& c = GetParam();
    ipp_t* attrs = make_attrs(c.queue);
    cups_option_t* options = nullptr;
    const int n = cupsParseOptions(c.options, 0, &options);
    host_print_dest dest;
    hps_find_sheet(attrs, n, options, &dest);
    cupsFreeOptions(n, options);
    ippDelete(attrs);
    EXPECT_EQ(std::lround(dest.width), c.width);
    EXPECT_EQ(std::lround(dest.height), c.height);
    EXPECT_EQ(dest.heading_lines, c.heading_lines);
    const print_fit fit = print_fit_sheet(dest);
    EXPECT_DOUBLE_EQ(fit.lpi, c.lpi);
    EXPECT_EQ(fit.fits, c.fits);
    // The lines a sheet holds, as the text filter counts them: the page
    // and the heading, and the one line it keeps spare.
    if (c.fits) {
        const double room = dest.height - (dest.margin_set[host_margin_top] ? dest.margin[host_margin_top] : 36) -
                            (dest.margin_set[host_margin_bottom] ? dest.margin[host_margin_bottom] : 36);
        EXPECT_GE(room / 72 * fit.lpi, print_page_lines + 1 + c.heading_lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetFit, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<sheet_case>& p) { return std::string(p.param.name); });

}  // namespace
