// Decoding the rows of a BIE with jbigkit's T.85 decoder: the header, then
// the rest of the input in blocks as it arrives, each row handed to a sink
// as soon as it is complete.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/byte_range.h"
#include "host/host_block.h"
#include "siblings/jbig/bie_header.h"
#include "siblings/jbig/jbigkit.h"

// Receives row y (rowBytes bytes, pad bits 0) and answers true to go on,
// false to stop decoding.
using BieRowSink = bool (*)(void* context, const uint8_t* row, uint32_t rowBytes, uint32_t y);

class BieDecoder {
public:
    // The rows' memory: three rows of the header's width. FLT_ERR_NOMEM
    // when it cannot be had.
    [[nodiscard]] Status prepare(const BieHeader& header);

    // Decodes from `input`, which stands right after the header (and turns
    // its bytes round when the BIE is stored bit-reversed), until the
    // BIE ends, the data ends or is damaged, or the sink stops. Damage is
    // not a failure: the rows before it have been handed over. FLT_OK, or
    // the input's I/O failure.
    [[nodiscard]] Status decode(ByteRange& input, BieRowSink sink, void* context);

private:
    static int lineOut(const jbg85_dec_state* state, unsigned char* start, size_t length,
                       unsigned long y, void* self);

    BieHeader header_ = {};
    HostBlock<uint8_t> lines_;
    uint32_t lineBytes_ = 0;
    BieRowSink sink_ = nullptr;
    void* context_ = nullptr;
};
