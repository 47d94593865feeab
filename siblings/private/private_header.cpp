/*
 * Converts between the 32-byte header at the front of a private file and PrivateHeader, one byte
 * at a time in little-endian order, so the machine's own byte order and alignment play no part.
 * Reading measures the file, takes the header in one piece and refuses values out of range, which
 * lets the row decoder calculate with the fields unchecked. Writing checks nothing and relies on
 * its caller for valid values.
 */
#include "siblings/private/private_format.h"

#include "host/byte_range.h"
#include "host/file_io.h"

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t le32(const uint8_t* p) {
    // Each byte is widened before its shift: as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

bool hasMagic(const uint8_t* bytes) {
    for (int i = 0; i < 4; ++i)
        if (bytes[i] != kPrivateMagic[i]) return false;
    return true;
}

bool validDimension(uint32_t value) { return value >= 1 && value <= kPrivateMaxDimension; }

}  // namespace

Status readPrivateHeader(int32_t handle, PrivateHeader& header) {
    uint32_t fileSize = 0;
    if (const Status s = measureFile(handle, fileSize); s != FLT_OK) return s;
    ByteRange range;
    range.attach(handle, fileSize);
    range.select(0, kPrivateHeaderSize);
    uint8_t bytes[kPrivateHeaderSize];
    const uint32_t got = range.take(bytes, kPrivateHeaderSize);
    if (range.failed()) return range.status();
    // The count is tested first because bytes beyond it may be unset. A 3-byte file is not
    // recognised, while a 20-byte file that has the magic is a read error.
    if (got < 4 || !hasMagic(bytes)) return FLT_NOT_RECOGNISED;
    if (got < kPrivateHeaderSize) return FLT_ERR_READ;

    header.fileSize = fileSize;
    header.dataOffset = le16(bytes + 6);
    header.width = le32(bytes + 8);
    header.height = le32(bytes + 12);
    header.bitsPerPixel = le16(bytes + 16);
    const uint16_t coding = le16(bytes + 18);
    header.xResolution = le32(bytes + 20);
    header.yResolution = le32(bytes + 24);

    if (le16(bytes + 4) != kPrivateVersion) return FLT_ERR_FORMAT;
    // The upper bound keeps fileSize - dataOffset in PrivateRowReader::open from wrapping.
    // Equality passes: such a file has no row bytes, and its rows decode as zeros.
    if (header.dataOffset < kPrivateHeaderSize || header.dataOffset > fileSize)
        return FLT_ERR_FORMAT;
    if (!validDimension(header.width) || !validDimension(header.height)) return FLT_ERR_FORMAT;
    if (header.bitsPerPixel != 1 && header.bitsPerPixel != 8 && header.bitsPerPixel != 24)
        return FLT_ERR_FORMAT;
    if (coding != static_cast<uint16_t>(PrivateCoding::Raw) &&
        coding != static_cast<uint16_t>(PrivateCoding::RunLength))
        return FLT_ERR_FORMAT;
    // Info and load hand these on as int32_t, where larger values would turn negative.
    if (header.xResolution > 0x7FFFFFFFu || header.yResolution > 0x7FFFFFFFu)
        return FLT_ERR_FORMAT;
    header.coding = static_cast<PrivateCoding>(coding);
    // At most 2^24 pixels of 24 bits: the row fits 32 bits with room to spare.
    header.rowBytes = static_cast<uint32_t>((uint64_t(header.width) * header.bitsPerPixel + 7) / 8);
    return FLT_OK;
}

void encodePrivateHeader(const PrivateHeader& header, uint8_t (&bytes)[kPrivateHeaderSize]) {
    for (int i = 0; i < 4; ++i) bytes[i] = kPrivateMagic[i];
    put16(bytes + 4, kPrivateVersion);
    put16(bytes + 6, kPrivateHeaderSize);
    put32(bytes + 8, header.width);
    put32(bytes + 12, header.height);
    put16(bytes + 16, header.bitsPerPixel);
    put16(bytes + 18, static_cast<uint16_t>(header.coding));
    put32(bytes + 20, header.xResolution);
    put32(bytes + 24, header.yResolution);
    put32(bytes + 28, 0);
}
