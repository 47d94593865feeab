// interpretIfd: one IFD's entries into an ImageDescriptor.
#include "tiff/image_descriptor.h"

#include <cstring>
#include <initializer_list>

#include "qxtif/status.h"
#include "host/host_block.h"
#include "host/file_io.h"
#include "host/sizes.h"
#include "tiff/byte_order.h"
#include "tiff/ifd_values.h"
#include "tiff/tiff_codes.h"
#include "tiff/tiff_header.h"
#include "tiff/tiff_stream.h"

namespace {


// A BitsPerSample value above this is no sample anybody can deliver.
constexpr uint32_t kMaxSampleBits = 64;

// The orientation is used as an index without a test; setOrientation clamps it to 1..8 first.
// Orientation 6 gives code 4, and 1 gives 0, the same code a zeroed descriptor holds.
uint32_t orientationCodeOf(int32_t orientation) {
    static constexpr uint8_t kCodes[9] = {0, 0, 1, 3, 2, 5, 4, 7, 8};
    return kCodes[orientation];
}

// The work of one interpretation: the descriptor being filled, and what the
// entries leave for the steps after them.
class Interpreter {
public:
    // The descriptor is filled in place and keeps the strip arrays, while the blocks held in this
    // object end with it. A failing run may leave arrays in the descriptor, which interpretIfd
    // then frees.
    Interpreter(TiffStream& stream, ImageDescriptor& d, InterpretMode mode)
        : stream_(stream), d_(d), full_(mode == InterpretMode::Full) {}

    // Meant for one call per object: the counts, deferred entries and kept rationals have their
    // initial values from construction, and run does not reset them.
    Status run();

private:
    Status interpretEntry(IfdEntry& e);
    Status bitsPerSample(const IfdEntry& e);
    Status samplesPerPixel(const IfdEntry& e);
    Status sampleFormat(const IfdEntry& e);
    Status stripArray(const IfdEntry& e);
    Status resolution(const IfdEntry& e, int32_t& out, Rational& kept);
    Status colorMap(const IfdEntry& e);
    void extraSamples(const IfdEntry& e);
    Status subsampling(const IfdEntry& e);
    Status privateCompression(const IfdEntry& e);
    Status software(const IfdEntry& e);
    Status ycbcrCoefficients(const IfdEntry& e);
    Status referenceBlackWhite(const IfdEntry& e);
    Status privateStripOrder(const IfdEntry& e);
    // Has to follow the last entry, since bits per pixel, the strip count and the unit conversion
    // combine values from several entries.
    Status afterEntries();
    Status synthesiseByteCounts();
    Status convertPrivateFlags();
    void convertCentimetres();
    void setOrientation(int32_t value);
    bool appendBits(int32_t bits);

    TiffStream& stream_;
    ImageDescriptor& d_;
    const bool full_;
    // 2 is inches, the TIFF default, so the resolutions of a file without a ResolutionUnit entry
    // are not converted.
    uint32_t resolutionUnit_ = 2;
    bool haveWidth_ = false;
    bool haveHeight_ = false;
    // Lengths of the arrays held in the descriptor, without their closing 0; afterEntries takes
    // the strip count from them.
    uint32_t offsetsCount_ = 0;
    uint32_t byteCountsCount_ = 0;
    // True once a non-empty byte count array is loaded in Full mode. While it is false,
    // afterEntries has the counts worked out from the page size.
    bool byteCountsRead_ = false;
    // Summary mode reads strip arrays only once the page is known to be
    // private, which a later private compression entry may decide.
    IfdEntry deferredOffsets_ = {};
    // A tag of 0 in either deferred entry means that none was seen; a repeated entry replaces the
    // one before.
    IfdEntry deferredByteCounts_ = {};
    // The values of a private compression entry that has several, kept until privateStripOrder or
    // convertPrivateFlags turns them into flag bytes.
    HostBlock<uint32_t> privateValues_;
    // The resolutions as stored, for the conversion from centimetres.
    Rational xRational_ = {};
    Rational yRational_ = {};
};

// Clears the whole descriptor without freeing anything, so it must own no arrays when an
// interpretation starts. A width or height of -1 marks an entry not seen yet.
void setDefaults(ImageDescriptor& d, uint16_t version) {
    std::memset(&d, 0, sizeof d);
    d.width = -1;
    d.height = -1;
    d.compression = 1;
    d.samplesPerPixel = 1;
    d.planarConfig = 1;
    d.predictor = 1;
    d.fillOrder = 1;
    d.tileWidth = -1;
    d.orientation = 1;
    d.fullHeight = -1;
    // One bit per pixel until BitsPerSample says otherwise; the sample list itself stays empty.
    d.totalBits = 1;
    d.flags = DESC_NO_COLORMAP;
    d.ycbcrSubsampleH = 2;
    d.ycbcrSubsampleV = 2;
    // Three pairs of black and white: 0 to 255 for luma, 128 to 255 for each chroma component.
    static constexpr uint32_t kRefBlackWhite[6] = {0, 255, 128, 255, 128, 255};
    std::memcpy(d.refBlackWhite, kRefBlackWhite, sizeof kRefBlackWhite);
    d.ycbcrCoeff[0] = 299;
    d.ycbcrCoeff[1] = 587;
    d.ycbcrCoeff[2] = 114;
    // The G4 variant starts from Group 4 rather than uncompressed; entries read later can still
    // change these values.
    if (version == kG4VariantVersion) {
        d.samplesPerPixel = 1;
        d.totalBits = 1;
        d.orientation = 1;
        d.compression = tiff::kCcittGroup4;
        d.privateCount = 0;
    }
}

// Reads the entries in one block and handles them in file order. The order matters: TIFF sorts
// entries by tag, and SamplesPerPixel, ExtraSamples and the private strip order build on what
// earlier entries left. The first result other than FLT_OK ends the run.
Status Interpreter::run() {
    setDefaults(d_, stream_.version);
    const uint32_t n = stream_.entryCount;
    // An IFD cut off by the end of the file fails before memory is taken for its entries.
    if (!fitsInFile(stream_, stream_.ifdOffset, ifdByteSize(n))) return kIfdInvalid;

    HostBlock<IfdEntry> entries;
    // An IFD of no entries still gets a block of one, so that the request is not for zero
    // elements.
    if (!entries.allocate(n ? n : 1)) return kIfdInvalid;
    const Status read = readBytesAt(stream_, stream_.entryPos, entries.get(), n * kEntrySize);
    if (read != FLT_OK) return read;

    for (uint32_t i = 0; i < n; ++i) {
        IfdEntry& e = entries[i];
        // The swap comes first, since widenSingleShort needs type and count in host order. After
        // both steps interpretEntry can use e.value directly as a number for single SHORT and LONG
        // values.
        if (stream_.bigEndian()) swapEntryFromFile(e);
        widenSingleShort(e);
        const Status result = interpretEntry(e);
        if (result != FLT_OK) return result;
    }
    return afterEntries();
}

// The first switch serves both modes, the second Full mode alone. Tags with a plain number take
// e.value whatever type and count the entry states.
Status Interpreter::interpretEntry(IfdEntry& e) {
    const int32_t value = static_cast<int32_t>(e.value);
    switch (e.tag) {
    case tiff::kImageWidth:
        // tileWidth follows the image width, so a page without a TileWidth entry counts as one
        // tile across. TileWidth has the higher tag and comes later to replace it.
        d_.width = d_.tileWidth = value;
        haveWidth_ = true;
        return FLT_OK;
    case tiff::kImageLength:
        d_.height = d_.fullHeight = value;
        haveHeight_ = true;
        return FLT_OK;
    case tiff::kBitsPerSample: return bitsPerSample(e);
    case tiff::kCompression:
        d_.compression = value;
        // These CCITT codings carry one bit per pixel, so they override whatever BitsPerSample,
        // the lower tag, said before.
        if (value == tiff::kModifiedHuffman || value == tiff::kCcittGroup3 ||
            value == tiff::kCcittGroup4) {
            d_.totalBits = 1;
            d_.bitsPerSampleCount = 1;
            d_.bitsPerSample[0] = 1;
        }
        return FLT_OK;
    case tiff::kPhotometricInterpretation: d_.photometric = value; return FLT_OK;
    case tiff::kStripOffsets:
    case tiff::kTileOffsets:
    case tiff::kStripByteCounts:
    case tiff::kTileByteCounts: return stripArray(e);
    case tiff::kOrientation: setOrientation(value); return FLT_OK;
    case tiff::kSamplesPerPixel: return samplesPerPixel(e);
    case tiff::kXResolution: return resolution(e, d_.xResolution, xRational_);
    case tiff::kYResolution: return resolution(e, d_.yResolution, yRational_);
    case tiff::kT4Options: d_.t4Options = e.value; return FLT_OK;
    case tiff::kT6Options: d_.t6Options = e.value; return FLT_OK;
    case tiff::kResolutionUnit: resolutionUnit_ = e.value; return FLT_OK;
    case tiff::kColorMap: return colorMap(e);
    case tiff::kSubIfds:
        // An entry with no child IFD, with more than two, or with offsets stored as SHORT refuses
        // the page.
        return (e.count == 1 || e.count == 2) && e.type != tiff::kShort ? FLT_OK : FLT_ERR_IMAGE_TYPE;
    case tiff::kExtraSamples: extraSamples(e); return FLT_OK;
    case tiff::kSampleFormat: return sampleFormat(e);
    case tiff::kYcbcrSubsampling: return subsampling(e);
    case tiff::kPrivateOrientation: {
        // Private values 0 to 3 become TIFF orientations 1, 8, 3 and 6; larger ones are taken as
        // TIFF orientations and clamped by setOrientation.
        static constexpr int32_t kMapped[4] = {1, 8, 3, 6};
        setOrientation(e.value < 4 ? kMapped[e.value] : value);
        return FLT_OK;
    }
    case tiff::kPrivateCompression: return privateCompression(e);
    case tiff::kExifIfd: d_.flags |= DESC_EXIF; return FLT_OK;
    default: break;
    }
    if (!full_) return FLT_OK;
    switch (e.tag) {
    case tiff::kFillOrder: d_.fillOrder = value; return FLT_OK;
    case tiff::kRowsPerStrip: d_.rowsPerStrip = value; return FLT_OK;
    case tiff::kPlanarConfiguration: d_.planarConfig = value; return FLT_OK;
    case tiff::kPredictor: d_.predictor = value; return FLT_OK;
    case tiff::kTileWidth: d_.tileWidth = value; return FLT_OK;
    // A tile's height goes where the strip height goes, so tiled and stripped pages share one
    // field.
    case tiff::kTileLength: d_.rowsPerStrip = value; return FLT_OK;
    case tiff::kSoftware: return software(e);
    case tiff::kYcbcrCoefficients: return ycbcrCoefficients(e);
    case tiff::kReferenceBlackWhite: return referenceBlackWhite(e);
    case tiff::kPrivateStripOrder: return privateStripOrder(e);
    default: return FLT_OK;
    }
}

// Adds a sample to the list and its bits to the total together, so that the two stay in step. A
// full list is left unchanged and gives false.
bool Interpreter::appendBits(int32_t bits) {
    if (d_.bitsPerSampleCount >= kMaxSamples) return false;
    d_.bitsPerSample[d_.bitsPerSampleCount++] = bits;
    d_.totalBits += bits;
    return true;
}

// Each value at its type's size, a stored 0 counting as 8; a value above
// kMaxSampleBits fails the IFD.
Status Interpreter::bitsPerSample(const IfdEntry& e) {
    // The local array has room for kMaxSamples values, so a larger count must fail before the
    // read.
    if (e.count > kMaxSamples) return kIfdInvalid;
    const uint32_t n = e.count ? e.count : 1;
    // With a count of 0 nothing is read, and the preset e.value serves as the one sample.
    uint32_t values[kMaxSamples] = {e.value};
    const Status read = readIntegers(stream_, e, values, e.count);
    if (read != FLT_OK) return read;
    d_.bitsPerSampleCount = 0;
    d_.totalBits = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t bits = values[i] ? values[i] : 8;
        if (bits > kMaxSampleBits) return kIfdInvalid;
        appendBits(static_cast<int32_t>(bits));
    }
    const bool atOffset = uint64_t(e.count) * integerSize(e.type) > 4;
    // Samples of 5, 5 and 5 bits, three SHORTs at an offset, add up to 15 and are treated as a
    // 16-bit pixel; the list keeps its 5s.
    if (atOffset && d_.totalBits == 15) d_.totalBits = 16;
    return FLT_OK;
}

// Signed when the first value is 2: from the value field for one or two
// values, from the offset for more.
Status Interpreter::sampleFormat(const IfdEntry& e) {
    // readIntegers must not be asked for more values than the entry has, so an empty entry is
    // passed over.
    if (e.count == 0) return FLT_OK;
    uint32_t first = 0;
    const Status read = readIntegers(stream_, e, &first, 1);
    if (read == kIfdInvalid) return FLT_OK;  // values outside the file say nothing
    if (read != FLT_OK) return read;
    if (first == tiff::kSignedInteger) d_.flags |= DESC_SIGNED;
    return FLT_OK;
}

// Completes a short BitsPerSample list by repeating its first value: a single 8 with 3 samples
// becomes 8, 8, 8 and totalBits 24. A first value above 8 is not repeated.
Status Interpreter::samplesPerPixel(const IfdEntry& e) {
    // The limit also makes the loop below end: past kMaxSamples appendBits adds nothing, and the
    // list could not reach samplesPerPixel.
    if (e.value > kMaxSamples) return kIfdInvalid;
    d_.samplesPerPixel = static_cast<int32_t>(e.value);
    if (d_.bitsPerSample[0] <= 8) {
        while (d_.bitsPerSampleCount < d_.samplesPerPixel) appendBits(d_.bitsPerSample[0]);
    }
    return FLT_OK;
}

Status Interpreter::stripArray(const IfdEntry& e) {
    const bool offsets = e.tag == tiff::kStripOffsets || e.tag == tiff::kTileOffsets;
    if (!full_) {
        (offsets ? deferredOffsets_ : deferredByteCounts_) = e;
        return FLT_OK;
    }
    uint32_t*& slot = offsets ? d_.stripOffsets : d_.stripByteCounts;
    // A repeated entry, or strip and tile entries in one IFD, share the slot. It is cleared after
    // freeing so that a failing read does not lead interpretIfd to free the old block again.
    if (slot) hostFree(slot);
    slot = nullptr;
    // An array of no values holds no strip: the page has none.
    if (e.count == 0) {
        (offsets ? offsetsCount_ : byteCountsCount_) = 0;
        // An empty byte count array is treated like a missing one, and afterEntries computes the
        // counts instead.
        if (!offsets) byteCountsRead_ = false;
        return FLT_OK;
    }
    const Status read = readWidenedArray(stream_, e, slot);
    if (read != FLT_OK) return read;
    (offsets ? offsetsCount_ : byteCountsCount_) = e.count;
    if (!offsets) byteCountsRead_ = true;
    if (e.tag == tiff::kTileOffsets) d_.isTiled = true;
    return FLT_OK;
}

// Sets both fields together. Values below 1 act as 1 and those above 8 as 8, which keeps the table
// index in orientationCodeOf within bounds.
void Interpreter::setOrientation(int32_t value) {
    d_.orientation = value < 2 ? 1 : value > 8 ? 8 : value;
    d_.orientationCode = orientationCodeOf(d_.orientation);
}

// A resolution outside the file is 0; a denominator of 0 leaves it as it
// was; the whole part of the rational, at most INT32_MAX, otherwise. The
// rational is kept for a conversion from centimetres.
Status Interpreter::resolution(const IfdEntry& e, int32_t& out, Rational& kept) {
    Rational r;
    const Status read = readRationals(stream_, e.value, &r, 1);
    if (read == kIfdInvalid) {
        out = 0;
        // The rational is dropped too, or convertCentimetres would bring back the resolution of an
        // earlier entry.
        kept = {};
        return FLT_OK;
    }
    if (read != FLT_OK) return read;
    if (r.denominator != 0) {
        // The record's field is signed: a quotient above its range is its
        // largest value rather than a negative one.
        const uint32_t whole = r.numerator / r.denominator;
        out = whole > uint32_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(whole);
        kept = r;
    }
    return FLT_OK;
}

// Records where the map lies without loading it. An entry is one colour with a red, a green and a
// blue value, so a count of 768 gives 256 entries.
Status Interpreter::colorMap(const IfdEntry& e) {
    uint32_t offset = e.value;
    uint32_t count = e.count;
    if (e.type == tiff::kShort) {
        // For a SHORT map the count is cut to 16 bits and the top bit of an offset from 0x10000 up
        // is dropped; the test against the file below uses these reduced values.
        count &= 0xFFFF;
        if (offset >= 0x10000) offset &= 0x7FFFFFFF;
    }
    d_.colorMapOffset = static_cast<int32_t>(offset);
    d_.colorMapCount = static_cast<int32_t>(count > kMaxHostSize ? kMaxHostSize : count);
    d_.colorMapEntries = d_.colorMapCount / 3;
    // Fewer than 3 values hold no colour: the page stays marked as having no colormap, and the IFD
    // is not failed for it.
    if (d_.colorMapEntries == 0) {
        d_.colorMapCount = 0;
        return FLT_OK;
    }
    // A map that does not lie inside the file cannot be loaded.
    if (!fitsInFile(stream_, offset, 2ull * count)) return kIfdInvalid;
    d_.flags &= ~DESC_NO_COLORMAP;
    return FLT_OK;
}

// TIFF puts extra samples last, so the last n samples of the list are summed: 8, 8, 8, 8 with one
// extra sample gives 8. The list must be complete by now, which the tag order provides, and n is
// cut to its length.
void Interpreter::extraSamples(const IfdEntry& e) {
    const int32_t n = e.count < uint32_t(d_.bitsPerSampleCount) ? int32_t(e.count)
                                                                : d_.bitsPerSampleCount;
    d_.extraBits = 0;
    for (int32_t i = d_.bitsPerSampleCount - n; i < d_.bitsPerSampleCount; ++i)
        d_.extraBits += d_.bitsPerSample[i];
}

Status Interpreter::subsampling(const IfdEntry& e) {
    if (e.count != 2 || e.type != tiff::kShort) return FLT_ERR_IMAGE_TYPE;
    uint16_t factors[2];
    // Both SHORTs lie in the value field, the first in its low half: 0x00010002 gives 2 across and
    // 1 down.
    std::memcpy(factors, &e.value, 4);
    for (uint16_t f : factors)
        if (f != 1 && f != 2 && f != 4) return FLT_ERR_RANGE;
    d_.ycbcrSubsampleH = factors[0];
    d_.ycbcrSubsampleV = factors[1];
    return FLT_OK;
}

// A single value is the compression code itself. With any other count the page counts as Group 4,
// and Full mode keeps the values, one per strip, for the strip flags.
Status Interpreter::privateCompression(const IfdEntry& e) {
    if (e.count == 1) {
        d_.compression = static_cast<int32_t>(e.value);
        return FLT_OK;
    }
    d_.compression = tiff::kCcittGroup4;
    if (!full_ || e.count == 0) return FLT_OK;
    // privateCount has 16 bits, so a larger count must fail here rather than be cut.
    if (e.count > 0xFFFF || !privateValues_.allocate(e.count)) return kIfdInvalid;
    const Status read = readIntegers(stream_, e, privateValues_.get(), e.count);
    if (read != FLT_OK) return read;
    d_.privateCount = static_cast<uint16_t>(e.count);
    return FLT_OK;
}

// "Oi/G" at the start of the string; a string outside the file is not.
Status Interpreter::software(const IfdEntry& e) {
    uint8_t start[4];
    // A string of up to 4 bytes sits in the value field itself, a longer one at the offset; the
    // first 4 bytes are enough for the comparison.
    if (e.count <= 4) {
        std::memcpy(start, &e.value, 4);
    } else {
        const Status read = readBytesAt(stream_, e.value, start, 4);
        if (read == kIfdInvalid) return FLT_OK;
        if (read != FLT_OK) return read;
    }
    d_.isOiG = std::memcmp(start, "Oi/G", 4) == 0 ? 1 : 0;
    return FLT_OK;
}

// Stores the weights in thousandths. Equal denominators use integer division, so 299/1000 gives
// 299; differing ones go through double with rounding, so 57/500 gives 114. A wrong type or count
// or a zero denominator keeps the defaults, while values outside the file fail the IFD.
Status Interpreter::ycbcrCoefficients(const IfdEntry& e) {
    if (e.count != 3 || e.type != tiff::kRational) return FLT_OK;
    Rational r[3];
    const Status read = readRationals(stream_, e.value, r, 3);
    if (read != FLT_OK) return read;
    for (const Rational& c : r)
        if (c.denominator == 0) return FLT_OK;
    int64_t coeff[3];
    const bool common = r[0].denominator == r[1].denominator &&
                        r[1].denominator == r[2].denominator;
    for (int i = 0; i < 3; ++i) {
        coeff[i] = common ? int64_t(r[i].numerator) * 1000 / r[i].denominator
                          : int64_t(double(r[i].numerator) / r[i].denominator * 1000.0 + 0.5);
    }
    // Weights outside 1..999, or not summing to one, would make the green
    // reconstruction divide by zero or overflow: keep the defaults then.
    for (int64_t c : coeff)
        if (c < 1 || c > 999) return FLT_OK;
    if (coeff[0] + coeff[1] + coeff[2] != 1000) return FLT_OK;
    for (int i = 0; i < 3; ++i) d_.ycbcrCoeff[i] = static_cast<int32_t>(coeff[i]);
    return FLT_OK;
}

// Unlike in ycbcrCoefficients, numbers that cannot be used fail the IFD here instead of leaving
// the defaults.
Status Interpreter::referenceBlackWhite(const IfdEntry& e) {
    if (e.count != 6 || e.type != tiff::kRational) return FLT_OK;
    Rational r[6];
    const Status read = readRationals(stream_, e.value, r, 6);
    if (read != FLT_OK) return read;
    uint32_t v[6];
    for (int i = 0; i < 6; ++i) {
        if (r[i].denominator == 0) return kIfdInvalid;
        v[i] = r[i].denominator == 1 ? r[i].numerator : r[i].numerator / r[i].denominator;
    }
    // Each pair has to rise and end at 255 or below: 16 and 235 pass, 128 and 128 fail. The
    // descriptor changes after all three pairs have passed.
    for (int c = 0; c < 3; ++c)
        if (!(v[2 * c] < v[2 * c + 1]) || v[2 * c + 1] > 255) return kIfdInvalid;
    std::memcpy(d_.refBlackWhite, v, sizeof v);
    return FLT_OK;
}

// Rearranges the strips in the stored order: with 2, 0, 1 the new strip 0 takes the offset and
// byte count of old strip 2. The private compression entry and both strip arrays must have been
// read before. Fewer than 2 values leave the order alone.
Status Interpreter::privateStripOrder(const IfdEntry& e) {
    const uint32_t n = e.count;
    if (n < 2) return FLT_OK;
    if (n != d_.privateCount || !d_.stripOffsets || !d_.stripByteCounts) return kIfdInvalid;
    // An index has to exist in both arrays, so the shorter one sets the limit.
    const uint32_t stripCount = offsetsCount_ < byteCountsCount_ ? offsetsCount_ : byteCountsCount_;
    HostBlock<uint32_t> order;
    HostBlock<uint32_t> offsets;
    HostBlock<uint32_t> byteCounts;
    HostBlock<uint8_t> flags;
    if (!order.allocate(n)) return kIfdInvalid;
    const Status read = readIntegers(stream_, e, order.get(), n);
    if (read != FLT_OK) return read;
    if (!offsets.allocate(n + 1ull) || !byteCounts.allocate(n + 1ull)) return kIfdInvalid;
    if (privateValues_ && !flags.allocate(n)) return kIfdInvalid;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = order[i];
        if (index >= n || index >= stripCount) return kIfdInvalid;
        offsets[i] = d_.stripOffsets[index];
        byteCounts[i] = d_.stripByteCounts[index];
        // The flag is looked up by the old index, like the offset, so it stays with its strip.
        if (flags) flags[i] = privateValues_[index] == 1 ? 1 : 0;
    }
    offsets[n] = byteCounts[n] = 0;
    // The old arrays go once the new ones are complete; a bad index above leaves the descriptor
    // with its own arrays for interpretIfd to free.
    hostFree(d_.stripOffsets);
    hostFree(d_.stripByteCounts);
    d_.stripOffsets = offsets.release();
    d_.stripByteCounts = byteCounts.release();
    if (flags) {
        if (d_.stripFlags) hostFree(d_.stripFlags);
        d_.stripFlags = flags.release();
        // Dropping the values tells convertPrivateFlags that the flags exist already; it would
        // otherwise rebuild them in the old order.
        privateValues_.reset();
    }
    offsetsCount_ = byteCountsCount_ = n;
    return FLT_OK;
}

// The private compression values without a strip order: one flag byte per
// strip, 1 where the strip's value is 1 (strips without a value get 0).
Status Interpreter::convertPrivateFlags() {
    if (!privateValues_) return FLT_OK;
    // At least one flag byte is made, even for a page without strips.
    const uint32_t n = d_.stripCount ? d_.stripCount : 1;
    HostBlock<uint8_t> flags;
    if (!flags.allocate(n)) return kIfdInvalid;
    for (uint32_t i = 0; i < n; ++i)
        flags[i] = i < d_.privateCount && privateValues_[i] == 1 ? 1 : 0;
    if (d_.stripFlags) hostFree(d_.stripFlags);
    d_.stripFlags = flags.release();
    return FLT_OK;
}

Status Interpreter::synthesiseByteCounts() {
    // Private compressions skip the size test in afterEntries, so the unsigned casts below rely on
    // this one.
    if (d_.width < 1 || d_.height < 1 || d_.bitsPerPixel < 1) return kIfdInvalid;
    HostBlock<uint32_t> counts;
    if (d_.planarConfig == tiff::kSeparate) {
        const std::optional<uint32_t> plane = checkedProduct(uint32_t(d_.width), uint32_t(d_.height));
        if (!plane || !counts.allocate(uint64_t(d_.stripCount) + 1)) return kIfdInvalid;
        // With separate planes each strip is given width times height: 100 by 50 makes 5000.
        for (uint32_t i = 0; i < d_.stripCount; ++i) counts[i] = *plane;
        counts[d_.stripCount] = 0;
    } else {
        // Rounded up to whole bytes once for the whole image, not per row.
        const std::optional<uint32_t> bytes =
            packedRowBytes(uint64_t(uint32_t(d_.width)) * uint32_t(d_.height), uint32_t(d_.bitsPerPixel));
        if (!bytes || !counts.allocate(2)) return kIfdInvalid;
        counts[0] = *bytes;
        counts[1] = 0;
        // The data now counts as one run starting at the first strip's offset.
        d_.stripCount = 1;
    }
    d_.stripByteCounts = counts.release();
    return FLT_OK;
}

// Centimetres to inches from the rational itself, rounded, in 64 bits:
// 2835/100 px/cm is 72 dpi, 300/1 is 762.
void Interpreter::convertCentimetres() {
    // The term with 50 adds half the divisor, which rounds the quotient. Without a usable rational
    // the whole number is converted, so 0 stays 0. The result is held within the signed 32-bit
    // range.
    const auto convert = [](int32_t& r, const Rational& q) {
        const int64_t dpi = q.denominator != 0
                                ? (int64_t(q.numerator) * 254 + int64_t(q.denominator) * 50) /
                                      (int64_t(q.denominator) * 100)
                                : (int64_t(r) * 254 + 50) / 100;
        r = dpi > INT32_MAX ? INT32_MAX : dpi < -INT32_MAX ? -INT32_MAX : int32_t(dpi);
    };
    convert(d_.xResolution, xRational_);
    convert(d_.yResolution, yRational_);
}

Status Interpreter::afterEntries() {
    // Loads what stripArray put off; a page with another compression leaves Summary mode without
    // arrays.
    if (!full_ && isPrivateCompression(d_.compression)) {
        for (const IfdEntry* e : {&deferredOffsets_, &deferredByteCounts_}) {
            if (!e->tag || e->count == 0) continue;
            const bool offsets = e == &deferredOffsets_;
            const Status read = readWidenedArray(stream_, *e, offsets ? d_.stripOffsets : d_.stripByteCounts);
            if (read != FLT_OK) return read;
            (offsets ? offsetsCount_ : byteCountsCount_) = e->count;
        }
    }
    d_.stripCount = offsetsCount_;
    // With both arrays present the smaller number wins: 10 offsets and 8 byte counts give 8
    // strips. If the byte counts are missing, the number of offsets stands.
    if (d_.stripByteCounts && byteCountsCount_ < d_.stripCount) d_.stripCount = byteCountsCount_;
    if (!d_.stripOffsets) d_.stripCount = byteCountsCount_;

    // Extra samples are taken out first, and one is added back below if it completes a 32- or
    // 64-bit pixel: RGB with alpha has 32 bits in total and 8 extra, giving 24, then 32 with
    // extraBits 0.
    d_.bitsPerPixel = d_.totalBits - d_.extraBits;
    // Separated data loses one sample here: four samples of 8 bits go from 32 to 24.
    if (d_.photometric == tiff::kSeparated && d_.bitsPerSample[0] >= 8)
        d_.bitsPerPixel -= d_.bitsPerSample[0];
    if (d_.bitsPerPixel == 24 && d_.extraBits >= 8) {
        d_.bitsPerPixel = 32;
        d_.extraBits -= 8;
    } else if (d_.bitsPerPixel == 48 && d_.extraBits >= 16) {
        d_.bitsPerPixel = 64;
        d_.extraBits -= 16;
    }

    if (full_) {
        // A page whose strips are read here needs a size that can be served.
        if (d_.stripOffsets && !isPrivateCompression(d_.compression) &&
            (d_.width < 1 || d_.height < 1 || d_.bitsPerPixel < 1))
            return kIfdInvalid;
        // The strip count and bits per pixel must be settled by now, as the computed byte counts
        // depend on them.
        if (!byteCountsRead_ && d_.stripOffsets) {
            const Status status = synthesiseByteCounts();
            if (status != FLT_OK) return status;
        }
        // Follows the byte counts because synthesiseByteCounts can set stripCount to 1, and the
        // flags are made for that number.
        const Status status = convertPrivateFlags();
        if (status != FLT_OK) return status;
    }

    if (resolutionUnit_ == tiff::kCentimetre && haveWidth_ && haveHeight_) convertCentimetres();
    return FLT_OK;
}

}  // namespace

bool isPrivateCompression(int32_t compression) {
    return compression == tiff::kPrivateA || compression == tiff::kPrivateB;
}

// Works from the finished bitsPerPixel: 16-bit gray with one sample gives 2, 24-bit colour 0, and
// 8-bit pages 1.
int32_t colorOrderOf(const ImageDescriptor& d) {
    const bool deepGray = d.bitsPerPixel > 8 && d.samplesPerPixel == 1 &&
                          (d.photometric == tiff::kWhiteIsZero || d.photometric == tiff::kBlackIsZero);
    return deepGray ? 2 : d.bitsPerPixel > 16 ? 0 : 1;
}

// Can be called again on the same descriptor, since freed pointers become null. The descriptor
// itself stays with the caller.
void releaseDescriptorArrays(ImageDescriptor& d) {
    for (void** block : {reinterpret_cast<void**>(&d.stripOffsets),
                         reinterpret_cast<void**>(&d.stripByteCounts),
                         reinterpret_cast<void**>(&d.stripFlags)}) {
        if (*block) hostFree(*block);
        *block = nullptr;
    }
}

// On success the caller owns the arrays and frees them with releaseDescriptorArrays. On failure
// they are already gone, while the other fields keep what was read so far.
Status interpretIfd(TiffStream& stream, ImageDescriptor& descriptor, InterpretMode mode) {
    const Status result = Interpreter(stream, descriptor, mode).run();
    if (result != FLT_OK) releaseDescriptorArrays(descriptor);
    return result;
}
