#include "tiff/tiff_header.h"

#include "host/host_file.h"
#include "tiff/byte_order.h"

Status readTiffHeader(TiffStream& stream) {
    uint8_t header[8];
    if (!seekTo(stream.handle, 0) || !readExact(stream.handle, header, 8)) return FLT_ERR_FORMAT;

    if (header[0] == 'I' && header[1] == 'I') stream.byteOrder = 'I';
    else if (header[0] == 'M' && header[1] == 'M') stream.byteOrder = 'M';
    else return FLT_ERR_FORMAT;

    const bool big = stream.bigEndian();
    uint16_t version = load16(header + 2, big);
    if (version != kTiffVersion && version != kG4VariantVersion) return FLT_ERR_FORMAT;
    stream.version = version;
    stream.ifdOffset = load32(header + 4, big);
    stream.linkPos = 4;

    uint8_t count[2];
    if (!seekTo(stream.handle, stream.ifdOffset) || !readExact(stream.handle, count, 2))
        return FLT_ERR_FORMAT;
    stream.entryCount = load16(count, big);
    stream.entryPos = stream.ifdOffset + 2;
    return FLT_OK;
}
