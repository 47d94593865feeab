#include "siblings/shared/file_output.h"

#include <cstring>

#include "host/host_kernel.h"

Status FileOutput::open(int32_t handle, uint32_t capacity) {
    handle_ = handle;
    capacity_ = capacity ? capacity : 1;
    used_ = 0;
    failed_ = false;
    return buffer_.allocate(capacity_) ? FLT_OK : FLT_ERR_NOMEM;
}

void FileOutput::drain() {
    if (used_ != 0 && !failed_) failed_ = hostWrite(handle_, buffer_.get(), used_) != used_;
    // After a failure nothing more is written: the bytes are dropped.
    used_ = 0;
}

void FileOutput::put(const uint8_t* bytes, uint32_t n) {
    while (n != 0) {
        if (used_ == capacity_) drain();
        const uint32_t room = capacity_ - used_;
        const uint32_t step = n < room ? n : room;
        std::memcpy(buffer_.get() + used_, bytes, step);
        used_ += step;
        bytes += step;
        n -= step;
    }
}

Status FileOutput::flush() {
    drain();
    return failed_ ? FLT_ERR_WRITE : FLT_OK;
}
