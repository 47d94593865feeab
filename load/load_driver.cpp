// fltLoad: decodes one page into the host's bitmap through its row
// callback.
#include <cstring>

#include "frame/status.h"
#include "frame/thread_context.h"
#include "codec/colour_conversions.h"
#include "host/delegation.h"
#include "host/host_block.h"
#include "host/requests.h"
#include "host/sizes.h"
#include "load/clip_rectangle.h"
#include "load/fax_reader.h"
#include "load/jbig_reader.h"
#include "load/load_plan.h"
#include "load/page_reader.h"
#include "load/palettes.h"
#include "load/separated_planes.h"
#include "tiff/image_descriptor.h"
#include "tiff/page_opening.h"
#include "tiff/tiff_codes.h"

namespace {

// What one load works with besides the request.
struct Load {
    LoadRequest& request;
    ImageDescriptor& d;
    int32_t handle;
    ThreadContext* context;
    TiffStream stream = {};
    PaletteTable palette = {};
};

// Walks to the requested page and interprets it. FLT_OK, or the status the
// load ends with.
Status openPage(Load& load) {
    OpenedPage opened;
    const Status status = openPageAt(load.handle, load.request.options.pageNumber,
                                     InterpretMode::Full, load.d, opened);
    if (status != FLT_OK) return status;
    load.stream = opened.stream;
    // Later steps use these arrays without checking again: trimStrips writes to both, and readJbig
    // takes entry 0 of each.
    if (!load.d.stripOffsets || !load.d.stripByteCounts || load.d.stripCount == 0)
        return FLT_ERR_FORMAT;
    return FLT_OK;
}

// Bytes of one stored row of a strip or tile (for YCbCr one row of data
// units, which covers v image rows), 0 when it cannot be served.
uint32_t storedRowBytes(const ImageDescriptor& d) {
    if (d.tileWidth < 1 || d.totalBits < 1) return 0;
    const uint32_t w = uint32_t(d.tileWidth);
    if (d.photometric == tiff::kYcbcr) {
        const uint32_t h = uint32_t(d.ycbcrSubsampleH), v = uint32_t(d.ycbcrSubsampleV);
        // A data unit is h * v luma samples plus one Cb and one Cr, hence the + 2. With w = 17, h
        // = 2 and v = 2 that is 9 units of 6 bytes, so 54 bytes. An overflowing product gives 0,
        // which loadPage turns into FLT_ERR_IMAGE_TYPE.
        return checkedProduct(ceilDiv(w, h), h * v + 2).value_or(0);
    }
    return packedRowBytes(w, uint32_t(d.totalBits)).value_or(0);
}

// Cuts strips that overlap the next one or run past the end of the file,
// ends both arrays at the strip count, and answers the largest byte count.
uint32_t trimStrips(ImageDescriptor& d, uint32_t fileSize) {
    const uint32_t n = d.stripCount;
    uint32_t* offsets = d.stripOffsets;
    uint32_t* counts = d.stripByteCounts;
    // Writes one element past the n strips, so both arrays need room for n + 1 entries.
    offsets[n] = counts[n] = 0;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Only a following strip that starts later in the file can cut this one; equal or
        // descending offsets leave the count alone. With offsets 100 and 300, a count of 250
        // becomes 200.
        if (i + 1 < n && offsets[i + 1] > offsets[i] && counts[i] > offsets[i + 1] - offsets[i])
            counts[i] = offsets[i + 1] - offsets[i];
        // A strip that starts at or past the end of the file is left with no bytes, which also
        // keeps the unsigned subtraction from wrapping. In a file of 1000 bytes, a strip at 900
        // with 200 bytes keeps 100.
        const uint32_t available = offsets[i] < fileSize ? fileSize - offsets[i] : 0;
        if (counts[i] > available) counts[i] = available;
        if (counts[i] > largest) largest = counts[i];
    }
    return largest;
}

void describeHostBitmap(HostBitmap& bitmap, const ImageDescriptor& d) {
    bitmap.xResolution = d.xResolution;
    bitmap.yResolution = d.yResolution;
    bitmap.viewPerspective = static_cast<int32_t>(d.orientationCode);
    bitmap.colorOrder = colorOrderOf(d);
    if (d.flags & DESC_SIGNED) {
        bitmap.bitmapFlags |= BITMAP_SIGNED;
        if (d.bitsPerSample[0] == 16) {
            bitmap.valueMin = 0;
            bitmap.valueMax = 0x7FFF;
            bitmap.lowBit = bitmap.valueLowBit = 0;
            bitmap.highBit = bitmap.valueHighBit = 15;
        }
    }
}

// The palette the page is delivered with, and its number of colours.
Status buildPalette(Load& load, const LoadPlan& plan, int32_t& colours) {
    const ImageDescriptor& d = load.d;
    colours = d.colorMapEntries;
    if (d.colorMapCount != 0) return loadColorMap(load.stream, d, load.palette, colours);
    // The plan's photometric is tested, not the descriptor's, so a page that planLoad delivers as
    // gray gets its ramp here even when the file names it RGB. The three compressions listed get a
    // ramp whatever their photometric.
    if (plan.photometric < tiff::kRgb || d.compression == tiff::kModifiedHuffman ||
        d.compression == tiff::kCcittGroup3 || d.compression == tiff::kCcittGroup4)
        return loadGrayRamp(plan.photometric, d.bitsPerPixel, load.palette, colours);
    // planLoad gives these pages kRgb, which is what lets them get past the gray test above.
    if (plan.cmykPalette) {
        loadCmykPalette(load.palette);
        colours = kCmykPaletteEntries;
    }
    return FLT_OK;
}

Status runReader(LoadRequest& request, int32_t compression, const PageReader& reader) {
    switch (compression) {
    case tiff::kUncompressed: return readUncompressed(reader);
    case tiff::kModifiedHuffman: return readModifiedHuffman(reader);
    case tiff::kCcittGroup3:
    case tiff::kCcittGroup4: return readFax(reader, request);
    case tiff::kLzw: return readLzw(reader);
    case tiff::kPackBits: return readPackBits(reader);
    case tiff::kJbig: return readJbig(request, reader);
    // Private compressions do not get this far, because loadPage has delegated them before.
    default: return FLT_ERR_COMPRESSION;
    }
}

// A plane bitmap as tall as all planes one below the other.
Status makePlaneBitmap(HostBitmap& planes, const HostBitmap& host, const ImageDescriptor& d) {
    if (host.height < 1 || d.bitsPerSampleCount < 1) return FLT_ERR_NOMEM;
    const std::optional<uint32_t> height = checkedProduct(uint32_t(host.height), uint32_t(d.bitsPerSampleCount));
    if (!height) return FLT_ERR_NOMEM;
    if (!hostInitBitmap(&planes, host.width, int32_t(*height), d.bitsPerSample[0]))
        return FLT_ERR_NOMEM;
    if (hostAllocBitmap(&planes, 1) != 1) return FLT_ERR_NOMEM;
    // Access is taken only once the bitmap has its memory, so the caller owes a hostReleaseBitmap
    // after success alone; after a failure it just frees.
    hostAccessBitmap(&planes);
    return FLT_OK;
}

Status loadPage(Load& load) {
    Status status = openPage(load);
    if (status != FLT_OK) return status;
    ImageDescriptor& d = load.d;
    LoadRequest& request = load.request;
    // Handed on before the plan, the layout checks and the changes to the host bitmap below, so
    // none of those steps apply to private compressions.
    if (isPrivateCompression(d.compression))
        return delegateLoad(&request, load.stream.handle, d);

    HostBitmap& host = *request.bitmap;
    const LoadPlan plan = planLoad(d);
    status = checkLoadable(d, plan, host);
    if (status != FLT_OK) return status;
    uint32_t rowBytes = storedRowBytes(d);
    if (rowBytes == 0) return FLT_ERR_IMAGE_TYPE;
    // Trims the descriptor's own arrays in place, so the reader, which gets the same pointers
    // below, sees the trimmed counts.
    const uint32_t largestStrip = trimStrips(d, load.stream.endPos);

    describeHostBitmap(host, d);
    int32_t colours = 0;
    status = buildPalette(load, plan, colours);
    if (status != FLT_OK) return status;
    if (host.bitsPerPixel <= 8 && host.colorCount > 0)
        host.palette = hostCreatePalette(load.palette, host.colorCount);
    host.colorCount = colours;

    PageReader reader = {};
    reader.handle = load.stream.handle;
    reader.fileSize = load.stream.endPos;
    reader.callbackContext = request.callbackContext;
    reader.target = &host;
    reader.callback = request.rowCallback;
    reader.descriptor = &d;
    reader.plan = plan;
    reader.stripOffsets = d.stripOffsets;
    reader.stripByteCounts = d.stripByteCounts;
    reader.largestStrip = largestStrip;
    reader.callbackUser = request.callbackUser;
    reader.bigEndian = load.stream.bigEndian();
    reader.clamp = (d.flags & DESC_SIGNED) && !(request.options.optionFlags & OPT_KEEP_SIGNED);
    reader.context = load.context;
    // Only uncompressed pages are clipped here. For other compressions the reader's clip stays
    // false, and the interleaving at the end covers the full host height.
    if (d.compression == tiff::kUncompressed && request.clipEnabled) {
        const ClipRows rows = mapClipRectangle(request, d.orientation);
        reader.clip = true;
        reader.clipTop = rows.top;
        reader.clipBottom = rows.bottom;
    }

    HostBitmap planes = {};
    if (plan.separated) {
        status = makePlaneBitmap(planes, host, d);
        if (status != FLT_OK) {
            hostFreeBitmap(&planes);
            return status;
        }
        // From here the reader fills the plane bitmap. The host's own callback is held back and
        // goes to interleavePlanesToHost once the planes have been read.
        reader.target = &planes;
        reader.callback = planeRowCallback;
        // One stored row of one plane: a strip's width (the plane bitmap's
        // width when untiled, a tile's width when tiled) at one sample.
        rowBytes = *packedRowBytes(uint32_t(d.tileWidth), uint32_t(planes.bitsPerPixel));
    }
    reader.rowBytes = rowBytes;
    if (d.photometric == tiff::kYcbcr) buildYcbcrTables(d);
    // Gives a plane bitmap the signed flag of the host bitmap; when the target is the host bitmap
    // itself, this changes nothing.
    reader.target->bitmapFlags = (reader.target->bitmapFlags & ~BITMAP_SIGNED) | (host.bitmapFlags & BITMAP_SIGNED);

    status = runReader(request, d.compression, reader);
    // The way back: whatever the reader left in its target's signed flag is carried over to the
    // host bitmap.
    host.bitmapFlags = (host.bitmapFlags & ~BITMAP_SIGNED) | (reader.target->bitmapFlags & BITMAP_SIGNED);

    if (plan.separated) {
        // After a failed read nothing is interleaved, but the plane bitmap is released and freed
        // either way.
        if (status == FLT_OK) {
            const ClipRows rows = reader.clip ? ClipRows{reader.clipTop, reader.clipBottom}
                                              : ClipRows{0, host.height};
            status = interleavePlanesToHost(&host, &planes, d, rows, request.callbackContext,
                                            request.rowCallback, request.callbackUser);
        }
        hostReleaseBitmap(&planes);
        hostFreeBitmap(&planes);
    }
    return status;
}

}  // namespace

FLT_EXPORT Status FLT_STDCALL fltLoad(LoadRequest* request) {
    if (!request || !request->bitmap) return FLT_ERR_PARAMETER;
    ThreadContext* context = obtainThreadContext();
    if (!context) return FLT_ERR_NOMEM;
    if (!request->fileName) return FLT_ERR_NO_FILENAME;
    const int32_t handle = hostOpen(request->fileName, HOST_OPEN_READ, HOST_MODE_READ);
    if (handle < 0) return FLT_ERR_OPEN;

    HostBlock<ImageDescriptor> descriptor;
    if (!descriptor.allocate(1)) {
        hostClose(handle);
        return FLT_ERR_NOMEM;
    }
    ImageDescriptor& d = *descriptor.get();
    // The descriptor has to start zeroed, since releaseDescriptorArrays runs on it even when the
    // load ends before its arrays are set.
    std::memset(&d, 0, sizeof d);
    // A zero left here would count as reversed bits in faxParametersOf and readJbig, which both
    // test for anything other than kMsbFirst.
    d.fillOrder = 1;
    d.photometric = 0;

    Load load{*request, d, handle, context};
    const Status status = loadPage(load);
    hostClose(handle);
    // The reader borrows the strip arrays from the descriptor, so they are released only after
    // loadPage has returned.
    releaseDescriptorArrays(d);
    return status;
}
