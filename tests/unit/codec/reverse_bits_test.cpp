#include "codec/reverse_bits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ReverseBits, KnownBytes) {
    std::vector<uint8_t> bytes = {0x01, 0x0F, 0x00, 0xFF, 0x80, 0xB4, 0x35};
    reverseBits(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0xF0, 0x00, 0xFF, 0x01, 0x2D, 0xAC}));
}

// Bit i of every value goes to bit 7 - i, and reversing twice gives the
// value back; only the n bytes asked for change.
TEST(ReverseBits, EveryValueAndOnlyTheBytesAsked) {
    std::vector<uint8_t> bytes(258);
    for (uint32_t v = 0; v < 256; ++v) bytes[v] = static_cast<uint8_t>(v);
    bytes[256] = bytes[257] = 0x01;
    reverseBits(bytes.data(), 256);
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t bit = 0; bit < 8; ++bit)
            ASSERT_EQ((bytes[v] >> (7 - bit)) & 1u, (v >> bit) & 1u) << v;
    EXPECT_EQ(bytes[256], 0x01);
    reverseBits(bytes.data(), 256);
    for (uint32_t v = 0; v < 256; ++v) ASSERT_EQ(bytes[v], v);
    reverseBits(nullptr, 5);  // nothing to do, nothing touched
    reverseBits(bytes.data(), 0);
    EXPECT_EQ(bytes[0], 0x00);
}

}  // namespace
