#include "load/packbits_decoder.h"

#include <cstring>


namespace {

// The longest piece of one control byte: a literal of 128 bytes after it.
constexpr uint32_t kLongestPiece = 1 + 128;

uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Pieces are copied and filled in blocks of 32 bytes, which compile to
// vector moves: a library call or a string instruction per piece of at
// most 128 bytes costs more than the copy itself. The blocks reach up to
// 31 bytes past the piece; callers check that both sides have that room.
constexpr uint32_t kBlock = 32;

uint32_t roundedToBlocks(uint32_t n) { return (n + kBlock - 1) & ~(kBlock - 1); }

void copyBlocks(uint8_t* out, const uint8_t* in, uint32_t n) {
    for (uint32_t i = 0; i < n; i += kBlock) std::memcpy(out + i, in + i, kBlock);
}

void fillBlocks(uint8_t* out, uint8_t value, uint32_t n) {
    uint8_t block[kBlock];
    std::memset(block, value, kBlock);
    for (uint32_t i = 0; i < n; i += kBlock) std::memcpy(out + i, block, kBlock);
}

bool takeByte(ByteRange& in, uint8_t& byte) {
    uint32_t available;
    const uint8_t* p = in.window(available);
    if (available == 0) return false;
    byte = *p;
    in.advance(1);
    return true;
}

// Whole pieces that lie inside the buffer, with no check for a refill
// between them: the common case, where nearly all the time goes. A literal
// is read in blocks only from the 128 bytes that follow its control byte,
// all inside the buffer; blocks are written only where the row still has
// room for them (what they write past the piece is overwritten by the
// pieces that follow). Stops before a piece that would start `budget` or
// more bytes on.
uint32_t decodeBuffered(uint8_t* out, uint32_t wanted, uint32_t& produced, ByteRange& in,
                        uint64_t budget) {
    uint32_t available;
    const uint8_t* const start = in.window(available);
    if (available < kLongestPiece) return 0;
    const uint8_t* p = start;
    const uint8_t* const end = start + available;
    while (produced < wanted && uint32_t(end - p) >= kLongestPiece && uint64_t(p - start) < budget) {
        const uint32_t n = *p++;
        const uint32_t room = wanted - produced;
        if (n < 128) {
            const uint32_t length = n + 1;
            if (roundedToBlocks(length) <= room) {
                copyBlocks(out + produced, p, length);
                produced += length;
            } else {
                const uint32_t kept = smaller(length, room);
                std::memcpy(out + produced, p, kept);
                produced += kept;
            }
            p += length;
        } else if (n > 128) {
            const uint32_t length = 257 - n;
            if (roundedToBlocks(length) <= room) {
                fillBlocks(out + produced, *p, length);
                produced += length;
            } else {
                const uint32_t kept = smaller(length, room);
                std::memset(out + produced, *p, kept);
                produced += kept;
            }
            ++p;
        }
    }
    const uint32_t used = static_cast<uint32_t>(p - start);
    in.advance(used);
    return used;
}

// One control byte and its operand, refilling wherever needed; a literal
// may cross any number of refills, and what does not fit the row is taken
// and dropped. False when the input ran out.
bool decodePiece(uint8_t* out, uint32_t wanted, uint32_t& produced, ByteRange& in,
                 uint64_t& consumed) {
    uint8_t control;
    if (!takeByte(in, control)) return false;
    ++consumed;
    const uint32_t n = control;
    if (n == 128) return true;
    if (n < 128) {
        uint32_t length = n + 1;
        while (length > 0) {
            uint32_t available;
            const uint8_t* p = in.window(available);
            if (available == 0) return false;
            const uint32_t take = smaller(length, available);
            const uint32_t kept = smaller(take, wanted - produced);
            std::memcpy(out + produced, p, kept);
            produced += kept;
            in.advance(take);
            length -= take;
            consumed += take;
        }
        return true;
    }
    uint8_t value;
    if (!takeByte(in, value)) return false;
    ++consumed;
    const uint32_t kept = smaller(257 - n, wanted - produced);
    std::memset(out + produced, value, kept);
    produced += kept;
    return true;
}

}  // namespace

uint64_t unpackBitsRow(uint8_t* output, uint32_t wanted, ByteRange& input) {
    // A piece takes at most two bytes per byte it produces (a literal of
    // one), and the row's last piece at most 129, so a row that takes more
    // than twice its size and a margin holds pieces that produce nothing
    // (no-ops in a damaged stream): it ends there, and the work of a page
    // stays in proportion to its rows, not to what its strips claim.
    const uint64_t limit = 2 * uint64_t(wanted) + 256;
    uint64_t consumed = 0;
    uint32_t produced = 0;
    while (produced < wanted && consumed < limit) {
        consumed += decodeBuffered(output, wanted, produced, input, limit - consumed);
        if (produced >= wanted) break;
        if (!decodePiece(output, wanted, produced, input, consumed)) break;
    }
    // The data ended inside the row: nothing old reaches the host.
    if (produced < wanted) std::memset(output + produced, 0, wanted - produced);
    return consumed;
}
