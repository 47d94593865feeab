// Prints a FileInfoRecord in the layout of the classic TIFF tools.
#pragma once

#include <ostream>

#include "host/records.h"

// `counted`: the call asked for the page count, so the record's total
// pages is the file's; otherwise that field repeats the page number.
void printFileInfo(std::ostream& out, const FileInfoRecord& info, bool counted);
