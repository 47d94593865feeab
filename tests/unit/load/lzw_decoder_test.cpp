// The LZW decoder: the byte sequences a stream stands for, the width
// schedule (early change, old style, wide steps to 13 and 14 bits), the
// pending bytes between calls, refills from a file, and damaged streams,
// where the decoder must give exactly what the plain string-stack algorithm
// gives (the reference below) while staying inside its tables.
#include "load/lzw_decoder.h"

#include <gtest/gtest.h>

#include "host/byte_range.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "support/host_rig.h"
#include "support/lzw_streams.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

// The decoding algorithm written out plainly, one code at a time with a
// string stack, over a stream held whole in memory: the oracle for every
// stream, damaged or not.
class ReferenceLzw {
public:
    explicit ReferenceLzw(const Bytes& stream, bool endIsFinal = true)
        : data_(stream), final_(endIsFinal) {
        bitLimit_ = int64_t(stream.size()) * 8 - 12;
        oldStyle_ = stream.size() >= 2 && stream[0] == 0 && (stream[1] & 1);
        threshold_ = thresholdFor(9);
        for (uint32_t i = 0; i < 256; ++i) suffix_[i] = uint8_t(i);
    }

    Bytes decode(size_t n) {
        Bytes out;
        while (!stack_.empty() && out.size() < n) pop(out);
        if (out.size() < n && !ended_) {
            if (run(out, n) && final_) ended_ = true;
        }
        out.resize(n, uint8_t(lastFirst_));
        return out;
    }

private:
    static constexpr uint32_t kStack = 4905;

    uint32_t thresholdFor(uint32_t width) const {
        if (oldStyle_) return width >= 12 ? 0xFFFFFFFFu : (1u << width) - 1;
        return (1u << width) - 2;
    }

    uint32_t bit(uint64_t p) const {
        if (p / 8 >= data_.size()) return 0;
        const uint32_t b = oldStyle_ ? (p % 8) : 7 - (p % 8);
        return (data_[p / 8] >> b) & 1;
    }
    uint32_t readCode() {
        if (int64_t(pos_) > bitLimit_) return 257;
        uint32_t code = 0;
        for (uint32_t i = 0; i < width_; ++i)
            code |= oldStyle_ ? bit(pos_ + i) << i : bit(pos_ + i) << (width_ - 1 - i);
        pos_ += width_;
        return code;
    }
    bool inTable(int32_t code) const {
        return (code >= 0 && code < 256) || (code >= 258 && uint32_t(code) < nextFree_);
    }
    void pop(Bytes& out) {
        out.push_back(stack_.back());
        stack_.pop_back();
    }
    // Clear; true when the stream ends instead of giving its next code.
    bool clear(Bytes& out) {
        width_ = 9;
        nextFree_ = 258;
        threshold_ = thresholdFor(9);
        const uint32_t code = readCode();
        if (code == 257) return true;
        out.push_back(uint8_t(code));
        lastFirst_ = int32_t(code);
        wide_ = false;
        previous_ = int32_t(code);
        return false;
    }
    // Decodes until out holds n bytes; true when the stream ended first.
    bool run(Bytes& out, size_t n) {
        while (out.size() < n) {
            uint32_t code = readCode();
            if (code == 257) return true;
            if (code == 256) {
                if (clear(out)) return true;
                continue;
            }
            if (wide_) {
                if (int64_t(pos_) > bitLimit_) return true;
                code = code * 2 + bit(pos_++);
                if (code == 257) return true;
                ++width_;
                threshold_ = thresholdFor(width_);
                wide_ = false;
                if (code == 256) {
                    if (clear(out)) return true;
                    continue;
                }
            }
            const uint32_t inCode = code;
            if (code > nextFree_) return true;
            if (code == nextFree_) {
                if (!inTable(previous_)) return true;
                stack_.push_back(uint8_t(lastFirst_));
                code = uint32_t(previous_);
            }
            while (code >= 256 && stack_.size() < kStack - 1) {
                stack_.push_back(suffix_[code]);
                const uint32_t p = prefix_[code];
                if (p == code || (p >= 256 && !inTable(int32_t(p)))) break;
                code = p;
            }
            const uint8_t first = suffix_[code];
            stack_.push_back(first);
            lastFirst_ = first;
            while (!stack_.empty() && out.size() < n) pop(out);
            if (nextFree_ < 8191) {
                prefix_[nextFree_] = uint16_t(previous_);
                suffix_[nextFree_] = first;
                if (++nextFree_ > threshold_) {
                    if (width_ + 1 < 13)
                        ++width_;
                    else if (!oldStyle_)
                        wide_ = true;
                    threshold_ = thresholdFor(width_);
                }
            }
            previous_ = int32_t(inCode);
        }
        return false;
    }

    Bytes data_;
    bool final_;
    bool oldStyle_;
    int64_t bitLimit_;
    uint64_t pos_ = 0;
    uint32_t width_ = 9;
    uint32_t threshold_;
    uint32_t nextFree_ = 258;
    bool wide_ = false;
    bool ended_ = false;
    int32_t previous_ = -1;
    int32_t lastFirst_ = -1;
    uint16_t prefix_[8192] = {};
    uint8_t suffix_[8192] = {};
    Bytes stack_;
};

// The module's decoder over a stream held whole in its input buffer, as
// for a page of several strips.
class MemoryDecoder {
public:
    explicit MemoryDecoder(const Bytes& stream, bool endIsFinal = true) : buffer_(stream) {
        buffer_.resize(stream.size() + kLzwSpareBytes, 0xA5);
        context_.buffer = buffer_.data();
        context_.bufferSize = uint32_t(stream.size() + 2);
        input_.context = &context_;
        input_.bytesInBuffer = uint32_t(stream.size());
        input_.unreadBytes = 0;
        input_.endIsFinal = endIsFinal;
        status_ = lzwInitDecoder(input_, &state_);
    }
    ~MemoryDecoder() { lzwReleaseDecoder(state_); }

    Status status() const { return status_; }
    const LzwReaderState& state() const { return *state_; }
    Bytes decode(size_t n) {
        Bytes out(n + 1, 0x5A);
        EXPECT_EQ(lzwDecodeBytes(input_, out.data(), uint32_t(n), *state_), FLT_OK);
        EXPECT_EQ(out[n], 0x5A) << "wrote past the bytes asked for";
        out.pop_back();
        return out;
    }

private:
    Bytes buffer_;
    ThreadContext context_{};
    LzwInput input_;
    LzwReaderState* state_ = nullptr;
    Status status_;
};

Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 3) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Data that LZW finds strings in: runs, repeats of earlier pieces and noise.
Bytes patterned(size_t n, uint32_t seed, uint32_t alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        switch (rng() % 3) {
        case 0: out.insert(out.end(), 1 + rng() % 40, uint8_t(rng() % alphabet)); break;
        case 1:
            if (out.size() > 64) {
                const size_t from = rng() % (out.size() - 32);
                const size_t len = 1 + rng() % 32;
                for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
                break;
            }
            [[fallthrough]];
        default:
            for (uint32_t i = 1 + rng() % 20; i > 0; --i) out.push_back(uint8_t(rng() % alphabet));
        }
    }
    out.resize(n);
    return out;
}

// Splits n into random pieces (some of 0 and 1 byte).
std::vector<size_t> pieces(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<size_t> out;
    while (n > 0) {
        size_t k = rng() % 4 == 0 ? rng() % 3 : 1 + rng() % 700;
        k = std::min(k, n);
        out.push_back(k);
        n -= k;
    }
    return out;
}

Bytes decodeAll(const Bytes& stream, size_t n) { return MemoryDecoder(stream).decode(n); }

// ---- Streams and the bytes they stand for ----

TEST(LzwDecoder, DecodesTheStreamsOfTheCodingsDefinition) {
    struct Case {
        const char* stream;
        size_t n;
        const char* bytes;
    } cases[] = {
        {"80 10 48 50 10", 2, "41 42"},
        {"80 10 48 50 10", 4, "41 42 42 42"},           // the rest: the last first byte
        {"80 10 48 50 28 08", 4, "41 42 41 42"},        // 258 stands for 41 42
        {"80 00 20 50 38 24 04", 10, "00 00 00 00 00 00 00 00 00 00"},  // 258-260 used early
        {"80 80", 3, "FF FF FF"},                       // nothing decoded yet
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(hex(c.stream), c.n), hex(c.bytes)) << c.stream;
        EXPECT_EQ(ReferenceLzw(hex(c.stream)).decode(c.n), hex(c.bytes)) << c.stream;
    }
    // The builder writes those very bytes.
    LzwStreamBuilder b;
    b.clear();
    b.code(0x41);
    b.code(0x42);
    b.code(258);
    b.end();
    EXPECT_EQ(b.bytes(), hex("80 10 48 50 28 08"));
}

TEST(LzwDecoder, RoundTripsDataInBothBitOrders) {
    for (bool oldStyle : {false, true}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            const Bytes data = patterned(150000, seed, seed == 3 ? 4 : 256);
            const Bytes stream = lzwCompress(data, oldStyle);
            ASSERT_EQ(stream[0] == 0 && (stream[1] & 1) != 0, oldStyle);
            EXPECT_EQ(decodeAll(stream, data.size()), data) << "old style " << oldStyle << " seed " << seed;
        }
    }
}

TEST(LzwDecoder, OldStyleWidthsGrowOneCodeLater) {
    // The same codes written with the new-style schedule do not decode as
    // old style, and the other way round: the schedule is taken from the
    // first two bytes alone.
    const Bytes data = patterned(40000, 7);
    const Bytes oldStream = lzwCompress(data, true);
    ASSERT_EQ(oldStream[0], 0x00);
    ASSERT_EQ(oldStream[1] & 1, 1);
    EXPECT_EQ(decodeAll(oldStream, data.size()), data);
    MemoryDecoder d(oldStream);
    d.decode(data.size());
    EXPECT_TRUE(d.state().flags & LZW_OLD_STYLE);
    EXPECT_FALSE(MemoryDecoder(lzwCompress(data, false)).state().flags & LZW_OLD_STYLE);
}

TEST(LzwDecoder, GrowsTo13And14BitCodesWithoutClearButOldStyleStaysAt12) {
    for (bool oldStyle : {false, true}) {
        // A small alphabet keeps the strings short while the table fills.
        const Bytes data = patterned(400000, 11, 3);
        const Bytes stream = lzwCompress(data, oldStyle, 0);
        MemoryDecoder d(stream);
        EXPECT_EQ(d.decode(data.size()), data) << "old style " << oldStyle;
        EXPECT_EQ(d.state().nextFreeCode, kLzwTableLimit);
        // Old style: 12-bit codes to the end, whatever the table holds.
        EXPECT_EQ(d.state().width, oldStyle ? 12 : 14);
    }
}

TEST(LzwDecoder, PendingBytesComeFirstWhateverThePieces) {
    const Bytes data = patterned(60000, 21);
    for (uint32_t clearAt : {4094u, 0u}) {
        const Bytes stream = lzwCompress(data, false, clearAt);
        for (uint32_t seed = 0; seed < 4; ++seed) {
            MemoryDecoder d(stream);
            Bytes got;
            for (size_t k : pieces(data.size(), seed)) {
                const Bytes part = d.decode(k);
                got.insert(got.end(), part.begin(), part.end());
            }
            EXPECT_EQ(got, data) << "seed " << seed;
        }
    }
    // Three bytes and then the rest.
    const Bytes stream = hex("80 10 48 50 28 08");
    MemoryDecoder d(stream);
    EXPECT_EQ(d.decode(3), hex("41 42 41"));
    EXPECT_TRUE(d.state().flags & LZW_PENDING);
    EXPECT_EQ(d.decode(1), hex("42"));
    EXPECT_FALSE(d.state().flags & LZW_PENDING);
}

// ---- Refilling from the file ----

// Decodes a stream that starts `offset` bytes into a file through an input
// buffer of `size` bytes, as a page of one strip (nothing limits the strip
// but the file) or of several (the strip's byte count does).
Bytes decodeFromFile(const Bytes& stream, uint32_t size, size_t n, bool limited) {
    Bytes file(37 + stream.size(), 0xEE);
    std::copy(stream.begin(), stream.end(), file.begin() + 37);
    TempFile temp(file);
    const int32_t handle = hostOpen(temp.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
    EXPECT_GE(handle, 0);
    Bytes buffer(size + kLzwSpareBytes);
    ThreadContext context{};
    context.buffer = buffer.data();
    context.bufferSize = size;
    ByteRange range;
    range.attach(handle, uint32_t(file.size()));
    range.select(37, uint32_t(file.size()));
    LzwInput input;
    input.context = &context;
    input.source = &range;
    input.bytesInBuffer = range.take(buffer.data(), size);
    input.unreadBytes = !limited ? kLzwUnlimited
                        : stream.size() > size ? uint32_t(stream.size() - size) : 0;
    input.endIsFinal = limited;
    LzwReaderState* state = nullptr;
    EXPECT_EQ(lzwInitDecoder(input, &state), FLT_OK);
    Bytes out(n);
    size_t done = 0;
    for (size_t k : pieces(n, size)) {
        lzwDecodeBytes(input, out.data() + done, uint32_t(k), *state);
        done += k;
    }
    lzwReleaseDecoder(state);
    hostClose(handle);
    return out;
}

TEST(LzwDecoder, RefillsKeepCodesThatCrossTheBufferEnd) {
    // 200 KB of codes through the one-strip buffer; then small buffers, with
    // 13- and 14-bit codes crossing every refill.
    const Bytes data = patterned(600000, 31);
    const Bytes stream = lzwCompress(data, false);
    ASSERT_GT(stream.size(), 200000u);
    EXPECT_EQ(decodeFromFile(stream, 61440, data.size(), false), data);
    EXPECT_EQ(decodeFromFile(stream, 61440, data.size(), true), data);
    for (bool oldStyle : {false, true}) {
        const Bytes small = patterned(120000, 32, 3);
        const Bytes wide = lzwCompress(small, oldStyle, 0);
        for (uint32_t size : {8u, 13u, 64u, 960u})
            EXPECT_EQ(decodeFromFile(wide, size, small.size(), size % 2 == 0), small)
                << "buffer " << size << " old style " << oldStyle;
    }
}

TEST(LzwDecoder, StringsOlderThanTheWindowComeFromTheirLinks) {
    // A table that is never cleared is full after the first few KB; pieces
    // of those KB then come back for most of a megabyte, so that the codes
    // name strings the window has long moved past, which only their prefix
    // and suffix links still hold. Whole, through the one-strip buffer, and
    // damaged late in the stream.
    Bytes data = patterned(40000, 51, 16);
    std::mt19937 rng(52);
    while (data.size() < 900000) {
        const size_t from = rng() % 30000, length = 8 + rng() % 40;
        for (size_t i = 0; i < length; ++i) data.push_back(data[from + i]);
    }
    for (bool oldStyle : {false, true}) {
        const Bytes stream = lzwCompress(data, oldStyle, 0);
        EXPECT_EQ(decodeAll(stream, data.size()), data) << "old style " << oldStyle;
        EXPECT_EQ(decodeFromFile(stream, 61440, data.size(), false), data) << "old style " << oldStyle;
        Bytes damaged = stream;
        for (size_t at = damaged.size() / 2; at < damaged.size(); at += damaged.size() / 7) damaged[at] ^= 0x24;
        EXPECT_EQ(decodeAll(damaged, data.size()), ReferenceLzw(damaged).decode(data.size()))
            << "old style " << oldStyle;
    }
}

TEST(LzwDecoder, FileEndEndsTheStreamOfASingleStrip) {
    // No EndOfInformation: the stream ends where the file does (a last code
    // with fewer than 12 bits from its start is not read), and the rest is
    // the last first byte.
    LzwStreamBuilder b;
    b.clear();
    for (uint32_t c : {1u, 2u, 3u, 258u, 4u, 5u}) b.code(c);
    const Bytes stream = b.bytes();
    const Bytes expected = ReferenceLzw(stream, false).decode(5000);
    EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 6), Bytes({1, 2, 3, 1, 2, 4}));
    EXPECT_EQ(std::count(expected.begin() + 6, expected.end(), expected.back()), 5000 - 6);
    EXPECT_EQ(decodeFromFile(stream, 960, expected.size(), false), expected);
}

// ---- Damaged streams ----

TEST(LzwDecoder, CodeBeyondTheTableEndsTheStream) {
    LzwStreamBuilder b;
    b.clear();
    b.code('A');
    b.raw(300);  // next free code is 258
    b.raw('B');
    b.end();
    const Bytes stream = b.bytes();
    // Several strips: the strip's stream is over.
    MemoryDecoder strip(stream, true);
    EXPECT_EQ(strip.decode(4), Bytes(4, 'A'));
    EXPECT_EQ(strip.decode(2), Bytes(2, 'A'));
    // One strip: decoding goes on after the damaged code.
    MemoryDecoder page(stream, false);
    EXPECT_EQ(page.decode(4), Bytes(4, 'A'));
    EXPECT_EQ(page.decode(3), Bytes({'B', 'B', 'B'}));

    // With 13-bit codes a code far beyond the table fits the width.
    const Bytes data = patterned(200000, 41, 3);
    LzwStreamBuilder wide;
    wide.clear();
    size_t at = 0;
    for (; wide.width() < 13; ++at) wide.code(data[at]);
    const Bytes before = wide.output();
    wide.raw(8100);
    wide.end();
    Bytes expected = before;
    expected.resize(before.size() + 10, before.back());
    EXPECT_EQ(decodeAll(wide.bytes(), expected.size()), expected);
}

TEST(LzwDecoder, TableEntriesWhosePrefixIsNoStringStopThere) {
    // Without Clear the first entry has no prefix; after "Clear, 300" the
    // prefix 300 is not in the table; "Clear, Clear" gives a prefix of 256.
    // Each such string ends at that entry, its last byte doubled.
    struct Case {
        std::vector<uint32_t> codes;
        Bytes bytes;
    } cases[] = {
        {{'A', 258, 'B', 258, 257}, {'A', 'A', 'A', 'B', 'A', 'A'}},
        {{256, 300, 'A', 258, 257}, {0x2C, 'A', 'A', 'A'}},
        {{256, 256, 'A', 258, 257}, {0x00, 'A', 'A', 'A'}},
        {{258, 'A', 257}, {0xFF, 0xFF, 0xFF}},  // not in the table, no previous string
    };
    for (const Case& c : cases) {
        LzwStreamBuilder b;
        for (uint32_t code : c.codes) b.raw(code);
        const Bytes stream = b.bytes();
        EXPECT_EQ(decodeAll(stream, c.bytes.size()), c.bytes);
        EXPECT_EQ(ReferenceLzw(stream).decode(c.bytes.size()), c.bytes);
    }
}

TEST(LzwDecoder, StringLongerThanTheStackKeepsItsLastBytes) {
    // A varied string of some 300 bytes, then codes that are not yet in the
    // table, each the previous string plus one byte, until one outgrows the
    // stack (the table passes 4094 entries on the way: 13-bit codes).
    LzwStreamBuilder b;
    b.clear();
    std::mt19937 rng(5);
    // Each round adds the grown string plus a random byte (and one entry
    // that is not used).
    uint32_t grown = 'a';
    for (int i = 0; i < 300; ++i) {
        b.code(grown);
        b.code(rng() % 256);
        grown = b.lastEntry();
    }
    b.code(grown);
    size_t truncatedAt = 0;
    Bytes expected;
    while (true) {
        const size_t before = b.output().size();
        const Bytes s = b.code(b.nextFree());
        if (s.size() > kLzwStackSize) {
            expected.assign(b.output().begin(), b.output().begin() + before);
            expected.insert(expected.end(), s.end() - kLzwStackSize, s.end());
            truncatedAt = before;
            break;
        }
    }
    ASSERT_GT(b.nextFree(), 4095u);
    b.end();
    const Bytes stream = b.bytes();
    const Bytes got = decodeAll(stream, expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + truncatedAt, expected.begin()));
    EXPECT_TRUE(std::equal(got.begin() + truncatedAt, got.end(), expected.begin() + truncatedAt))
        << "the long string gives its last bytes";
    EXPECT_EQ(got, ReferenceLzw(stream).decode(expected.size()));
}

// Streams of random codes, valid and not: the decoder and the reference
// agree byte for byte, however the bytes are asked for.
Bytes randomCodes(uint32_t seed) {
    std::mt19937 rng(seed);
    LzwStreamBuilder b(seed % 5 == 0);
    if (seed % 7 != 0) b.clear();
    const int count = 3000 + int(rng() % 9000);
    for (int i = 0; i < count; ++i) {
        const uint32_t roll = rng() % 1000;
        if (roll < 3) {
            b.clear();
            if (rng() % 2) b.raw(256 + rng() % 256);  // a code above 255 after Clear
        } else if (roll < 5) {
            b.raw(rng() % (1u << b.width()));  // anything at all
        } else if (roll < 400) {
            b.code(rng() % 256);
        } else if (roll < 500) {
            b.code(b.nextFree());
        } else {
            b.code(258 + rng() % std::max(1u, b.nextFree() - 258));
        }
    }
    Bytes stream = b.bytes();
    // Flip a few bits.
    for (uint32_t i = rng() % 4; i > 0; --i) stream[rng() % stream.size()] ^= uint8_t(1u << (rng() % 8));
    return stream;
}

TEST(LzwDecoder, AgreesWithTheStackAlgorithmOnDamagedStreams) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const Bytes stream = seed % 10 == 0 ? patterned(5000, seed) : randomCodes(seed);
        for (bool final : {true, false}) {
            ReferenceLzw reference(stream, final);
            MemoryDecoder decoder(stream, final);
            size_t offset = 0;
            for (size_t k : pieces(40000 + seed * 997, seed)) {
                const Bytes want = reference.decode(k);
                const Bytes got = decoder.decode(k);
                ASSERT_EQ(got, want) << "seed " << seed << " final " << final << " at " << offset;
                offset += k;
            }
        }
    }
}

TEST(LzwDecoder, AllocationFailureIsReported) {
    MemoryDecoder ok(hex("80 80"));
    EXPECT_EQ(ok.status(), FLT_OK);
    // The state block is larger than any block the kernel will give here.
    const uint64_t old = kernelSetBlockLimit(sizeof(LzwReaderState) - 1);
    MemoryDecoder failed(hex("80 80"));
    kernelSetBlockLimit(old);
    EXPECT_EQ(failed.status(), FLT_ERR_NOMEM);
}

}  // namespace
}  // namespace testkit
