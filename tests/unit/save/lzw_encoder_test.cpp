// The LZW encoder: exact streams of the coding's edge cases, the plain
// algorithm as the oracle on every kind of data, a strict decoder that
// accepts only well-formed streams (widths, codes in the table, the end
// code and zero padding), the module's own decoder for round trips, and the
// output path: any buffer or room gives the same stream, the sink's
// failures are reported, the buffer halves when memory is short.
#include "save/lzw_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "load/lzw_decoder.h"
#include "support/encoder_rows.h"

namespace testkit {
namespace {

// ---- Oracles ----

// The encoding algorithm written out plainly: a map for the table, one
// bit at a time for the output.
class ReferenceLzw {
public:
    void compress(const Bytes& data) {
        for (uint8_t c : data) add(c);
    }

    Bytes finish() {
        uint32_t endWidth = width_;
        if (prefix_ >= 0) {
            put(uint32_t(prefix_));
            prefix_ = -1;
            // The decoder's entry for that code takes its next free code to
            // 2^width - 1, where it grows its width.
            if (width_ < 12 && nextCode_ == maxCode_) ++endWidth;
        }
        for (uint32_t i = endWidth; i-- > 0;) bits_.push_back((257 >> i) & 1);
        Bytes out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
        return out;
    }

private:
    void put(uint32_t code) {
        for (uint32_t i = width_; i-- > 0;) bits_.push_back((code >> i) & 1);
        bitsOut_ += int32_t(width_);
    }
    void reset() {
        table_.clear();
        nextCode_ = 258;
        ratio_ = bytesIn_ = bitsOut_ = 0;
    }
    void restart() {
        reset();
        put(256);
        width_ = 9;
        maxCode_ = 511;
    }
    void add(uint8_t c) {
        ++bytesIn_;
        if (prefix_ < 0) {
            put(256);
            prefix_ = c;
            return;
        }
        const uint32_t key = uint32_t(c) * 4096 + uint32_t(prefix_);
        const auto found = table_.find(key);
        if (found != table_.end()) {
            prefix_ = int32_t(found->second);
            return;
        }
        put(uint32_t(prefix_));
        prefix_ = c;
        table_[key] = nextCode_++;
        if (nextCode_ == 4094) {
            restart();
        } else if (nextCode_ > maxCode_) {
            ++width_;
            maxCode_ = (1u << width_) - 1;
        } else if (bytesIn_ >= checkpoint_) {
            checkpoint_ = bytesIn_ + 10000;
            const int32_t r = bytesIn_ <= 0x7FFFFF ? bytesIn_ * 256 / bitsOut_
                              : bitsOut_ / 256 == 0 ? 0x7FFFFFFF
                                                    : bytesIn_ / (bitsOut_ / 256);
            if (r > ratio_) {
                ratio_ = r;
            } else {
                restart();
            }
        }
    }

    std::unordered_map<uint32_t, uint32_t> table_;
    int32_t prefix_ = -1;
    uint32_t width_ = 9, maxCode_ = 511, nextCode_ = 258;
    int32_t checkpoint_ = 10000, ratio_ = 0, bytesIn_ = 0, bitsOut_ = 0;
    std::vector<bool> bits_;
};

Bytes referenceStream(const Bytes& data) {
    ReferenceLzw reference;
    reference.compress(data);
    return reference.finish();
}

// A decoder that accepts only a well-formed stream: Clear first, codes
// read at the width the decoding rules give (growing when the next free
// code passes 2^width - 2), every code a literal or at most the next free
// code, EndOfInformation last and only zero bits after it.
struct StrictDecoding {
    bool valid = false;
    std::string problem;
    Bytes bytes;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> widths;
};

StrictDecoding strictDecode(const Bytes& stream) {
    StrictDecoding d;
    std::vector<Bytes> table(4096);
    for (uint32_t i = 0; i < 256; ++i) table[i] = Bytes{uint8_t(i)};
    uint32_t nextFree = 258, width = 9;
    int32_t previous = -1;
    size_t bit = 0;
    const size_t totalBits = stream.size() * 8;
    auto fail = [&](const std::string& why) {
        d.problem = why + " at code " + std::to_string(d.codes.size());
        return d;
    };
    for (;;) {
        if (bit + width > totalBits) return fail("stream ends without EndOfInformation");
        uint32_t code = 0;
        for (uint32_t i = 0; i < width; ++i, ++bit)
            code = code << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
        d.codes.push_back(code);
        d.widths.push_back(width);
        if (d.codes.size() == 1 && code != 256) return fail("no Clear first");
        if (code == 257) break;
        if (code == 256) {
            nextFree = 258;
            width = 9;
            previous = -1;
            continue;
        }
        if (code > nextFree || (code >= 256 && code < 258)) return fail("code not in the table");
        if (previous < 0) {
            if (code > 255) return fail("a string code right after Clear");
            d.bytes.push_back(uint8_t(code));
            previous = int32_t(code);
            continue;
        }
        Bytes entry = table[previous];
        entry.push_back(code == nextFree ? table[previous][0] : table[code][0]);
        if (nextFree >= 4094) return fail("the table overflows");
        table[nextFree++] = entry;
        const Bytes& string = table[code];
        d.bytes.insert(d.bytes.end(), string.begin(), string.end());
        previous = int32_t(code);
        if (nextFree > (1u << width) - 2 && width < 12) ++width;
    }
    if (totalBits - bit >= 8) return fail("bytes after EndOfInformation");
    for (; bit < totalBits; ++bit)
        if ((stream[bit / 8] >> (7 - bit % 8)) & 1) return fail("padding bits not zero");
    d.valid = true;
    return d;
}

// The module's own decoder over a stream held in memory.
Bytes moduleDecode(const Bytes& stream, size_t n) {
    Bytes buffer(stream);
    buffer.resize(stream.size() + kLzwSpareBytes, 0);
    ThreadContext context{};
    context.buffer = buffer.data();
    context.bufferSize = uint32_t(stream.size());
    LzwInput input;
    input.context = &context;
    input.bytesInBuffer = uint32_t(stream.size());
    input.unreadBytes = 0;
    input.endIsFinal = true;
    LzwReaderState* state = nullptr;
    Bytes out(n);
    EXPECT_EQ(lzwInitDecoder(input, &state), FLT_OK);
    if (state) {
        EXPECT_EQ(lzwDecodeBytes(input, out.data(), uint32_t(n), *state), FLT_OK);
    }
    lzwReleaseDecoder(state);
    return out;
}

// ---- The page layer over a sink that keeps what it is given ----

struct VectorSink {
    Bytes bytes;
    std::vector<uint32_t> writes;
    uint32_t failAt = 0;  // this write (1-based) fails
    Status failure = FLT_ERR_WRITE;

    static Status write(void* context, const uint8_t* data, uint32_t count) {
        auto* self = static_cast<VectorSink*>(context);
        self->writes.push_back(count);
        if (self->writes.size() == self->failAt) return self->failure;
        self->bytes.insert(self->bytes.end(), data, data + count);
        return FLT_OK;
    }
    ByteSink sink() { return ByteSink{&VectorSink::write, this}; }
};

// A page through lzwStart, lzwCompressBytes in pieces of `piece` bytes,
// and lzwFinish, with an output buffer of `bufferSize` bytes.
class PageEncoder {
public:
    explicit PageEncoder(uint32_t bufferSize = kLzwOutputSize) : buffer_(bufferSize) {
        params.buffer = buffer_.data();
        params.bufferSize = bufferSize;
        params.sink = out.sink();
    }
    ~PageEncoder() { lzwReleaseEncoder(state); }

    Status start() { return lzwStart(params, &state); }
    Status add(const Bytes& data, size_t piece = SIZE_MAX) {
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t n = std::min(piece, data.size() - at);
            const Status s = lzwCompressBytes(params, data.data() + at, uint32_t(n), *state);
            if (s != FLT_OK) return s;
        }
        return FLT_OK;
    }
    Status finish() { return lzwFinish(params, *state); }

    LzwParameters params;
    LzwWriterState* state = nullptr;
    VectorSink out;

private:
    std::vector<uint8_t> buffer_;
};

Bytes encodePage(const Bytes& data, uint32_t bufferSize = kLzwOutputSize,
                 size_t piece = SIZE_MAX) {
    PageEncoder page(bufferSize);
    EXPECT_EQ(page.start(), FLT_OK);
    EXPECT_EQ(page.add(data, piece), FLT_OK);
    EXPECT_EQ(page.finish(), FLT_OK);
    EXPECT_EQ(page.params.bytesWritten, page.out.bytes.size());
    return page.out.bytes;
}

// Data of every kind the tests run over, several strings long enough to
// fill the table many times.
struct NamedData {
    std::string name;
    Bytes data;
};

std::vector<NamedData> varietyOfData() {
    return {
        {"noise", noiseBytes(200000, 1)},
        {"mixed", mixedBytes(300000, 2)},
        {"photo-like rgb", photoLikeBytes(640, 120, 3, 3)},
        {"photo-like gray", photoLikeBytes(1500, 100, 1, 4)},
        {"zeros", Bytes(3000000, 0)},
        {"two symbols", [] {
             Bytes b = noiseBytes(400000, 5);
             for (auto& x : b) x &= 1;
             return b;
         }()},
    };
}

// ---- Streams ----

TEST(LzwEncoder, EdgeCaseStreamsAreExact) {
    const struct {
        const char* name;
        Bytes data;
        const char* stream;
    } cases[] = {
        {"AB: 256 65 66 257", {0x41, 0x42}, "80 10 48 50 10"},
        {"ABAB: 256 65 66 258 257", {0x41, 0x42, 0x41, 0x42}, "80 10 48 50 28 08"},
        {"ten zeros: 256 0 258 259 260 257", Bytes(10, 0), "80 00 20 50 38 24 04"},
        {"no byte: 257 only", {}, "80 80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodePage(c.data), hexBytes(c.stream));
        EXPECT_EQ(referenceStream(c.data), hexBytes(c.stream));
    }
}

TEST(LzwEncoder, MatchesThePlainAlgorithmOnEveryKindOfData) {
    for (const auto& d : varietyOfData()) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(encodePage(d.data), referenceStream(d.data));
    }
}

TEST(LzwEncoder, RowsSplitAcrossCallsGiveTheStreamOfOneCall) {
    const Bytes data = photoLikeBytes(333, 97, 3, 7);
    const Bytes whole = encodePage(data);
    for (size_t piece : {size_t(1), size_t(2), size_t(999), size_t(4097), size_t(333 * 3)}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(encodePage(data, kLzwOutputSize, piece), whole);
    }
}

TEST(LzwEncoder, FullTableGetsAClearAtTwelveBitsThenNineBitCodes) {
    const StrictDecoding d = strictDecode(encodePage(noiseBytes(20000, 11)));
    ASSERT_TRUE(d.valid) << d.problem;
    // Clear, then 3836 codes, each assigning one of 258..4093; the Clear of
    // the full table follows the last of them.
    const size_t clearAt = 1 + 3836;
    ASSERT_GT(d.codes.size(), clearAt + 2);
    EXPECT_EQ(std::count(d.codes.begin(), d.codes.begin() + clearAt, 256u), 1);
    EXPECT_EQ(d.codes[clearAt], 256u);
    EXPECT_EQ(d.widths[clearAt], 12u);
    EXPECT_EQ(d.widths[clearAt - 1], 12u);
    EXPECT_EQ(d.widths[clearAt + 1], 9u);
    EXPECT_LT(d.codes[clearAt + 1], 256u);
}

// Data that compresses well for a while and then less well: at a
// checkpoint the ratio has fallen, and the table starts again long before
// it is full.
TEST(LzwEncoder, ARatioThatStopsImprovingRestartsTheTable) {
    Bytes data(12000, 7);
    Bytes tail = noiseBytes(60000, 12);
    for (auto& b : tail) b &= 3;
    data.insert(data.end(), tail.begin(), tail.end());
    const Bytes stream = encodePage(data);
    EXPECT_EQ(stream, referenceStream(data));
    const StrictDecoding d = strictDecode(stream);
    ASSERT_TRUE(d.valid) << d.problem;
    // A Clear whose table was not full: fewer than 3836 codes since the last one.
    size_t last = 0;
    bool early = false;
    for (size_t i = 1; i < d.codes.size(); ++i) {
        if (d.codes[i] != 256) continue;
        early = early || i - last < 3837;
        last = i;
    }
    EXPECT_TRUE(early);
    EXPECT_EQ(d.bytes, data);
}

// The end code comes at the width the decoder reads: when the last code
// takes the decoder's next free code to 2^width - 1, one bit wider than the
// encoder's width.
TEST(LzwEncoder, EndCodeIsWrittenAtTheDecodersWidth) {
    const Bytes source = mixedBytes(30000, 13);
    uint32_t widened = 0;
    for (size_t n = 1; n < 6000; n += 1 + n / 50) {
        const Bytes data(source.begin(), source.begin() + ptrdiff_t(n));
        const StrictDecoding d = strictDecode(encodePage(data));
        ASSERT_TRUE(d.valid) << "length " << n << ": " << d.problem;
        ASSERT_EQ(d.bytes, data) << "length " << n;
        widened += d.widths.back() > d.widths[d.widths.size() - 2];
    }
    // 253 strings after Clear: the last code is written with next code 511.
    Bytes exact;
    for (uint32_t i = 0; exact.size() < 254 * 2; ++i) {
        exact.push_back(uint8_t(i));
        exact.push_back(uint8_t(i >> 8));
    }
    for (size_t n = 200; n < exact.size(); ++n) {
        const Bytes data(exact.begin(), exact.begin() + ptrdiff_t(n));
        PageEncoder page;
        ASSERT_EQ(page.start(), FLT_OK);
        ASSERT_EQ(page.add(data), FLT_OK);
        if (page.state->nextCode != 511) continue;
        ASSERT_EQ(page.finish(), FLT_OK);
        const StrictDecoding d = strictDecode(page.out.bytes);
        ASSERT_TRUE(d.valid) << d.problem;
        EXPECT_EQ(d.widths.back(), 10u);
        EXPECT_EQ(d.widths[d.widths.size() - 2], 9u);
        ++widened;
        break;
    }
    EXPECT_GT(widened, 0u);
}

TEST(LzwEncoder, RoundTripsThroughTheModulesDecoder) {
    for (const auto& d : varietyOfData()) {
        SCOPED_TRACE(d.name);
        const Bytes stream = encodePage(d.data, kLzwSmallestOutputSize, 4099);
        EXPECT_EQ(moduleDecode(stream, d.data.size()), d.data);
        const StrictDecoding strict = strictDecode(stream);
        EXPECT_TRUE(strict.valid) << strict.problem;
    }
}

// ---- Output ----

TEST(LzwEncoder, BufferSizeDoesNotChangeTheStream) {
    const Bytes data = photoLikeBytes(1024, 200, 3, 21);
    const Bytes large = encodePage(data, kLzwOutputSize);
    for (uint32_t size : {kLzwSmallestOutputSize, 3840u, kLzwMinRoom, kLzwMinRoom + 1, 13u, 100u}) {
        SCOPED_TRACE(size);
        PageEncoder page(size);
        ASSERT_EQ(page.start(), FLT_OK);
        ASSERT_EQ(page.add(data, 3072), FLT_OK);
        ASSERT_EQ(page.finish(), FLT_OK);
        EXPECT_EQ(page.out.bytes, large);
        EXPECT_EQ(page.params.bytesWritten, large.size());
        EXPECT_GE(page.out.writes.size(), large.size() / size);
        for (uint32_t n : page.out.writes) EXPECT_LE(n, size);
    }
}

// The core over rooms of every small size: it stops before it would pass
// the room, says so, and resumes where it stopped.
TEST(LzwEncoderCore, StopsForRoomAndResumesExactly) {
    const Bytes data = mixedBytes(30000, 22);
    const Bytes expected = referenceStream(data);
    for (uint32_t room = 0; room <= 40; ++room) {
        SCOPED_TRACE(room);
        LzwWriterState state;
        lzwEncoderReset(state);
        Bytes stream;
        std::vector<uint8_t> chunk(room + 16, 0xEE);
        size_t at = 0;
        for (uint32_t rounds = 0; at < data.size() && rounds < 1000000; ++rounds) {
            const LzwProgress p =
                lzwEncode(state, data.data() + at, uint32_t(data.size() - at), chunk.data(), room);
            ASSERT_LE(p.produced, room);
            ASSERT_EQ(chunk[room], 0xEE) << "wrote past the room";
            if (room < kLzwMinRoom && p.consumed == 0) break;
            stream.insert(stream.end(), chunk.begin(), chunk.begin() + p.produced);
            at += p.consumed;
            ASSERT_EQ(p.needRoom, at < data.size());
        }
        if (room < kLzwMinRoom) continue;  // too small to make progress every time
        ASSERT_EQ(at, data.size());
        LzwProgress end = lzwEncodeEnd(state, chunk.data(), room);
        ASSERT_FALSE(end.needRoom);
        stream.insert(stream.end(), chunk.begin(), chunk.begin() + end.produced);
        EXPECT_EQ(stream, expected);
    }
}

TEST(LzwEncoderCore, TheBoundAlwaysSuffices) {
    for (const auto& d : varietyOfData()) {
        SCOPED_TRACE(d.name);
        LzwWriterState state;
        lzwEncoderReset(state);
        for (size_t at = 0; at < d.data.size();) {
            const uint32_t n = uint32_t(std::min<size_t>(d.data.size() - at, 1 + at % 5000));
            std::vector<uint8_t> out(lzwEncodeBound(n));
            const LzwProgress p = lzwEncode(state, d.data.data() + at, n, out.data(),
                                            uint32_t(out.size()));
            ASSERT_FALSE(p.needRoom);
            ASSERT_EQ(p.consumed, n);
            at += n;
        }
    }
}

TEST(LzwEncoder, SinkFailureIsReportedAndStops) {
    const Bytes data = noiseBytes(50000, 31);
    for (uint32_t failAt : {1u, 2u, 5u}) {
        SCOPED_TRACE(failAt);
        PageEncoder page(kLzwSmallestOutputSize);
        page.out.failAt = failAt;
        ASSERT_EQ(page.start(), FLT_OK);
        EXPECT_EQ(page.add(data, 1000), FLT_ERR_WRITE);
        EXPECT_EQ(page.add(data, 1000), FLT_ERR_WRITE);
        EXPECT_EQ(page.finish(), FLT_ERR_WRITE);
        EXPECT_EQ(page.out.writes.size(), failAt) << "nothing is written after a failure";
        EXPECT_EQ(page.params.bytesWritten, page.out.bytes.size());
    }
    // A failure of the last flush, in lzwFinish.
    PageEncoder page;
    page.out.failAt = 1;
    page.out.failure = FLT_ERR_SEEK;
    ASSERT_EQ(page.start(), FLT_OK);
    ASSERT_EQ(page.add(Bytes(data.begin(), data.begin() + 10000)), FLT_OK);
    EXPECT_EQ(page.finish(), FLT_ERR_SEEK);
}

TEST(LzwEncoder, StartChecksTheBufferAndMakesOrReusesTheState) {
    VectorSink out;
    uint8_t buffer[16];
    LzwParameters params;
    params.sink = out.sink();
    LzwWriterState* state = nullptr;
    EXPECT_EQ(lzwStart(params, &state), FLT_ERR_PARAMETER);
    params.buffer = buffer;
    params.bufferSize = kLzwMinRoom - 1;
    EXPECT_EQ(lzwStart(params, &state), FLT_ERR_PARAMETER);
    params.bufferSize = sizeof(buffer);

    kernelPlanFault(KERNEL_FAULT_ALLOC, 1);
    EXPECT_EQ(lzwStart(params, &state), FLT_ERR_NOMEM);
    EXPECT_EQ(state, nullptr);
    kernelPlanFault(KERNEL_FAULT_NONE, 0);

    ASSERT_EQ(lzwStart(params, &state), FLT_OK);
    LzwWriterState* const first = state;
    const Bytes ab{0x41, 0x42};
    ASSERT_EQ(lzwCompressBytes(params, ab.data(), 2, *state), FLT_OK);
    ASSERT_EQ(lzwFinish(params, *state), FLT_OK);
    // A second page on the same state: the same stream again.
    ASSERT_EQ(lzwStart(params, &state), FLT_OK);
    EXPECT_EQ(state, first);
    ASSERT_EQ(lzwCompressBytes(params, ab.data(), 2, *state), FLT_OK);
    ASSERT_EQ(lzwFinish(params, *state), FLT_OK);
    EXPECT_EQ(out.bytes, hexBytes("80 10 48 50 10 80 10 48 50 10"));
    lzwReleaseEncoder(state);
}

TEST(LzwEncoder, PutCodeWritesAtTheCurrentWidth) {
    PageEncoder page(kLzwMinRoom);
    ASSERT_EQ(page.start(), FLT_OK);
    for (uint32_t code : {256u, 65u, 66u}) ASSERT_EQ(lzwPutCode(page.params, code, *page.state), FLT_OK);
    ASSERT_EQ(page.finish(), FLT_OK);
    EXPECT_EQ(page.out.bytes, hexBytes("80 10 48 50 10"));
}

// 61440 bytes, then half as many while the host refuses, down to 1920.
TEST(LzwEncoder, OutputBufferHalvesWhenMemoryIsShort) {
    const struct {
        uint64_t limit;
        Status status;
        uint32_t size;
    } cases[] = {
        {0, FLT_OK, 61440},
        {61439, FLT_OK, 30720},
        {3840, FLT_OK, 3840},
        {1920, FLT_OK, 1920},
        {1919, FLT_ERR_NOMEM, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const uint64_t before = kernelSetBlockLimit(c.limit);
        LzwParameters params;
        EXPECT_EQ(lzwAllocateOutput(params), c.status);
        EXPECT_EQ(params.bufferSize, c.size);
        EXPECT_EQ(params.buffer != nullptr, c.status == FLT_OK);
        lzwReleaseOutput(params);
        kernelSetBlockLimit(before);
    }
    KernelCounters counters{};
    kernelGetCounters(&counters);
    const uint32_t live = counters.liveBlocks;
    LzwParameters params;
    kernelPlanFault(KERNEL_FAULT_ALLOC, 1);
    EXPECT_EQ(lzwAllocateOutput(params), FLT_OK);
    kernelPlanFault(KERNEL_FAULT_NONE, 0);
    EXPECT_EQ(params.bufferSize, 30720u);
    lzwReleaseOutput(params);
    kernelGetCounters(&counters);
    EXPECT_EQ(counters.liveBlocks, live);
}

}  // namespace
}  // namespace testkit
