#include "tiff/tiff_codes.h"
#include "tiff/ifd_values.h"

#include <cstring>

#include "host/file_io.h"
#include "host/host_block.h"
#include "host/sizes.h"
#include "tiff/byte_order.h"

namespace {

bool isSigned(uint16_t type) {
    return type == tiff::kSByte || type == tiff::kSShort || type == tiff::kSLong;
}

// Value i of raw values of `size` bytes, in host order, widened.
uint32_t widen(const uint8_t* raw, uint32_t size, bool big, bool signedType) {
    if (size == 1) return signedType ? uint32_t(int32_t(int8_t(raw[0]))) : raw[0];
    if (size == 2) {
        const uint16_t v = load16(raw, big);
        return signedType ? uint32_t(int32_t(int16_t(v))) : v;
    }
    return load32(raw, big);
}

}  // namespace

uint32_t integerSize(uint16_t type) {
    switch (type) {
    case tiff::kByte: case tiff::kSByte: return 1;
    case tiff::kShort: case tiff::kSShort: return 2;
    default: return 4;
    }
}

Status readBytesAt(const TiffStream& stream, uint32_t offset, void* out, uint32_t n) {
    if (!fitsInFile(stream, offset, n)) return kIfdInvalid;
    return readAt(stream.handle, offset, out, n);
}

Status readIntegers(const TiffStream& stream, const IfdEntry& entry, uint32_t* out, uint32_t n) {
    const uint32_t size = integerSize(entry.type);
    const bool signedType = isSigned(entry.type);
    if (uint64_t(entry.count) * size <= 4) {
        // In the value field, already in host order: value i sits at its
        // i-th place from the field's first (lowest) byte.
        const uint32_t bits = 8 * size;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = size == 4 ? entry.value : (entry.value >> (bits * i)) & ((1u << bits) - 1);
            const uint32_t sign = size == 4 ? 0 : 1u << (bits - 1);
            out[i] = signedType && (v & sign) ? v | ~((sign << 1) - 1) : v;
        }
        return FLT_OK;
    }
    // Read into the tail of `out` and widen forwards in place: value i is
    // read before the 4 bytes at out[i] are written, and no later one lies
    // below them.
    uint8_t* raw = reinterpret_cast<uint8_t*>(out) + (4 - size) * n;
    const Status status = readBytesAt(stream, entry.value, raw, size * n);
    if (status != FLT_OK) return status;
    const bool big = stream.bigEndian();
    for (uint32_t i = 0; i < n; ++i) out[i] = widen(raw + size * i, size, big, signedType);
    return FLT_OK;
}

Status readWidenedArray(const TiffStream& stream, const IfdEntry& entry, uint32_t*& values) {
    values = nullptr;
    const uint32_t count = entry.count;
    // The values must lie in the file before their block is allocated.
    const uint64_t bytes = uint64_t(count) * integerSize(entry.type);
    if (bytes > 4 && !fitsInFile(stream, entry.value, bytes)) return kIfdInvalid;
    HostBlock<uint32_t> block;
    if (!block.allocate(uint64_t(count) + 1)) return kIfdInvalid;
    const Status status = readIntegers(stream, entry, block.get(), count);
    if (status != FLT_OK) return status;
    block[count] = 0;
    values = block.release();
    return FLT_OK;
}

Status readRationals(const TiffStream& stream, uint32_t offset, Rational* out, uint32_t n) {
    const Status status = readBytesAt(stream, offset, out, 8 * n);
    if (status != FLT_OK) return status;
    if (stream.bigEndian()) swapValueArray(out, tiff::kRational, n);
    return FLT_OK;
}
