// Decodes the rows of a private file, raw or run-length coded, one at a
// time. Damaged or missing data never fails: a row gets whatever bytes
// arrived and zeros after them. A seek or read of the file that fails does:
// status() says so from the row it happened in.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "siblings/private/private_format.h"
#include "host/byte_range.h"

class PrivateRowReader {
public:
    Status open(int32_t handle, const PrivateHeader& header);

    // Decodes the next row of the file: its first `keep` bytes go to `row`
    // (zeros where the data ends early), the rest of it is passed over.
    void readRow(uint8_t* row, uint32_t keep);

    // FLT_OK, or FLT_ERR_SEEK or FLT_ERR_READ after a failed file access.
    Status status() const { return input_.status(); }

private:
    uint32_t decodeRunLength(uint8_t* row, uint32_t keep);

    ByteRange input_;
    PrivateCoding coding_ = PrivateCoding::Raw;
    uint32_t rowBytes_ = 0;
};
