// PackBits loading: the row decoder over its refilled buffer, and whole
// pages through fltLoad (strip accounting, planes, tiles, FillOrder, and
// hostile strip tables).
#include "load/packbits_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/reverse_bits.h"
#include "frame/status.h"
#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Helpers ----

// The plain definition of the coding, without buffers: what one row of
// `wanted` bytes decodes to from `at`, which moves to the next control byte.
Bytes referenceRow(const Bytes& in, size_t& at, size_t wanted) {
    Bytes out;
    while (out.size() < wanted && at < in.size()) {
        const uint32_t n = in[at++];
        if (n < 128) {
            for (uint32_t i = 0; i <= n && at < in.size(); ++i) out.push_back(in[at++]);
        } else if (n > 128 && at < in.size()) {
            out.insert(out.end(), 257 - n, in[at++]);
        }
    }
    out.resize(wanted, 0);  // surplus dropped, missing bytes zero
    return out;
}

// Rows coded independently (each row starts at a control byte), with runs
// of 3 or more as runs and everything else as literals of at most 128.
Bytes packRow(const uint8_t* row, size_t n) {
    Bytes out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t j = i;
        while (j < n && j - i < 128) {
            if (j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
            ++j;
        }
        out.push_back(uint8_t(j - i - 1));
        out.insert(out.end(), row + i, row + j);
        i = j;
    }
    return out;
}

Bytes packRows(const Bytes& image, size_t rowBytes) {
    Bytes out;
    for (size_t at = 0; at < image.size(); at += rowBytes) {
        Bytes row = packRow(&image[at], std::min(rowBytes, image.size() - at));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Rows with runs and noise, so both kinds of pieces occur.
Bytes runsAndNoise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        const size_t length = 1 + random() % 200;
        if (random() % 2) {
            out.insert(out.end(), length, uint8_t(random()));
        } else {
            for (size_t i = 0; i < length; ++i) out.push_back(uint8_t(random()));
        }
    }
    out.resize(size);
    return out;
}

// A file opened through the kernel with a compressed-data buffer of the
// decoder's size, allocated exactly so that the sanitizer sees any overrun.
class DecoderFixture {
public:
    explicit DecoderFixture(const Bytes& fileBytes, bool reverse = false)
        : file_(fileBytes), buffer_(new uint8_t[kPackBitsBufferSize]) {
        input.handle = hostOpen(file_.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
        input.buffer = buffer_.get();
        input.reverse = reverse;
    }
    ~DecoderFixture() { hostClose(input.handle); }

    // One row decoded into a block of exactly `wanted` bytes.
    Bytes row(uint32_t wanted, uint64_t* consumed = nullptr) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[wanted ? wanted : 1]);
        std::memset(out.get(), 0xEE, wanted);
        const uint64_t used = unpackBitsRow(out.get(), wanted, input);
        if (consumed) *consumed = used;
        return Bytes(out.get(), out.get() + wanted);
    }

    PackBitsInput input;

private:
    TempFile file_;
    std::unique_ptr<uint8_t[]> buffer_;
};

// ---- The row decoder ----

TEST(UnpackBitsRow, LiteralRunNoOpLiteral) {
    DecoderFixture f({0x02, 0x41, 0x42, 0x43, 0xFE, 0x44, 0x80, 0x00, 0x45});
    uint64_t consumed = 0;
    EXPECT_EQ(f.row(7, &consumed), (Bytes{0x41, 0x42, 0x43, 0x44, 0x44, 0x44, 0x45}));
    EXPECT_EQ(consumed, 9u);
}

// A piece longer than what the row still wants is decoded whole, its
// surplus dropped (never written past the row), and the next row starts at
// the next control byte. The rows are blocks of exactly their size, so an
// overrun shows under the sanitizer.
TEST(UnpackBitsRow, SurplusOfTheLastPieceIsDropped) {
    struct Case {
        const char* name;
        Bytes stream;
        uint32_t firstRow;
        Bytes first;
        uint64_t firstConsumed;
        Bytes second;
    };
    const std::vector<Case> cases = {
        {"run", {0xFE, 0x41, 0xFD, 0x42, 0x01, 0x43, 0x44}, 5,
         {0x41, 0x41, 0x41, 0x42, 0x42}, 4, {0x43, 0x44}},
        {"literal", {0x04, 1, 2, 3, 4, 5, 0xFF, 0x09}, 2, {1, 2}, 6, {0x09, 0x09}},
        {"128-byte run into one byte", {0x81, 0x07, 0x00, 0x08}, 1, {0x07}, 2, {0x08, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderFixture f(c.stream);
        uint64_t consumed = 0;
        EXPECT_EQ(f.row(c.firstRow, &consumed), c.first);
        EXPECT_EQ(consumed, c.firstConsumed);
        EXPECT_EQ(f.row(uint32_t(c.second.size())), c.second);
    }
}

// Long streams decoded row by row agree with the plain definition, whatever
// the row size: pieces cross the buffer's refills at every kind of place
// (control byte, run value, inside a literal). Rows are also coded so that
// pieces run past them.
TEST(UnpackBitsRow, MatchesTheDefinitionAcrossRefills) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        Bytes stream;
        // Random pieces: any control byte, followed by random operands.
        while (stream.size() < 3 * kPackBitsBufferSize + 777) {
            const uint8_t n = uint8_t(random());
            stream.push_back(n);
            const size_t operands = n < 128 ? n + 1u : n > 128 ? 1u : 0u;
            for (size_t i = 0; i < operands; ++i) stream.push_back(uint8_t(random()));
        }
        const uint32_t rowBytes = 1 + random() % 700;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", row " + std::to_string(rowBytes));
        DecoderFixture f(stream);
        size_t at = 0;
        uint64_t total = 0;
        while (at < stream.size()) {
            const size_t before = at;
            const Bytes expected = referenceRow(stream, at, rowBytes);
            uint64_t consumed = 0;
            ASSERT_EQ(f.row(rowBytes, &consumed), expected) << "at " << before;
            ASSERT_EQ(consumed, at - before);
            total += consumed;
        }
        EXPECT_EQ(total, stream.size());
    }
}

// "Reverse input": the file holds every compressed byte bit-reversed.
TEST(UnpackBitsRow, ReverseInputReversesTheCompressedBytes) {
    const Bytes image = runsAndNoise(3 * 40000, 9);
    Bytes stream = packRows(image, 40000);
    Bytes reversed = stream;
    reverseBits(reversed.data(), uint32_t(reversed.size()));
    DecoderFixture f(reversed, true);
    for (size_t row = 0; row < 3; ++row)
        ASSERT_EQ(f.row(40000), Bytes(image.begin() + row * 40000, image.begin() + (row + 1) * 40000));
}

// When the file ends inside a row, the rest of the row is 0 and the input
// stays exhausted: later rows come back as zeros without asking the file
// again, so nothing spins. discard() (a seek to a new strip) lifts it.
TEST(UnpackBitsRow, DataEndingInsideARowZeroFillsAndStops) {
    DecoderFixture f({0x05, 1, 2, 3});  // a literal of 6 with 3 bytes present
    uint64_t consumed = 0;
    EXPECT_EQ(f.row(8, &consumed), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(consumed, 4u);
    EXPECT_TRUE(f.input.exhausted);

    kernelResetCounters();
    EXPECT_EQ(f.row(1000, &consumed), Bytes(1000, 0));
    EXPECT_EQ(consumed, 0u);
    KernelCounters counters{};
    kernelGetCounters(&counters);
    EXPECT_EQ(counters.reads, 0u);

    ASSERT_EQ(hostSeek(f.input.handle, 0, HOST_SEEK_SET), 0);
    f.input.discard();
    EXPECT_EQ(f.row(3), (Bytes{1, 2, 3}));
}

// Bytes that produce nothing (no-ops, and an empty file) end in zeros once
// the file is used up, without a hang.
TEST(UnpackBitsRow, StreamsThatProduceNothingEnd) {
    {
        DecoderFixture f(Bytes(100000, 0x80));
        uint64_t consumed = 0;
        EXPECT_EQ(f.row(16, &consumed), Bytes(16, 0));
        EXPECT_EQ(consumed, 100000u);
    }
    {
        DecoderFixture f(Bytes{});
        EXPECT_EQ(f.row(16), Bytes(16, 0));
    }
}

// A short read (the host may deliver fewer bytes than asked) is decoded for
// what it holds, never for the stale bytes behind it.
TEST(UnpackBitsRow, ShortReadsAreDecodedForWhatArrived) {
    const Bytes image = runsAndNoise(50000, 4);
    const Bytes stream = packRows(image, 50000);
    DecoderFixture f(stream);
    kernelPlanFault(KERNEL_FAULT_READ, 1);  // the first refill delivers half
    const Bytes row = f.row(50000);
    kernelPlanFault(KERNEL_FAULT_NONE, 0);
    EXPECT_EQ(row, image);
}

}  // namespace
}  // namespace testkit
