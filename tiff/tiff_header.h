// The TIFF header and the walk along the IFD chain.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "tiff/tiff_stream.h"

// Checks the 8-byte header on the stream's handle: fills byteOrder,
// version, ifdOffset (first IFD), entryCount and linkPos = 4, and leaves
// the file at the first entry of the first IFD. FLT_ERR_FORMAT for every
// header problem.
Status readTiffHeader(TiffStream& stream);

// Walks from the current IFD (whose first entry is at entryPos) towards
// page `page` (1-based, counted from the current IFD as page 1). On FLT_OK
// `page` holds the number of the page reached (the last one when the chain
// ends first) and entryPos its first entry, where the file is positioned.
// A link back to an IFD already visited, or to an IFD that does not fit
// in the file, ends the chain like a link of 0.
Status seekToPage(TiffStream& stream, uint32_t& page, uint32_t& entryPos);

// Number of bytes an IFD of n entries takes with its count and link.
inline uint64_t ifdByteSize(uint32_t entryCount) { return 2 + 12ull * entryCount + 4; }
