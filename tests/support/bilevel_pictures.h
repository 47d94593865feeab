// Bilevel test pictures (1 bit per pixel, first pixel in the most
// significant bit, 1 = black, pad bits 0) and the Modified Huffman coding of
// them with the module's own encoder, one row per encoder call as the save
// path does, so that every row starts on a byte boundary.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/modified_huffman.h"

namespace testing_bilevel {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowBytes = 0;
    std::vector<uint8_t> bits;

    Picture(uint32_t w, uint32_t h) : width(w), height(h), rowBytes((w + 7) / 8),
                                      bits(size_t{rowBytes} * h, 0) {}
    uint8_t* row(uint32_t y) { return bits.data() + size_t{y} * rowBytes; }
    const uint8_t* row(uint32_t y) const { return bits.data() + size_t{y} * rowBytes; }
    void paint(uint32_t y, uint32_t from, uint32_t to) {  // black over [from, to)
        for (uint32_t x = from; x < to && x < width; ++x) row(y)[x / 8] |= 0x80 >> (x % 8);
    }
};

enum class Pattern { White, Black, AlternatingPixels, AlternatingBytes, RandomRuns, RandomBits, Text };

inline const char* patternName(Pattern p) {
    switch (p) {
    case Pattern::White: return "White";
    case Pattern::Black: return "Black";
    case Pattern::AlternatingPixels: return "AlternatingPixels";
    case Pattern::AlternatingBytes: return "AlternatingBytes";
    case Pattern::RandomRuns: return "RandomRuns";
    case Pattern::RandomBits: return "RandomBits";
    case Pattern::Text: return "Text";
    }
    return "?";
}

// Runs of every scale: mostly short, some past 64, a few past 1728 and 2560,
// so that make-up and extended make-up words all occur.
inline uint32_t randomRun(std::mt19937& rng) {
    uint32_t scale = rng() % 16;
    if (scale < 9) return 1 + rng() % 16;
    if (scale < 13) return 1 + rng() % 200;
    if (scale < 15) return 1 + rng() % 1800;
    return 1 + rng() % 6000;
}

// A page of text: lines of glyph-sized blobs with word gaps, margins and
// blank space between lines, roughly like a scanned letter.
inline void paintText(Picture& pic, std::mt19937& rng) {
    const uint32_t margin = pic.width / 10;
    for (uint32_t top = pic.height / 20; top + 40 < pic.height; top += 50 + rng() % 20) {
        const uint32_t glyphHeight = 24 + rng() % 8;
        for (uint32_t x = margin; x + 30 < pic.width - margin;) {
            uint32_t glyph = 10 + rng() % 14;
            // Each glyph: a few vertical and horizontal strokes.
            for (uint32_t s = 0; s < 3; ++s) {
                uint32_t sx = x + rng() % glyph, sw = 2 + rng() % 3;
                uint32_t sy = top + rng() % 6, sh = glyphHeight - rng() % 10;
                for (uint32_t y = sy; y < sy + sh && y < pic.height; ++y) pic.paint(y, sx, sx + sw);
            }
            uint32_t hy = top + rng() % glyphHeight;
            for (uint32_t y = hy; y < hy + 3 && y < pic.height; ++y) pic.paint(y, x, x + glyph);
            x += glyph + 3 + rng() % 4;
            if (rng() % 6 == 0) x += 15;  // word gap
        }
    }
}

inline Picture makePicture(Pattern pattern, uint32_t width, uint32_t height, uint32_t seed = 1) {
    Picture pic(width, height);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < height && pattern != Pattern::Text; ++y) {
        switch (pattern) {
        case Pattern::White: break;
        case Pattern::Black: pic.paint(y, 0, width); break;
        case Pattern::AlternatingPixels:
            for (uint32_t x = (y & 1); x < width; x += 2) pic.paint(y, x, x + 1);
            break;
        case Pattern::AlternatingBytes:
            for (uint32_t x = 8 * (y & 1); x < width; x += 16) pic.paint(y, x, x + 8);
            break;
        case Pattern::RandomRuns: {
            bool black = rng() & 1;
            for (uint32_t x = 0; x < width;) {
                uint32_t run = randomRun(rng);
                if (black) pic.paint(y, x, x + run);
                x += run;
                black = !black;
            }
            break;
        }
        case Pattern::RandomBits:
            for (uint32_t b = 0; b < pic.rowBytes; ++b) pic.row(y)[b] = static_cast<uint8_t>(rng());
            if (width % 8) pic.row(y)[pic.rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
            break;
        case Pattern::Text: break;
        }
    }
    if (pattern == Pattern::Text) paintText(pic, rng);
    return pic;
}

// Coded rows, back to back, and where each one ends.
struct CodedPicture {
    std::vector<uint8_t> bytes;
    std::vector<size_t> rowEnds;
};

// Codes with the module's encoder, one call per row. polarity 0 codes the
// picture as it is; otherwise its bits are inverted first (white = 1 bits).
inline CodedPicture encodePicture(const Picture& pic, uint32_t polarity = 0) {
    CodedPicture coded;
    std::vector<uint8_t> out(mhEncodedBound(pic.width, 1));
    std::vector<uint8_t> row(pic.rowBytes);
    MhEncoder encoder{};
    mhEncoderInit(encoder, pic.width, polarity);
    encoder.rowStride = pic.rowBytes;
    encoder.outBuffer = out.data();
    encoder.outCapacity = static_cast<uint32_t>(out.size());
    for (uint32_t y = 0; y < pic.height; ++y) {
        std::memcpy(row.data(), pic.row(y), pic.rowBytes);
        if (polarity) for (uint8_t& b : row) b = static_cast<uint8_t>(~b);
        encoder.outCount = 0;
        if (mhEncodeRows(encoder, row.data(), pic.rowBytes) != MhEncoded::Done) break;
        coded.bytes.insert(coded.bytes.end(), out.begin(), out.begin() + encoder.outCount);
        coded.rowEnds.push_back(coded.bytes.size());
    }
    mhEncoderFinish(encoder);
    return coded;
}

// The bits of a byte string as '0'/'1' text, for comparing with printed
// code words.
inline std::string bitString(const uint8_t* bytes, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) s += ((bytes[i] >> b) & 1) ? '1' : '0';
    return s;
}

// Bytes from '0'/'1' text (other characters ignored), last byte padded with 0.
inline std::vector<uint8_t> bytesFromBits(const std::string& text) {
    std::vector<uint8_t> bytes;
    uint32_t n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) bytes.push_back(0);
        if (c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return bytes;
}

}  // namespace testing_bilevel
