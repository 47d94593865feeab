/*
 * Builds LZW code streams bit by bit while running a model of the decoder beside them, so each
 * code goes out at the width the decoder will expect. In LzwStreamBuilder, code() resolves a code
 * to its string, writes it, and only then adds the dictionary entry that may widen the next code.
 * lzwCompress drives the builder with a greedy match and keeps its own table from prefix and byte
 * to code.
 */
#include "support/lzw_streams.h"

#include <cstddef>
#include <unordered_map>

namespace testkit {

namespace {

constexpr uint32_t kTableLimit = 8191;

// The highest next free code that still fits the width. At 9 bits this is 510, or 511 in the old
// style, so the code after entry 510 (old style: 511) is the first with 10 bits.
uint32_t threshold(uint32_t width, bool oldStyle) {
    if (oldStyle) return width >= 12 ? 0xFFFFFFFFu : (1u << width) - 1;
    return (1u << width) - 2;
}

}  // namespace

std::vector<std::vector<uint8_t>> LzwStreamBuilder::initialDictionary() {
    std::vector<std::vector<uint8_t>> dict(8192);
    for (uint32_t i = 0; i < 256; ++i) dict[i] = {uint8_t(i)};
    return dict;
}

void LzwStreamBuilder::putBits(uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t bit = oldStyle_ ? i : width - 1 - i;
        bits_.push_back(uint8_t((value >> bit) & 1));
    }
}

// A wide step: the value one bit short, then its last bit; the decoder is
// one bit wider afterwards. Clear and EndOfInformation are read before it.
void LzwStreamBuilder::put(uint32_t value) {
    if (wide_ && value != 256 && value != 257) {
        putBits(value >> 1, width_);
        putBits(value & 1, 1);
        ++width_;
        wide_ = false;
        return;
    }
    putBits(value, width_);
}

// Clear itself still goes out at the old width; the reset to 9 bits applies from the next code on.
// Old strings stay in dict_ but are out of reach, because code() compares with nextFree_ first.
void LzwStreamBuilder::clear() {
    putBits(256, width_);
    width_ = 9;
    nextFree_ = 258;
    wide_ = false;
    afterClear_ = true;
    previous_.clear();
}

void LzwStreamBuilder::raw(uint32_t value) { putBits(value, width_); }

void LzwStreamBuilder::end() { putBits(257, width_); }

const std::vector<uint8_t>& LzwStreamBuilder::code(uint32_t c) {
    if (c < 256) {
        current_ = {uint8_t(c)};
    } else if (c < nextFree_ && c >= 258) {
        current_ = dict_[c];
    } else {
        // The code about to be defined: after the string "ab" it stands for "aba", the same string
        // that is stored as its entry below.
        current_ = previous_;
        current_.push_back(previous_.empty() ? 0 : previous_[0]);
    }
    put(c);
    if (!afterClear_ && nextFree_ < kTableLimit) {
        std::vector<uint8_t> entry = previous_;
        entry.push_back(current_[0]);
        dict_[nextFree_] = std::move(entry);
        if (++nextFree_ > threshold(width_, oldStyle_)) {
            if (width_ + 1 < 13)
                ++width_;
            else if (!oldStyle_)
                wide_ = true;
        }
    }
    afterClear_ = false;
    previous_ = current_;
    output_.insert(output_.end(), current_.begin(), current_.end());
    return current_;
}

std::vector<uint8_t> LzwStreamBuilder::bytes() const {
    std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
        if (bits_[i]) out[i / 8] |= uint8_t(oldStyle_ ? 1u << (i % 8) : 0x80u >> (i % 8));
    return out;
}

// The table here runs one entry ahead of the builder's, which adds an entry only when the
// following code arrives. A match may therefore use the newest code at once, and the builder
// resolves it as its next free code.
std::vector<uint8_t> lzwCompress(const std::vector<uint8_t>& data, bool oldStyle,
                                 uint32_t clearAt) {
    LzwStreamBuilder builder(oldStyle);
    builder.clear();
    if (data.empty()) {
        builder.end();
        return builder.bytes();
    }
    std::unordered_map<uint32_t, uint32_t> dict;
    uint32_t next = 258;
    uint32_t w = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
        const uint32_t key = w << 8 | data[i];
        const auto found = dict.find(key);
        if (found != dict.end()) {
            w = found->second;
            continue;
        }
        builder.code(w);
        // Old style: entries past 4095 are counted but cannot be written.
        if (next < kTableLimit) {
            if (!oldStyle || next < 4096) dict.emplace(key, next);
            ++next;
        }
        // Must come before the Clear: the pending match is then a single literal, which stays
        // valid in the emptied dictionary.
        w = data[i];
        if (clearAt != 0 && next == clearAt) {
            builder.clear();
            dict.clear();
            next = 258;
        }
    }
    builder.code(w);
    builder.end();
    return builder.bytes();
}

}  // namespace testkit
