/*
 * Collects bytes in a fixed buffer and passes them to the file writer in blocks. put drains only
 * when it needs room, so the last bytes stay in memory until flush is called.
 */
#include "siblings/shared/file_output.h"

#include <cstring>

Status FileOutput::open(int32_t handle, uint32_t capacity) {
    writer_ = FileWriter(handle, false);
    // With a capacity of 0, put would copy nothing on each turn and never end.
    capacity_ = capacity ? capacity : 1;
    used_ = 0;
    status_ = FLT_OK;
    return buffer_.allocate(capacity_) ? FLT_OK : FLT_ERR_NOMEM;
}

void FileOutput::drain() {
    if (used_ != 0 && status_ == FLT_OK) status_ = writer_.write(buffer_.get(), used_);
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
    return status_;
}
