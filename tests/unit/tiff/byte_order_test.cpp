/*
 * Checks the byte-order conversion of 12-byte directory entries and of value arrays between
 * big-endian files and a little-endian host. The work happens in memory, with no file opened:
 * bytes are laid out, swapped and compared. For an entry, type and count together decide the
 * expected result, since they tell whether its last four bytes hold values or an offset.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tiff/tiff_codes.h"
#include "tiff/byte_order.h"

namespace {

// An entry as its 12 bytes stand in a big-endian file.
IfdEntry bigEndianEntry(uint16_t tag, uint16_t type, uint32_t count, const uint8_t value[4]) {
    // Shifts give the same file bytes on any host; the value bytes are copied untouched, because
    // their order depends on the type under test.
    uint8_t raw[12] = {uint8_t(tag >> 8), uint8_t(tag), uint8_t(type >> 8), uint8_t(type),
                       uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count),
                       value[0], value[1], value[2], value[3]};
    IfdEntry e;
    std::memcpy(&e, raw, 12);
    return e;
}

TEST(ByteOrder, EntriesReadFromBigEndianFiles) {
    // Three SHORTs need 6 bytes and five characters need 5, more than the 4 of the value field, so
    // those two rows are swapped as one 32-bit offset. In the single SHORT row, 0xAA and 0xBB are
    // padding that must not reach the result.
    struct Case {
        uint16_t type;
        uint32_t count;
        uint8_t value[4];
        uint32_t expected;
    } cases[] = {
        {tiff::kShort, 1, {0x12, 0x34, 0xAA, 0xBB}, 0x1234},          // single SHORT, zero-extended
        {tiff::kSShort, 1, {0xFF, 0xFE, 0, 0}, 0xFFFFFFFEu},          // single SSHORT, sign-extended
        {tiff::kShort, 2, {0x00, 0x02, 0x00, 0x01}, 0x00010002},      // halves swapped in place
        {tiff::kAscii, 4, {'a', 'b', 'c', 0}, 0x00636261},            // characters keep their order
        {tiff::kByte, 3, {1, 2, 3, 0}, 0x00030201},
        {tiff::kLong, 1, {0x01, 0x02, 0x03, 0x04}, 0x01020304},
        {tiff::kShort, 3, {0x00, 0x00, 0x01, 0x00}, 0x100},           // an offset
        {tiff::kAscii, 5, {0x00, 0x00, 0x00, 0x20}, 0x20},            // an offset
    };
    for (const Case& c : cases) {
        IfdEntry e = bigEndianEntry(0x0100, c.type, c.count, c.value);
        swapEntryFromFile(e);
        EXPECT_EQ(e.tag, 0x0100);
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.count, c.count);
        EXPECT_EQ(e.value, c.expected) << "type " << c.type << " count " << c.count;
    }
}

TEST(ByteOrder, EntriesWrittenToBigEndianFilesRoundTrip) {
    IfdEntry entries[3] = {{0x0102, tiff::kShort, 2, 0x00010002},
                           {0x0131, tiff::kAscii, 4, 0x00636261},
                           {0x0111, tiff::kLong, 5, 0x12345678}};
    IfdEntry written[3];
    std::memcpy(written, entries, sizeof entries);
    swapEntriesForWrite(written, 3);
    const uint8_t* asciiBytes = reinterpret_cast<const uint8_t*>(&written[1]);
    EXPECT_EQ(std::memcmp(asciiBytes + 8, "abc", 4), 0);  // ASCII in order in the file
    // Five LONGs take 20 bytes, so 0x12345678 is an offset and its high byte comes first in the
    // file.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&written[2])[8], 0x12);
    for (int i = 0; i < 3; ++i) {
        IfdEntry back = written[i];
        swapEntryFromFile(back);
        EXPECT_EQ(back.tag, entries[i].tag);
        EXPECT_EQ(back.count, entries[i].count);
        EXPECT_EQ(back.value, entries[i].value) << i;
    }
}

TEST(ByteOrder, ValueArraysSwapByType) {
    uint8_t shorts[4] = {1, 2, 3, 4};
    swapValueArray(shorts, tiff::kShort, 2);
    EXPECT_EQ(std::memcmp(shorts, "\x02\x01\x04\x03", 4), 0);
    uint8_t rational[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    swapValueArray(rational, tiff::kRational, 1);
    EXPECT_EQ(std::memcmp(rational, "\x04\x03\x02\x01\x08\x07\x06\x05", 8), 0);
    uint8_t dbl[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    swapValueArray(dbl, tiff::kDouble, 1);
    EXPECT_EQ(std::memcmp(dbl, "\x08\x07\x06\x05\x04\x03\x02\x01", 8), 0);
    uint8_t bytes[4] = {1, 2, 3, 4};
    // One array serves all five passes, so a wrong swap for one type is caught before the next
    // begins.
    for (uint16_t type : {uint16_t(tiff::kByte), uint16_t(tiff::kAscii), uint16_t(tiff::kUndefined), uint16_t(13), uint16_t(0)}) {
        swapValueArray(bytes, type, 4);
        EXPECT_EQ(std::memcmp(bytes, "\x01\x02\x03\x04", 4), 0) << type;
    }
}

}  // namespace
