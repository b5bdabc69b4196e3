// What each program puts behind the scan: its lister, and the end of the
// list, which reports a list that could not be delivered.
#pragma once

void list_files(const char* dir_text);
void finish_list();
