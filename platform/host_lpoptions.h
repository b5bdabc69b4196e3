// The choices lpoptions(1) keeps for the user: the system's file and the
// user's own, each a list of lines "Dest name[/instance] options" and
// "Default name[/instance] options", the latter also naming the default.
#pragma once
#include <cups/cups.h>

#include <cstddef>
#include <string>

// The longest line the print library reads from an lpoptions file: a
// longer one is read as several, cut after this many bytes, so that a
// Dest line keeps its first part (a long option cut short) and the rest
// names no destination. Read the same way, a file means to ktqprint what
// it means to lp(1).
inline constexpr std::size_t lpo_line_most = 8191;

// Hands take each line of the file at path in turn, cut as above and
// without its line end, until take returns false; memory stays bounded
// whatever the file's size. 0 when the file was read or is not there;
// else the reason it could not be read (an errno: EACCES, EIO). A path
// that names anything but a regular file (a FIFO, a device, a directory)
// is read as absent and is never waited on.
int lpo_read_lines(const char* path, bool (*take)(const std::string& line, void* data), void* data);

// The destination that text's first Default line names ("name" or
// "name/instance"), if it has one, into *named; true when it did.
bool lpo_default(const std::string& text, std::string* named);

// Adds the options that text keeps for the destination name (with
// instance, or null for none) to *options; the new count. As lp(1) reads
// the file, the first line that names the destination (Dest or Default)
// gives them and later ones are not read; *named, where given, is set true
// when a line named it. Names and instances are matched as the scheduler
// matches queues, whatever their case.
int lpo_options(const std::string& text, const char* name, const char* instance, int count,
                cups_option_t** options, bool* named = nullptr);

// The same over the file at path, a line at a time; the reason it could
// not be read, or 0 (see lpo_read_lines). *named, where given, is set true
// when a line of the file names the destination.
int lpo_file_default(const char* path, std::string* named);
int lpo_file_options(const char* path, const char* name, const char* instance, int* count, cups_option_t** options,
                     bool* named = nullptr);
