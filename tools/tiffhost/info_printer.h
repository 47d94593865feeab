// Prints a FileInfoRecord in the layout of the classic TIFF tools.
#pragma once

#include <ostream>

#include "host/records.h"

void printFileInfo(std::ostream& out, const FileInfoRecord& info);
