// Rows for the encoder tests: noise, runs and pairs (the cases the coders
// treat apart), and rows like a photograph (smooth ramps with grain), all
// deterministic from a seed; and byte sequences written as hex.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

inline Bytes noiseBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(random());
    return out;
}

// Pieces of noise, runs of every length around the coders' limits, and
// pairs, from a small alphabet so that strings repeat.
inline Bytes mixedBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(n + 300);
    while (out.size() < n) {
        const uint32_t kind = random() % 4;
        const uint8_t value = uint8_t(random() % 8);
        if (kind == 0) {
            out.insert(out.end(), 1 + random() % 300, value);
        } else if (kind == 1) {
            out.insert(out.end(), 2, value);
        } else {
            for (uint32_t i = 1 + random() % 40; i > 0; --i) out.push_back(uint8_t(random() % 8));
        }
    }
    out.resize(n);
    return out;
}

// Interleaved samples of a smooth picture with sensor grain: what LZW meets
// in a photograph.
inline Bytes photoLikeBytes(uint32_t width, uint32_t height, uint32_t samples, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size_t(width) * height * samples);
    size_t at = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t s = 0; s < samples; ++s) {
                const int base = int((x * (s + 1) + y * 2) / 5 + 40 * s) % 256;
                out[at++] = uint8_t(base + int(random() % 5) - 2);
            }
    return out;
}

// Bytes written as hex pairs with one space between: "80 10 48".
inline Bytes hexBytes(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace testkit
