// Reading what one directory holds: its entry count, the entry that carries
// a tag, and the bytes of a value, each at an absolute position checked
// against the size of the file. Entries come back in host order.
#pragma once

#include <cstdint>

#include "qxtif/status.h"
#include "tiff/tiff_stream.h"

// One directory of the file: where its entries start and how many it has.
struct Directory {
    uint32_t offset = 0;      // of its entry count
    uint32_t entryCount = 0;
    uint64_t firstEntry() const { return uint64_t(offset) + 2; }
};

// The page IFD the stream stands on.
inline Directory currentDirectory(const TiffStream& stream) {
    return Directory{stream.ifdOffset, stream.entryCount};
}

// Reads n bytes at `offset` into out. FLT_ERR_READ when they do not all lie
// inside the file or the read is short, FLT_ERR_SEEK when the position
// cannot be set.
Status readAt(const TiffStream& stream, uint64_t offset, void* out, uint32_t n);

// The 16-bit entry count of the directory at `offset`, in host order.
Status readEntryCount(const TiffStream& stream, uint32_t offset, uint16_t& count);

// Searches the directory's entries, in file order, for the first one with
// `tag`: 1 with the entry (and, when asked, its file position), 0 when none
// has it, or the status of a read that failed. Entries that run past the
// end of the file are FLT_ERR_READ unless the tag was found before them.
Status findEntry(const TiffStream& stream, const Directory& directory, uint16_t tag,
                 IfdEntry& entry, uint32_t* entryPos = nullptr);

// Bytes of the entry's values: count x the type's size, 0 for a type
// outside 1..12. In 64 bits: a hostile count cannot wrap it.
uint64_t valueByteSize(const IfdEntry& entry);

// Whether the entry's values sit in its value field rather than at the
// offset it holds.
inline bool valuesInline(const IfdEntry& entry) { return valueByteSize(entry) <= 4; }
