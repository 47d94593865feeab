/*
 * Opens a named file through the host, walks it to a page and closes it on destruction.
 */
#include "meta/page_file.h"

#include "qxtif/host_kernel.h"

PageFile::~PageFile() {
    if (handle_ >= 0) hostClose(handle_);
}

Status PageFile::open(const char* name, uint32_t flags, uint32_t mode, int32_t pageNumber,
                      bool countPages) {
    if (!name) return FLT_ERR_NO_FILENAME;
    const int32_t handle = hostOpen(name, flags, mode);
    if (handle < 0) return FLT_ERR_OPEN;
    // Stored before the walk, so a failed walk still gets the file closed.
    handle_ = handle;
    return openChainAt(handle_, pageNumber, opened_, countPages);
}
