// fltSave: one host bitmap as one page of a TIFF file, new, appended,
// inserted or replacing a page. The driver checks the request once, opens
// the file, has the host convert the bitmap's rows to the save depth,
// writes the page's IFD, codes and writes the strips, and only then links
// the page into the file.
#include <cstddef>

#include "codec/colour_conversions.h"
#include "codec/reverse_bits.h"
#include "frame/module_state.h"
#include "frame/status.h"
#include "frame/thread_context.h"
#include "host/file_writer.h"
#include "host/format_codes.h"
#include "host/host_block.h"
#include "host/host_kernel.h"
#include "host/save_requests.h"
#include "host/strip_view.h"
#include "save/page_ifd.h"
#include "save/page_kind.h"
#include "save/page_link.h"
#include "save/row_coder.h"
#include "save/row_conversions.h"
#include "save/save_checks.h"
#include "save/strip_layout.h"
#include "save/write_opener.h"

namespace {

// What beginRows made; endRows releases it.
struct HostRows {
    HostBitmap* working = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* paletteBlock = nullptr;
};

// The palette block: two words saving does not read, then 256 entries of
// blue, green, red and an ignored byte.
constexpr size_t kPaletteEntriesAt = 8;

// The request's conversion flags as the callbacks that take them by
// address see them: an aligned copy (the request is byte-packed), put back
// into the request after every call that may change it.
class ConversionFlags {
public:
    explicit ConversionFlags(SaveRequest& request) : request_(request), flags_(request.conversionFlags) {}
    uint32_t* address() { return &flags_; }
    uint32_t value() const { return flags_; }
    void set(uint32_t flags) { request_.conversionFlags = flags_ = flags; }
    void settle() { request_.conversionFlags = flags_; }

private:
    SaveRequest& request_;
    uint32_t flags_;
};

bool hasSixteenBitSamples(int32_t depth) { return depth == 16 || depth == 48 || depth == 64; }

// The host's palette as 256 red, green, blue entries.
void colourTableFrom(const uint8_t* paletteBlock, uint8_t* table) {
    const uint8_t* entry = paletteBlock + kPaletteEntriesAt;
    for (uint32_t i = 0; i < 256; ++i, entry += 4) {
        table[3 * i] = entry[2];
        table[3 * i + 1] = entry[1];
        table[3 * i + 2] = entry[0];
    }
}

// One general-path page after the file is open and the host's rows are
// ready: the IFD, the strips, the link.
class GeneralPage {
public:
    GeneralPage(SaveRequest& request, const SaveJob& job, TiffStream& stream, const PagePlan& plan,
                const HostRows& rows)
        : request_(request), job_(job), stream_(stream), plan_(plan), rows_(rows),
          out_(stream.handle, stream.bigEndian(), stream.endPos) {}

    Status write() {
        const HostBitmap* working = rows_.working;
        if (!workingBitmapFits()) return FLT_ERR_BITS_PER_PIXEL;
        layout_ = stripLayoutFor(job_.coding, job_.rowBytes, uint32_t(request_.bitmap->height));

        uint8_t table[3 * 256];
        PageDescription page;
        page.width = uint32_t(working->width);
        page.height = uint32_t(working->height);
        page.bitsPerPixel = job_.depth;
        page.colourTable = colourTable(table);
        page.strips = layout_.sizes;
        page.rowsPerStrip = layout_.rowsPerStrip;
        page.compression = job_.compression;
        page.viewPerspective = request_.bitmap->viewPerspective;
        page.xResolution = working->xResolution;
        page.yResolution = working->yResolution;
        page.comments = request_.comments;
        page.optionFlags = request_.options.optionFlags;
        page.extraTags = request_.extraTags;
        if (job_.group == ColourGroup::Cmyk) stream_.pageKind |= PAGE_CMYK;
        if (job_.group == ColourGroup::Ycbcr) stream_.pageKind |= PAGE_YCBCR;

        if (const Status s = writePageIfd(stream_, out_, page, arrays_); s != FLT_OK) return s;
        const Status status = job_.coding == StripCoding::Jbig ? writeJbigStrip() : writeRows();
        if (status != FLT_OK) return status;
        return linkNewPage(stream_, plan_);
    }

private:
    // The host's working bitmap must be what the rows are read from: the
    // caller's size at the save depth, with lines that hold a stored row.
    bool workingBitmapFits() const {
        const HostBitmap* working = rows_.working;
        const HostBitmap* bitmap = request_.bitmap;
        if (!working || !rows_.rowBuffer || working->bitsPerPixel != job_.depth ||
            working->width != bitmap->width || working->height != bitmap->height)
            return false;
        const uint32_t needed = job_.group == ColourGroup::Ycbcr && job_.rowBytes > job_.inputRowBytes
                                    ? job_.rowBytes
                                    : job_.inputRowBytes;
        return working->bytesPerLine >= 0 && uint32_t(working->bytesPerLine) >= needed;
    }

    // The ColorMap's source, or null: none for a gray bitmap the host
    // reports as such when the request asks for gray without a map. At one
    // bit the table is kept, as it says which of the two values is black.
    const uint8_t* colourTable(uint8_t* table) {
        const int32_t depth = job_.depth;
        if (!rows_.paletteBlock || depth > 8) return nullptr;
        if (depth > 1 && (request_.options.optionFlags & OPT_GRAY_WITHOUT_COLORMAP) &&
            hostIsGrayscale(rows_.working) == 1)
            return nullptr;
        colourTableFrom(rows_.paletteBlock, table);
        return table;
    }

    Status writeRows() {
        RowCoder coder(job_.coding, out_, arrays_, layout_, job_.rowBytes);
        if (const Status s = coder.begin(); s != FLT_OK) return s;
        HostBlock<uint8_t> converted;
        if (job_.group == ColourGroup::Cmyk && !converted.allocate(job_.rowBytes)) return FLT_ERR_NOMEM;

        const int32_t height = request_.bitmap->height;
        const bool bottomUp = request_.bitmap->viewPerspective == 2;
        const uint32_t flags = request_.conversionFlags;
        for (int32_t i = 0; i < height; ++i) {
            const int32_t source = bottomUp ? height - 1 - i : i;
            const int32_t got = request_.getRow(request_.bitmap, rows_.working, rows_.rowBuffer,
                                                source, 1, flags, request_.passThrough1,
                                                request_.passThrough2, rows_.paletteBlock);
            if (got != 1) return got;
            if (const Status s = coder.addRow(prepareRow(converted.get())); s != FLT_OK) return s;
        }
        return coder.finish();
    }

    // The fetched row in the form it is stored in; in the row buffer, or
    // for CMYK in `converted`.
    const uint8_t* prepareRow(uint8_t* converted) {
        uint8_t* row = rows_.rowBuffer;
        const uint32_t width = uint32_t(rows_.working->width);
        const int32_t depth = job_.depth;
        if (depth == 12) {
            repackTwelveBitRow(row, width);
        } else if (job_.group == ColourGroup::Cmyk) {
            const bool alpha = depth == 32 || depth == 64;
            if (depth >= 48) bgrToCmyk16(row, converted, width, alpha);
            else bgrToCmyk8(row, converted, width, alpha);
            row = converted;
        } else if (job_.group == ColourGroup::Ycbcr) {
            rgbToYcbcrPairs(row, int32_t(width));
        }
        if (job_.format == int32_t(FMT_TIF) && depth == 1 &&
            (request_.options.optionFlags & OPT_REVERSED_BITS))
            reverseBits(row, job_.rowBytes);
        // The host's 16-bit samples are little-endian; a big-endian file
        // holds its samples in its own order.
        if (stream_.bigEndian() && hasSixteenBitSamples(depth)) swapSamples16(row, job_.rowBytes);
        return row;
    }

    // The JBIG sibling writes the page's one strip itself, at the strip's
    // place, through a view of the file that starts there.
    Status writeJbigStrip() {
        const SiblingEntry save = jbigSibling().save;
        if (!save) return FLT_ERR_NO_JBIG_CODEC;
        const uint32_t base = arrays_.firstStrip;
        const int32_t result = runWithStripView(save, &request_, stream_.handle, base, kNoViewLength);
        if (result != FLT_OK) return result;
        uint32_t end;
        if (const Status s = out_.seekToEnd(end); s != FLT_OK) return s;
        if (end < base) return FLT_ERR_WRITE;
        StripWriter strip(out_, arrays_, true);
        if (const Status s = strip.recordStrip(end - base); s != FLT_OK) return s;
        return strip.finish();
    }

    SaveRequest& request_;
    const SaveJob& job_;
    TiffStream& stream_;
    const PagePlan& plan_;
    const HostRows& rows_;
    FileWriter out_;
    StripLayout layout_;
    StripArrays arrays_;
};

// Sets the conversion flags the host callbacks read, and notes a gray
// bitmap's samples on the stream.
void prepareConversion(SaveRequest& request, const SaveJob& job, TiffStream& stream,
                       ConversionFlags& conversion) {
    uint32_t flags = conversion.value();
    if (job.depth == 16 || job.group != ColourGroup::None) flags |= CONV_BGR;
    HostBitmap* bitmap = request.bitmap;
    if (bitmap->colorOrder == 2 && job.group == ColourGroup::None) {
        flags = (flags & ~CONV_BGR) | CONV_DEEP_GRAY;
        stream.pageKind |= PAGE_DEEP_GRAY;
        if (bitmap->lowBit == -1) bitmap->lowBit = 0;
        if (bitmap->highBit == -1) bitmap->highBit = job.depth - 1;
    }
    conversion.set(flags);
}

Status saveGeneralPage(SaveRequest& request, const SaveJob& job) {
    if (request.conversionFlags & CONV_APPEND)
        request.options.optionFlags &= ~(OPT_REPLACE_PAGE | OPT_INSERT_PAGE);
    const OpenRequest open{request.fileName, request.options.optionFlags,
                           request.options.pageNumber, request.conversionFlags, 42};
    TiffStream stream;
    PagePlan plan;
    if (const Status s = openForWrite(open, stream, plan); s != FLT_OK) return s;
    if (job.exif) stream.pageKind |= PAGE_EXIF;
    ConversionFlags conversion(request);
    prepareConversion(request, job, stream, conversion);

    HostRows rows;
    const int32_t begun = request.beginRows(request.bitmap, &rows.working, job.depth,
                                            conversion.address(), &rows.rowBuffer, 1,
                                            request.passThrough1, request.passThrough2,
                                            &rows.paletteBlock);
    conversion.settle();
    Status status = begun;
    if (begun >= 1) {
        const HostBitmap* bitmap = request.bitmap;
        if (bitmap->bitsPerPixel == job.depth && job.depth >= 24 && bitmap->colorOrder == 1)
            conversion.set(conversion.value() | CONV_SAME_DEPTH);
        status = GeneralPage(request, job, stream, plan, rows).write();
    }
    // The file goes before the host's rows.
    hostClose(stream.handle);
    request.endRows(request.bitmap, &rows.working, conversion.address(), &rows.rowBuffer,
                    &rows.paletteBlock);
    conversion.settle();
    return status;
}

Status saveImage(SaveRequest& request) {
    if (!obtainThreadContext()) return FLT_ERR_NOMEM;
    SaveJob job;
    if (const Status s = checkSaveRequest(request, job); s != FLT_OK) return s;
    switch (job.path) {
    case SavePath::General:
        return saveGeneralPage(request, job);
    case SavePath::Bilevel:
    case SavePath::Private:
    default:
        // The bilevel, fax and private-compression paths are not built yet.
        return FLT_ERR_COMPRESSION;
    }
}

}  // namespace

FLT_EXPORT Status FLT_STDCALL fltSave(SaveRequest* request) {
    if (!request) return FLT_ERR_PARAMETER;
    const int32_t format = request->format;
    if (format != int32_t(FMT_TIF_EXIF) && format != int32_t(FMT_TIF_EXIF_YCC))
        return saveImage(*request);

    // Exif: the first bitmap as page 1 of a new file, the second (when
    // given) appended as page 2, uncompressed, without extra tags.
    request->options.pageNumber = 1;
    request->conversionFlags &= ~CONV_APPEND;
    request->options.optionFlags =
        (request->options.optionFlags | OPT_NO_NEW_SUBFILE_TYPE) & ~(OPT_REPLACE_PAGE | OPT_INSERT_PAGE);
    const Status first = saveImage(*request);
    HostBitmap* second = request->secondBitmap;
    if (first != FLT_OK || !second) return first;

    HostBitmap* const firstBitmap = request->bitmap;
    TagNode* const extraTags = request->extraTags;
    request->bitmap = second;
    request->options.pageNumber = 2;
    request->extraTags = nullptr;
    request->format = (request->options.optionFlags & OPT_EXIF_YCBCR) ? FMT_TIF_YCC : FMT_TIF;
    const Status result = saveImage(*request);
    // The host's record keeps pointing at its own bitmap and tag list.
    request->bitmap = firstBitmap;
    request->extraTags = extraTags;
    return result;
}
