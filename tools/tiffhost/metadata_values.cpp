/*
 * Turns comment names into ids and raw value bytes into printable text. Comments are formatted by
 * their catalogue record, tags by the type and count passed in with them. Both cut the byte vector
 * into fixed-size values, turn each into a string and join these with spaces, while text takes a
 * path of its own. Values are read in host byte order.
 */
#include "metadata_values.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "meta/comment_catalogue.h"
#include "tag_names.h"
#include "tiff/tiff_codes.h"

namespace {

// Copies the bytes out because `at` need not be aligned for T. The caller must make sure that
// sizeof(T) bytes follow `at`; there is no check here.
template <typename T>
T valueAt(const std::vector<uint8_t>& bytes, size_t at) {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// Ten significant digits without trailing zeros: 0.5 gives "0.5" and 1/3 gives "0.3333333333".
std::string decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// Zero is written "00", without the prefix the other values get: 10 gives "0xa".
std::string hexByte(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, b == 0 ? "00" : "0x%x", b);
    return text;
}

// One value of the type at `at`, as formatTag shows it.
std::string tagValue(uint16_t type, const std::vector<uint8_t>& v, size_t at) {
    switch (type) {
    case tiff::kByte:
    case tiff::kUndefined: return hexByte(v[at]);
    case tiff::kSByte: return std::to_string(int8_t(v[at]));
    case tiff::kShort: return std::to_string(valueAt<uint16_t>(v, at));
    case tiff::kSShort: return std::to_string(valueAt<int16_t>(v, at));
    case tiff::kLong: return std::to_string(valueAt<uint32_t>(v, at));
    case tiff::kSLong: return std::to_string(valueAt<int32_t>(v, at));
    case tiff::kRational:
    case tiff::kSRational: {
        const bool sign = type == tiff::kSRational;
        const double n = sign ? double(valueAt<int32_t>(v, at)) : double(valueAt<uint32_t>(v, at));
        // The denominator lies four bytes after the numerator. A zero denominator is shown, not
        // divided by: 5 over 0 gives "5/0", while 1 over 4 gives "0.25".
        const double d = sign ? double(valueAt<int32_t>(v, at + 4)) : double(valueAt<uint32_t>(v, at + 4));
        return d == 0 ? decimal(n) + "/0" : decimal(n / d);
    }
    case tiff::kFloat: return decimal(valueAt<float>(v, at));
    case tiff::kDouble: return decimal(valueAt<double>(v, at));
    default: return "";
    }
}

// Bytes in double quotes, with C escapes for what is not printable.
std::string quotedText(const std::vector<uint8_t>& bytes) {
    std::string out = "\"";
    for (uint8_t b : bytes) {
        if (b == '"' || b == '\\') {
            out += '\\';
            out += char(b);
        } else if (b == 0) {
            out += "\\0";
        } else if (b < 32 || b > 126) {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02x", b);
            out += text;
        } else {
            out += char(b);
        }
    }
    return out + "\"";
}

// Zeros at the end are ignored, but a zero before the last other byte makes the value not text. An
// empty or all-zero value counts as text.
bool isText(const std::vector<uint8_t>& bytes) {
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0) --end;
    for (size_t i = 0; i < end; ++i)
        if (bytes[i] < 32 || bytes[i] > 126) return false;
    return true;
}

std::string textUpToZero(const std::vector<uint8_t>& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return std::string(bytes.begin(), end);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

}  // namespace

bool findCommentId(const std::string& name, uint32_t& id) {
    std::string lower;
    // The cast is needed because tolower is undefined for negative char values other than EOF.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (uint32_t candidate = 0; candidate <= kLastCommentId; ++candidate) {
        const char* known = commentName(candidate);
        if (known && lower == known) {
            id = candidate;
            return true;
        }
    }
    // Names are tried first, then numbers. At most three digits are accepted, so stoul below
    // cannot overflow or throw; "007" is read as 7. On failure `id` is left as it was.
    if (name.empty() || name.size() > 3) return false;
    for (char c : name)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const uint32_t number = static_cast<uint32_t>(std::stoul(name));
    if (!commentName(number)) return false;
    id = number;
    return true;
}

std::vector<uint32_t> listedCommentIds() {
    std::vector<uint32_t> ids;
    // The outer loop sets the order of the directories; within each one the ids ascend.
    for (const CommentDirectory directory :
         {CommentDirectory::PageIfd, CommentDirectory::Exif, CommentDirectory::Gps})
        for (uint32_t id = 0; id <= kLastCommentId; ++id)
            if (commentDirectory(id) == directory) ids.push_back(id);
    return ids;
}

std::string formatComment(uint32_t id, const std::vector<uint8_t>& value) {
    const CommentRecord* record = commentRecord(id);
    // An id without a catalogue record is handled as ASCII bytes, so its value is shown up to its
    // first zero.
    const uint32_t type = record ? record->type : uint32_t(tiff::kAscii);
    std::vector<std::string> parts;
    switch (record ? commentKind(*record) : CommentKind::Bytes) {
    case CommentKind::Bytes:
        if (type == tiff::kAscii) return textUpToZero(value);
        // UNDEFINED bytes print as text only if all of them are printable, zeros at the end aside:
        // 48 50 49 48 gives "0210", while 1 2 3 0 gives "1 2 3 0".
        if (type == tiff::kUndefined && isText(value)) return textUpToZero(value);
        for (uint8_t b : value) parts.push_back(std::to_string(b));
        break;
    case CommentKind::Rationals:
        // Only whole pairs are read, so 20 bytes give two rationals and the last four bytes are
        // dropped.
        for (size_t at = 0; at + 8 <= value.size(); at += 8) {
            if (type == tiff::kSRational)
                parts.push_back(std::to_string(valueAt<int32_t>(value, at)) + "/" +
                                std::to_string(valueAt<int32_t>(value, at + 4)));
            else
                parts.push_back(std::to_string(valueAt<uint32_t>(value, at)) + "/" +
                                std::to_string(valueAt<uint32_t>(value, at + 4)));
        }
        break;
    case CommentKind::OneShort:
    case CommentKind::ShortArray:
        for (size_t at = 0; at + 2 <= value.size(); at += 2)
            parts.push_back(std::to_string(valueAt<uint16_t>(value, at)));
        break;
    }
    return joined(parts);
}

std::string formatTag(uint16_t tag, uint16_t type, uint32_t count,
                      const std::vector<uint8_t>& values) {
    char head[64];
    const char* name = tagName(tag);
    // A tag without a known name shows its number in decimal and hexadecimal, as in "700 (0x2bc)".
    if (name) std::snprintf(head, sizeof head, "%s (%u)", name, unsigned(tag));
    else std::snprintf(head, sizeof head, "%u (%#x)", unsigned(tag), unsigned(tag));
    const char* typeName = fieldTypeName(type);
    std::string line = std::string(head) + " " + (typeName ? typeName : "unknown") + " (" +
                       std::to_string(type) + ") " + std::to_string(count) + "<";
    if (type == tiff::kAscii) {
        line += quotedText(values);
    } else if (const uint32_t size = tiff::fieldTypeSize(type)) {
        std::vector<std::string> parts;
        for (size_t at = 0; at + size <= values.size(); at += size)
            parts.push_back(tagValue(type, values, at));
        line += joined(parts);
    }
    return line + ">";
}
