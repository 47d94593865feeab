#include "siblings/private/private_rows.h"

#include <cstring>

namespace {

// The data after the header is read in blocks of this size.
constexpr uint32_t kInputBlock = 64 * 1024;

uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

Status PrivateRowReader::open(int32_t handle, const PrivateHeader& header) {
    coding_ = header.coding;
    rowBytes_ = header.rowBytes;
    input_.attach(handle, header.fileSize);
    const Status status = input_.stage(smaller(kInputBlock, header.fileSize - header.dataOffset));
    input_.select(header.dataOffset, header.fileSize);
    return status;
}

void PrivateRowReader::readRow(uint8_t* row, uint32_t keep) {
    keep = smaller(keep, rowBytes_);
    uint32_t stored;
    if (coding_ == PrivateCoding::Raw) {
        stored = input_.take(row, keep);
        // The rest of a wider file row is passed over; a short skip shows
        // in the next row's read.
        if (stored == keep) static_cast<void>(input_.skip(rowBytes_ - keep));
    } else {
        stored = decodeRunLength(row, keep);
    }
    std::memset(row + stored, 0, keep - stored);
}

// Runs: a control byte c below 0x80 is followed by c + 1 literal bytes; a
// control byte c from 0x80 by one byte repeated c - 0x7E times. A run that
// passes the end of the row is cut there; the next row starts with a new
// control byte. Returns how many of the first `keep` bytes were stored.
uint32_t PrivateRowReader::decodeRunLength(uint8_t* row, uint32_t keep) {
    uint32_t produced = 0;
    while (produced < rowBytes_) {
        uint8_t control;
        if (!input_.takeByte(control)) break;
        const uint32_t space = rowBytes_ - produced;
        const uint32_t room = produced < keep ? keep - produced : 0;
        if (control < 0x80) {
            const uint32_t length = control + 1u;
            const uint32_t used = smaller(length, space);
            const uint32_t store = smaller(used, room);
            const uint32_t got = input_.take(row + produced, store);
            if (got < store) return produced + got;
            if (input_.skip(length - store) < length - store) {
                produced += used;
                break;
            }
            produced += used;
        } else {
            uint8_t value;
            if (!input_.takeByte(value)) break;
            const uint32_t used = smaller(control - 0x7Eu, space);
            std::memset(row + produced, value, smaller(used, room));
            produced += used;
        }
    }
    return smaller(produced, keep);
}
