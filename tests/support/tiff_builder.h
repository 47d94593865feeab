// A fixture builder that writes any TIFF file byte for byte: either byte
// order, any version word and first-IFD offset, IFDs of arbitrary entries
// (any tag, type and count, values inline or at chosen offsets, raw value
// fields), next-IFD links set by hand (loops and links past the end
// included), raw blobs at chosen offsets, and truncation at any length.
//
//   TiffBuilder b(ByteOrder::Big);
//   BlobRef strip = b.addBlob(bytes);               // placed automatically
//   IfdBuilder& ifd = b.addIfd();
//   ifd.add(256, Type::Short, {640})
//      .add(273, Type::Long, {strip})                // resolved to the blob's offset
//      .add(279, Type::Long, {Value::sizeOf(strip)});
//   std::vector<uint8_t> file = b.build();
//
// Automatic placement: the 8-byte header, then the automatic blobs in the
// order they were added, then each IFD followed by its out-of-line values.
// Every automatic item starts at an even offset and steps around the items
// given fixed offsets; fixed items are written last, so where they overlap
// anything they win. Entries are written in the order they were added (not
// sorted), so unsorted directories can be built too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

enum class ByteOrder { Little, Big };

// The TIFF 6.0 field types; any other number can be written through the
// raw entry forms.
enum class Type : uint16_t {
    Byte = 1,
    Ascii = 2,
    Short = 3,
    Long = 4,
    Rational = 5,
    SByte = 6,
    Undefined = 7,
    SShort = 8,
    SLong = 9,
    SRational = 10,
    Float = 11,
    Double = 12,
};

// Bytes of one value of the type (a rational counts as one value of 8
// bytes); 0 for type numbers outside 1..12.
uint32_t typeSize(uint16_t type);
inline uint32_t typeSize(Type type) {
    return typeSize(static_cast<uint16_t>(type));
}

// A handle on a blob of raw bytes added to a builder.
struct BlobRef {
    uint32_t index;
};

// A handle on an IFD added to a builder.
struct IfdRef {
    uint32_t index;
};

// One value of an entry: a number, or a placeholder resolved when the file
// is laid out (the offset or size of a blob, the offset of an IFD).
struct Value {
    enum class Kind { Number, Real, BlobOffset, BlobSize, IfdOffset };
    Kind kind = Kind::Number;
    int64_t number = 0;
    double real = 0.0;
    uint32_t index = 0;

    // Implicit on purpose, so that {640, strip, Value::sizeOf(strip)} reads.
    Value(int n) : number(n) {}
    Value(unsigned n) : number(n) {}
    Value(long n) : number(n) {}
    Value(unsigned long n) : number(static_cast<int64_t>(n)) {}
    Value(long long n) : number(n) {}
    Value(unsigned long long n) : number(static_cast<int64_t>(n)) {}
    Value(double r) : kind(Kind::Real), real(r) {}
    Value(BlobRef blob) : kind(Kind::BlobOffset), index(blob.index) {}
    Value(IfdRef ifd) : kind(Kind::IfdOffset), index(ifd.index) {}

    static Value sizeOf(BlobRef blob) {
        Value v(0);
        v.kind = Kind::BlobSize;
        v.index = blob.index;
        return v;
    }
};

// Values in a file's byte order, for blobs and raw entries.
std::vector<uint8_t> encodeShorts(ByteOrder order, std::initializer_list<uint32_t> values);
std::vector<uint8_t> encodeShorts(ByteOrder order, const std::vector<uint16_t>& values);
std::vector<uint8_t> encodeLongs(ByteOrder order, std::initializer_list<uint32_t> values);
std::vector<uint8_t> encodeLongs(ByteOrder order, const std::vector<uint32_t>& values);
// Numerator/denominator pairs.
std::vector<uint8_t> encodeRationals(ByteOrder order,
                                     std::initializer_list<std::pair<uint32_t, uint32_t>> values);
// The characters and, unless withNul is false, a terminating zero.
std::vector<uint8_t> encodeAscii(const std::string& text, bool withNul = true);

// One directory. Entry methods return the IFD for chaining; the modifiers
// (valuesAt, withCount, valueField) act on the entry added last.
class IfdBuilder {
public:
    // Values by type: one number per value for the integer types, Float and
    // Double; two numbers (numerator, denominator) per value for Rational
    // and SRational. The count is derived from them.
    IfdBuilder& add(uint16_t tag, Type type, std::initializer_list<Value> values);
    IfdBuilder& add(uint16_t tag, Type type, const std::vector<Value>& values);
    // An ASCII entry of the text and its terminating zero.
    IfdBuilder& addAscii(uint16_t tag, const std::string& text);
    // An entry whose value bytes are given as they stand in the file (in the
    // file's order already): placed inline when 4 bytes or fewer, else
    // out of line. Type and count are written as given, so they may lie.
    IfdBuilder& addBytes(uint16_t tag, uint16_t type, uint32_t count,
                         const std::vector<uint8_t>& bytes);
    // An entry whose 4-byte value field is the number given (written in the
    // file's order); no value bytes are placed anywhere.
    IfdBuilder& addRawField(uint16_t tag, uint16_t type, uint32_t count, uint32_t field);
    // Same, with the four bytes of the field given as they stand.
    IfdBuilder& addRawFieldBytes(uint16_t tag, uint16_t type, uint32_t count, uint8_t b0,
                                 uint8_t b1, uint8_t b2, uint8_t b3);

    // Replaces the first entry with the tag (keeping its position) or adds
    // it; removes every entry with the tag.
    IfdBuilder& set(uint16_t tag, Type type, std::initializer_list<Value> values);
    IfdBuilder& remove(uint16_t tag);
    bool has(uint16_t tag) const;

    // Modifiers of the last entry added.
    // Its out-of-line values go to this offset (the field holds it), even
    // when they would fit inline.
    IfdBuilder& valuesAt(uint32_t offset);
    // The count written differs from the values given.
    IfdBuilder& withCount(uint32_t count);
    // The value field is this number; the values are not written anywhere.
    IfdBuilder& valueField(uint32_t field);

    // The IFD itself goes to this offset instead of being placed
    // automatically.
    IfdBuilder& placeAt(uint32_t offset);
    // The entry count written differs from the entries given (the entries
    // are written all the same).
    IfdBuilder& entryCountOverride(uint16_t count);
    // Next-IFD link: the raw value written, or the offset of another IFD of
    // the builder (a loop when it is this one or an earlier one). Without
    // either, a chained IFD links to the next chained IFD, the last to 0.
    IfdBuilder& nextIfd(uint32_t rawLink);
    IfdBuilder& linkTo(IfdRef target);
    IfdBuilder& linkTo(const IfdBuilder& target) { return linkTo(target.ref()); }

    IfdRef ref() const { return IfdRef{index_}; }
    // The value that a pointer entry (ExifIFD, SubIFDs) takes to name this IFD.
    Value offsetValue() const { return Value(ref()); }
    size_t entryCount() const { return entries_.size(); }

private:
    friend class TiffBuilder;

    struct Entry {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        std::vector<Value> values;   // encoded at build time by type
        std::vector<uint8_t> bytes;  // used when raw
        bool raw = false;
        std::optional<uint32_t> dataOffset;
        std::optional<uint32_t> field;
        std::optional<std::vector<uint8_t>> fieldBytes;
        uint32_t dataSize() const;
    };

    IfdBuilder(uint32_t index, bool chained) : index_(index), chained_(chained) {}
    Entry makeEntry(uint16_t tag, Type type, const std::vector<Value>& values) const;
    Entry& last();

    uint32_t index_;
    bool chained_;
    std::vector<Entry> entries_;
    std::optional<uint32_t> offset_;
    std::optional<uint16_t> countOverride_;
    std::optional<uint32_t> rawLink_;
    std::optional<uint32_t> linkTarget_;
};

class TiffBuilder {
public:
    explicit TiffBuilder(ByteOrder order = ByteOrder::Little);
    TiffBuilder(const TiffBuilder&) = delete;
    TiffBuilder& operator=(const TiffBuilder&) = delete;

    ByteOrder order() const { return order_; }

    // Header. The two order bytes default to "II"/"MM" and may be anything.
    TiffBuilder& orderMark(char first, char second);
    TiffBuilder& version(uint16_t word);
    // Without this the header points at the first chained IFD (or holds 0).
    TiffBuilder& firstIfdOffset(uint32_t offset);

    // An IFD in the page chain, in order; or one outside it (an Exif or
    // GPS directory, a SubIFD) that only a pointer entry reaches.
    IfdBuilder& addIfd();
    IfdBuilder& addDetachedIfd();
    IfdBuilder& ifd(uint32_t index) { return *ifds_.at(index); }

    // Raw bytes placed automatically, or at a fixed offset.
    BlobRef addBlob(std::vector<uint8_t> bytes);
    BlobRef placeBlob(uint32_t offset, std::vector<uint8_t> bytes);

    // The file is at least this long (zero bytes at the end).
    TiffBuilder& minimumSize(uint32_t size);
    // The built file is cut to this many bytes.
    TiffBuilder& truncateAt(uint32_t size);

    // Typed values in this file's byte order.
    std::vector<uint8_t> shorts(std::initializer_list<uint32_t> values) const {
        return encodeShorts(order_, values);
    }
    std::vector<uint8_t> longs(std::initializer_list<uint32_t> values) const {
        return encodeLongs(order_, values);
    }
    std::vector<uint8_t> rationals(
        std::initializer_list<std::pair<uint32_t, uint32_t>> values) const {
        return encodeRationals(order_, values);
    }

    // Where things land; valid for the builder's current content.
    uint32_t offsetOf(IfdRef ifd) const;
    uint32_t offsetOf(const IfdBuilder& ifd) const { return offsetOf(ifd.ref()); }
    uint32_t offsetOf(BlobRef blob) const;
    uint32_t sizeOf(BlobRef blob) const {
        return static_cast<uint32_t>(blobs_.at(blob.index).bytes.size());
    }

    std::vector<uint8_t> build() const;
    // Writes the built file; false when the file cannot be written.
    bool writeTo(const std::string& path) const;

private:
    struct Blob {
        std::vector<uint8_t> bytes;
        std::optional<uint32_t> offset;
    };
    struct Layout {
        std::vector<uint32_t> ifdOffsets;
        std::vector<uint32_t> blobOffsets;
        // Per IFD, per entry: where its out-of-line values go (0 = inline
        // or not written).
        std::vector<std::vector<uint32_t>> dataOffsets;
        uint32_t size = 0;
    };

    Layout layout() const;
    void putU16(std::vector<uint8_t>& out, uint32_t at, uint32_t v) const;
    void putU32(std::vector<uint8_t>& out, uint32_t at, uint32_t v) const;
    std::vector<uint8_t> encodeValues(const IfdBuilder::Entry& e, const Layout& l) const;
    uint32_t resolve(const Value& v, const Layout& l) const;

    ByteOrder order_;
    char mark_[2];
    uint16_t version_ = 42;
    std::optional<uint32_t> firstIfd_;
    std::vector<std::unique_ptr<IfdBuilder>> ifds_;
    std::vector<Blob> blobs_;
    uint32_t minimumSize_ = 0;
    std::optional<uint32_t> truncate_;
};

// Writes bytes to a file; false on failure.
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);

// ---- Recipes ----

// A page of plain strips: the dimension, sample and compression tags, strip
// offsets and byte counts pointing at the given strip blobs (one blob per
// strip, added automatically), and, when set, RowsPerStrip, resolution and
// planar configuration. The tags are added in ascending order; callers add
// or replace more on the returned IFD.
struct StripPage {
    uint32_t width = 8;
    uint32_t height = 8;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = 1;
    uint16_t compression = 1;
    uint16_t planarConfig = 0;  // 0: no entry
    uint32_t rowsPerStrip = 0;  // 0: no entry
    uint32_t xResolution = 0;   // 0: no resolution entries
    uint32_t yResolution = 0;
    uint16_t resolutionUnit = 2;
    bool shortStripArrays = false;  // StripOffsets/StripByteCounts as SHORT
    std::vector<std::vector<uint8_t>> strips;
};
IfdBuilder& addStripPage(TiffBuilder& builder, const StripPage& page);

// Bytes of one uncompressed strip image: rows of (width x bits x samples +
// 7) / 8 bytes, filled with a deterministic pattern from the seed.
std::vector<uint8_t> patternBytes(size_t size, uint32_t seed);

// A whole single-page file: an uncompressed page of the given geometry whose
// strip holds patternBytes(rowBytes x height, seed).
std::vector<uint8_t> minimalStripFile(ByteOrder order, uint32_t width, uint32_t height,
                                      uint16_t bitsPerSample, uint16_t samplesPerPixel,
                                      uint16_t photometric, uint32_t seed = 1);

}  // namespace testkit
