// A named TIFF file opened through the host and walked to one of its pages,
// for the calls that open the file themselves. The file is closed when the
// PageFile goes, on every path.
#pragma once

#include <cstdint>

#include "qxtif/status.h"
#include "meta/directory_reader.h"
#include "tiff/page_opening.h"

class PageFile {
public:
    PageFile() = default;
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Opens `name` with the host's open flags and mode, checks the header
    // and walks to page `pageNumber` (from 1; 0, 1 and negative numbers mean
    // the first page; a page beyond the last one reaches the last). With
    // countPages the walk goes on and counts every page of the chain.
    // FLT_ERR_NO_FILENAME for a null name, FLT_ERR_OPEN when the host
    // refuses the file; otherwise the status of the size, the header or the
    // walk.
    [[nodiscard]] Status open(const char* name, uint32_t flags, uint32_t mode, int32_t pageNumber,
                              bool countPages = false);

    int32_t handle() const { return handle_; }
    const TiffStream& stream() const { return opened_.stream; }
    // The page the walk reached, from 1.
    uint32_t pageReached() const { return opened_.page; }
    // With countPages: the pages of the chain.
    uint32_t totalPages() const { return opened_.totalPages; }
    // The IFD of the page reached.
    Directory page() const { return currentDirectory(opened_.stream); }

private:
    int32_t handle_ = -1;
    OpenedPage opened_;
};
