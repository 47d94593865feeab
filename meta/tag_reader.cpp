/*
 * Looks up one tag in the chosen page's directory and hands out its type, count and values, each
 * only where the caller gave a place for it.
 */
#include "meta/tag_reader.h"

#include <cstring>

#include "qxtif/host_kernel.h"
#include "host/sizes.h"
#include "meta/page_file.h"
#include "tiff/byte_order.h"

Status readTag(const TagRequest& request) {
    PageFile file;
    Status status = file.open(request.fileName, HOST_OPEN_READ, HOST_MODE_READ,
                              request.options.pageNumber);
    if (status != FLT_OK) return status;
    const TiffStream& stream = file.stream();

    const uint16_t tag = request.tagNumber;
    // Answered after the opening, so a file that cannot be opened reports its own error even for
    // tag 0.
    if (tag == 0) return 0;
    IfdEntry entry;
    status = findEntry(stream, file.page(), tag, entry);
    if (status != 1) return status;

    // The host's cells may sit anywhere.
    if (uint16_t* typeOut = request.typeOut) std::memcpy(typeOut, &entry.type, sizeof entry.type);
    if (uint32_t* countOut = request.countOut)
        std::memcpy(countOut, &entry.count, sizeof entry.count);
    void* buffer = request.buffer;
    if (!buffer) return 1;

    const uint64_t size = valueByteSize(entry);
    // Must stay ahead of the 32-bit cast below, which would cut a size of 0x100000004 to 4.
    if (size > kMaxHostSize) return FLT_ERR_READ;
    if (size <= 4) {
        // Converted with the entry already.
        std::memcpy(buffer, &entry.value, static_cast<size_t>(size));
        return 1;
    }
    status = readAt(stream, entry.value, buffer, static_cast<uint32_t>(size));
    if (status != FLT_OK) return status;
    // File order reaches the caller's buffer first and is swapped there.
    if (stream.bigEndian()) swapValueArray(buffer, entry.type, entry.count);
    return 1;
}
