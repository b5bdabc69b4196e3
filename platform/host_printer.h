// The standard printer stream: a print job on the default CUPS
// destination. The job is made when the first byte is written; the bytes
// go to it unchanged, in blocks of 512, and the rest when it is finished.
#pragma once
#include <cstdio>

inline constexpr int host_printer_block = 512;
inline constexpr int host_printer_open_failed = 7;

// The stream; the same one for the whole run. A run that cannot reach a
// printer at its first byte is ended with "Problem opening printer".
std::FILE* host_printer();

// Hands the rest to the job and closes the document; 0 when every part of
// the job reached the scheduler, -1 otherwise. Without a job nothing is
// done and the answer is 0.
int host_printer_finish();

// For tests: the stream's bytes go to f instead of a print job.
void host_printer_use(std::FILE* f);
