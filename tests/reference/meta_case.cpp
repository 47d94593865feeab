/*
 * Turns a metadata reading into a reference case and plays it back. Recording goes through
 * putMetaCase, which stores the fixture, page, number and expected value under fixed keys. Replay
 * rebuilds the same MetaReading from those keys, calls the module's entry taken from the context
 * and hands both to expectCommentAs or expectTagAs. Those two compare texts up to the first zero
 * byte and everything else as doubles, whatever the field type. The keys written and the keys read
 * must stay in step.
 */
#include "reference/meta_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/tiff_builder.h"
#include "tiff/tiff_codes.h"

namespace reference {

namespace {

// Copies the value out because a field's bytes may start at an offset that is not aligned for T.
// The caller must have checked that sizeof(T) bytes remain from `at`.
template <typename T>
T load(const Bytes& bytes, size_t at) {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// Numbers as text that reads back to the same doubles.
std::string numbersText(const std::vector<double>& numbers) {
    std::string text;
    char number[32];
    for (double n : numbers) {
        // 17 significant digits are enough to restore an IEEE double exactly. The longest result,
        // such as -1.7976931348623157e+308, takes 24 characters, so the buffer holds it with its
        // terminator.
        std::snprintf(number, sizeof number, "%.17g", n);
        if (!text.empty()) text += ',';
        text += number;
    }
    return text;
}

// Inverse of numbersText: "1,0.5" gives 1 and 0.5, and an empty text gives no numbers.
std::vector<double> numbersFrom(const std::string& text) {
    std::vector<double> numbers;
    for (const char* at = text.c_str(); *at;) {
        char* end = nullptr;
        numbers.push_back(std::strtod(at, &end));
        // strtod leaves `end` at the start when it can parse nothing; without this stop the loop
        // would stay on that character forever.
        if (end == at) break;
        at = *end == ',' ? end + 1 : end;
    }
    return numbers;
}

MetaReading readingFrom(const ReferenceCase& c, const Corpus& corpus) {
    MetaReading r;
    r.present = c.number("present") != 0;
    // The key's presence marks a text, not its length, so an empty text stays distinct from a
    // numeric value.
    r.text = c.has("chars");
    const Bytes chars = c.bytes("chars", corpus);
    r.chars.assign(chars.begin(), chars.end());
    r.type = uint16_t(c.number("type"));
    r.numbers = numbersFrom(c.text("numbers"));
    return r;
}

// Prefix for failure messages, for example "tag 256 page 1".
std::string what(const ReferenceCase& c, const char* name) {
    return std::string(name) + " " + std::to_string(c.number("number")) + " page " +
           std::to_string(c.number("page", 1));
}

}  // namespace

// Steps through the bytes one value at a time. An unknown type has size 0 and gives no numbers,
// and a tail shorter than one value is ignored: 10 bytes of a 4-byte type give two numbers.
std::vector<double> numbersOf(uint16_t type, const Bytes& bytes) {
    std::vector<double> out;
    const size_t size = tiff::fieldTypeSize(type);
    for (size_t at = 0; size != 0 && at + size <= bytes.size(); at += size) {
        switch (type) {
        case tiff::kByte:
        case tiff::kUndefined:
        case tiff::kAscii: out.push_back(bytes[at]); break;
        // The cast restores the sign: byte 0xFF counts as -1, not 255.
        case tiff::kSByte: out.push_back(int8_t(bytes[at])); break;
        case tiff::kShort: out.push_back(load<uint16_t>(bytes, at)); break;
        case tiff::kSShort: out.push_back(load<int16_t>(bytes, at)); break;
        case tiff::kLong: out.push_back(load<uint32_t>(bytes, at)); break;
        case tiff::kSLong: out.push_back(load<int32_t>(bytes, at)); break;
        case tiff::kRational:
            // Numerator first, denominator four bytes later. The cast makes this a floating-point
            // division, so 1 over 2 gives 0.5 and not 0.
            out.push_back(double(load<uint32_t>(bytes, at)) / load<uint32_t>(bytes, at + 4));
            break;
        case tiff::kSRational:
            out.push_back(double(load<int32_t>(bytes, at)) / load<int32_t>(bytes, at + 4));
            break;
        case tiff::kFloat: out.push_back(load<float>(bytes, at)); break;
        case tiff::kDouble: out.push_back(load<double>(bytes, at)); break;
        }
    }
    return out;
}

std::string textOf(const Bytes& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return std::string(bytes.begin(), end);
}

void expectNumbers(const std::vector<double>& ours, const std::vector<double>& theirs,
                   const std::string& what) {
    // Stops here on different lengths, since the loop indexes both vectors with one counter. The
    // tolerance is relative above 1 and fixed below it: 300 may differ by 0.0006, 0.25 by
    // 0.000002.
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_NEAR(ours[i], theirs[i], 2e-6 * std::max(1.0, std::fabs(theirs[i])))
            << what << " [" << i << "]";
}

// A status of 0 means no comment and a positive one means a value, so a negative status fails in
// both cases. The comment's numbers are decoded with the type of the expected reading.
void expectCommentAs(const testkit::CommentValue& ours, const MetaReading& theirs,
                     const std::string& what) {
    if (!theirs.present) {
        EXPECT_EQ(ours.status, 0) << what;
        return;
    }
    ASSERT_GT(ours.status, 0) << what;
    if (theirs.text)
        EXPECT_EQ(textOf(ours.bytes), theirs.chars) << what;
    else
        expectNumbers(numbersOf(theirs.type, ours.bytes), theirs.numbers, what);
}

// Unlike a comment, a tag case must have a value, so an absent reading fails at once. The type is
// compared first, then the module's bytes are decoded with the type the module itself reported.
void expectTagAs(const testkit::TagValue& ours, const MetaReading& theirs, const std::string& what) {
    ASSERT_TRUE(theirs.present) << what;
    ASSERT_EQ(ours.status, FLT_OK) << what;
    EXPECT_EQ(ours.type, theirs.type) << what;
    if (theirs.text) {
        EXPECT_EQ(textOf(ours.bytes), theirs.chars) << what;
        return;
    }
    // The reported count is checked apart from the number of values the bytes hold; a rational
    // counts as one value.
    EXPECT_EQ(ours.count, theirs.numbers.size()) << what;
    expectNumbers(numbersOf(ours.type, ours.bytes), theirs.numbers, what);
}

void putMetaCase(ReferenceCase& c, Corpus& corpus, const std::string& file, int32_t page,
                 uint32_t number, const MetaReading& reading) {
    c.setBytes("file", testkit::readFileBytes(file), corpus);
    c.set("page", page).set("number", number).set("present", reading.present);
    c.set("type", reading.type);
    // Texts go as blobs: they may hold line ends and edge spaces.
    if (reading.text) c.setBytes("chars", Bytes(reading.chars.begin(), reading.chars.end()), corpus);
    if (!reading.numbers.empty()) c.set("numbers", numbersText(reading.numbers));
}

void checkCommentCase(const ReferenceCase& c, const CheckContext& context) {
    const testkit::CommentValue ours =
        testkit::readCommentValue(c.blobPath("file", context.corpus), uint32_t(c.number("number")),
                                  int32_t(c.number("page", 1)), context.module.comment);
    expectCommentAs(ours, readingFrom(c, context.corpus), what(c, "comment"));
}

void checkTagCase(const ReferenceCase& c, const CheckContext& context) {
    const testkit::TagValue ours =
        testkit::readTagValue(c.blobPath("file", context.corpus), uint16_t(c.number("number")),
                              int32_t(c.number("page", 1)), context.module.getTag);
    expectTagAs(ours, readingFrom(c, context.corpus), what(c, "tag"));
}

}  // namespace reference
