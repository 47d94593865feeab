// The PackBits encoder: exact bytes of the coding's edge cases, the plain
// algorithm (pairs kept in literals, the 127th-byte rule) as the oracle on
// rows of every length and kind, the bound and the refusal below it, and
// round trips through the module's row decoder.
#include "save/packbits_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_kernel.h"
#include "load/packbits_decoder.h"
#include "support/encoder_rows.h"
#include "support/host_rig.h"

namespace testkit {
namespace {

// The encoding algorithm as its rules state it, one byte at a time.
Bytes referencePack(const Bytes& row) {
    Bytes out;
    const size_t n = row.size();
    size_t i = 0;
    while (i < n) {
        if (n - i >= 3 && row[i] == row[i + 1] && row[i + 1] == row[i + 2]) {
            size_t length = 3;
            while (i + length < n && length < 128 && row[i + length] == row[i]) ++length;
            out.push_back(uint8_t(1 - int(length)));
            out.push_back(row[i]);
            i += length;
            continue;
        }
        const size_t header = out.size();
        out.push_back(0);
        out.push_back(row[i++]);
        size_t count = 1;
        while (count < 128 && i < n) {
            size_t take = 1;
            if (n - i >= 2 && row[i] == row[i + 1]) {
                if (n - i >= 3 && row[i + 2] == row[i]) break;  // a run begins
                take = count < 127 ? 2 : 1;
            }
            out.insert(out.end(), row.begin() + ptrdiff_t(i), row.begin() + ptrdiff_t(i + take));
            i += take;
            count += take;
        }
        out[header] = uint8_t(count - 1);
    }
    return out;
}

Bytes pack(const Bytes& row) {
    Bytes out(packBitsBound(row.size()) + 1, 0xEE);
    uint8_t* position = out.data();
    EXPECT_TRUE(packBitsEncodeRow(&position, out.data() + out.size() - 1, row.data(),
                                  uint32_t(row.size())));
    EXPECT_EQ(out.back(), 0xEE) << "wrote past the bound";
    out.resize(size_t(position - out.data()));
    return out;
}

Bytes counting(size_t n, uint32_t first = 0) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(first + i);
    return out;
}

TEST(PackBitsEncoder, EdgeCaseBytesAreExact) {
    Bytes literalThenPair = counting(127, 0x10);
    literalThenPair.insert(literalThenPair.end(), {0x09, 0x09, 0x04});
    Bytes literal127AndPair = hexBytes("7F");
    literal127AndPair.insert(literal127AndPair.end(), literalThenPair.begin(),
                             literalThenPair.begin() + 128);
    literal127AndPair.insert(literal127AndPair.end(), {0x01, 0x09, 0x04});
    Bytes literals130 = hexBytes("7F");
    const Bytes different = counting(130);
    literals130.insert(literals130.end(), different.begin(), different.begin() + 128);
    literals130.insert(literals130.end(), {0x01, 0x80, 0x81});
    const struct {
        const char* name;
        Bytes row;
        Bytes packed;
    } cases[] = {
        {"run of 4 then a literal", hexBytes("AA AA AA AA 01 02 03"), hexBytes("FD AA 02 01 02 03")},
        {"single byte", {0x05}, hexBytes("00 05")},
        {"pair", {0x01, 0x01}, hexBytes("01 01 01")},
        {"triple", {0x01, 0x01, 0x01}, hexBytes("FE 01")},
        {"200 equal bytes", Bytes(200, 0x07), hexBytes("81 07 B9 07")},
        {"pair inside a literal, then a run", hexBytes("01 02 02 03 03 03"), hexBytes("02 01 02 02 FE 03")},
        {"130 different bytes", different, literals130},
        {"127 different, then 09 09 04", literalThenPair, literal127AndPair},
        {"129 equal bytes", Bytes(129, 0x33), hexBytes("81 33 00 33")},
        {"130 equal bytes", Bytes(130, 0x33), hexBytes("81 33 01 33 33")},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack(c.row), c.packed);
        EXPECT_EQ(referencePack(c.row), c.packed);
    }
}

// Rows of every length up to a few pieces long, and long rows, of noise,
// runs and pairs, of small alphabets (where runs of three begin anywhere,
// also inside the word scans), and of photographs.
TEST(PackBitsEncoder, MatchesThePlainAlgorithm) {
    std::vector<Bytes> sources = {noiseBytes(5000, 1), mixedBytes(5000, 2),
                                  photoLikeBytes(1000, 5, 1, 3)};
    for (uint32_t alphabet : {2u, 3u}) {
        Bytes b = noiseBytes(5000, alphabet);
        for (auto& x : b) x %= alphabet;
        sources.push_back(b);
    }
    for (size_t s = 0; s < sources.size(); ++s) {
        for (size_t n = 0; n <= 600; ++n) {
            const Bytes row(sources[s].begin() + ptrdiff_t(n % 97), sources[s].begin() + ptrdiff_t(n % 97 + n));
            ASSERT_EQ(pack(row), referencePack(row)) << "source " << s << ", length " << n;
        }
        ASSERT_EQ(pack(sources[s]), referencePack(sources[s])) << "source " << s;
    }
}

TEST(PackBitsEncoder, TheBoundIsReachedAndNeverPassed) {
    // No three equal bytes anywhere: all literals, exactly the bound.
    Bytes pairs;
    for (size_t i = 0; i < 1000; ++i) pairs.push_back(uint8_t(i / 2));
    for (size_t n : {size_t(1), size_t(127), size_t(128), size_t(129), size_t(1000)}) {
        const Bytes row(pairs.begin(), pairs.begin() + ptrdiff_t(n));
        EXPECT_EQ(pack(row).size(), packBitsBound(n)) << n;
    }
    const Bytes noise = noiseBytes(100000, 9);
    EXPECT_LE(pack(noise).size(), packBitsBound(noise.size()));
}

TEST(PackBitsEncoder, RefusesARoomBelowTheBoundAndWritesNothing) {
    const Bytes row = noiseBytes(300, 4);
    Bytes out(packBitsBound(row.size()), 0xEE);
    uint8_t* position = out.data();
    EXPECT_FALSE(packBitsEncodeRow(&position, out.data() + out.size() - 1, row.data(), 300));
    EXPECT_EQ(position, out.data());
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));
    const PackBitsResult result = packBitsEncode(row.data(), 300, out.data(), out.size() - 1);
    EXPECT_TRUE(result.needRoom);
    EXPECT_EQ(result.produced, 0u);
    // Rows appended one after the other until the strip buffer is full.
    position = out.data();
    EXPECT_TRUE(packBitsEncodeRow(&position, out.data() + out.size(), row.data(), 100));
    uint8_t* const afterFirst = position;
    EXPECT_TRUE(packBitsEncodeRow(&position, out.data() + out.size(), row.data(), 100));
    EXPECT_EQ(position - afterFirst, afterFirst - out.data());
    EXPECT_FALSE(packBitsEncodeRow(&position, out.data() + out.size(), row.data(), 300));
}

// Rows packed one after another into one strip and read back row by row
// through the module's decoder.
TEST(PackBitsEncoder, RoundTripsThroughTheModulesDecoder) {
    const uint32_t rowBytes = 777;
    const uint32_t rows = 40;
    Bytes image = mixedBytes(size_t(rowBytes) * rows, 5);
    const Bytes photo = photoLikeBytes(rowBytes / 3, rows / 2, 3, 6);
    std::copy(photo.begin(), photo.end(), image.begin());
    Bytes strip;
    for (uint32_t r = 0; r < rows; ++r) {
        const Bytes packed = pack(Bytes(image.begin() + ptrdiff_t(r * rowBytes),
                                        image.begin() + ptrdiff_t((r + 1) * rowBytes)));
        strip.insert(strip.end(), packed.begin(), packed.end());
    }
    TempFile file(strip, "strip.bin");
    const int32_t handle = hostOpen(file.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
    ASSERT_GE(handle, 0);
    Bytes decoded(image.size());
    uint64_t consumed = 0;
    {
        ByteRange input;
        input.attach(handle, uint32_t(strip.size()));
        ASSERT_EQ(input.stage(4096), FLT_OK);
        input.select(0, uint32_t(strip.size()));
        for (uint32_t r = 0; r < rows; ++r)
            consumed += unpackBitsRow(decoded.data() + size_t(r) * rowBytes, rowBytes, input);
        EXPECT_EQ(input.status(), FLT_OK);
    }
    hostClose(handle);
    EXPECT_EQ(decoded, image);
    EXPECT_EQ(consumed, strip.size());
}

}  // namespace
}  // namespace testkit
