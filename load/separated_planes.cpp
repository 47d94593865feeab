/*
 * Joins the separated planes of a page into pixels for the host, after planeRowCallback has stored
 * rows in the plane bitmap, where the planes lie one below another. interleavePlanesToHost asks
 * planeUse which planes make a pixel, reads row r of each of them back, merges them with
 * interleavePlanes or, for 8- and 16-bit CMYK, cmykPlanesToRgb, and passes the finished row to the
 * callback it was given. The planes must be stored before it runs, because an output row needs a
 * piece of each plane in use. The merge functions only fill the buffer they are given;
 * interleavePlanesToHost sizes and owns it.
 */
#include "load/separated_planes.h"

#include <cstring>

#include "frame/thread_context.h"
#include "host/host_block.h"
#include "host/host_kernel.h"
#include "host/sizes.h"
#include "tiff/tiff_codes.h"

namespace {

// Four inks and one alpha plane are the most planeUse can ask for, and the fixed row arrays in
// interleavePlanesToHost depend on that.
constexpr uint32_t kMaxPlanes = 5;

uint16_t sample16(const uint8_t* row, uint32_t i) {
    uint16_t v;
    std::memcpy(&v, row + 2 * size_t(i), 2);
    return v;
}
void putSample16(uint8_t* row, size_t i, uint32_t v) {
    const uint16_t s = static_cast<uint16_t>(v);
    std::memcpy(row + 2 * i, &s, 2);
}

// Maximum less ink less black, limited to 0 .. maximum.
uint32_t inkless(int32_t maximum, int32_t ink, int32_t black) {
    // Ink 100 with black 50 leaves 255 - 100 - 50 = 105, while ink 200 with black 100 falls below
    // zero and gives 0. 16-bit samples cannot overflow int32_t here.
    const int32_t v = maximum - ink - black;
    return v <= 0 ? 0 : uint32_t(v >= maximum ? maximum : v);
}

// The planes a page's pixel is made of, and whether the last is alpha.
struct PlaneUse {
    uint32_t count;
    bool alpha;
    bool cmyk;  // converted to RGB (8- and 16-bit CMYK)
};

// CMYK of 1-bit planes makes 4-bit palette indices (the driver gave those
// pages the CMYK palette); 8- and 16-bit CMYK is converted; other CMYK
// depths cannot be delivered. A host of 32 or 64 bits per pixel takes the
// plane after the colour planes as alpha.
Status planeUse(const HostBitmap& host, const ImageDescriptor& d, PlaneUse& use) {
    const bool cmyk = d.photometric == tiff::kSeparated;
    const uint32_t colours = cmyk ? 4 : 3;
    const int32_t bits = d.bitsPerSample[0];
    use.alpha = uint32_t(d.samplesPerPixel) > colours &&
                (host.bitsPerPixel == 32 || host.bitsPerPixel == 64);
    use.count = colours + (use.alpha ? 1 : 0);
    use.cmyk = cmyk && (bits == 8 || bits == 16);
    if (cmyk && !use.cmyk && bits != 1) return FLT_ERR_IMAGE_TYPE;
    // Each plane in use, alpha included, needs its own entry in the bits-per-sample count.
    if (d.bitsPerSampleCount < 0 || uint32_t(d.bitsPerSampleCount) < use.count)
        return FLT_ERR_IMAGE_TYPE;
    return FLT_OK;
}

}  // namespace

int32_t FLT_STDCALL planeRowCallback(void*, HostBitmap* planes, const uint8_t* rows,
                                     uint32_t flags, int32_t firstRow, int32_t rowCount,
                                     uint32_t) {
    int32_t stored;
    // The extended call takes a row count and a value kept per thread, while the plain one takes a
    // byte count. Either way the host's answer is reduced to 1 for stored or 0 for failure.
    if (flags & ROW_EX) {
        const ThreadContext* context = obtainThreadContext();
        if (!context) return 0;
        stored = hostPutRowsEx(planes, context->planeRowValue, rows, firstRow, rowCount);
    } else {
        if (planes->bytesPerLine < 1 || rowCount < 1) return 0;
        const std::optional<uint32_t> bytes = checkedProduct(uint32_t(planes->bytesPerLine), uint32_t(rowCount));
        if (!bytes) return 0;
        stored = hostPutRows(planes, rows, firstRow, *bytes);
    }
    return stored >= 1 ? 1 : 0;
}

void interleavePlanes(uint8_t* output, const uint8_t* const* planes, uint32_t planeCount,
                      uint32_t width, int32_t bits) {
    const size_t n = planeCount;
    switch (bits) {
    case 1: {
        std::memset(output, 0, size_t(bytesForBits(n * width)));
        // Counts output bits across the whole row, so pixels need not start on a byte. With 4
        // planes, plane 2 of pixel 1 is bit 6, which sets 0x02 in the first byte. Only set bits
        // are written, hence the clearing above.
        size_t bit = 0;
        for (uint32_t i = 0; i < width; ++i) {
            const uint8_t mask = uint8_t(0x80 >> (i & 7));
            for (size_t k = 0; k < n; ++k, ++bit)
                if (planes[k][i >> 3] & mask) output[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
        }
        break;
    }
    case 8:
        // Pixel by pixel for the usual plane counts: the writes stay
        // sequential.
        if (n == 3) {
            const uint8_t *a = planes[0], *b = planes[1], *c = planes[2];
            for (uint32_t i = 0; i < width; ++i, output += 3) {
                output[0] = a[i];
                output[1] = b[i];
                output[2] = c[i];
            }
            break;
        }
        if (n == 4) {
            const uint8_t *a = planes[0], *b = planes[1], *c = planes[2], *e = planes[3];
            for (uint32_t i = 0; i < width; ++i, output += 4) {
                output[0] = a[i];
                output[1] = b[i];
                output[2] = c[i];
                output[3] = e[i];
            }
            break;
        }
        for (size_t k = 0; k < n; ++k) {
            const uint8_t* p = planes[k];
            uint8_t* out = output + k;
            for (uint32_t i = 0; i < width; ++i, out += n) *out = p[i];
        }
        break;
    case 16:
        // Sample k of pixel i has index i * n + k: with 3 planes, plane 1 of pixel 2 is sample 7,
        // at byte 14.
        for (size_t k = 0; k < n; ++k)
            for (uint32_t i = 0; i < width; ++i) std::memcpy(output + 2 * (i * n + k), planes[k] + 2 * size_t(i), 2);
        break;
    default: break;
    }
}

void cmykPlanesToRgb(uint8_t* output, const uint8_t* const* planes, const uint8_t* alpha,
                     uint32_t width, int32_t bits) {
    const uint8_t *c = planes[0], *m = planes[1], *y = planes[2], *k = planes[3];
    const size_t step = alpha ? 4 : 3;
    if (bits == 8) {
        uint8_t* out = output;
        for (uint32_t i = 0; i < width; ++i, out += step) {
            out[0] = uint8_t(inkless(255, c[i], k[i]));
            out[1] = uint8_t(inkless(255, m[i], k[i]));
            out[2] = uint8_t(inkless(255, y[i], k[i]));
            if (alpha) out[3] = alpha[i];
        }
    } else if (bits == 16) {
        for (uint32_t i = 0; i < width; ++i) {
            const int32_t black = sample16(k, i);
            const size_t at = i * step;
            putSample16(output, at, inkless(65535, sample16(c, i), black));
            putSample16(output, at + 1, inkless(65535, sample16(m, i), black));
            putSample16(output, at + 2, inkless(65535, sample16(y, i), black));
            if (alpha) putSample16(output, at + 3, sample16(alpha, i));
        }
    }
}

Status interleavePlanesToHost(HostBitmap* host, HostBitmap* planes, const ImageDescriptor& d,
                              const ClipRows& wanted, void* callbackContext, RowCallback callback,
                              uint32_t callbackUser) {
    // The planes' signed flag replaces the host's own instead of being added to it. This happens
    // before the checks, so the host bitmap is changed even when an error is returned.
    host->bitmapFlags = (host->bitmapFlags & ~BITMAP_SIGNED) | (planes->bitmapFlags & BITMAP_SIGNED);
    PlaneUse use;
    Status status = planeUse(*host, d, use);
    if (status != FLT_OK) return status;
    if (host->height < 1) return FLT_OK;
    if (host->bytesPerLine < 1 || planes->bytesPerLine < 1 || planes->width < 1)
        return FLT_ERR_IMAGE_TYPE;

    // Every buffer takes what its writer can put there: a plane bitmap line,
    // and a host line or an interleaved row, whichever is longer. The output
    // is cleared once, so depths the interleaver does not write arrive as 0.
    const uint32_t width = uint32_t(planes->width);
    const uint64_t sampleBits = uint64_t(uint32_t(planes->bitsPerPixel));
    // Converted CMYK leaves as RGB, so its rows are sized by 3 or 4 output samples and not by the
    // 4 or 5 planes read. At 16 bits with alpha, 100 pixels take 800 bytes.
    const uint64_t interleaved = use.cmyk ? uint64_t(width) * (use.alpha ? 4 : 3) * bytesForBits(sampleBits)
                                          : bytesForBits(uint64_t(width) * use.count * sampleBits);
    const uint64_t planeLine = uint64_t(uint32_t(planes->bytesPerLine));
    const uint64_t outputSize = interleaved > uint64_t(host->bytesPerLine) ? interleaved : uint64_t(host->bytesPerLine);
    const uint64_t planeRow = bytesForBits(uint64_t(width) * sampleBits);
    const uint64_t planeSize = planeLine > planeRow ? planeLine : planeRow;
    HostBlock<uint8_t> rows[kMaxPlanes];
    HostBlock<uint8_t> output;
    for (uint32_t k = 0; k < use.count; ++k)
        if (!rows[k].allocate(planeSize)) return FLT_ERR_NOMEM;
    if (!output.allocate(outputSize)) return FLT_ERR_NOMEM;
    std::memset(output.get(), 0, size_t(outputSize));
    const uint8_t* planeRows[kMaxPlanes];
    for (uint32_t k = 0; k < use.count; ++k) {
        std::memset(rows[k].get(), 0, size_t(planeSize));
        planeRows[k] = rows[k].get();
    }

    const int32_t height = host->height;
    // Limits the wanted rows to the image; if none remain, the callback is not called and the
    // result is FLT_OK.
    const int32_t first = wanted.top > 0 ? wanted.top : 0;
    const int32_t end = wanted.bottom < height ? wanted.bottom : height;
    status = FLT_OK;
    for (int32_t r = first; r < end && status == FLT_OK; ++r) {
        // Row r of plane k lies at k * height + r, so row 5 of plane 2 in a 100-row image is
        // bitmap row 205. This must match the placement RowPipeline::currentRow gives when the
        // planes are stored, so both have to use the same plane height.
        for (uint32_t k = 0; k < use.count; ++k)
            hostGetRows(planes, rows[k].get(), int32_t(int64_t(k) * height + r), uint32_t(planeLine));
        if (use.cmyk)
            cmykPlanesToRgb(output.get(), planeRows, use.alpha ? planeRows[4] : nullptr, width,
                            planes->bitsPerPixel);
        else
            interleavePlanes(output.get(), planeRows, use.count, width, planes->bitsPerPixel);
        // First and last refer to the image, not to the wanted range: with rows 10 to 19 wanted
        // out of 100, neither flag is set.
        const uint32_t flags = ROW_ALWAYS | (r == 0 ? uint32_t(ROW_FIRST) : 0u) |
                               (r == height - 1 ? uint32_t(ROW_LAST) : 0u);
        status = callback(callbackContext, host, output.get(), flags, r, 1, callbackUser);
    }
    return status;
}
