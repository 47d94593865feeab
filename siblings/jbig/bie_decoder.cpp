#include "siblings/jbig/bie_decoder.h"

#include "host/sizes.h"

namespace {

// Rows the decoder keeps: the current one and the two it reads contexts from.
constexpr uint32_t kRowsKept = 3;

}  // namespace

Status BieDecoder::prepare(const BieHeader& header) {
    header_ = header;
    const std::optional<uint32_t> rowBytes = packedRowBytes(header.width, 1);
    if (!rowBytes) return FLT_ERR_NOMEM;
    lineBytes_ = *rowBytes;
    const std::optional<uint32_t> bytes = checkedProduct(lineBytes_, kRowsKept);
    if (!bytes || !lines_.allocate(*bytes)) return FLT_ERR_NOMEM;
    return FLT_OK;
}

int BieDecoder::lineOut(const jbg85_dec_state*, unsigned char* start, size_t length,
                        unsigned long y, void* self) {
    BieDecoder& decoder = *static_cast<BieDecoder*>(self);
    // Any answer but 0 interrupts the decoder after this row.
    return decoder.sink_(decoder.context_, start, static_cast<uint32_t>(length),
                         static_cast<uint32_t>(y))
               ? 0
               : 1;
}

Status BieDecoder::decode(ByteRange& input, BieRowSink sink, void* context) {
    sink_ = sink;
    context_ = context;
    jbg85_dec_state state;
    jbg85_dec_init(&state, lines_.get(), size_t(lineBytes_) * kRowsKept, &BieDecoder::lineOut,
                   this);
    int result = jbg85_dec_in(&state, header_.bytes, kBieHeaderSize, nullptr);
    // The table is for higher resolution layers, which a single-layer BIE
    // has none of.
    if (result == JBG_EAGAIN && input.skip(header_.tableBytes) < header_.tableBytes)
        return input.status();
    input.reverseBitOrder(header_.reversed);
    while (result == JBG_EAGAIN) {
        uint32_t size;
        const uint8_t* block = input.window(size);
        if (size == 0) {
            if (input.failed()) return input.status();
            // A BIE of variable length may end without saying so.
            jbg85_dec_end(&state);
            break;
        }
        input.advance(size);
        // jbigkit takes the data as unsigned char * but only reads it.
        result = jbg85_dec_in(&state, const_cast<uint8_t*>(block), size, nullptr);
    }
    // JBG_EOK: the BIE ended; JBG_EOK_INTR: the sink stopped; anything
    // else: the data is damaged from here on.
    return FLT_OK;
}
