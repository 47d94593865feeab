// The rows of a page into its strips: raw rows handed to the strip writer
// as they come, PackBits rows (each coded by itself) a strip at a time, or
// LZW (the page as one stream) a full output buffer at a time.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/file_writer.h"
#include "host/host_block.h"
#include "save/lzw_encoder.h"
#include "save/strip_layout.h"
#include "save/strip_writer.h"

class RowCoder {
public:
    RowCoder(StripCoding coding, FileWriter& out, const StripArrays& arrays,
             const StripLayout& layout, uint32_t rowBytes);
    ~RowCoder();
    RowCoder(const RowCoder&) = delete;
    RowCoder& operator=(const RowCoder&) = delete;

    // Gets the coder's buffers and state. FLT_ERR_NOMEM when the host
    // refuses them (for LZW, an output buffer of 1920 bytes).
    [[nodiscard]] Status begin();
    // One row of rowBytes bytes, in page order.
    [[nodiscard]] Status addRow(const uint8_t* row);
    // After the last row: the last strip and every strip's real values.
    [[nodiscard]] Status finish();

private:
    [[nodiscard]] Status endStrip();
    static Status toStrip(void* coder, const uint8_t* bytes, uint32_t count);

    StripCoding coding_;
    StripWriter strips_;
    StripLayout layout_;
    uint32_t rowBytes_;
    HostBlock<uint8_t> buffer_;  // a strip's rows, PackBits-coded
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;          // bytes of the buffer in use
    uint32_t rowsInStrip_ = 0;
    LzwParameters lzw_;          // the LZW output buffer, emptied into the strip
    LzwWriterState* lzwState_ = nullptr;
};
