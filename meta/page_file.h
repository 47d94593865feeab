// A named TIFF file opened through the host and walked to one of its pages,
// for the calls that open the file themselves. The file is closed when the
// PageFile goes, on every path.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "meta/directory_reader.h"
#include "tiff/tiff_stream.h"

class PageFile {
public:
    PageFile() = default;
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Opens `name` with the host's open flags and mode, checks the header
    // and walks to page `page` (from 1; 0 and 1 mean the first page; a page
    // beyond the last one reaches the last). FLT_ERR_NO_FILENAME for a null
    // name, FLT_ERR_OPEN when the host refuses the file; otherwise the
    // status of the size, the header or the walk.
    Status open(const char* name, uint32_t flags, uint32_t mode, uint32_t page);

    // Walks again from the first IFD, to page `page` as open() does.
    Status walkTo(uint32_t page);

    TiffStream& stream() { return stream_; }
    const TiffStream& stream() const { return stream_; }
    // The page the walk reached, from 1.
    uint32_t pageReached() const { return pageReached_; }
    // The IFD of that page.
    Directory page() const { return currentDirectory(stream_); }

private:
    TiffStream stream_;
    uint32_t pageReached_ = 0;
    uint32_t firstIfd_ = 0;
    uint16_t firstCount_ = 0;
};

// A host page number (0 and negatives mean the first page) as the walk
// takes it.
inline uint32_t wantedPage(int32_t pageNumber) {
    return pageNumber < 1 ? 1u : static_cast<uint32_t>(pageNumber);
}
