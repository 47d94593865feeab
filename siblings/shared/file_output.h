// Buffered writing of a sibling's output through the host, from the file's
// current position on. The
// first short write ends the output: later bytes are dropped and the
// failure is what flush reports.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/host_block.h"

class FileOutput {
public:
    // FLT_ERR_NOMEM when the buffer of `capacity` bytes (at least 1) cannot
    // be allocated.
    [[nodiscard]] Status open(int32_t handle, uint32_t capacity);

    void put(const uint8_t* bytes, uint32_t n);

    // Writes what is buffered. FLT_OK when every byte put so far reached
    // the file, else FLT_ERR_WRITE.
    [[nodiscard]] Status flush();

    bool failed() const { return failed_; }

private:
    void drain();

    HostBlock<uint8_t> buffer_;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    int32_t handle_ = -1;
    bool failed_ = false;
};
