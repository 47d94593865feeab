/*
 * Finds a tag by scanning a directory's entries in batches, and bounds what it reads by the end of
 * the file. findEntry works through the stream form of readAt, which checks the range in 64 bits
 * before the offset is narrowed for the handle form. Entries are returned in host order, while a
 * value that does not fit its entry stays in the file for the caller to fetch.
 */
#include "meta/directory_reader.h"

#include <cstring>

#include "host/file_io.h"
#include "tiff/byte_order.h"
#include "tiff/ifd_values.h"
#include "tiff/tiff_codes.h"

namespace {

// Entries are read in batches of this many, from a buffer on the stack.
constexpr uint32_t kEntryBatch = 32;

IfdEntry decodeEntry(const uint8_t* raw, bool bigEndian) {
    IfdEntry entry;
    std::memcpy(&entry, raw, kEntrySize);
    if (bigEndian) swapEntryFromFile(entry);
    return entry;
}

}  // namespace

Status readAt(const TiffStream& stream, uint64_t offset, void* out, uint32_t n) {
    // Comes before the range check, so findEntry can ask for 0 entries at a position past the end
    // and still reach its own test for a cut-off directory.
    if (n == 0) return FLT_OK;
    if (!fitsInFile(stream, offset, n)) return FLT_ERR_READ;
    return readAt(stream.handle, static_cast<uint32_t>(offset), out, n);
}

Status readEntryCount(const TiffStream& stream, uint32_t offset, uint16_t& count) {
    uint8_t raw[2];
    const Status status = readAt(stream, offset, raw, 2);
    if (status != FLT_OK) return status;
    count = load16(raw, stream.bigEndian());
    return FLT_OK;
}

Status findEntry(const TiffStream& stream, const Directory& directory, uint16_t tag,
                 IfdEntry& entry, uint32_t* entryPos) {
    uint8_t raw[kEntryBatch * kEntrySize];
    for (uint32_t done = 0; done < directory.entryCount;) {
        const uint32_t batch =
            directory.entryCount - done < kEntryBatch ? directory.entryCount - done : kEntryBatch;
        const uint64_t at = directory.firstEntry() + uint64_t(kEntrySize) * done;
        // Only the entries before the end of the file can be read.
        const uint64_t inFile = at < stream.endPos ? (stream.endPos - at) / kEntrySize : 0;
        // With 40 entries declared but only 35 in the file, the second batch is 8 and readable is
        // 3, so a tag among those 3 is still found.
        const uint32_t readable = inFile < batch ? static_cast<uint32_t>(inFile) : batch;
        const Status status = readAt(stream, at, raw, readable * kEntrySize);
        if (status != FLT_OK) return status;
        for (uint32_t i = 0; i < readable; ++i) {
            const IfdEntry candidate = decodeEntry(raw + i * kEntrySize, stream.bigEndian());
            if (candidate.tag != tag) continue;
            entry = candidate;
            if (entryPos) *entryPos = static_cast<uint32_t>(at + uint64_t(kEntrySize) * i);
            return 1;
        }
        if (readable < batch) return FLT_ERR_READ;
        done += batch;
    }
    return 0;
}

// Three SHORT values take 6 bytes and so lie at an offset; two take 4 and stay in the entry.
uint64_t valueByteSize(const IfdEntry& entry) {
    return uint64_t(entry.count) * tiff::fieldTypeSize(entry.type);
}
