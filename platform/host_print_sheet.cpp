#include "platform/host_print_sheet.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace {

constexpr double points_per_hundredth_mm = 72.0 / 2540.0;

constexpr const char* queue_margin_defaults[] = {"page-left-default", "page-right-default", "page-top-default",
                                                 "page-bottom-default"};
static_assert(std::size(queue_margin_defaults) == host_margin_count);
constexpr const char* media_margins[] = {"media-left-margin", "media-right-margin", "media-top-margin",
                                         "media-bottom-margin"};
static_assert(std::size(media_margins) == host_margin_count);

// A size as the scheduler and the filters take its name: a PWG name
// (iso_a5_148x210mm), a driver's (A5, Executive), an older one
// (executive); the scheduler matches a driver's names whatever their case
// (a5, b5), so each spelling is also tried in lower case, capitalised and
// in upper case.
const pwg_media_t* size_named(const std::string& name) {
    std::string spellings[4] = {name, name, name, name};
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        spellings[1][i] = static_cast<char>(std::tolower(c));
        spellings[2][i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
        spellings[3][i] = static_cast<char>(std::toupper(c));
    }
    for (const std::string& s : spellings) {
        for (auto* find : {pwgMediaForPWG, pwgMediaForPPD, pwgMediaForLegacy}) {
            if (const pwg_media_t* p = find(s.c_str())) return p;
        }
    }
    return nullptr;
}

// A media choice may also name a tray or a type, before the size or after
// it, as lp takes them: "A5,Tray1", "Plain,A5".
const pwg_media_t* media_named(const char* value) {
    for (const char* part = value; *part != '\0';) {
        const std::size_t length = std::strcspn(part, ",");
        if (const pwg_media_t* p = size_named(std::string(part, length))) return p;
        part += length;
        if (*part == ',') ++part;
    }
    return nullptr;
}

// Sizes the scheduler and the PWG table give in hundredths of a millimetre,
// each rounded its own way from the driver's points: within a millimetre
// they are one paper.
constexpr int same_size_within = 100;

ipp_t* media_size(ipp_t* media) {
    return media != nullptr ? ippGetCollection(ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION), 0)
                            : nullptr;
}

int dimension(ipp_t* size, const char* name) {
    return ippGetInteger(ippFindAttribute(size, name, IPP_TAG_INTEGER), 0);
}

// Puts the sheet of media (a media-col) into dest, its size and margins.
void take_media(ipp_t* media, host_print_dest* dest) {
    ipp_t* size = media_size(media);
    if (size == nullptr) return;
    dest->width = dimension(size, "x-dimension") * points_per_hundredth_mm;
    dest->height = dimension(size, "y-dimension") * points_per_hundredth_mm;
    for (int k = 0; k < host_margin_count; ++k) {
        ipp_attribute_t* m = ippFindAttribute(media, media_margins[k], IPP_TAG_INTEGER);
        if (m != nullptr) dest->margin[k] = ippGetInteger(m, 0) * points_per_hundredth_mm;
    }
}

// The sheet of a named size: the queue's own entry for it (the first, the
// one with the driver's margins) where it lists one, else the size alone
// with the margins dest has.
void take_size(ipp_t* attrs, const pwg_media_t* p, host_print_dest* dest) {
    ipp_attribute_t* known = ippFindAttribute(attrs, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
    for (int i = 0; i < ippGetCount(known); ++i) {
        ipp_t* media = ippGetCollection(known, i);
        ipp_t* size = media_size(media);
        if (size != nullptr && std::abs(dimension(size, "x-dimension") - p->width) <= same_size_within &&
            std::abs(dimension(size, "y-dimension") - p->length) <= same_size_within) {
            take_media(media, dest);
            return;
        }
    }
    dest->width = p->width * points_per_hundredth_mm;
    dest->height = p->length * points_per_hundredth_mm;
}

bool turns(int orientation) { return orientation == IPP_ORIENT_LANDSCAPE || orientation == IPP_ORIENT_REVERSE_LANDSCAPE; }

// The first size a media attribute's values name, each value read as
// lp takes a media choice (a size with a type or a tray beside it).
const pwg_media_t* media_attribute_size(ipp_attribute_t* media) {
    for (int i = 0; i < ippGetCount(media); ++i) {
        const char* value = ippGetString(media, i, nullptr);
        if (const pwg_media_t* p = value != nullptr ? media_named(value) : nullptr) return p;
    }
    return nullptr;
}

// The user asks for the text filter's heading: any value but the
// filter's own words for no.
bool heading_asked(const char* value) {
    if (value == nullptr) return false;
    for (const char* no : {"no", "off", "false"}) {
        if (strcasecmp(value, no) == 0) return false;
    }
    return true;
}

}  // namespace

// The paper the job prints on, as the scheduler applies it to a job: the
// user's page size or media, else the queue's default media (the
// administrator's, the first where the scheduler reports two, before the
// driver's; the administrator's value may list a type or a tray beside
// the size, in either order), else the driver's default sheet; turned as
// the user, else the administrator, turns it; then the margins that the
// user or the queue set, which the text filter reads on the turned sheet.
// Where the job names both, the filters mark the page size after the
// media, so a PageSize that names a size is the sheet printed on.
// cupsGetDestMediaDefault is not used: it answers the queue's default
// alone, not the sheet the job's own options and the filters make.
void hps_find_sheet(ipp_t* attrs, int num_options, cups_option_t* options, host_print_dest* dest) {
    ipp_attribute_t* col = ippFindAttribute(attrs, "media-col-default", IPP_TAG_BEGIN_COLLECTION);
    take_media(col != nullptr ? ippGetCollection(col, 0) : nullptr, dest);
    if (const pwg_media_t* p = media_attribute_size(ippFindAttribute(attrs, "media-default", IPP_TAG_ZERO))) {
        take_size(attrs, p, dest);
    }
    for (const char* option : {"PageSize", "media"}) {
        const char* value = cupsGetOption(option, num_options, options);
        const pwg_media_t* p = value != nullptr ? media_named(value) : nullptr;
        if (p == nullptr) continue;
        take_size(attrs, p, dest);
        break;
    }
    const char* orientation = cupsGetOption("orientation-requested", num_options, options);
    const bool user_landscape = cupsGetOption("landscape", num_options, options) != nullptr;
    bool turned = user_landscape || (orientation != nullptr && turns(std::atoi(orientation)));
    ipp_attribute_t* queue_turn = ippFindAttribute(attrs, "orientation-requested-default", IPP_TAG_ENUM);
    if (orientation == nullptr && !user_landscape && queue_turn != nullptr && turns(ippGetInteger(queue_turn, 0))) {
        turned = true;
        dest->orientation = ippGetInteger(queue_turn, 0);
    }
    if (turned) {
        std::swap(dest->width, dest->height);
        std::swap(dest->margin[host_margin_left], dest->margin[host_margin_top]);
        std::swap(dest->margin[host_margin_right], dest->margin[host_margin_bottom]);
    }
    for (int k = 0; k < host_margin_count; ++k) {
        ipp_attribute_t* queue = ippFindAttribute(attrs, queue_margin_defaults[k], IPP_TAG_ZERO);
        const char* user = cupsGetOption(host_margin_options[k], num_options, options);
        char text[64] = "";
        if (queue != nullptr) ippAttributeString(queue, text, sizeof text);
        const char* chosen = user != nullptr ? user : queue != nullptr ? text : nullptr;
        if (chosen != nullptr) {
            dest->margin[k] = std::atof(chosen);
            dest->margin_set[k] = true;
        }
    }
    dest->heading_lines = heading_asked(cupsGetOption("prettyprint", num_options, options)) ? hps_heading_lines : 0;
}
