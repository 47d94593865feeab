/*
 * Validates the header and leaves the stream on the first IFD, where a chain walk starts. Fields
 * are filled as checks pass, so after a failure byteOrder and version may be set while the IFD
 * fields keep their earlier values.
 */
#include "tiff/tiff_header.h"

#include "host/file_io.h"
#include "tiff/byte_order.h"
#include "tiff/ifd_values.h"

namespace {

constexpr uint32_t kHeaderSize = 8;

}  // namespace

Status readTiffHeader(TiffStream& stream) {
    uint8_t header[kHeaderSize];
    if (stream.endPos < kHeaderSize) return FLT_ERR_FORMAT;
    const Status read = readAt(stream.handle, 0, header, kHeaderSize);
    if (read != FLT_OK) return read;

    if (header[0] == 'I' && header[1] == 'I') stream.byteOrder = 'I';
    else if (header[0] == 'M' && header[1] == 'M') stream.byteOrder = 'M';
    else return FLT_ERR_FORMAT;

    // The mark must be known before any wider field is decoded: bytes 2A 00 give 42 under 'I' but
    // 10752 under 'M'.
    const bool big = stream.bigEndian();
    const uint16_t version = load16(header + 2, big);
    if (version != kTiffVersion && version != kG4VariantVersion) return FLT_ERR_FORMAT;
    stream.version = version;
    const uint32_t first = load32(header + 4, big);
    // Offset 8, right behind the header, is the lowest accepted.
    if (first < kHeaderSize || !fitsInFile(stream, first, 2)) return FLT_ERR_FORMAT;

    uint8_t count[2];
    const Status countRead = readAt(stream.handle, first, count, 2);
    if (countRead != FLT_OK) return countRead;
    stream.ifdOffset = stream.firstIfdOffset = first;
    stream.entryCount = load16(count, big);
    stream.entryPos = first + 2;
    stream.linkPos = 4;
    return FLT_OK;
}
