// The mode words of two-dimensional coding (T.4 Modified READ, T.6), one
// table for both directions: the encoder writes the words, the decoder
// looks the next 7 bits up in a table built from the same words.
//
//   pass         0001              a0 moves under b2
//   horizontal   001 + two runs    a0a1 and a1a2 as Modified Huffman runs
//   vertical     1 (V0), 011 / 010 (VR1 / VL1), 000011 / 000010 (VR2 / VL2),
//                0000011 / 0000010 (VR3 / VL3): a1 = b1 + delta
//   extension    0000001xxx        (uncompressed mode; not decoded)
//   0000000      eleven or more zeros begin an end-of-line word
#pragma once

#include <cstdint>

namespace fax {

enum class Mode : uint8_t { Invalid, Pass, Horizontal, Vertical, Extension, Zeros };

struct ModeWord {
    uint8_t value;   // right-aligned, first bit most significant
    uint8_t length;
};

inline constexpr ModeWord kPassWord = {0x1, 4};
inline constexpr ModeWord kHorizontalWord = {0x1, 3};
// Vertical words by delta + 3 (VL3 .. VR3).
inline constexpr ModeWord kVerticalWords[7] = {
    {0x02, 7}, {0x02, 6}, {0x2, 3}, {0x1, 1}, {0x3, 3}, {0x03, 6}, {0x03, 7},
};
inline constexpr ModeWord kExtensionPrefix = {0x1, 7};
constexpr int32_t kMaxVerticalDelta = 3;

// Decoding: the next 7 bits give the mode, the word's length and, for the
// vertical modes, the delta.
constexpr uint32_t kModeBits = 7;

struct ModeEntry {
    Mode mode;
    uint8_t length;
    int8_t delta;
};

struct ModeLookup {
    ModeEntry entry[1u << kModeBits];
};

constexpr void fillMode(ModeLookup& lookup, ModeWord word, Mode mode, int8_t delta) {
    const uint32_t span = 1u << (kModeBits - word.length);
    for (uint32_t k = 0; k < span; ++k)
        lookup.entry[word.value * span + k] = ModeEntry{mode, word.length, delta};
}

constexpr ModeLookup modeLookup() {
    ModeLookup lookup{};
    fillMode(lookup, kPassWord, Mode::Pass, 0);
    fillMode(lookup, kHorizontalWord, Mode::Horizontal, 0);
    for (int32_t d = -kMaxVerticalDelta; d <= kMaxVerticalDelta; ++d)
        fillMode(lookup, kVerticalWords[d + kMaxVerticalDelta], Mode::Vertical, static_cast<int8_t>(d));
    fillMode(lookup, kExtensionPrefix, Mode::Extension, 0);
    lookup.entry[0] = ModeEntry{Mode::Zeros, 0, 0};
    return lookup;
}

inline constexpr ModeLookup kModes = modeLookup();

// Every 7-bit pattern is one of the words above: the table has no gaps.
constexpr bool modesCoverEveryPattern() {
    for (const ModeEntry& e : kModes.entry)
        if (e.mode == Mode::Invalid) return false;
    return true;
}
static_assert(modesCoverEveryPattern());
static_assert(kModes.entry[0x40].mode == Mode::Vertical && kModes.entry[0x40].delta == 0);
static_assert(kModes.entry[0x06].mode == Mode::Vertical && kModes.entry[0x06].delta == 2);
static_assert(kModes.entry[0x08].mode == Mode::Pass && kModes.entry[0x10].mode == Mode::Horizontal);

}  // namespace fax
