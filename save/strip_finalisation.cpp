/*
 * Writes a reduced IFD whose strip byte count is still zero, and later puts real strip values into
 * an IFD already in the file. Finalising writes no strip data: it locates the two strip entries,
 * works out where their values lie, and replays the byte counts through a StripWriter, which adds
 * them up into offsets. The counts must therefore come in file order.
 */
#include "save/strip_finalisation.h"

#include <cstring>

#include "host/file_io.h"
#include "meta/comment_catalogue.h"
#include "save/ifd_entries.h"
#include "save/strip_writer.h"
#include "tiff/byte_order.h"
#include "tiff/tiff_codes.h"
#include "tiff/page_opening.h"

using namespace tiff;

namespace {

// Finds the strip entries of the IFD whose entries start at `entriesAt`.
// False (with `status`) when they cannot be read; `found` tells whether
// both entries are there, StripOffsets first as in any sorted IFD.
bool findStripEntries(const TiffStream& stream, uint32_t entriesAt, uint32_t n, IfdEntry& offsets,
                      uint32_t& countsField, IfdEntry& counts, bool& found, Status& status) {
    constexpr uint32_t kPiece = 64;
    IfdEntry piece[kPiece];
    bool haveOffsets = false;
    found = false;
    for (uint32_t first = 0; first < n; first += kPiece) {
        const uint32_t m = n - first < kPiece ? n - first : kPiece;
        const uint32_t at = entriesAt + 12 * first;
        status = readAt(stream.handle, at, piece, 12 * m);
        if (status != FLT_OK) return false;
        for (uint32_t i = 0; i < m; ++i) {
            if (stream.bigEndian()) swapEntryFromFile(piece[i]);
            if (piece[i].tag == kStripOffsets) {
                offsets = piece[i];
                haveOffsets = true;
            } else if (piece[i].tag == kStripByteCounts) {
                counts = piece[i];
                // The value field starts 8 bytes into the 12-byte entry, after tag, type and
                // count; with a single strip this is the place to patch.
                countsField = at + 12 * i + 8;
                // A StripByteCounts entry met before StripOffsets ends the search as not found.
                found = haveOffsets;
                return true;
            }
        }
    }
    return true;
}

}  // namespace

Status finaliseStrips(int32_t handle, const uint32_t* byteCounts, uint32_t stripCount,
                      uint32_t ifdPosition) {
    OpenedPage opened;
    const Status header = openChainAt(handle, 1, opened);
    if (header == FLT_ERR_FORMAT) return FLT_NOT_RECOGNISED;
    if (header != FLT_OK) return header;
    const TiffStream& stream = opened.stream;
    uint32_t entriesAt = stream.ifdOffset + 2;
    uint32_t n = stream.entryCount;
    // Opening page 1 is needed even with an explicit position, as it supplies the byte order for
    // the count and entries read there.
    if (ifdPosition != 0) {
        uint8_t raw[2];
        if (const Status s = readAt(handle, ifdPosition, raw, 2); s != FLT_OK) return s;
        n = load16(raw, stream.bigEndian());
        entriesAt = ifdPosition + 2;
    }

    IfdEntry offsets{}, counts{};
    uint32_t countsField = 0;
    bool found;
    Status status = FLT_OK;
    if (!findStripEntries(stream, entriesAt, n, offsets, countsField, counts, found, status))
        return status;
    if (!found || stripCount == 0) return FLT_OK;

    StripArrays arrays;
    arrays.count = stripCount;
    // A single value sits in the entry itself; several are reached through the position the entry
    // holds.
    if (stripCount == 1) {
        arrays.countsAt = countsField;
        arrays.firstStrip = offsets.value;
    } else {
        arrays.offsetsAt = offsets.value;
        arrays.countsAt = counts.value;
        // Each array takes 4 bytes per strip: with 3 strips and the offsets array at 1000, the
        // counts array belongs at 1012 and the first strip at 1024.
        arrays.firstStrip = offsets.value + 8 * stripCount;
    }
    FileWriter out(handle, stream.bigEndian());
    StripWriter strips(out, arrays, true);
    // From a first strip at 1024, counts of 500, 300 and 200 give offsets 1024, 1524 and 1824.
    for (uint32_t i = 0; i < stripCount; ++i)
        if (const Status s = strips.recordStrip(byteCounts[i]); s != FLT_OK) return s;
    return strips.finish();
}

Status writePrivateIfd(TiffStream& stream, FileWriter& out, int32_t compression,
                       const CommentStore* comments, const TagNode* extraTags) {
    static constexpr uint32_t kCatalogueOrder[kTextCommentCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EntryCollector own;
    own.add(kNewSubfileType, kLong, 1, 2);
    own.add(kCompression, kShort, 1, uint32_t(compression));
    own.add(kStripByteCounts, kLong, 1, 0);
    // Two shorts share the value: pagesBefore 2 and pageTotal 3 give 0x00030002. The mask keeps a
    // large pagesBefore out of the upper half.
    own.add(kPageNumber, kShort, 2, (stream.pagesBefore & 0xFFFF) | (stream.pageTotal << 16));
    own.addTextComments(comments, kCatalogueOrder, kTextCommentCount);

    IfdImage image;
    uint32_t n;  // StripOffsets comes last, once its value is known
    if (const Status s = prepareIfdImage(own, extraTags, 1, image, n); s != FLT_OK) return s;
    IfdEntry* entries = image.entries();

    if (const Status s = writeIfdFrame(stream, out, n); s != FLT_OK) return s;
    const uint32_t ifdPosition = stream.ifdOffset;
    if (const Status s = own.writeValues(out, entries); s != FLT_OK) return s;
    if (const Status s = writeExtraTagEntries(out, extraTags, entries + own.size()); s != FLT_OK)
        return s;
    const uint32_t stripAt = out.position();
    entries[n - 1] = {kStripOffsets, kLong, 1, stripAt};
    // Sorting has to wait until the last slot is filled: TIFF wants ascending tags, and
    // findStripEntries needs StripOffsets ahead of StripByteCounts.
    sortIfdEntries(entries, n);
    if (const Status s = image.writeAt(out, ifdPosition, n, stream.nextIfdLink); s != FLT_OK)
        return s;
    // The IFD went to an earlier place in the file, so the writer is set explicitly to where the
    // strip data begins.
    out.moveTo(stripAt);
    stream.endPos = stripAt;
    return FLT_OK;
}
