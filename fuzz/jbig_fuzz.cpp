// JBIG decoding: the strip of a JBIG page loaded by fltLoad through the
// JBIG sibling and the strip view. The first input byte picks the page's
// FillOrder and polarity, how its size departs from the size the BIE
// header claims, and where the strip comes from:
//   - bit 0x80 clear: the rest of the input is the strip, as it stands;
//   - bit 0x80 set: the rest describes a BIE that jbigkit's T.85 encoder
//     codes here (size, options, stripe rows and template offset, then
//     damage to do to the coded bytes, then the picture's bits), so that
//     the decoder meets well-formed streams damaged in chosen places (the
//     decoder inside libjbig is not instrumented: coverage alone would
//     not lead the fuzzer into it).
// Every delivery is checked against the bitmap it names, and the run
// leaves nothing behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/reverse_bits.h"
#include "frame/entry_points.h"
#include "fuzz_checks.h"
#include "host/host_kernel.h"
#include "host/requests.h"
#include "memory_file.h"
#include "siblings/jbig/jbigkit.h"

namespace {

constexpr uint32_t kMaxSide = 1024;

int32_t FLT_STDCALL checkRows(void*, HostBitmap* bitmap, const uint8_t* rows, uint32_t,
                              int32_t firstRow, int32_t rowCount, uint32_t) {
    if (!bitmap || !rows || firstRow < 0 || rowCount < 1 ||
        int64_t(firstRow) + rowCount > bitmap->height)
        std::abort();
    // Touch every delivered byte, so that the sanitizers see reads past a
    // buffer or of memory never written.
    const size_t bytes = size_t(bitmap->bytesPerLine) * size_t(rowCount);
    if (hostPutRows(bitmap, rows, firstRow, uint32_t(bytes)) < 1) std::abort();
    return 1;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t side(uint32_t claimed) { return claimed < 1 ? 1 : claimed > kMaxSide ? kMaxSide : claimed; }

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void entry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t value) {
    put16(out, tag);
    put16(out, type);
    put32(out, 1);
    if (type == 3) {
        put16(out, value);
        put16(out, 0);
    } else {
        put32(out, value);
    }
}

// A little-endian file: header, the strip at offset 8, then the IFD.
std::vector<uint8_t> jbigPage(const uint8_t* strip, size_t size, uint32_t width, uint32_t height,
                              uint16_t photometric, uint16_t fillOrder) {
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    const uint32_t ifd = uint32_t(8 + size + (size & 1));
    put32(out, ifd);
    out.insert(out.end(), strip, strip + size);
    if (size & 1) out.push_back(0);
    put16(out, 9);
    entry(out, 256, 4, width);
    entry(out, 257, 4, height);
    entry(out, 258, 3, 1);
    entry(out, 259, 3, 34661);
    entry(out, 262, 3, photometric);
    entry(out, 266, 3, fillOrder);
    entry(out, 273, 4, 8);
    entry(out, 278, 4, height);
    entry(out, 279, 4, uint32_t(size));
    put32(out, 0);
    return out;
}

void collect(unsigned char* bytes, size_t n, void* out) {
    static_cast<std::vector<uint8_t>*>(out)->insert(static_cast<std::vector<uint8_t>*>(out)->end(),
                                                    bytes, bytes + n);
}

// The BIE that the description asks for, damaged as it says:
//   2 bytes width - 1 (10 bits), 2 bytes height - 1 (8 bits), options,
//   stripe rows, template offset, a damage count n (at most 16), n times
//   (2 bytes position, 1 byte value), then the picture's bits, repeated.
std::vector<uint8_t> synthesisedBie(const uint8_t* in, size_t size) {
    std::vector<uint8_t> bie;
    if (size < 8) return bie;
    const uint32_t width = (uint32_t(in[0] | in[1] << 8) & 0x3FF) + 1;
    const uint32_t height = (uint32_t(in[2] | in[3] << 8) & 0xFF) + 1;
    const int options = in[4] & (JBG_LRLTWO | JBG_VLENGTH | JBG_TPBON);
    const unsigned long stripeRows = in[5] ? in[5] : 128;
    const int maxOffset = in[6] & 0x7F;
    const size_t damages = in[7] & 0x0F;
    size_t at = 8;
    const uint8_t* damage = in + at;
    at += damages * 3;
    if (at > size) return bie;
    const uint8_t* bits = in + at;
    const size_t bitCount = size - at;

    const size_t rowBytes = (width + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * (height + 2), 0);
    for (size_t i = 0; i < rowBytes * height; ++i)
        rows[2 * rowBytes + i] = bitCount ? bits[i % bitCount] : 0;
    jbg85_enc_state encoder;
    // A variable-length BIE says it is taller than it turns out to be.
    jbg85_enc_init(&encoder, width, options & JBG_VLENGTH ? height + 100 : height, collect, &bie);
    jbg85_enc_options(&encoder, options, stripeRows, maxOffset);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + (2 + y) * rowBytes;
        row[rowBytes - 1] &= uint8_t(0xFF << ((8 - width % 8) % 8));
        jbg85_enc_lineout(&encoder, row, row - rowBytes, row - 2 * rowBytes);
    }
    if (options & JBG_VLENGTH) jbg85_enc_newlen(&encoder, height);
    for (size_t d = 0; d < damages && !bie.empty(); ++d) {
        const size_t position = size_t(damage[3 * d] | damage[3 * d + 1] << 8) % bie.size();
        bie[position] = damage[3 * d + 2];
    }
    return bie;
}

}  // namespace

// The module's code is attached, and so the JBIG sibling loaded, before
// libFuzzer takes stock of the instrumented code: counters of a library
// loaded later would not be seen.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzLeakCheck attach;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 24)) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> strip(data + 1, data + size);
    if (mode & 0x80) strip = synthesisedBie(data + 1, size - 1);
    FuzzLeakCheck leaks;

    // The size the header claims (standard bit order), bounded, and then
    // made to disagree as the mode asks.
    uint32_t width = 64, height = 32;
    if (strip.size() >= 12) {
        width = side(be32(strip.data() + 4));
        height = side(be32(strip.data() + 8));
    }
    // A BIE coded here is stored as a FillOrder 2 page asks.
    if ((mode & 0x80) && (mode & 0x1)) reverseBits(strip.data(), uint32_t(strip.size()));
    if (mode & 0x08) width = width / 2 + 1;
    if (mode & 0x10) height = height / 2 + 1;
    if (mode & 0x20) width = side(width * 2 + 3);
    if (mode & 0x40) height = side(height + 17);
    const std::vector<uint8_t> page =
        jbigPage(strip.data(), strip.size(), width, height, mode & 0x2 ? 1 : 0, mode & 0x1 ? 2 : 1);
    MemoryFile file(page.data(), page.size());

    HostBitmap bitmap = {};
    if (!hostInitBitmap(&bitmap, int32_t(width), int32_t(height), 1)) return 0;
    if (hostAllocBitmap(&bitmap, 1) != 1) return 0;
    bitmap.colorCount = 2;
    LoadRequest request = {};
    request.fileName = "fuzz.tif";
    request.bitmap = &bitmap;
    request.rowCallback = checkRows;
    request.options.pageNumber = 1;
    const int32_t status = fltLoad(&request);
    hostFreeBitmap(&bitmap);
    if (status > 1 || file.openCount() != 0 || request.bitmap != &bitmap ||
        request.rowCallback != checkRows)
        std::abort();
    return 0;
}
