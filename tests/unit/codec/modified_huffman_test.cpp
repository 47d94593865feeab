// The Modified Huffman codec on its own: code words against the printed
// T.4 tables, round trips over many widths and pictures, damaged input, and
// the streaming mode refilling a small buffer from a real file.
#include "codec/modified_huffman.h"

#include <gtest/gtest.h>

#include "host/byte_range.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "support/bilevel_pictures.h"

namespace {

using namespace testing_bilevel;

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

// Input in a heap block of exactly its size, so that a read past it is caught
// under AddressSanitizer.
struct ExactBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size;
    explicit ExactBytes(const std::vector<uint8_t>& bytes, size_t n)
        : data(new uint8_t[n ? n : 1]), size(n) {
        std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n), data.get());
    }
};

class MhDecoderTest : public ::testing::Test {
protected:
    MhDecoder decoder{};
    ThreadContext context{};
    std::vector<uint8_t> out;

    void SetUp() override { ASSERT_EQ(mhDecoderInit(decoder), FLT_OK); }
    void TearDown() override { mhDecoderRelease(decoder); }

    // Whole-strip decoding of the first n bytes into a guarded output block.
    int32_t decode(const std::vector<uint8_t>& bytes, size_t n, uint32_t width, uint32_t rowBytes,
                   uint32_t maxRows) {
        ExactBytes input(bytes, n);
        out.assign(size_t{rowBytes} * maxRows + kGuardBytes, kGuard);
        decoder.outRows = out.data();
        decoder.input = input.data.get();
        decoder.rowBytes = rowBytes;
        decoder.rowWidth = width;
        context.mode = 0;
        context.byteCount = static_cast<uint32_t>(n);
        int32_t rows = mhDecodeRows(decoder, maxRows, context);
        EXPECT_EQ(decoder.input, input.data.get()) << "whole-strip mode keeps its input";
        for (size_t i = size_t{rowBytes} * maxRows; i < out.size(); ++i)
            EXPECT_EQ(out[i], kGuard) << "write past the rows at " << i;
        return rows;
    }
    int32_t decode(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t rowBytes,
                   uint32_t maxRows) {
        return decode(bytes, bytes.size(), width, rowBytes, maxRows);
    }
    std::vector<uint8_t> outRow(uint32_t y, uint32_t rowBytes) const {
        return {out.begin() + y * rowBytes, out.begin() + (y + 1) * rowBytes};
    }
};

// ---------------------------------------------------------------------------
// Code words

struct WordCase {
    const char* name;
    uint32_t width;
    std::vector<std::pair<uint32_t, uint32_t>> black;  // painted ranges [from, to)
    const char* words;                                 // the T.4 words, as printed
};

// Words copied from the printed tables: W = white, B = black, M = make-up.
const WordCase kWordCases[] = {
    {"black8", 8, {{0, 8}}, "00110101 000101"},                          // W0 B8
    {"mixed9", 9, {{1, 3}, {6, 9}}, "000111 11 1000 10"},                // W1 B2 W3 B3
    {"white64", 64, {}, "11011 00110101"},                               // WM64 W0
    {"black64", 64, {{0, 64}}, "00110101 0000001111 0000110111"},        // W0 BM64 B0
    {"black200", 200, {{0, 200}}, "00110101 000011001001 000101"},       // W0 BM192 B8
    {"white1728", 1728, {}, "010011011 00110101"},                       // WM1728 W0
    {"white1792", 1792, {}, "00000001000 00110101"},                     // M1792 W0
    {"white2560", 2560, {}, "000000011111 00110101"},                    // M2560 W0
    {"white2624", 2624, {}, "000000011111 11011 00110101"},              // M2560 WM64 W0
    {"black3000", 3000, {{0, 3000}},                                     // W0 M2560 BM384 B56
     "00110101 000000011111 000000110100 000000101000"},
    {"tail", 70, {{63, 70}}, "00110100 00011"},                          // W63 B7
};

std::vector<uint8_t> paintedRow(const WordCase& c) {
    Picture pic(c.width, 1);
    for (auto [from, to] : c.black) pic.paint(0, from, to);
    return pic.bits;
}

TEST(MhCodeWords, EncoderEmitsThePrintedWords) {
    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> row = paintedRow(c);
        std::vector<uint8_t> outBytes(row.size() * 8 + 8, 0);
        MhEncoder encoder{};
        mhEncoderInit(encoder, c.width, 0);
        encoder.rowStride = static_cast<uint32_t>(row.size());
        encoder.outBuffer = outBytes.data();
        encoder.outCapacity = static_cast<uint32_t>(outBytes.size());
        encoder.outCount = 0;
        EXPECT_EQ(mhEncodeRows(encoder, row.data(), encoder.rowStride), MhEncoded::Done);
        EXPECT_EQ(bitString(outBytes.data(), encoder.outCount),
                  bitString(bytesFromBits(c.words).data(), bytesFromBits(c.words).size()));
    }
}

TEST_F(MhDecoderTest, DecodesThePrintedWords) {
    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected = paintedRow(c);
        uint32_t rowBytes = static_cast<uint32_t>(expected.size());
        ASSERT_EQ(decode(bytesFromBits(c.words), c.width, rowBytes, 1), 1);
        EXPECT_EQ(outRow(0, rowBytes), expected);
    }
}

// ---------------------------------------------------------------------------
// Round trips

TEST_F(MhDecoderTest, RoundTripsEveryWidthAndPicture) {
    const uint32_t widths[] = {1, 2, 7, 8, 9, 15, 63, 64, 65, 1728, 2480, 2559, 2560, 2561,
                               2623, 2624, 2625, 5184, 9000};
    const Pattern patterns[] = {Pattern::White, Pattern::Black, Pattern::AlternatingPixels,
                                Pattern::AlternatingBytes, Pattern::RandomRuns,
                                Pattern::RandomBits};
    for (uint32_t width : widths) {
        for (Pattern pattern : patterns) {
            for (uint32_t polarity : {0u, 1u}) {
                SCOPED_TRACE(std::to_string(width) + " " + patternName(pattern) + " polarity " +
                             std::to_string(polarity));
                Picture pic = makePicture(pattern, width, 6, width);
                CodedPicture coded = encodePicture(pic, polarity);
                ASSERT_EQ(decode(coded.bytes, width, pic.rowBytes, pic.height),
                          static_cast<int32_t>(pic.height));
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + pic.bits.size()),
                          pic.bits);
                EXPECT_EQ(context.byteCount, 0u) << "every coded byte is consumed";
            }
        }
    }
}

TEST_F(MhDecoderTest, StopsAtMaxRowsAndCountsWhatIsLeft) {
    Picture pic = makePicture(Pattern::RandomRuns, 500, 5, 7);
    CodedPicture coded = encodePicture(pic);
    EXPECT_EQ(decode(coded.bytes, pic.width, pic.rowBytes, 0), 0);
    ASSERT_EQ(decode(coded.bytes, pic.width, pic.rowBytes, 3), 3);
    EXPECT_EQ(context.byteCount, coded.bytes.size() - coded.rowEnds[2]);
}

// ---------------------------------------------------------------------------
// Damaged input

struct DamageCase {
    const char* name;
    uint32_t width;
    const char* bits;  // rows byte-aligned by '|'
    int32_t rows;      // rows decoded when asked for 3
    std::vector<std::vector<uint8_t>> expected;  // the decoded rows
};

std::vector<uint8_t> alignedBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    size_t start = 0;
    while (start <= text.size()) {
        size_t bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        std::vector<uint8_t> part = bytesFromBits(text.substr(start, bar - start));
        bytes.insert(bytes.end(), part.begin(), part.end());
        start = bar + 1;
    }
    return bytes;
}

const DamageCase kDamageCases[] = {
    // A terminating word past the width ends its row unpainted; the next
    // row starts at the following byte.
    {"whiteRunTooLong", 8, "00111|00110101 000101", 2, {{0x00}, {0xFF}}},
    {"blackRunTooLong", 10, "0111 000100|00110101 000101 0111", 2,
     {{0x00, 0x00}, {0xFF, 0x00}}},
    // Make-up words that pass the width are read on to their terminating
    // word, which ends the row; the next row starts at the following byte.
    {"makeUpsTooLong", 100, "11011 11011 00110101|00110101 0000001111 000011010100", 2,
     {std::vector<uint8_t>(13, 0), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xF0}}},
    // A make-up word at the width waits for its terminating word.
    {"makeUpAtWidth", 64, "11011 00110101|00110101 0000001111 0000110111", 2,
     {std::vector<uint8_t>(8, 0), std::vector<uint8_t>(8, 0xFF)}},
    // End-of-line is not a word: decoding stops there.
    {"endOfLine", 8, "00110101 000101|000000000001|00110101 000101", 1, {{0xFF}}},
    {"zeroFill", 8, "00000000 00000000", 0, {}},
    {"invalidBlackWord", 8, "0111 0000000000000", 0, {}},
    // Input that ends inside a row or inside a word.
    {"endsAfterMakeUp", 100, "11011", 0, {}},
    {"endsInsideWord", 8, "00110101 0000110", 0, {}},  // W0, then B0 cut after 7 bits
    {"endsAfterRows", 8, "00110101 000101|00110101 000101", 2, {{0xFF}, {0xFF}}},
};

TEST_F(MhDecoderTest, DamagedInputEndsRowsAsDefined) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        uint32_t rowBytes = (c.width + 7) / 8;
        std::vector<uint8_t> bytes = alignedBytes(c.bits);
        ASSERT_EQ(decode(bytes, c.width, rowBytes, 3), c.rows);
        for (size_t y = 0; y < c.expected.size(); ++y)
            EXPECT_EQ(outRow(static_cast<uint32_t>(y), rowBytes), c.expected[y]) << "row " << y;
    }
}

// Rows narrower in bytes than in pixels are painted only inside their bytes.
TEST_F(MhDecoderTest, PaintsOnlyInsideTheRowBytes) {
    std::vector<uint8_t> bytes = alignedBytes("00110101 0000001111 0000110111");  // W0 BM64 B0
    ASSERT_EQ(decode(bytes, 64, 2, 1), 1);
    EXPECT_EQ(outRow(0, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

// A chain of make-up words whose sum passes 2^32 is read to its
// terminating word without wrapping, and then ends the row.
TEST_F(MhDecoderTest, MakeUpChainDoesNotWrap) {
    const uint32_t words = 1677722;  // x 2560 first exceeds 0xFFFFFFFF
    std::string text;
    text.reserve(words * 12 + 16);
    for (uint32_t i = 0; i < words; ++i) text += "000000011111";
    text += "|00110101";  // the run's terminating white 0
    std::vector<uint8_t> bytes = alignedBytes(text);
    ASSERT_EQ(decode(bytes, 0xFFFFFFFFu, 1, 1), 1);
    EXPECT_EQ(context.byteCount, 0u) << "the row ends after the run's terminating word";
}

// Every truncation of a coded picture: exactly the rows coded wholly before
// the cut come out, unchanged, and nothing is read past the cut.
TEST_F(MhDecoderTest, TruncationSweep) {
    Picture pic = makePicture(Pattern::RandomRuns, 300, 10, 3);
    CodedPicture coded = encodePicture(pic);
    for (size_t cut = 0; cut <= coded.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        int32_t whole = 0;
        while (whole < static_cast<int32_t>(pic.height) && coded.rowEnds[whole] <= cut) ++whole;
        ASSERT_EQ(decode(coded.bytes, cut, pic.width, pic.rowBytes, pic.height), whole);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + whole * pic.rowBytes, pic.bits.begin()));
        EXPECT_EQ(context.byteCount, cut - (whole ? coded.rowEnds[whole - 1] : 0));
    }
}

// Every single-bit flip: rows before the damaged one are unchanged, and the
// decoder stays inside its input and output.
TEST_F(MhDecoderTest, BitFlipSweep) {
    Picture pic = makePicture(Pattern::RandomRuns, 120, 6, 5);
    CodedPicture coded = encodePicture(pic);
    for (size_t bit = 0; bit < coded.bytes.size() * 8; ++bit) {
        std::vector<uint8_t> damaged = coded.bytes;
        damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        uint32_t intact = 0;
        while (coded.rowEnds[intact] <= bit / 8) ++intact;
        int32_t rows = decode(damaged, pic.width, pic.rowBytes, pic.height);
        ASSERT_GE(rows, static_cast<int32_t>(intact)) << "bit " << bit;
        ASSERT_LE(rows, static_cast<int32_t>(pic.height));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + intact * pic.rowBytes, pic.bits.begin()))
            << "bit " << bit;
    }
}

// ---------------------------------------------------------------------------
// Streaming: a small buffer refilled from a file through the host kernel

class MhStreamingTest : public MhDecoderTest {
protected:
    std::string path;
    std::vector<uint8_t> resumeHead;  // the first bytes at the resume position after the last call
    void TearDown() override {
        MhDecoderTest::TearDown();
        if (!path.empty()) std::remove(path.c_str());
    }

    void writeFile(const std::vector<uint8_t>& bytes) {
        path = (std::filesystem::temp_directory_path() /
                ("mh_stream_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin"))
                   .string();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Opens the file at `offset`, fills a buffer of `size` bytes as the page
    // reader does and decodes rows `perCall` at a time until a call gives
    // none. Returns the rows decoded.
    uint32_t streamRows(uint32_t offset, uint32_t size, uint32_t width, uint32_t rowBytes,
                        uint32_t height, uint32_t perCall, std::vector<uint8_t>& rows,
                        uint32_t* emptyCalls = nullptr) {
        int32_t handle = hostOpen(path.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
        EXPECT_GE(handle, 0);
        const uint32_t fileSize = uint32_t(std::filesystem::file_size(path));
        ByteRange range;
        range.attach(handle, fileSize);
        range.select(offset, fileSize);
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
        std::vector<uint8_t> rowOut(size_t{rowBytes} * perCall);
        context = ThreadContext{};
        context.buffer = buffer.get();
        context.bufferSize = size;
        context.byteCount = range.take(buffer.get(), size);
        context.mode = 1;
        decoder.source = &range;
        decoder.input = buffer.get();
        decoder.outRows = rowOut.data();
        decoder.rowBytes = rowBytes;
        decoder.rowWidth = width;
        uint32_t done = 0;
        uint32_t empty = 0;
        // Like the page reader: a call that gives nothing gives up its rows.
        for (uint32_t asked = 0; asked < height; ++asked) {
            int32_t got = mhDecodeRows(decoder, perCall, context);
            EXPECT_GE(decoder.input, buffer.get());
            EXPECT_LE(decoder.input + context.byteCount, buffer.get() + size);
            if (got <= 0) {
                ++empty;
                continue;
            }
            rows.insert(rows.end(), rowOut.begin(), rowOut.begin() + got * rowBytes);
            done += static_cast<uint32_t>(got);
            if (done >= height) break;
        }
        resumeHead.assign(decoder.input, decoder.input + std::min<uint32_t>(context.byteCount, 4));
        hostClose(handle);
        if (emptyCalls) *emptyCalls = empty;
        return done;
    }
};

TEST_F(MhStreamingTest, TinyBuffersDecodeLikeOneBuffer) {
    Picture pic = makePicture(Pattern::Text, 1728, 240, 11);
    Picture runs = makePicture(Pattern::RandomRuns, 1728, 60, 12);
    pic.bits.insert(pic.bits.end(), runs.bits.begin(), runs.bits.end());
    pic.height += runs.height;
    CodedPicture coded = encodePicture(pic);
    std::vector<uint8_t> file(37, 0x5A);  // the strip does not start the file
    file.insert(file.end(), coded.bytes.begin(), coded.bytes.end());
    writeFile(file);
    for (uint32_t size : {3u, 9u, 16u, 17u, 100u, 992u, 31744u}) {
        for (uint32_t perCall : {1u, 7u}) {
            SCOPED_TRACE("buffer " + std::to_string(size) + ", rows per call " +
                         std::to_string(perCall));
            std::vector<uint8_t> rows;
            ASSERT_EQ(streamRows(37, size, pic.width, pic.rowBytes, pic.height, perCall, rows),
                      pic.height);
            EXPECT_EQ(rows, pic.bits);
        }
    }
}

// Short rows through every small buffer size: row ends fall at every place
// relative to a refill, including inside the bits kept from before it.
TEST_F(MhStreamingTest, EveryBufferSizeWithShortRows) {
    Picture pic = makePicture(Pattern::RandomBits, 21, 400, 13);
    writeFile(encodePicture(pic).bytes);
    for (uint32_t size = 3; size <= 48; ++size) {
        SCOPED_TRACE("buffer " + std::to_string(size));
        std::vector<uint8_t> rows;
        ASSERT_EQ(streamRows(0, size, pic.width, pic.rowBytes, pic.height, 3, rows), pic.height);
        ASSERT_EQ(rows, pic.bits);
    }
}

TEST_F(MhStreamingTest, FileThatEndsEarlyGivesTheRowsBeforeTheEnd) {
    Picture pic = makePicture(Pattern::RandomRuns, 2480, 40, 21);
    CodedPicture coded = encodePicture(pic);
    size_t cut = coded.rowEnds[24] + (coded.rowEnds[25] - coded.rowEnds[24]) / 2;
    writeFile({coded.bytes.begin(), coded.bytes.begin() + static_cast<ptrdiff_t>(cut)});
    KernelCounters before{}, after{};
    kernelGetCounters(&before);
    std::vector<uint8_t> rows;
    uint32_t empty = 0;
    EXPECT_EQ(streamRows(0, 64, pic.width, pic.rowBytes, pic.height, 1, rows, &empty), 25u);
    EXPECT_EQ(rows, std::vector<uint8_t>(pic.bits.begin(), pic.bits.begin() + 25 * pic.rowBytes));
    kernelGetCounters(&after);
    // Each call that finds the file at its end tries one read, no more.
    EXPECT_EQ(empty, 15u);
    EXPECT_LE(after.reads - before.reads, cut / 32 + 2 + empty);
}

TEST_F(MhStreamingTest, DamagedRowStopsTheStreamWhereItBegins) {
    Picture pic = makePicture(Pattern::RandomRuns, 800, 30, 31);
    CodedPicture coded = encodePicture(pic);
    std::vector<uint8_t> bytes = coded.bytes;
    size_t damagedAt = coded.rowEnds[9];  // first byte of row 10
    bytes[damagedAt] = 0x00;
    bytes[damagedAt + 1] = 0x00;  // 16 zero bits are no word of either colour
    writeFile(bytes);
    std::vector<uint8_t> rows;
    EXPECT_EQ(streamRows(0, 256, pic.width, pic.rowBytes, pic.height, 1, rows), 10u);
    EXPECT_EQ(rows, std::vector<uint8_t>(pic.bits.begin(), pic.bits.begin() + 10 * pic.rowBytes));
    // The resume position is the damaged row's first byte, call after call.
    ASSERT_GE(resumeHead.size(), 2u);
    EXPECT_EQ(resumeHead[0], 0x00);
    EXPECT_EQ(resumeHead[1], 0x00);
}

// ---------------------------------------------------------------------------
// Encoder

// A buffer that cannot take a row gets nothing of it and the call says it
// needs room; nothing is written past the buffer.
TEST(MhEncoder, AFullBufferNeedsRoomAndDropsNothing) {
    Picture pic = makePicture(Pattern::RandomBits, 2480, 1, 41);
    CodedPicture coded = encodePicture(pic);
    ASSERT_GT(coded.bytes.size(), 400u);
    for (uint32_t capacity : {0u, 1u, 2u, 5u, 333u, static_cast<uint32_t>(coded.bytes.size())}) {
        SCOPED_TRACE(capacity);
        std::vector<uint8_t> outBytes(capacity + kGuardBytes, kGuard);
        MhEncoder encoder{};
        mhEncoderInit(encoder, pic.width, 0);
        encoder.rowStride = pic.rowBytes;
        encoder.outBuffer = outBytes.data();
        encoder.outCapacity = capacity;
        encoder.outCount = 0;
        const MhEncoded result = mhEncodeRows(encoder, pic.bits.data(), pic.rowBytes);
        mhEncoderFinish(encoder);
        const bool fits = capacity == coded.bytes.size();
        EXPECT_EQ(result, fits ? MhEncoded::Done : MhEncoded::NeedRoom);
        EXPECT_EQ(encoder.outCount, fits ? capacity : 0u);
        EXPECT_EQ(encoder.inputUsed, fits ? pic.rowBytes : 0u);
        if (fits) {
            EXPECT_TRUE(std::equal(outBytes.begin(), outBytes.begin() + capacity, coded.bytes.begin()));
        }
        for (size_t i = capacity; i < outBytes.size(); ++i) EXPECT_EQ(outBytes[i], kGuard);
    }
}

// Many rows through a buffer of the bound of one row, emptied whenever the
// encoder needs room, give the bytes of one call into a buffer of the bound
// of all rows: rows are never cut or lost, and the bits that wait between
// calls carry over.
TEST(MhEncoder, ABufferOfTheBoundAlwaysTakesARow) {
    for (Pattern pattern : {Pattern::RandomBits, Pattern::AlternatingPixels, Pattern::Text}) {
        Picture pic = makePicture(pattern, 1000, 40, 7);
        MhEncoder whole{};
        mhEncoderInit(whole, pic.width, 0);
        whole.rowStride = pic.rowBytes;
        std::vector<uint8_t> all(mhEncodedBound(pic.width, pic.height));
        whole.outBuffer = all.data();
        whole.outCapacity = uint32_t(all.size());
        whole.outCount = 0;
        ASSERT_EQ(mhEncodeRows(whole, pic.bits.data(), uint32_t(pic.bits.size())), MhEncoded::Done)
            << patternName(pattern);
        all.resize(whole.outCount);

        std::vector<uint8_t> small(mhEncodedBound(pic.width, 1)), pieces;
        MhEncoder encoder{};
        mhEncoderInit(encoder, pic.width, 0);
        encoder.rowStride = pic.rowBytes;
        encoder.outBuffer = small.data();
        encoder.outCapacity = uint32_t(small.size());
        const uint8_t* at = pic.bits.data();
        uint32_t left = uint32_t(pic.bits.size());
        for (int calls = 0;; ++calls) {
            ASSERT_LT(calls, 1000);
            encoder.outCount = 0;
            const MhEncoded result = mhEncodeRows(encoder, at, left);
            pieces.insert(pieces.end(), small.begin(), small.begin() + encoder.outCount);
            at += encoder.inputUsed;
            left -= encoder.inputUsed;
            if (result == MhEncoded::Done) break;
            ASSERT_GT(encoder.inputUsed, 0u) << "a buffer of the bound makes progress";
        }
        EXPECT_EQ(pieces, all) << patternName(pattern);
    }
}

TEST(MhEncoder, PolarityMakesInvertedPicturesCodeAlike) {
    // encodePicture codes the inverted bits (pad bits then 1) with polarity 1.
    Picture pic = makePicture(Pattern::RandomRuns, 1001, 8, 51);
    EXPECT_EQ(encodePicture(pic, 0).bytes, encodePicture(pic, 1).bytes);
}

struct EncodeCase {
    const char* name;
    uint32_t width;
    uint32_t stride;
    std::vector<uint8_t> rows;  // all rows handed to one call
    const char* words;
};

const EncodeCase kEncodeCases[] = {
    // Rows inside one call are not padded; only the call's last byte is.
    {"twoRowsOneCall", 4, 1, {0xF0, 0x00}, "00110101 011 1011"},  // W0 B4 | W4
    // A stride shorter than the width: the missing pixels are white.
    {"shortStride", 20, 1, {0xFF}, "00110101 000101 001000"},    // W0 B8 W12
    // Pixels past the width are not coded, whatever their value.
    {"padBitsIgnored", 3, 1, {0x5F}, "000111 010 000111"},         // W1 B1 W1
};

TEST(MhEncoder, RowsAndStrides) {
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> outBytes(64, 0);
        MhEncoder encoder{};
        mhEncoderInit(encoder, c.width, 0);
        encoder.rowStride = c.stride;
        encoder.outBuffer = outBytes.data();
        encoder.outCapacity = static_cast<uint32_t>(outBytes.size());
        encoder.outCount = 0;
        EXPECT_EQ(MhEncoded::Done, mhEncodeRows(encoder, c.rows.data(), static_cast<uint32_t>(c.rows.size())));
        std::vector<uint8_t> expected = bytesFromBits(c.words);
        EXPECT_EQ(bitString(outBytes.data(), encoder.outCount),
                  bitString(expected.data(), expected.size()));
    }
}

TEST(MhEncoder, FinishReleasesTheExtraBuffer) {
    KernelCounters before{}, after{};
    kernelGetCounters(&before);
    MhEncoder encoder{};
    mhEncoderInit(encoder, 8, 0);
    EXPECT_EQ(encoder.extraBuffer, nullptr);
    encoder.extraBuffer = hostAlloc(100);
    mhEncoderFinish(encoder);
    EXPECT_EQ(encoder.extraBuffer, nullptr);
    kernelGetCounters(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

TEST(MhDecoderInit, FailsCleanlyWhenATableCannotBeAllocated) {
    for (uint32_t nth : {1u, 2u}) {
        KernelCounters before{}, after{};
        kernelGetCounters(&before);
        MhDecoder decoder{};
        kernelPlanFault(KERNEL_FAULT_ALLOC, nth);
        EXPECT_EQ(mhDecoderInit(decoder), FLT_ERR_NOMEM) << nth;
        kernelPlanFault(KERNEL_FAULT_NONE, 0);
        EXPECT_EQ(decoder.whiteLookup, nullptr);
        EXPECT_EQ(decoder.blackLookup, nullptr);
        kernelGetCounters(&after);
        EXPECT_EQ(after.liveBlocks, before.liveBlocks) << nth;
    }
}

}  // namespace
