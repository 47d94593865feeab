#include "tag_values.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tag_names.h"
#include "tiff/tiff_codes.h"

namespace {

// A whole number of the whole text, decimal or 0x hexadecimal, with an
// optional minus sign; no spaces.
bool parseWhole(const std::string& text, int64_t& value) {
    const bool negative = !text.empty() && text[0] == '-';
    const size_t first = negative ? 1 : 0;
    if (text.size() <= first || text.size() > 24 ||
        !std::isdigit(static_cast<unsigned char>(text[first])))
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text.c_str() + first, &end, 0);
    if (errno != 0 || !end || *end != '\0' || magnitude > (1ull << 62)) return false;
    value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
}

bool parseDecimal(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0';
}

template <typename T>
void append(std::vector<uint8_t>& data, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    data.insert(data.end(), bytes, bytes + sizeof(T));
}

bool inRange(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

// One value of the type onto data; false when it does not parse or fit.
bool appendValue(uint16_t type, const std::string& text, std::vector<uint8_t>& data) {
    int64_t whole = 0;
    switch (type) {
    case tiff::kByte:
    case tiff::kUndefined:
        if (!parseWhole(text, whole) || !inRange(whole, 0, 0xFF)) return false;
        append(data, uint8_t(whole));
        return true;
    case tiff::kSByte:
        if (!parseWhole(text, whole) || !inRange(whole, -128, 127)) return false;
        append(data, int8_t(whole));
        return true;
    case tiff::kShort:
        if (!parseWhole(text, whole) || !inRange(whole, 0, 0xFFFF)) return false;
        append(data, uint16_t(whole));
        return true;
    case tiff::kSShort:
        if (!parseWhole(text, whole) || !inRange(whole, -32768, 32767)) return false;
        append(data, int16_t(whole));
        return true;
    case tiff::kLong:
        if (!parseWhole(text, whole) || !inRange(whole, 0, 0xFFFFFFFFll)) return false;
        append(data, uint32_t(whole));
        return true;
    case tiff::kSLong:
        if (!parseWhole(text, whole) || !inRange(whole, INT32_MIN, INT32_MAX)) return false;
        append(data, int32_t(whole));
        return true;
    case tiff::kRational:
    case tiff::kSRational: {
        const size_t slash = text.find('/');
        int64_t n = 0, d = 1;
        if (!parseWhole(text.substr(0, slash), n)) return false;
        if (slash != std::string::npos && !parseWhole(text.substr(slash + 1), d)) return false;
        const bool sign = type == tiff::kSRational;
        const int64_t low = sign ? INT32_MIN : 0, high = sign ? INT32_MAX : 0xFFFFFFFFll;
        if (!inRange(n, low, high) || !inRange(d, low, high)) return false;
        append(data, uint32_t(n));
        append(data, uint32_t(d));
        return true;
    }
    case tiff::kFloat: {
        double v = 0;
        if (!parseDecimal(text, v)) return false;
        append(data, float(v));
        return true;
    }
    case tiff::kDouble: {
        double v = 0;
        if (!parseDecimal(text, v)) return false;
        append(data, v);
        return true;
    }
    default: return false;
    }
}

}  // namespace

bool parseTagNumber(const std::string& text, uint16_t& tag) {
    int64_t value = 0;
    if (text.empty() || text[0] == '-' || !parseWhole(text, value) || !inRange(value, 1, 0xFFFF))
        return false;
    tag = uint16_t(value);
    return true;
}

bool parseTagToWrite(const std::string& text, TagToWrite& out, std::string& error) {
    const size_t colon = text.find(':');
    const size_t equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
        error = text + " is not NUM:TYPE=VALUES";
        return false;
    }
    const std::string number = text.substr(0, colon);
    const std::string typeName = text.substr(colon + 1, equals - colon - 1);
    const std::string values = text.substr(equals + 1);
    if (!parseTagNumber(number, out.tag)) {
        error = number + " is no tag number (1 to 65535)";
        return false;
    }
    if (!findFieldType(typeName, out.type)) {
        error = "unknown type " + typeName + " (BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, "
                "UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE or 1 to 12)";
        return false;
    }
    out.data.clear();
    if (out.type == tiff::kAscii) {
        out.data.assign(values.begin(), values.end());
        out.data.push_back(0);
        out.count = uint32_t(out.data.size());
        return true;
    }
    size_t at = 0;
    for (;;) {
        const size_t comma = values.find(',', at);
        const std::string one = values.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!appendValue(out.type, one, out.data)) {
            error = "'" + one + "' is no " + fieldTypeName(out.type) + " value (in " + text + ")";
            return false;
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    out.count = uint32_t(out.data.size() / tiff::fieldTypeSize(out.type));
    return true;
}
