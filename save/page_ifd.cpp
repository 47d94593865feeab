/*
 * Builds a page's directory in memory, writes the values it points to behind the space kept for
 * it, and writes the entries themselves last. collectOwnEntries adds the entries in ascending tag
 * order; those whose value is a position not yet known go in as 0, and LateEntries keeps their
 * indices. writePageIfd then moves the writer forward block by block, noting its position in the
 * waiting entry before each block. The indices hold only until the caller's extra tags are sorted
 * in, so every late value must be set before that.
 */
#include "save/page_ifd.h"

#include <cstring>

#include "host/records.h"
#include "host/sizes.h"
#include "meta/comment_catalogue.h"
#include "meta/exif_ifd_writer.h"
#include "meta/gps_ifd_writer.h"
#include "save/ifd_entries.h"
#include "save/page_kind.h"
#include "tiff/tiff_codes.h"

using namespace tiff;

namespace {

// The text comments in the order of their tags.
constexpr uint32_t kTextCommentsByTag[kTextCommentCount] = {
    CMT_DOCUMENTNAME, CMT_DESCRIPTION, CMT_MAKE, CMT_MODEL, CMT_PAGENAME,
    CMT_SOFTWARE, CMT_DATETIME, CMT_ARTIST, CMT_HOSTCOMPUTER, CMT_COPYRIGHT,
};

// Values of the page's own entries that live outside them.
struct OwnValues {
    // Five is the most samplesPerPixelOf returns: four samples at 32 or 64 bits, plus one for
    // CMYK.
    uint16_t bitsPerSample[5];
    uint32_t resolutions[4];     // x / 1, y / 1
    uint32_t refBlackWhite[12];  // 0/1, 255/1, 128/1, 255/1, 128/1, 255/1
};

// Where the entries that get their values late sit in the entry array.
struct LateEntries {
    // kNone means the page has no such entry, and writePageIfd then skips the block it would point
    // to.
    uint32_t exif = EntryCollector::kNone;
    uint32_t gps = EntryCollector::kNone;
    uint32_t colorMap = EntryCollector::kNone;
    uint32_t stripOffsets = EntryCollector::kNone;
    uint32_t stripByteCounts = EntryCollector::kNone;
};

bool isCmyk(uint32_t kind) { return kind & PAGE_CMYK; }

// The depth is tested before the kind bits, so CMYK and YCbCr count only above 8 bits. At 1 bit a
// table whose first byte is 255 gives WhiteIsZero, and no table gives BlackIsZero.
uint16_t photometricOf(const PageDescription& page, uint32_t kind) {
    const int32_t depth = page.bitsPerPixel;
    if (depth == 1) return page.colourTable && page.colourTable[0] != 0 ? kWhiteIsZero : kBlackIsZero;
    if (depth <= 8) return page.colourTable ? kPalette : kBlackIsZero;
    if (isCmyk(kind)) return kSeparated;
    if (kind & PAGE_YCBCR) return kYcbcr;
    // One sample above 8 bits is a gray level; RGB needs three.
    return depth <= 16 ? kBlackIsZero : kRgb;
}

// CMYK turns three colours into four inks, hence the extra sample: 24 bits give 3 samples, or 4 as
// CMYK; 64 bits give 4, or 5 as CMYK.
uint16_t samplesPerPixelOf(int32_t depth, uint32_t kind) {
    if (depth <= 16) return 1;
    const uint16_t colour = depth == 32 || depth == 64 ? 4 : 3;
    return colour + (isCmyk(kind) ? 1 : 0);
}

// Written only for variant pages, which get no Orientation entry; any perspective but 3, 4 and 8
// becomes 0.
uint16_t privateOrientation(int32_t viewPerspective) {
    switch (viewPerspective) {
    case 3: return 2;
    case 4: return 3;
    case 8: return 1;
    default: return 0;
    }
}

// The limit of 8 bits also keeps the map within the 768 values writeColorMap has room for. A 1-bit
// page uses its table only in photometricOf.
bool hasColorMap(const PageDescription& page) {
    return page.colourTable && page.bitsPerPixel >= 2 && page.bitsPerPixel <= 8;
}

// A caller's PageNumber is written instead of the builder's.
bool callerGivesPageNumber(const TagNode* list) {
    // A PageNumber node that isWritableExtraTag rejects does not count, so the builder's own entry
    // is still written.
    for (const TagNode* node = list; node; node = node->next)
        if (node->tag == kPageNumber && isWritableExtraTag(*node)) return true;
    return false;
}

// The page's own entries in the order of the tag table, which is
// ascending by tag.
void collectOwnEntries(const TiffStream& stream, const PageDescription& page, EntryCollector& own,
                       OwnValues& values, LateEntries& late) {
    const uint32_t kind = stream.pageKind;
    const bool variant = kind & PAGE_G4_VARIANT;
    // A variant page goes without NewSubfileType and PageNumber whatever the request says.
    const uint32_t options = page.optionFlags | (variant ? OPT_NO_PAGE_NUMBERS | OPT_NO_NEW_SUBFILE_TYPE : 0);
    const int32_t depth = page.bitsPerPixel;
    const bool fax = page.compression == kCcittGroup3 || page.compression == kCcittGroup4;
    const CommentStore* comments = page.comments;
    // A cursor shared by all textsBefore calls: each call takes up where the last one stopped, so
    // the calls must come in ascending tag order, each just before the entry it names.
    uint32_t nextText = 0;
    // The text comments whose tags come before `tag`.
    auto textsBefore = [&](uint16_t tag) {
        const uint32_t from = nextText;
        while (nextText < kTextCommentCount && kTextCommentTags[kTextCommentsByTag[nextText]] < tag)
            ++nextText;
        own.addTextComments(comments, kTextCommentsByTag + from, nextText - from);
    };

    // In TIFF the value 2 marks one page of a multi-page document.
    if (!(options & OPT_NO_NEW_SUBFILE_TYPE)) own.add(kNewSubfileType, kLong, 1, 2);
    own.add(kImageWidth, kLong, 1, page.width);
    own.add(kImageLength, kLong, 1, page.height);
    if (depth <= 16) {
        own.add(kBitsPerSample, kShort, 1, uint32_t(depth));
    } else {
        const uint16_t samples = samplesPerPixelOf(depth, kind);
        // 48 and 64 bits have 16-bit samples, 24 and 32 bits have 8-bit ones.
        for (uint16_t i = 0; i < samples; ++i) values.bitsPerSample[i] = depth >= 48 ? 16 : 8;
        own.addValues(kBitsPerSample, kShort, samples, values.bitsPerSample);
    }
    // A variant page names its coding in kPrivateCompression further down instead.
    if (!variant) own.add(kCompression, kShort, 1, uint32_t(page.compression));
    own.add(kPhotometricInterpretation, kShort, 1, photometricOf(page, kind));
    const bool reversed = options & OPT_REVERSED_BITS;
    // Fax pages state their bit order either way. An uncompressed 1-bit page states it only when
    // reversed, since a missing FillOrder means most significant bit first.
    if (fax || (page.compression == kUncompressed && depth == 1 && reversed))
        own.add(kFillOrder, kShort, 1, reversed ? kLsbFirst : kMsbFirst);
    // A JBIG strip is the sibling's BIE as T.82 orders its bits. TIFF
    // readers built on libtiff take such a strip as coded only under
    // FillOrder 2 (under 1 they reverse its bits first); the module's own
    // JBIG reading takes it either way.
    if (page.compression == kJbig) own.add(kFillOrder, kShort, 1, kLsbFirst);
    textsBefore(kStripOffsets);
    // The 0 is a placeholder: writePageIfd puts in the strip's offset when there is one strip, or
    // the position of the array when there are several.
    late.stripOffsets = own.add(kStripOffsets, kLong, page.strips.count, 0);
    if (!variant) own.add(kOrientation, kShort, 1, orientationFromPerspective(page.viewPerspective));
    own.add(kSamplesPerPixel, kShort, 1, samplesPerPixelOf(depth, kind));
    own.add(kRowsPerStrip, kLong, 1, page.rowsPerStrip);
    late.stripByteCounts = own.add(kStripByteCounts, kLong, page.strips.count, 0);
    values.resolutions[0] = uint32_t(page.xResolution);
    values.resolutions[1] = 1;
    values.resolutions[2] = uint32_t(page.yResolution);
    values.resolutions[3] = 1;
    own.addValues(kXResolution, kRational, 1, values.resolutions);
    own.addValues(kYResolution, kRational, 1, values.resolutions + 2);
    if (!variant) own.add(kPlanarConfiguration, kShort, 1, kContiguous);
    textsBefore(kT4Options);
    if (fax && !variant) {
        // Bit 2 of T4Options says that fill bits were added before the EOL codes.
        own.add(kT4Options, kLong, 1, page.t4Options | 0x4);
        own.add(kT6Options, kLong, 1, 0);
    }
    own.add(kResolutionUnit, kShort, 1, kInch);
    // Two 16-bit values share the field, the page number in the low half and the page count in the
    // high half: 2 pages before and 3 in total give 0x00030002. Each keeps just its low 16 bits.
    if (!(options & OPT_NO_PAGE_NUMBERS) && !callerGivesPageNumber(page.extraTags))
        own.add(kPageNumber, kShort, 2, (stream.pagesBefore & 0xFFFF) | (stream.pageTotal << 16));
    textsBefore(kColorMap);
    // Three colours of 2^depth values: 48 at 4 bits, 768 at 8.
    if (hasColorMap(page)) late.colorMap = own.add(kColorMap, kShort, 3u << depth, 0);
    // The fourth host sample is declared with 0, unspecified data, so readers need not take it for
    // alpha.
    if (depth == 32 || depth == 64) own.add(kExtraSamples, kShort, 1, 0);
    if (kind & PAGE_YCBCR) {
        // Chroma is halved across and kept whole down (2, 1); positioning 2 means co-sited
        // samples.
        own.add(kYcbcrSubsampling, kShort, 2, 2 | (1u << 16));
        own.add(kYcbcrPositioning, kShort, 1, 2);
        static constexpr uint32_t kRefBlackWhite[12] = {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1};
        std::memcpy(values.refBlackWhite, kRefBlackWhite, sizeof kRefBlackWhite);
        own.addValues(kReferenceBlackWhite, kRational, 6, values.refBlackWhite);
    }
    textsBefore(kPrivateOrientation);
    if (variant) {
        own.add(kPrivateOrientation, kShort, 1, privateOrientation(page.viewPerspective));
        own.add(kPrivateCompression, kShort, 1, kCcittGroup4);
        own.add(kPrivateStripOrder, kShort, 1, 0);
    }
    if (kind & PAGE_EXIF) {
        late.exif = own.add(kExifIfd, kLong, 1, 0);
        // The GPS entry depends on the Exif bit and on there being GPS values, so no entry points
        // to an empty directory.
        if (gpsEntryCount(comments) != 0) late.gps = own.add(kGpsIfd, kLong, 1, 0);
    }
}

// The ColorMap: the table's first 2^depth reds, then greens, then blues,
// each 8-bit value in the high byte.
Status writeColorMap(FileWriter& out, const PageDescription& page) {
    // n is at most 256, as hasColorMap has checked. At 4 bits n is 16, so the green of colour 1
    // goes from table byte 4 to map[17], and 0x80 becomes 0x8000.
    const uint32_t n = 1u << page.bitsPerPixel;
    uint16_t map[3 * 256];
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < 3; ++c)
            map[c * n + i] = static_cast<uint16_t>(page.colourTable[3 * i + c] << 8);
    return out.writeValues(map, kShort, 3 * n);
}

// The provisional StripOffsets and StripByteCounts arrays at `at`: the
// strips back to back after both arrays, with the sizes given.
Status writeStripArrays(FileWriter& out, const StripSizes& sizes, uint32_t at) {
    // Values go out in pieces of up to 128, so the stack buffer stays at 512 bytes however many
    // strips there are: 300 strips take writes of 128, 128 and 44 values per array.
    constexpr uint32_t kPiece = 128;
    uint8_t piece[4 * kPiece];
    // Both arrays hold 4 bytes per strip, so with 3 strips and `at` 1000 the first strip starts at
    // 1024.
    uint64_t offset = uint64_t(at) + 8ull * sizes.count;
    out.moveTo(at);
    // The first pass writes the offsets, the second the sizes; the offset still grows in the
    // second pass but is no longer used.
    for (int array = 0; array < 2; ++array) {
        for (uint32_t first = 0; first < sizes.count; first += kPiece) {
            const uint32_t n = sizes.count - first < kPiece ? sizes.count - first : kPiece;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t size = sizes.sizeOf(first + i);
                out.encode32(piece + 4 * i, array == 0 ? static_cast<uint32_t>(offset) : size);
                offset += size;
            }
            if (const Status s = out.write(piece, 4 * n); s != FLT_OK) return s;
        }
    }
    return FLT_OK;
}

// The file position of the value field of the first entry with `tag`, in
// an IFD at `ifdPosition`.
uint32_t valueFieldOf(const IfdEntry* entries, uint32_t n, uint16_t tag, uint32_t ifdPosition) {
    // A missing tag would give a position behind the last entry, so ask only for tags the
    // directory holds, as StripOffsets and StripByteCounts are.
    uint32_t i = 0;
    while (i < n && entries[i].tag != tag) ++i;
    // 2 bytes of entry count, 12 per entry, and the value at byte 8 of its entry: for entry 6 of
    // an IFD at 8 that is 8 + 2 + 72 + 8 = 90.
    return ifdPosition + 2 + 12 * i + 8;
}

}  // namespace

Status writePageIfd(TiffStream& stream, FileWriter& out, const PageDescription& page,
                    StripArrays& arrays) {
    EntryCollector own;
    // Lives here rather than in collectOwnEntries, so the arrays still exist when own.writeValues
    // runs.
    OwnValues values;
    LateEntries late;
    collectOwnEntries(stream, page, own, values, late);

    IfdImage image;
    uint32_t n;
    // n counts the page's own entries and the caller's extras; until the sort the own ones come
    // first and the extras start at own.size().
    if (const Status s = prepareIfdImage(own, page.extraTags, 0, image, n); s != FLT_OK) return s;
    IfdEntry* entries = image.entries();
    const bool extras = n > own.size();

    if (const Status s = writeIfdFrame(stream, out, n); s != FLT_OK) return s;
    const uint32_t ifdPosition = stream.ifdOffset;
    if (const Status s = own.writeValues(out, entries); s != FLT_OK) return s;

    if (late.exif != EntryCollector::kNone) {
        // Taken before writeExifIfd moves the writer, so the entry points to the start of the
        // directory.
        entries[late.exif].value = out.position();
        if (const Status s = writeExifIfd(out, page.comments); s != FLT_OK) return s;
    }
    if (late.gps != EntryCollector::kNone) {
        entries[late.gps].value = out.position();
        const Status s = writeGpsIfd(out, page.comments);
        // The store was counted as giving GPS values a moment ago.
        if (s != FLT_OK) return s == FLT_NOT_RECOGNISED ? FLT_ERR_PARAMETER : s;
    }
    if (const Status s = writeExtraTagEntries(out, page.extraTags, entries + own.size()); s != FLT_OK)
        return s;
    if (late.colorMap != EntryCollector::kNone) {
        entries[late.colorMap].value = out.position();
        if (const Status s = writeColorMap(out, page); s != FLT_OK) return s;
    }

    const uint32_t arraysAt = out.position();
    const uint32_t strips = page.strips.count;
    arrays = StripArrays{};
    arrays.count = strips;
    // One LONG fits in the entry's value field, so a single strip needs no arrays and starts right
    // here.
    if (strips == 1) {
        entries[late.stripOffsets].value = arraysAt;
        entries[late.stripByteCounts].value = page.strips.sizeOf(0);
        arrays.firstStrip = arraysAt;
    } else {
        // Worked out in 64 bits so that a sum too large is refused instead of wrapping. With 3
        // strips and arraysAt 1000, the counts start at 1012 and the first strip at 1024.
        const uint64_t first = uint64_t(arraysAt) + 8ull * strips;
        if (first > kMaxHostSize) return FLT_ERR_WRITE;
        entries[late.stripOffsets].value = arraysAt;
        entries[late.stripByteCounts].value = arraysAt + 4 * strips;
        arrays.offsetsAt = arraysAt;
        arrays.countsAt = arraysAt + 4 * strips;
        arrays.firstStrip = static_cast<uint32_t>(first);
        if (const Status s = writeStripArrays(out, page.strips, arraysAt); s != FLT_OK) return s;
    }

    // The own entries are already ascending; only extras can break the order TIFF asks for. From
    // here on the indices in `late` no longer hold.
    if (extras) sortIfdEntries(entries, n);
    if (strips == 1) {
        // The one strip's offset and byte count are the entries' own values.
        arrays.offsetsAt = valueFieldOf(entries, n, kStripOffsets, ifdPosition);
        arrays.countsAt = valueFieldOf(entries, n, kStripByteCounts, ifdPosition);
    }
    // Last of the writes, because the entries have all their values and their final order only
    // now.
    if (const Status s = image.writeAt(out, ifdPosition, n, stream.nextIfdLink); s != FLT_OK)
        return s;
    // The directory lies before the values, so the writer is sent forward again to where the strip
    // data begins.
    out.moveTo(arrays.firstStrip);
    stream.endPos = arrays.firstStrip;
    return FLT_OK;
}
