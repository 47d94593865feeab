/*
 * Checks a save request before a file is opened and turns it into a SaveJob: path, coding, colour
 * group, depth and row sizes. checkSaveRequest splits a combined format into its parts, taking the
 * colour group and the Exif flag out first and leaving a plain format that chooseCoding maps to a
 * strip coding. The plain format is also stored back into the request.
 */
#include "save/save_checks.h"

#include "frame/module_state.h"
#include "host/format_codes.h"
#include "host/sizes.h"
#include "save/ifd_entries.h"
#include "tiff/tiff_codes.h"

namespace {

bool isGeneralFormat(int32_t format) {
    switch (format) {
    case FMT_TIF: case FMT_TIF_LZW: case FMT_TIF_PACKBITS: case FMT_TIF_CMYK:
    case FMT_TIF_CMYK_LZW: case FMT_TIF_CMYK_PACKBITS: case FMT_TIF_YCC: case FMT_TIF_YCC_LZW:
    case FMT_TIF_YCC_PACKBITS: case FMT_TIF_EXIF: case FMT_TIF_EXIF_YCC: case FMT_TIF_JBIG:
        return true;
    default:
        return false;
    }
}

bool isBilevelFormat(int32_t format) {
    switch (format) {
    case FMT_TIF_MH: case FMT_TIF_G3_1D: case FMT_TIF_G3_2D: case FMT_TIF_G4:
    case FMT_TIF_G4_VARIANT:
        return true;
    default:
        return false;
    }
}

// Depths of 9 to 11 bits and others between the listed ones are refused.
bool isSaveDepth(int32_t depth) {
    return (depth >= 1 && depth <= 8) || depth == 12 || depth == 16 || depth == 24 ||
           depth == 32 || depth == 48 || depth == 64;
}

ColourGroup groupOf(int32_t format) {
    switch (format) {
    case FMT_TIF_CMYK: case FMT_TIF_CMYK_LZW: case FMT_TIF_CMYK_PACKBITS:
        return ColourGroup::Cmyk;
    case FMT_TIF_YCC: case FMT_TIF_YCC_LZW: case FMT_TIF_YCC_PACKBITS: case FMT_TIF_EXIF_YCC:
        return ColourGroup::Ycbcr;
    default:
        return ColourGroup::None;
    }
}

// CMYK is made from colour pixels, so it needs 24 bits or more; YCbCr takes 24 alone. Without a
// group any depth that passed isSaveDepth will do.
bool groupTakes(ColourGroup group, int32_t depth) {
    switch (group) {
    case ColourGroup::Cmyk: return depth == 24 || depth == 32 || depth == 48 || depth == 64;
    case ColourGroup::Ycbcr: return depth == 24;
    default: return true;
    }
}

// The format each member of a colour group is written as.
int32_t rewrittenFormat(int32_t format) {
    switch (format) {
    case FMT_TIF_CMYK: case FMT_TIF_YCC: return FMT_TIF;
    case FMT_TIF_CMYK_LZW: case FMT_TIF_YCC_LZW: return FMT_TIF_LZW;
    case FMT_TIF_CMYK_PACKBITS: case FMT_TIF_YCC_PACKBITS: return FMT_TIF_PACKBITS;
    case FMT_TIF_EXIF_YCC: return FMT_TIF_EXIF;
    default: return format;
    }
}

// The four view perspectives that exchange rows and columns.
bool turnsSideways(int32_t viewPerspective) {
    return viewPerspective == 4 || viewPerspective == 5 || viewPerspective == 7 ||
           viewPerspective == 8;
}

// Every present comment must be a size the host can hand over.
bool commentsFit(const CommentStore* store) {
    // No store at all is fine, and the length of an absent comment is not looked at.
    if (!store) return true;
    for (uint32_t id = 0; id < kCommentIdCount; ++id)
        if (store->data[id] && store->length[id] > kMaxHostSize) return false;
    return true;
}

// Expects the rewritten format; the CMYK and YCbCr variants would land in the default. Bilevel
// formats do land there and get Raw, their path being told apart by job.path.
void chooseCoding(SaveJob& job) {
    switch (job.format) {
    case FMT_TIF_LZW:
        job.coding = StripCoding::Lzw;
        job.compression = tiff::kLzw;
        break;
    case FMT_TIF_PACKBITS:
        job.coding = StripCoding::PackBits;
        job.compression = tiff::kPackBits;
        break;
    case FMT_TIF_JBIG:
        job.coding = StripCoding::Jbig;
        job.compression = tiff::kJbig;
        break;
    default:
        job.coding = StripCoding::Raw;
        job.compression = tiff::kUncompressed;
    }
}

}  // namespace

Status checkSaveRequest(SaveRequest& request, SaveJob& job) {
    // Starts from defaults, so nothing of an earlier job remains; after a failure the job may be
    // partly filled.
    job = SaveJob{};
    int32_t format = request.format;
    // The private format needs just the sibling's save function here: the function returns before
    // depth, bitmap, file name or callbacks are looked at.
    if (format == int32_t(FMT_TIF_PRIVATE)) {
        if (!privateSibling().save) return FLT_ERR_NO_PRIVATE_CODEC;
        job.path = SavePath::Private;
        job.format = format;
        return FLT_OK;
    }
    if (!isGeneralFormat(format) && !isBilevelFormat(format)) return FLT_ERR_PARAMETER;

    const int32_t depth = request.bitsPerPixel;
    if (!isSaveDepth(depth)) return FLT_ERR_BITS_PER_PIXEL;
    // Must be read before the rewrite below, which loses the colour: FMT_TIF_YCC_LZW becomes group
    // Ycbcr with format FMT_TIF_LZW.
    job.group = groupOf(format);
    if (!groupTakes(job.group, depth)) return FLT_ERR_BITS_PER_PIXEL;
    format = rewrittenFormat(format);
    request.format = format;

    const HostBitmap* bitmap = request.bitmap;
    if (!bitmap) return FLT_ERR_NO_BITMAP;
    // The second rewrite: FMT_TIF_EXIF_YCC has become FMT_TIF_EXIF above and ends as FMT_TIF with
    // job.exif set and group Ycbcr.
    if (format == int32_t(FMT_TIF_EXIF)) {
        job.exif = true;
        format = FMT_TIF;
        request.format = format;
        if (turnsSideways(bitmap->viewPerspective)) return FLT_ERR_PARAMETER;
    }
    // Also makes the casts to unsigned below keep their values, as width and height are now at
    // least 1.
    if (bitmap->width < 1 || bitmap->height < 1) return FLT_ERR_RANGE;
    job.format = format;
    job.depth = depth;
    job.path = isBilevelFormat(format) ? SavePath::Bilevel : SavePath::General;

    if (!request.fileName) return FLT_ERR_NO_FILENAME;
    if (!request.beginRows || !request.getRow || !request.endRows) return FLT_ERR_PARAMETER;
    // The count itself is not used; the call is made for its verdict on the caller's tags.
    uint32_t extras;
    if (const Status s = countExtraTags(request.extraTags, extras); s != FLT_OK) return s;
    if (!commentsFit(request.comments)) return FLT_ERR_PARAMETER;

    // Two sizes, because a row may grow on its way: as CMYK, 24 bits per pixel from the host are
    // stored as 32.
    const std::optional<uint32_t> input = packedRowBytes(uint32_t(bitmap->width), uint32_t(depth));
    const std::optional<uint32_t> stored = storedRowBytes(uint32_t(bitmap->width), uint32_t(depth), job.group);
    if (!input || !stored) return FLT_ERR_NOMEM;
    job.inputRowBytes = *input;
    job.rowBytes = *stored;
    chooseCoding(job);
    return FLT_OK;
}
