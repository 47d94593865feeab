#include "meta/page_file.h"

#include "host/host_file.h"
#include "host/host_kernel.h"
#include "tiff/tiff_header.h"

PageFile::~PageFile() {
    if (stream_.handle >= 0) hostClose(stream_.handle);
}

Status PageFile::open(const char* name, uint32_t flags, uint32_t mode, uint32_t page) {
    stream_.handle = hostOpen(name, flags, mode);
    if (stream_.handle < 0) {
        stream_.handle = -1;
        return FLT_ERR_OPEN;
    }
    const int32_t size = fileSizeOf(stream_.handle);
    if (size < 0) return FLT_ERR_SEEK;
    stream_.endPos = static_cast<uint32_t>(size);

    Status status = readTiffHeader(stream_);
    if (status != FLT_OK) return status;
    pageReached_ = page;
    uint32_t entryPos = stream_.ifdOffset + 2;
    status = seekToPage(stream_, pageReached_, entryPos);
    if (status != FLT_OK) return status;
    stream_.entryPos = entryPos;
    return FLT_OK;
}
