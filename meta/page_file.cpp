#include "meta/page_file.h"

#include "host/host_file.h"
#include "host/host_kernel.h"
#include "tiff/tiff_header.h"

PageFile::~PageFile() {
    if (stream_.handle >= 0) hostClose(stream_.handle);
}

Status PageFile::open(const char* name, uint32_t flags, uint32_t mode, uint32_t page) {
    if (!name) return FLT_ERR_NO_FILENAME;
    stream_.handle = hostOpen(name, flags, mode);
    if (stream_.handle < 0) {
        stream_.handle = -1;
        return FLT_ERR_OPEN;
    }
    const int32_t size = fileSizeOf(stream_.handle);
    if (size < 0) return FLT_ERR_SEEK;
    stream_.endPos = static_cast<uint32_t>(size);

    const Status status = readTiffHeader(stream_);
    if (status != FLT_OK) return status;
    firstIfd_ = stream_.ifdOffset;
    firstCount_ = stream_.entryCount;
    return walkTo(page);
}

Status PageFile::walkTo(uint32_t page) {
    stream_.ifdOffset = firstIfd_;
    stream_.entryCount = firstCount_;
    stream_.linkPos = 4;
    uint32_t entryPos = firstIfd_ + 2;
    stream_.entryPos = entryPos;
    pageReached_ = page;
    const Status status = seekToPage(stream_, pageReached_, entryPos);
    if (status != FLT_OK) return status;
    stream_.entryPos = entryPos;
    return FLT_OK;
}
