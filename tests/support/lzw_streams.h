// LZW code streams for tests, built code by code: the bits as the module's
// decoder reads them (widths growing one code early, a growth past 12 bits
// taken as a wide step), and beside them what a plain dictionary decoder
// makes of each code, which is what the stream stands for when no string
// outgrows the decoder's stack.
#pragma once

#include <cstdint>
#include <vector>

namespace testkit {

class LzwStreamBuilder {
public:
    // oldStyle: codes least significant bit first, widths growing one code
    // later and never past 12 bits.
    explicit LzwStreamBuilder(bool oldStyle = false) : oldStyle_(oldStyle) {}

    // Writes Clear (256) and empties the dictionary.
    void clear();
    // Writes code and answers its string: a literal, a dictionary entry, or
    // the next free code (the previous string plus its first byte). The
    // code must be one of those; the first code after a Clear adds no entry.
    const std::vector<uint8_t>& code(uint32_t code);
    // Writes any value at the current width without touching the
    // dictionary or the width (for damaged streams).
    void raw(uint32_t value);
    // Writes EndOfInformation (257).
    void end();

    uint32_t nextFree() const { return nextFree_; }
    uint32_t width() const { return width_; }
    bool wideStepPending() const { return wide_; }
    // The most recently added entry, or 0 before any.
    uint32_t lastEntry() const { return nextFree_ > 258 ? nextFree_ - 1 : 0; }
    const std::vector<uint8_t>& string(uint32_t code) const { return dict_[code]; }
    // The strings of all codes written so far, one after the other.
    const std::vector<uint8_t>& output() const { return output_; }
    // The stream, its last byte padded with zero bits.
    std::vector<uint8_t> bytes() const;

private:
    void putBits(uint32_t value, uint32_t width);
    void put(uint32_t value);

    bool oldStyle_;
    std::vector<uint8_t> bits_;  // one bit per element, in stream order
    uint32_t width_ = 9;
    uint32_t nextFree_ = 258;
    bool wide_ = false;
    bool afterClear_ = true;
    std::vector<std::vector<uint8_t>> dict_ = initialDictionary();
    std::vector<uint8_t> previous_;
    std::vector<uint8_t> current_;
    std::vector<uint8_t> output_;

    static std::vector<std::vector<uint8_t>> initialDictionary();
};

// Greedy LZW of data, starting with Clear and ending with
// EndOfInformation. clearAt: a Clear is written once the next code would be
// this (4094 as libtiff writes); 0 never clears, the codes then grow to 13
// and 14 bits (old style: stay at 12) and the table stops at 8190.
std::vector<uint8_t> lzwCompress(const std::vector<uint8_t>& data, bool oldStyle = false,
                                 uint32_t clearAt = 4094);

}  // namespace testkit
