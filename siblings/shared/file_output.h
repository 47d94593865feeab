// Buffered writing of a sibling's output through the host's file writer,
// from the file's first byte on (under a strip view, the strip's). The
// first write that fails ends the output: later bytes are dropped and the
// failure is what flush reports.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/file_writer.h"
#include "host/host_block.h"

class FileOutput {
public:
    // FLT_ERR_NOMEM when the buffer of `capacity` bytes (at least 1) cannot
    // be allocated.
    [[nodiscard]] Status open(int32_t handle, uint32_t capacity);

    void put(const uint8_t* bytes, uint32_t n);

    // Writes what is buffered. FLT_OK when every byte put so far reached
    // the file, else the failure (FLT_ERR_WRITE, FLT_ERR_SEEK).
    [[nodiscard]] Status flush();

    // FLT_OK, or the failure that ended the output.
    Status status() const { return status_; }
    bool failed() const { return status_ != FLT_OK; }

private:
    void drain();

    HostBlock<uint8_t> buffer_;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    FileWriter writer_{-1, false};
    Status status_ = FLT_OK;
};
