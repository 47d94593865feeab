// Putting a page's real strip values into its IFD after the strips are in
// the file, for the paths that know every strip's byte count only at the
// end (the incremental save, the bilevel and delegated paths), and the
// reduced IFD of a page whose data a sibling module writes.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/file_writer.h"
#include "host/save_requests.h"
#include "tiff/tiff_stream.h"

// Reads the file's header again, finds the page's IFD (`ifdPosition`, or
// the first IFD for 0) and its StripOffsets and StripByteCounts entries,
// and writes the real values: the offsets of strips laid back to back
// after the two arrays (one strip: its offset is left as it is) and the
// byte counts. FLT_OK (also for an IFD without those entries); 0 when the
// header cannot be read; FLT_ERR_SEEK, FLT_ERR_READ or FLT_ERR_WRITE when
// the IFD cannot be read or the values cannot be written.
[[nodiscard]] Status finaliseStrips(int32_t handle, const uint32_t* byteCounts, uint32_t stripCount,
                                    uint32_t ifdPosition);

// The IFD of a page whose single strip a sibling module writes: only
// NewSubfileType, Compression, StripOffsets, StripByteCounts (0 until
// finalised), PageNumber, the text comments and the caller's extra tags.
// Written at the writer's position; on FLT_OK the writer and the stream's
// endPos are where the strip goes.
[[nodiscard]] Status writePrivateIfd(TiffStream& stream, FileWriter& out, int32_t compression,
                                     const CommentStore* comments, const TagNode* extraTags);
