// Prints a FileInfoRecord in the layout of the classic TIFF tools.
#pragma once

#include <ostream>
#include <string>

#include "host/records.h"

// `countNote` says what happened with the page count ("counted", "not
// counted", or the failure); without a count the record's total pages
// repeats its page number.
void printFileInfo(std::ostream& out, const FileInfoRecord& info, const std::string& countNote);
