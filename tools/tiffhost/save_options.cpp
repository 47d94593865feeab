/*
 * Turns the text of save options into what a save request takes: format codes, comment values and
 * a linked list of extra tags. The small parsers at the top check ranges and encode values as
 * bytes in host order; the methods of SaveMetadata use them and keep the bytes. The comment store
 * and the tag nodes hold only pointers into those kept bytes, so the SaveMetadata object must
 * outlive the save call. A refused option sets the error text and adds nothing.
 */
#include "save_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qxtif/format_codes.h"
#include "meta/comment_catalogue.h"
#include "tiff/tiff_codes.h"

namespace {

// The formats a user can name: parseFormatName accepts nothing else, and formatNames lists them in
// this order.
constexpr uint32_t kSaveFormats[] = {
    FMT_TIF,          FMT_TIF_LZW,        FMT_TIF_PACKBITS, FMT_TIF_CMYK,       FMT_TIF_CMYK_LZW,
    FMT_TIF_CMYK_PACKBITS, FMT_TIF_YCC,   FMT_TIF_YCC_LZW,  FMT_TIF_YCC_PACKBITS, FMT_TIF_EXIF,
    FMT_TIF_EXIF_YCC, FMT_TIF_JBIG,       FMT_TIF_MH,       FMT_TIF_G3_1D,      FMT_TIF_G3_2D,
    FMT_TIF_G4,       FMT_TIF_G4_VARIANT, FMT_TIF_PRIVATE,
};

// "FMT_TIF_CMYK_LZW" -> "cmyk_lzw"; FMT_TIF itself is "tif".
std::string optionName(uint32_t format) {
    const std::string name = formatName(format);
    // Needed before the cut below: "FMT_TIF" has 7 characters, and substr(8) on it would throw.
    // For the others, 8 is the length of "FMT_TIF_", so a format added to the table needs a name
    // that starts this way.
    if (name == "FMT_TIF") return "tif";
    std::string out = name.substr(8);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct TypeName {
    const char* name;
    uint16_t type;
};
constexpr TypeName kTypeNames[] = {
    {"BYTE", tiff::kByte},   {"ASCII", tiff::kAscii},         {"SHORT", tiff::kShort},
    {"LONG", tiff::kLong},   {"RATIONAL", tiff::kRational},   {"SBYTE", tiff::kSByte},
    {"UNDEFINED", tiff::kUndefined}, {"SSHORT", tiff::kSShort}, {"SLONG", tiff::kSLong},
    {"SRATIONAL", tiff::kSRational}, {"FLOAT", tiff::kFloat},  {"DOUBLE", tiff::kDouble},
};

// Splits at the first equals sign, so the value may hold more of them: "artist=a=b" gives "artist"
// and "a=b". An empty value is accepted, an empty name is not.
bool splitNameValue(const std::string& text, std::string& name, std::string& value) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

// Empty parts are kept: "1,,2" gives three parts and an empty text gives one. The number parsers
// then refuse the empty part, so a stray comma is an error and not silently skipped.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // For the last part comma is npos; the length is then far too large, and substr cuts it at
        // the end of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// The whole text must be a number within low and high, both included; otherwise value is left
// alone. Base 0 also takes hexadecimal and octal, so "0x10" is 16 and "010" is 8. errno is cleared
// first because strtoll sets it on overflow but never resets it.
bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

// "N/D", "N", or a decimal number (kept to four places).
bool parseRational(const std::string& text, bool isSigned, int64_t parts[2]) {
    // The limits are those of the 32-bit halves of a TIFF rational. The denominator is never
    // negative, even in the signed type, so a minus sign belongs to the numerator; zero is let
    // through.
    const int64_t low = isSigned ? INT32_MIN : 0;
    const int64_t high = isSigned ? INT32_MAX : UINT32_MAX;
    const size_t slash = text.find('/');
    if (slash != std::string::npos)
        return parseInteger(text.substr(0, slash), low, high, parts[0]) &&
               parseInteger(text.substr(slash + 1), 0, high, parts[1]);
    // Whole numbers are tried before decimals, so "5" becomes 5/1 and not 50000/10000. What fails
    // here goes on to strtod: "0.5" becomes 5000/10000, and "0.00004" rounds to 0/10000.
    if (parseInteger(text, low, high, parts[0])) {
        parts[1] = 1;
        return true;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return false;
    parts[0] = std::llround(v * 10000);
    parts[1] = 10000;
    return parts[0] >= low && parts[0] <= high;
}

// The width written is that of T, which is why callers cast to the exact type first. memcpy is
// used because the place in the byte vector need not be aligned for T.
template <typename T>
void append(std::vector<uint8_t>& bytes, T value) {
    const size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The values of a comma list as the type's numbers, in host order.
bool encodeNumbers(const std::string& text, uint16_t type, std::vector<uint8_t>& bytes) {
    using namespace tiff;
    // One bad part refuses the whole list, but the parts before it are already in bytes, so
    // callers must drop the vector on false.
    for (const std::string& part : splitCommas(text)) {
        int64_t v = 0;
        switch (type) {
        case kByte: case kUndefined:
            if (!parseInteger(part, 0, 255, v)) return false;
            append(bytes, uint8_t(v));
            break;
        case kSByte:
            if (!parseInteger(part, -128, 127, v)) return false;
            append(bytes, int8_t(v));
            break;
        case kShort:
            if (!parseInteger(part, 0, 65535, v)) return false;
            append(bytes, uint16_t(v));
            break;
        case kSShort:
            if (!parseInteger(part, -32768, 32767, v)) return false;
            append(bytes, int16_t(v));
            break;
        case kLong:
            if (!parseInteger(part, 0, UINT32_MAX, v)) return false;
            append(bytes, uint32_t(v));
            break;
        case kSLong:
            if (!parseInteger(part, INT32_MIN, INT32_MAX, v)) return false;
            append(bytes, int32_t(v));
            break;
        // A rational is two 32-bit numbers, numerator first. The cast to unsigned keeps the bits
        // of a negative numerator, so -1/3 is stored as FFFFFFFF and 00000003 and one path serves
        // both types.
        case kRational: case kSRational: {
            int64_t r[2];
            if (!parseRational(part, type == kSRational, r)) return false;
            append(bytes, uint32_t(r[0]));
            append(bytes, uint32_t(r[1]));
            break;
        }
        case kFloat: case kDouble: {
            char* end = nullptr;
            const double d = std::strtod(part.c_str(), &end);
            if (part.empty() || *end != '\0') return false;
            if (type == kFloat) append(bytes, float(d));
            else append(bytes, d);
            break;
        }
        // ASCII ends up here too; callers encode text with textBytes before they try numbers.
        default:
            return false;
        }
    }
    return true;
}

// The zero counts as part of the value: "N" with it is 2 bytes long. That matters where a length
// is compared with a fixed size.
std::vector<uint8_t> textBytes(const std::string& text, bool withZero) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (withZero) bytes.push_back(0);
    return bytes;
}

// Both ends of the range are included. An id without a name gives null and is skipped; the
// comparison is exact, so case matters.
bool findCommentId(const std::string& name, uint32_t first, uint32_t last, uint32_t& id) {
    for (uint32_t i = first; i <= last; ++i) {
        const char* n = commentName(i);
        if (n && name == n) {
            id = i;
            return true;
        }
    }
    return false;
}

}  // namespace

bool parseFormatName(const std::string& name, int32_t& format) {
    for (uint32_t f : kSaveFormats)
        if (optionName(f) == name) {
            format = int32_t(f);
            return true;
        }
    return false;
}

std::string formatNames() {
    std::string out;
    for (uint32_t f : kSaveFormats) out += (out.empty() ? "" : ", ") + optionName(f);
    return out;
}

// For CMYK 32, 48 and 64 stay; otherwise 8 becomes 24 and 40 becomes 48. The YCC formats have one
// depth, 24, and the bilevel ones 1, whatever was asked. Formats not listed keep the depth
// unchanged, without a check.
int32_t nearestSaveDepth(int32_t format, int32_t depth) {
    switch (format) {
    case FMT_TIF_CMYK: case FMT_TIF_CMYK_LZW: case FMT_TIF_CMYK_PACKBITS:
        return depth == 32 || depth == 48 || depth == 64 ? depth : depth > 24 ? 48 : 24;
    case FMT_TIF_YCC: case FMT_TIF_YCC_LZW: case FMT_TIF_YCC_PACKBITS: case FMT_TIF_EXIF_YCC:
        return 24;
    case FMT_TIF_MH: case FMT_TIF_G3_1D: case FMT_TIF_G3_2D: case FMT_TIF_G4: case FMT_TIF_G4_VARIANT:
    case FMT_TIF_JBIG:  // the JBIG sibling codes one bilevel plane
        return 1;
    default:
        return depth;
    }
}

// Not the same set as the 1-bit formats above: FMT_TIF_MH and FMT_TIF_JBIG give false here.
bool readsBitmapPixels(int32_t format) {
    return format == FMT_TIF_G3_1D || format == FMT_TIF_G3_2D || format == FMT_TIF_G4 ||
           format == FMT_TIF_G4_VARIANT;
}

// Null data and zero length mark a comment that was not given.
SaveMetadata::SaveMetadata() { std::memset(&store_, 0, sizeof store_); }

// The store points into the buffer kept in values_, so the pointer is taken after the move. Giving
// the same comment again replaces the bytes and sets pointer and length anew; changing values_
// elsewhere would leave them stale.
void SaveMetadata::setComment(uint32_t id, std::vector<uint8_t> bytes) {
    values_[id] = std::move(bytes);
    store_.data[id] = values_[id].data();
    store_.length[id] = uint32_t(values_[id].size());
    anyComment_ = true;
}

bool SaveMetadata::addComment(const std::string& nameValue, std::string& error) {
    std::string name, value;
    uint32_t id;
    if (!splitNameValue(nameValue, name, value) || !findCommentId(name, 0, kTextCommentCount - 1, id)) {
        error = "not a comment NAME=TEXT (artist, copyright, datetime, description, hostcomputer, "
                "make, model, documentname, pagename, software): " + nameValue;
        return false;
    }
    setComment(id, textBytes(value, true));
    return true;
}

bool SaveMetadata::addCatalogued(const std::string& nameValue, const char* prefix, std::string& error) {
    std::string name, value;
    uint32_t id = 0;
    const std::string full = std::string(prefix) + "_";
    bool found = splitNameValue(nameValue, name, value);
    // The prefix may be left out: iso_speed_ratings=100 is looked up as exif_iso_speed_ratings. It
    // also keeps the groups apart, since gps_latitude given to --exif turns into
    // exif_gps_latitude.
    if (found && name.compare(0, full.size(), full) != 0) name = full + name;
    found = found && (findCommentId(name, 21, 67, id) || findCommentId(name, 158, kLastCommentId, id)) &&
            name.compare(0, full.size(), full) == 0;
    const CommentRecord* record = found ? commentRecord(id) : nullptr;
    if (!record) {
        error = std::string("not a known ") + prefix + " NAME=VALUE: " + nameValue;
        return false;
    }
    std::vector<uint8_t> bytes;
    const bool anySize = record->byteSize == kAnyCount;
    // The catalogue's type decides how the value is read: ASCII as text with its zero, UNDEFINED
    // of any size as the plain characters, anything else as numbers. UNDEFINED of a fixed size is
    // thus a comma list: "1,2,3,0" gives four bytes.
    if (record->type == tiff::kAscii) {
        bytes = textBytes(value, true);
    } else if (record->type == tiff::kUndefined && anySize) {
        bytes = textBytes(value, false);
    } else if (!encodeNumbers(value, uint16_t(record->type), bytes)) {
        error = "not a value of " + name + ": " + value;
        return false;
    }
    // Compares encoded bytes, not the number of values: 48/1,51/1,2400/100 is three rationals of 8
    // bytes, 24 in all, and passes only if the record says 24. Text is measured with its
    // terminating zero.
    if (!anySize && bytes.size() != record->byteSize) {
        error = name + " takes " + std::to_string(record->count) + " value(s) (" +
                std::to_string(record->byteSize) + " bytes): " + value;
        return false;
    }
    setComment(id, std::move(bytes));
    return true;
}

bool SaveMetadata::addExif(const std::string& nameValue, std::string& error) {
    return addCatalogued(nameValue, "exif", error);
}

bool SaveMetadata::addGps(const std::string& nameValue, std::string& error) {
    return addCatalogued(nameValue, "gps", error);
}

bool SaveMetadata::addTag(const std::string& argument, std::string& error) {
    const size_t colon = argument.find(':');
    const size_t eq = argument.find('=');
    int64_t tag = 0;
    const TypeName* type = nullptr;
    // The first colon must come before the first equals sign; later ones belong to the value, as
    // in 305:ASCII=a:b. The number may be hexadecimal, so 0x2BC is tag 700. If any part is wrong,
    // type stays null and one message covers every case.
    if (colon != std::string::npos && eq != std::string::npos && colon < eq &&
        parseInteger(argument.substr(0, colon), 1, 65535, tag)) {
        const std::string typeName = argument.substr(colon + 1, eq - colon - 1);
        for (const TypeName& t : kTypeNames)
            if (typeName == t.name) type = &t;
    }
    if (!type) {
        error = "not a tag NUM:TYPE=VALUES (TYPE one of BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, "
                "UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE): " + argument;
        return false;
    }
    const std::string values = argument.substr(eq + 1);
    std::vector<uint8_t> bytes;
    if (type->type == tiff::kAscii) bytes = textBytes(values, true);
    else if (!encodeNumbers(values, type->type, bytes)) {
        error = "not " + std::string(type->name) + " values: " + values;
        return false;
    }
    // Stored before the node is made, because the node points at the stored bytes and not at the
    // local vector, which is empty after the move.
    tagValues_.push_back(std::move(bytes));
    const std::vector<uint8_t>& stored = tagValues_.back();
    // The count is in values, not bytes: 700:BYTE=60,120 gives 2, two rationals give 16 / 8 = 2,
    // and the ASCII value "text" gives 5 with its zero.
    TagNode node{uint16_t(tag), type->type, uint32_t(stored.size() / tiff::fieldTypeSize(type->type)),
                 stored.data(), nullptr};
    // The list keeps the order given; a deque keeps the nodes in place.
    nodes_.push_back(node);
    // Links the former last node to the new one, whose own null ends the list. The first node has
    // none before it. A tag number given twice makes two nodes.
    if (nodes_.size() > 1) nodes_[nodes_.size() - 2].next = &nodes_.back();
    return true;
}
