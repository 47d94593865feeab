// Editing one page's IFD where it lies: the engine behind fltSetTag and
// fltSetComment. The page's entries are read into memory, the new items
// merged in tag order, their values written, and the IFD written back: in
// its place when it keeps its size, else at the end of the file, and then
// the link that referred to it is pointed at the new place.
//
// The writes go values first, the IFD next, the link last, so that a
// failure leaves the page as it was or as it is meant to be: values
// appended are unreferenced until the IFD names them, a moved IFD is
// unreferenced until the link names it, and after a failed write the old
// bytes go back (as far as the file lets it) where the edit wrote over
// them: the values it replaced in their place, the IFD rewritten in its
// place, the link. A failure before the first write (open, header, walk,
// memory, reading the entries and the values to be overwritten, the merge)
// leaves the file as it was.
#pragma once

#include <cstdint>

#include "qxtif/status.h"
#include "meta/entry_merge.h"

// Merges items[0..n) into page `pageNumber` of the named file (from 1; 0
// and negative numbers are the first page, a page beyond the last one is
// the last). FLT_ERR_NO_FILENAME, FLT_ERR_OPEN, the header's and the
// walk's statuses, FLT_ERR_NOMEM, FLT_ERR_READ (the file ends inside the
// IFD), FLT_ERR_PARAMETER (more entries than an IFD can count),
// FLT_ERR_SEEK and FLT_ERR_WRITE.
[[nodiscard]] Status editPageIfd(const char* fileName, int32_t pageNumber, EditItem* items,
                                 uint32_t n);

// Whether a value of the node can be written: no larger than a host size,
// and with data to take it from.
bool isWritableValue(const TagNode& node);
