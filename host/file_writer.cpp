/*
 * Puts bytes into an open host file at a position the writer keeps itself. All output ends in
 * write, which seeks before each hostWrite and advances position_ only on success. Numbers are
 * swapped in a local copy when the file is big-endian. Patching and seekToEnd move the same
 * position_, so a caller that patches must move back before it appends.
 */
#include "host/file_writer.h"

#include <cstring>

#include "host/file_io.h"
#include "host/sizes.h"
#include "tiff/byte_order.h"
#include "tiff/tiff_codes.h"

namespace {

// Zeros and converted copies go out from a small block on the stack; a
// multiple of every value size, so a piece never splits a value.
constexpr uint32_t kPieceBytes = 512;

// Whether count values of the type change when the byte order does.
bool hasByteOrder(uint16_t type) { return tiff::fieldTypeSize(type) > 1; }

}  // namespace

Status FileWriter::write(const void* data, uint32_t n) {
    // The sum is formed in 64 bits so that it cannot wrap; a write may end exactly at
    // kMaxHostSize.
    if (uint64_t(position_) + n > kMaxHostSize) return FLT_ERR_WRITE;
    if (const Status s = seekFile(handle_, position_); s != FLT_OK) return s;
    if (n != 0 && hostWrite(handle_, data, n) != n) return FLT_ERR_WRITE;
    position_ += n;
    return FLT_OK;
}

Status FileWriter::writeAt(uint32_t position, const void* data, uint32_t n) {
    position_ = position;
    return write(data, n);
}

Status FileWriter::writeZeros(uint32_t n) {
    static constexpr uint8_t kZeros[kPieceBytes] = {};
    while (n != 0) {
        const uint32_t piece = n < kPieceBytes ? n : kPieceBytes;
        if (const Status s = write(kZeros, piece); s != FLT_OK) return s;
        n -= piece;
    }
    return FLT_OK;
}

Status FileWriter::padToEven() { return position_ % 2 != 0 ? writeZeros(1) : FLT_OK; }

void FileWriter::encode16(uint8_t* at, uint16_t value) const {
    if (bigEndian_) value = swap16(value);
    std::memcpy(at, &value, 2);
}

void FileWriter::encode32(uint8_t* at, uint32_t value) const {
    if (bigEndian_) value = swap32(value);
    std::memcpy(at, &value, 4);
}

Status FileWriter::write16(uint16_t value) {
    uint8_t bytes[2];
    encode16(bytes, value);
    return write(bytes, 2);
}

Status FileWriter::write32(uint32_t value) {
    uint8_t bytes[4];
    encode32(bytes, value);
    return write(bytes, 4);
}

Status FileWriter::patch16(uint32_t position, uint16_t value) {
    position_ = position;
    return write16(value);
}

Status FileWriter::patch32(uint32_t position, uint32_t value) {
    position_ = position;
    return write32(value);
}

Status FileWriter::writeValues(const void* values, uint16_t type, uint32_t count) {
    const uint32_t size = tiff::fieldTypeSize(type);
    const std::optional<uint32_t> total = checkedProduct(count, size);
    if (!total) return FLT_ERR_WRITE;
    // Past this test size is at least 2, so the division in the loop never meets a zero.
    if (!bigEndian_ || !hasByteOrder(type)) return write(values, *total);

    const uint8_t* from = static_cast<const uint8_t*>(values);
    uint8_t piece[kPieceBytes];
    // Three hundred 4-byte values make 1200 bytes, sent as pieces of 512, 512 and 176. A failed
    // piece ends the loop with the earlier pieces already in the file and position_ just past
    // them.
    for (uint32_t left = *total; left != 0;) {
        const uint32_t bytes = left < kPieceBytes ? left : kPieceBytes;
        std::memcpy(piece, from, bytes);
        swapValueArray(piece, type, bytes / size);
        if (const Status s = write(piece, bytes); s != FLT_OK) return s;
        from += bytes;
        left -= bytes;
    }
    return FLT_OK;
}

Status FileWriter::seekToEnd(uint32_t& end) {
    if (const Status s = measureFile(handle_, end); s != FLT_OK) return s;
    position_ = end;
    return FLT_OK;
}
