// The IFD of a page being saved, with everything it points to except the
// strip data. Written at the position the opener left (the end of the
// file), in this order:
//
//   [new file: the 8-byte header, first IFD at 8]
//   the IFD: entry count, entries, next-IFD offset (the stream's nextIfdLink)
//   out-of-line values of the page's own entries, in entry order
//   the Exif directory with its values, then the GPS directory with its values
//   the values of the caller's extra tags, in list order
//   the ColorMap
//   with several strips: the StripOffsets array, then the StripByteCounts array
//   the strips (written afterwards, see save/strip_writer.h)
//
// Every out-of-line value starts at an even offset. Multi-byte values are
// written in the file's byte order (new files are little-endian).
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/file_writer.h"
#include "host/save_requests.h"
#include "save/strip_layout.h"
#include "save/strip_writer.h"
#include "tiff/tiff_stream.h"

struct PageDescription {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bitsPerPixel = 0;
    // 256 entries of red, green, blue, or null: the ColorMap of a page of 2
    // to 8 bits; at 1 bit its first red byte chooses BlackIsZero (0) or
    // WhiteIsZero.
    const uint8_t* colourTable = nullptr;
    StripSizes strips;              // provisional (uncompressed) or final sizes
    uint32_t rowsPerStrip = 0;
    int32_t compression = 1;
    int32_t viewPerspective = 0;
    int32_t xResolution = 0;        // whole dots per inch
    int32_t yResolution = 0;
    const CommentStore* comments = nullptr;
    uint32_t optionFlags = 0;       // OPT_* bits of the request
    const TagNode* extraTags = nullptr;
    uint32_t t4Options = 0;
};

// Writes the page's IFD and values at the writer's position, using the
// stream's byte order, version word, pageKind, nextIfdLink, pagesBefore
// and pageTotal. On FLT_OK `arrays` says where the strip values are, the
// stream's endPos and the writer's position are where the first strip
// goes. Fails with FLT_ERR_NOMEM, FLT_ERR_SEEK, FLT_ERR_WRITE, the status
// of the Exif or GPS writer, or FLT_ERR_PARAMETER for extra tags an IFD
// cannot hold; what was written by then stays in the file, unlinked.
[[nodiscard]] Status writePageIfd(TiffStream& stream, FileWriter& out, const PageDescription& page,
                                  StripArrays& arrays);
