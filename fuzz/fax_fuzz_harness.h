// What the fax decoding fuzz targets share: faxDecodeStrips on any bytes,
// as strips of a page whose shape the first input bytes give, read from
// memory through the file hooks. Every delivery is checked against the
// target bitmap, every byte of it touched, and every row must arrive.
//
//   byte 0      bit 0 FillOrder 2; bit 1 two-dimensional (Group 3);
//               bits 2-3 strips - 1; bit 4 the first strip uncompressed
//   bytes 1, 2  width: 1 + (value % 4096), or 65535 for 0xFFFF
//   byte 3      height: 1 + (value % 128)
//   byte 4      RowsPerStrip (0: the height)
//   the rest    the strips' bytes, cut into equal parts
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/status.h"
#include "fuzz_checks.h"
#include "host/fax_codec.h"
#include "host/host_kernel.h"
#include "memory_file.h"

namespace fax_fuzz {

constexpr size_t kHeaderBytes = 5;

struct Deliveries {
    int32_t next = 0;
};

inline int32_t FLT_STDCALL checkRow(void* context, HostBitmap* bitmap, const uint8_t* rows,
                                    uint32_t flags, int32_t firstRow, int32_t rowCount, uint32_t) {
    Deliveries& seen = *static_cast<Deliveries*>(context);
    if (!bitmap || !rows || rowCount != 1 || firstRow != seen.next || firstRow >= bitmap->height)
        std::abort();
    const uint32_t expected = ROW_ALWAYS | (firstRow == 0 ? ROW_FIRST : 0u) |
                              (firstRow + 1 == bitmap->height ? ROW_LAST : 0u);
    if (flags != expected) std::abort();
    ++seen.next;
    if (hostPutRows(bitmap, rows, firstRow, uint32_t(bitmap->bytesPerLine)) < 1) std::abort();
    return 1;
}

inline int run(const uint8_t* data, size_t size, bool group4) {
    if (size < kHeaderBytes) return 0;
    const uint8_t mode = data[0];
    const uint32_t widthValue = data[1] | uint32_t(data[2]) << 8;
    const int32_t width = widthValue == 0xFFFF ? 65535 : int32_t(1 + widthValue % 4096);
    const int32_t height = 1 + data[3] % 128;
    const int32_t rowsPerStrip = data[4];
    const uint32_t stripCount = 1 + ((mode >> 2) & 3);
    const uint8_t* strips = data + kHeaderBytes;
    const size_t bytes = size - kHeaderBytes;

    FuzzLeakCheck leaks;
    MemoryFile file(strips, bytes);
    std::vector<uint32_t> offsets, counts;
    for (uint32_t s = 0; s < stripCount; ++s) {
        offsets.push_back(uint32_t(bytes * s / stripCount));
        counts.push_back(uint32_t(bytes * (s + 1) / stripCount - offsets.back()));
    }
    std::vector<uint8_t> flags(stripCount, 4);
    if (mode & 0x10) flags[0] = FAX_STRIP_UNCOMPRESSED;

    HostBitmap target = {};
    if (!hostInitBitmap(&target, width, height, 1) || hostAllocBitmap(&target, 1) != 1) return 0;
    FaxParameters parameters = {group4 ? FAX_G4 : (mode & 0x2) ? FAX_G3_2D : FAX_G3_1D,
                                width, height, 1, 200, 200, 0,
                                FAX_ORIENT_TOP_LEFT | ((mode & 0x1) ? FAX_REVERSED_BITS : 0u)};
    FaxStripInfo info = {width, rowsPerStrip, offsets.data(), counts.data(), stripCount};
    LoadRequest request = {};
    request.bitmap = &target;
    Deliveries seen;
    const int32_t status = faxDecodeStrips(&request, MemoryFile::kHandle, &parameters, &info, &seen,
                                           &target, checkRow, 1, 0, flags.data());
    hostFreeBitmap(&target);
    // Every row arrives; the strips lie inside the input, so nothing fails.
    if (status != FLT_OK || seen.next != height) std::abort();
    return 0;
}

}  // namespace fax_fuzz
