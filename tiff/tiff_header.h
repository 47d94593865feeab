// The TIFF header and the walk along the IFD chain.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "tiff/tiff_stream.h"

// Checks the 8-byte header on the stream's handle (the stream's endPos
// must hold the file size): fills byteOrder, version, ifdOffset and
// firstIfdOffset (first IFD), entryPos, entryCount and linkPos = 4.
// FLT_ERR_FORMAT for every header problem (a file too short, a wrong
// byte-order mark or version word, a first IFD outside the file);
// FLT_ERR_SEEK or FLT_ERR_READ when the host fails to deliver bytes that
// lie inside the file.
[[nodiscard]] Status readTiffHeader(TiffStream& stream);

// Walks from the first IFD to page `page` (1-based; 0 and 1 are the first
// page) and makes it the stream's current IFD; `page` becomes the number
// of the page reached, the last one when the chain ends first. With
// `total` the walk goes on to the end of the chain and counts every page.
//
// The chain ends (as at a link below 8) at a link that points at or past
// the end of the file or above 0x7FFFFFFF, at an IFD that the file ends
// inside, and at a link back to an IFD already visited: the IFD holding
// that link is the last page. The page count is therefore the same
// whichever page is asked for. Each step is one seek and one read (IFDs of
// up to kWalkEntries entries). FLT_ERR_SEEK or FLT_ERR_READ when the host
// fails to deliver bytes inside the file, FLT_ERR_NOMEM when the set of
// visited IFDs cannot grow; the stream is left as it was then.
[[nodiscard]] Status seekToPage(TiffStream& stream, uint32_t& page, uint32_t* total = nullptr);

// Entries of an IFD whose count and link one read of a walk step covers.
constexpr uint32_t kWalkEntries = 42;

// Number of bytes an IFD of n entries takes with its count and link.
inline uint64_t ifdByteSize(uint32_t entryCount) { return 2 + 12ull * entryCount + 4; }
