// A comment store whose values the object holds, built the way the tests
// need them: text (with or without its terminating zero), raw bytes,
// rationals as numerator and denominator pairs, 16-bit numbers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/save_requests.h"

namespace testkit {

class CommentValues {
public:
    CommentValues() { std::memset(&store_, 0, sizeof store_); }
    CommentValues(const CommentValues&) = delete;
    CommentValues& operator=(const CommentValues&) = delete;

    CommentValues& bytes(uint32_t id, std::vector<uint8_t> value) {
        values_[id] = std::move(value);
        store_.data[id] = values_[id].data();
        store_.length[id] = uint32_t(values_[id].size());
        return *this;
    }
    // The characters as given: no terminating zero.
    CommentValues& text(uint32_t id, const std::string& value) {
        return bytes(id, std::vector<uint8_t>(value.begin(), value.end()));
    }
    // Text with its terminating zero, as TIFF's ASCII wants it.
    CommentValues& ascii(uint32_t id, const std::string& value) {
        std::vector<uint8_t> b(value.begin(), value.end());
        b.push_back(0);
        return bytes(id, std::move(b));
    }
    CommentValues& rationals(uint32_t id, const std::vector<uint32_t>& pairs) {
        std::vector<uint8_t> b(pairs.size() * 4);
        std::memcpy(b.data(), pairs.data(), b.size());
        return bytes(id, std::move(b));
    }
    CommentValues& shorts(uint32_t id, const std::vector<uint16_t>& values) {
        std::vector<uint8_t> b(values.size() * 2);
        std::memcpy(b.data(), values.data(), b.size());
        return bytes(id, std::move(b));
    }
    const CommentStore* store() const { return &store_; }

private:
    CommentStore store_;
    std::vector<uint8_t> values_[kCommentIdCount];
};

}  // namespace testkit
