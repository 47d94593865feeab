#include "tiff/ifd_values.h"

#include <cstring>

#include "host/host_file.h"
#include "host/host_kernel.h"
#include "tiff/byte_order.h"

namespace {

bool seekAndRead(const TiffStream& stream, uint32_t offset, void* out, uint32_t bytes) {
    return fitsInFile(stream, offset, bytes) && seekTo(stream.handle, offset) &&
           readExact(stream.handle, out, bytes);
}

}  // namespace

uint32_t* readWidenedArray(const TiffStream& stream, const IfdEntry& entry) {
    const uint32_t count = entry.count;
    const bool shorts = entry.type == TYPE_SHORT;
    const bool inlineValues = count == 1 || (shorts && count == 2);
    const uint32_t valueSize = shorts ? 2 : 4;
    if (!inlineValues && !fitsInFile(stream, entry.value, uint64_t(count) * valueSize))
        return nullptr;

    // count is bounded by the file size here, so the block size fits.
    const uint64_t bytes = (uint64_t(count) + 1) * 4;
    if (bytes > 0xFFFFFFFFu) return nullptr;
    uint32_t* values = static_cast<uint32_t*>(hostAlloc(static_cast<uint32_t>(bytes)));
    if (!values) return nullptr;
    values[count] = 0;

    if (count == 1) {
        values[0] = entry.value;
    } else if (inlineValues) {
        uint16_t halves[2];
        std::memcpy(halves, &entry.value, 4);
        values[0] = halves[0];
        values[1] = halves[1];
    } else if (count != 0) {
        // Read into the block's tail and widen forwards in place.
        uint8_t* raw = reinterpret_cast<uint8_t*>(values) + (shorts ? 2u * count : 0u);
        if (!seekAndRead(stream, entry.value, raw, count * valueSize)) {
            hostFree(values);
            return nullptr;
        }
        const bool big = stream.bigEndian();
        if (shorts) {
            for (uint32_t i = 0; i < count; ++i) values[i] = load16(raw + 2 * i, big);
        } else if (big) {
            for (uint32_t i = 0; i < count; ++i) values[i] = swap32(values[i]);
        }
    }
    return values;
}

bool readShortValues(const TiffStream& stream, const IfdEntry& entry, uint16_t* out, uint32_t n) {
    if (n <= 2) {
        if (n == 1) {
            out[0] = static_cast<uint16_t>(entry.value);
        } else if (n == 2) {
            std::memcpy(out, &entry.value, 4);
        }
        return true;
    }
    if (!seekAndRead(stream, entry.value, out, 2 * n)) return false;
    if (stream.bigEndian()) swapValueArray(out, TYPE_SHORT, n);
    return true;
}

bool readRationals(const TiffStream& stream, uint32_t offset, Rational* out, uint32_t n) {
    if (!seekAndRead(stream, offset, out, 8 * n)) return false;
    if (stream.bigEndian()) swapValueArray(out, TYPE_RATIONAL, n);
    return true;
}
