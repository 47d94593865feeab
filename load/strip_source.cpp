#include "load/strip_source.h"

namespace {

// Padding between strips that still counts as following directly.
constexpr uint32_t kAlignmentGap = 64;

}  // namespace

StripSource::StripSource(const PageReader& reader)
    : reader_(reader), count_(reader.descriptor->stripCount), single_(count_ == 1) {
    range_.attach(reader.handle, reader.fileSize);
}

Status StripSource::prepare() { return range_.stage(stripStagingFor(reader_.fileSize)); }

uint32_t AdjacentStrips::runEnd(const PageReader& reader, uint32_t index) {
    if (end_ != 0 && index >= first_ && index <= last_) return end_;
    const uint32_t* offsets = reader.stripOffsets;
    const uint32_t* counts = reader.stripByteCounts;
    const uint32_t n = reader.descriptor->stripCount;
    first_ = last_ = index;
    // The driver cut every count to the file's end: the sums stay inside it.
    end_ = offsets[index] + counts[index];
    while (last_ + 1 < n && offsets[last_ + 1] >= end_ && offsets[last_ + 1] - end_ <= kAlignmentGap) {
        ++last_;
        end_ = offsets[last_] + counts[last_];
    }
    return end_;
}

void StripSource::enter(uint64_t index) {
    if (index >= count_) {
        next_ = count_;
        left_ = 0;
        range_.select(0, 0);
        return;
    }
    const uint32_t i = static_cast<uint32_t>(index);
    const uint32_t offset = reader_.stripOffsets[i];
    next_ = i + 1;
    if (single_) {
        left_ = reader_.fileSize > offset ? reader_.fileSize - offset : 0;
        range_.select(offset, reader_.fileSize);
        return;
    }
    // The driver cut every byte count to the file's end.
    left_ = reader_.stripByteCounts[i];
    range_.select(offset, offset + left_, runs_.runEnd(reader_, i));
}

uint32_t StripSource::read(uint8_t* to, uint32_t wanted, bool skip, bool newBand, bool anchored) {
    const bool padByteOnly = newBand && left_ == 1 && wanted > 1;
    if (!anchored && (left_ == 0 || padByteOnly)) {
        // A strip of no bytes holds no rows of a sequence: the move passes
        // over it with its offset and its count together.
        do {
            if (next_ >= count_) return 0;
            enter(next_);
        } while (left_ == 0);
    }
    const uint32_t n = wanted < left_ ? wanted : left_;
    const uint32_t got = skip ? range_.skip(n) : range_.take(to, n);
    left_ -= got;
    return got;
}
