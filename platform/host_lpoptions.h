// The choices lpoptions(1) keeps for the user: the system's file and the
// user's own, each a list of lines "Dest name[/instance] options" and
// "Default name[/instance] options", the latter also naming the default.
#pragma once
#include <cups/cups.h>

#include <string>

// The text of an lpoptions file; "" when there is none. A path that names
// anything but a regular file (a FIFO, a device, a directory) is read as
// absent and is never waited on.
std::string lpo_read(const char* path);

// The destination the file's Default line names ("name" or
// "name/instance"); "" when it has none.
std::string lpo_default(const std::string& text);

// Adds the options that the file keeps for the destination name (with
// instance, or null for none) to *options; the new count.
int lpo_options(const std::string& text, const char* name, const char* instance, int count,
                cups_option_t** options);
