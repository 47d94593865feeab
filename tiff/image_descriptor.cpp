// interpretIfd: one IFD's entries into an ImageDescriptor.
#include "tiff/image_descriptor.h"

#include <cstring>
#include <initializer_list>

#include "frame/status.h"
#include "host/host_block.h"
#include "host/host_file.h"
#include "tiff/byte_order.h"
#include "tiff/ifd_values.h"
#include "tiff/tiff_header.h"
#include "tiff/tiff_stream.h"

namespace {

enum Tag : uint16_t {
    TAG_IMAGE_WIDTH = 256,
    TAG_IMAGE_LENGTH = 257,
    TAG_BITS_PER_SAMPLE = 258,
    TAG_COMPRESSION = 259,
    TAG_PHOTOMETRIC = 262,
    TAG_FILL_ORDER = 266,
    TAG_STRIP_OFFSETS = 273,
    TAG_ORIENTATION = 274,
    TAG_SAMPLES_PER_PIXEL = 277,
    TAG_ROWS_PER_STRIP = 278,
    TAG_STRIP_BYTE_COUNTS = 279,
    TAG_X_RESOLUTION = 282,
    TAG_Y_RESOLUTION = 283,
    TAG_PLANAR_CONFIG = 284,
    TAG_T4_OPTIONS = 292,
    TAG_T6_OPTIONS = 293,
    TAG_RESOLUTION_UNIT = 296,
    TAG_SOFTWARE = 305,
    TAG_PREDICTOR = 317,
    TAG_COLOR_MAP = 320,
    TAG_TILE_WIDTH = 322,
    TAG_TILE_LENGTH = 323,
    TAG_TILE_OFFSETS = 324,
    TAG_TILE_BYTE_COUNTS = 325,
    TAG_SUB_IFDS = 330,
    TAG_EXTRA_SAMPLES = 338,
    TAG_SAMPLE_FORMAT = 339,
    TAG_YCBCR_COEFFICIENTS = 529,
    TAG_YCBCR_SUBSAMPLING = 530,
    TAG_REFERENCE_BLACK_WHITE = 532,
    TAG_PRIVATE_ORIENTATION = 33465,
    TAG_PRIVATE_COMPRESSION = 33466,
    TAG_PRIVATE_STRIP_ORDER = 33467,
    TAG_EXIF_IFD = 34665,
};

constexpr uint64_t kMaxImageBytes = 0x80000000ull;

uint32_t orientationCodeOf(int32_t orientation) {
    static constexpr uint8_t kCodes[9] = {0, 0, 1, 3, 2, 5, 4, 7, 8};
    return kCodes[orientation];
}

// The work of one interpretation: the descriptor being filled, and what the
// entries leave for the steps after them.
class Interpreter {
public:
    Interpreter(TiffStream& stream, ImageDescriptor& d, InterpretMode mode)
        : stream_(stream), d_(d), full_(mode == InterpretMode::Full) {}

    int32_t run();

private:
    int32_t interpretEntry(IfdEntry& e);
    int32_t bitsPerSample(const IfdEntry& e);
    int32_t samplesPerPixel(const IfdEntry& e);
    int32_t stripArray(const IfdEntry& e);
    void resolution(const IfdEntry& e, int32_t& out);
    int32_t colorMap(const IfdEntry& e);
    void extraSamples(const IfdEntry& e);
    int32_t subsampling(const IfdEntry& e);
    int32_t privateCompression(const IfdEntry& e);
    void software(const IfdEntry& e);
    int32_t ycbcrCoefficients(const IfdEntry& e);
    int32_t referenceBlackWhite(const IfdEntry& e);
    int32_t privateStripOrder(const IfdEntry& e);
    int32_t afterEntries();
    int32_t synthesiseByteCounts();
    int32_t convertPrivateFlags();
    void setOrientation(int32_t value);
    bool appendBits(int32_t bits);

    TiffStream& stream_;
    ImageDescriptor& d_;
    const bool full_;
    uint32_t resolutionUnit_ = 2;
    bool haveWidth_ = false;
    bool haveHeight_ = false;
    uint32_t offsetsCount_ = 0;
    uint32_t byteCountsCount_ = 0;
    bool byteCountsRead_ = false;
    // Summary mode reads strip arrays only once the page is known to be
    // private, which a later private compression entry may decide.
    IfdEntry deferredOffsets_ = {};
    IfdEntry deferredByteCounts_ = {};
    HostBlock<uint16_t> privateValues_;
};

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
    d.totalBits = 1;
    d.flags = DESC_NO_COLORMAP;
    d.ycbcrSubsampleH = 2;
    d.ycbcrSubsampleV = 2;
    static constexpr uint32_t kRefBlackWhite[6] = {0, 255, 128, 255, 128, 255};
    std::memcpy(d.refBlackWhite, kRefBlackWhite, sizeof kRefBlackWhite);
    d.ycbcrCoeff[0] = 299;
    d.ycbcrCoeff[1] = 587;
    d.ycbcrCoeff[2] = 114;
    if (version == kG4VariantVersion) {
        d.samplesPerPixel = 1;
        d.totalBits = 1;
        d.orientation = 1;
        d.compression = 4;
        d.privateCount = 0;
    }
}

int32_t Interpreter::run() {
    setDefaults(d_, stream_.version);
    const uint32_t n = stream_.entryCount;
    if (!fitsInFile(stream_, stream_.ifdOffset, ifdByteSize(n))) return 0;

    HostBlock<IfdEntry> entries;
    if (!entries.allocate(n ? n : 1)) return 0;
    if (!seekTo(stream_.handle, stream_.entryPos) ||
        !readExact(stream_.handle, entries.get(), n * kEntrySize))
        return 0;

    for (uint32_t i = 0; i < n; ++i) {
        IfdEntry& e = entries[i];
        if (stream_.bigEndian()) swapEntryFromFile(e);
        widenSingleShort(e);
        const int32_t result = interpretEntry(e);
        if (result != 1) return result;
    }
    const int32_t result = afterEntries();
    if (result != 1) return result;
    return seekTo(stream_.handle, stream_.entryPos + n * kEntrySize) ? 1 : 0;
}

int32_t Interpreter::interpretEntry(IfdEntry& e) {
    const int32_t value = static_cast<int32_t>(e.value);
    const uint16_t first16 = static_cast<uint16_t>(e.value);
    switch (e.tag) {
    case TAG_IMAGE_WIDTH:
        d_.width = d_.tileWidth = value;
        haveWidth_ = true;
        return 1;
    case TAG_IMAGE_LENGTH:
        d_.height = d_.fullHeight = value;
        haveHeight_ = true;
        return 1;
    case TAG_BITS_PER_SAMPLE: return bitsPerSample(e);
    case TAG_COMPRESSION:
        d_.compression = value;
        if (value == 2 || value == 3 || value == 4) {
            d_.totalBits = 1;
            d_.bitsPerSampleCount = 1;
            d_.bitsPerSample[0] = 1;
        }
        return 1;
    case TAG_PHOTOMETRIC: d_.photometric = value; return 1;
    case TAG_STRIP_OFFSETS:
    case TAG_TILE_OFFSETS:
    case TAG_STRIP_BYTE_COUNTS:
    case TAG_TILE_BYTE_COUNTS: return stripArray(e);
    case TAG_ORIENTATION: setOrientation(value); return 1;
    case TAG_SAMPLES_PER_PIXEL: return samplesPerPixel(e);
    case TAG_X_RESOLUTION: resolution(e, d_.xResolution); return 1;
    case TAG_Y_RESOLUTION: resolution(e, d_.yResolution); return 1;
    case TAG_T4_OPTIONS: d_.t4Options = e.value; return 1;
    case TAG_T6_OPTIONS: d_.t6Options = e.value; return 1;
    case TAG_RESOLUTION_UNIT: resolutionUnit_ = e.value; return 1;
    case TAG_COLOR_MAP: return colorMap(e);
    case TAG_SUB_IFDS:
        return (e.count == 1 || e.count == 2) && e.type != TYPE_SHORT ? 1 : FLT_ERR_IMAGE_TYPE;
    case TAG_EXTRA_SAMPLES: extraSamples(e); return 1;
    case TAG_SAMPLE_FORMAT:
        // More than two values do not sit in the entry.
        if ((e.type == TYPE_SHORT || e.count == 1) && e.count <= 2 && first16 == 2)
            d_.flags |= DESC_SIGNED;
        return 1;
    case TAG_YCBCR_SUBSAMPLING: return subsampling(e);
    case TAG_PRIVATE_ORIENTATION: {
        static constexpr int32_t kMapped[4] = {1, 8, 3, 6};
        setOrientation(e.value < 4 ? kMapped[e.value] : value);
        return 1;
    }
    case TAG_PRIVATE_COMPRESSION: return privateCompression(e);
    case TAG_EXIF_IFD: d_.flags |= DESC_EXIF; return 1;
    default: break;
    }
    if (!full_) return 1;
    switch (e.tag) {
    case TAG_FILL_ORDER: d_.fillOrder = value; return 1;
    case TAG_ROWS_PER_STRIP: d_.rowsPerStrip = value; return 1;
    case TAG_PLANAR_CONFIG: d_.planarConfig = value; return 1;
    case TAG_PREDICTOR: d_.predictor = value; return 1;
    case TAG_TILE_WIDTH: d_.tileWidth = value; return 1;
    case TAG_TILE_LENGTH: d_.rowsPerStrip = value; return 1;
    case TAG_SOFTWARE: software(e); return 1;
    case TAG_YCBCR_COEFFICIENTS: return ycbcrCoefficients(e);
    case TAG_REFERENCE_BLACK_WHITE: return referenceBlackWhite(e);
    case TAG_PRIVATE_STRIP_ORDER: return privateStripOrder(e);
    default: return 1;
    }
}

bool Interpreter::appendBits(int32_t bits) {
    if (d_.bitsPerSampleCount >= kMaxSamples) return false;
    d_.bitsPerSample[d_.bitsPerSampleCount++] = bits;
    d_.totalBits += bits;
    return true;
}

int32_t Interpreter::bitsPerSample(const IfdEntry& e) {
    if (e.count > kMaxSamples) return 0;
    if (e.count <= 1) {
        if (e.value > 0xFFFF) return 0;
        const int32_t bits = e.value ? static_cast<int32_t>(e.value) : 8;
        d_.totalBits = d_.bitsPerSample[0] = bits;
        d_.bitsPerSampleCount = 1;
        return 1;
    }
    d_.bitsPerSampleCount = 0;
    d_.totalBits = 0;
    const bool inEntry = (e.type == TYPE_SHORT && e.count == 2) ||
                         (e.type == TYPE_BYTE && e.count <= 4);
    uint8_t raw[4 * kMaxSamples];
    const uint32_t size = e.type == TYPE_BYTE ? 1 : e.type == TYPE_SHORT ? 2 : 4;
    if (inEntry) {
        std::memcpy(raw, &e.value, 4);
    } else if (!fitsInFile(stream_, e.value, e.count * size) || !seekTo(stream_.handle, e.value) ||
               !readExact(stream_.handle, raw, e.count * size)) {
        return 0;
    }
    // Inline SHORTs were converted to host order with their entry.
    const bool big = stream_.bigEndian() && !inEntry;
    for (uint32_t i = 0; i < e.count; ++i) {
        const uint32_t bits = size == 1   ? raw[i]
                              : size == 2 ? (inEntry ? load16(raw + 2 * i, false)
                                                     : load16(raw + 2 * i, big))
                                          : load32(raw + 4 * i, big);
        if (bits > 0xFFFF) return 0;
        appendBits(bits ? static_cast<int32_t>(bits) : 8);
    }
    if (!inEntry && d_.totalBits == 15) d_.totalBits = 16;
    return 1;
}

int32_t Interpreter::samplesPerPixel(const IfdEntry& e) {
    if (e.value > kMaxSamples) return 0;
    d_.samplesPerPixel = static_cast<int32_t>(e.value);
    if (d_.bitsPerSample[0] <= 8) {
        while (d_.bitsPerSampleCount < d_.samplesPerPixel) appendBits(d_.bitsPerSample[0]);
    }
    return 1;
}

int32_t Interpreter::stripArray(const IfdEntry& e) {
    const bool offsets = e.tag == TAG_STRIP_OFFSETS || e.tag == TAG_TILE_OFFSETS;
    if (!full_) {
        (offsets ? deferredOffsets_ : deferredByteCounts_) = e;
        return 1;
    }
    uint32_t*& slot = offsets ? d_.stripOffsets : d_.stripByteCounts;
    if (slot) hostFree(slot);
    slot = nullptr;
    // An array of no values holds no strip: the page has none.
    if (e.count == 0) {
        (offsets ? offsetsCount_ : byteCountsCount_) = 0;
        if (!offsets) byteCountsRead_ = false;
        return 1;
    }
    uint32_t* values = readWidenedArray(stream_, e);
    if (!values) return 0;
    slot = values;
    (offsets ? offsetsCount_ : byteCountsCount_) = e.count;
    if (!offsets) byteCountsRead_ = true;
    if (e.tag == TAG_TILE_OFFSETS) d_.isTiled = true;
    return 1;
}

void Interpreter::setOrientation(int32_t value) {
    d_.orientation = value < 2 ? 1 : value > 8 ? 8 : value;
    d_.orientationCode = orientationCodeOf(d_.orientation);
}

void Interpreter::resolution(const IfdEntry& e, int32_t& out) {
    Rational r;
    if (!readRationals(stream_, e.value, &r, 1)) {
        out = 0;
        return;
    }
    if (r.denominator != 0) out = static_cast<int32_t>(r.numerator / r.denominator);
}

int32_t Interpreter::colorMap(const IfdEntry& e) {
    uint32_t offset = e.value;
    uint32_t count = e.count;
    if (e.type == TYPE_SHORT) {
        count &= 0xFFFF;
        if (offset >= 0x10000) offset &= 0x7FFFFFFF;
    }
    d_.colorMapOffset = static_cast<int32_t>(offset);
    d_.colorMapCount = static_cast<int32_t>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
    d_.colorMapEntries = d_.colorMapCount / 3;
    if (d_.colorMapEntries == 0) {
        d_.colorMapCount = 0;
        return 1;
    }
    // A map that does not lie inside the file cannot be loaded.
    if (!fitsInFile(stream_, offset, 2ull * count)) return 0;
    d_.flags &= ~DESC_NO_COLORMAP;
    return 1;
}

void Interpreter::extraSamples(const IfdEntry& e) {
    const int32_t n = e.count < uint32_t(d_.bitsPerSampleCount) ? int32_t(e.count)
                                                                : d_.bitsPerSampleCount;
    d_.extraBits = 0;
    for (int32_t i = d_.bitsPerSampleCount - n; i < d_.bitsPerSampleCount; ++i)
        d_.extraBits += d_.bitsPerSample[i];
}

int32_t Interpreter::subsampling(const IfdEntry& e) {
    if (e.count != 2 || e.type != TYPE_SHORT) return FLT_ERR_IMAGE_TYPE;
    uint16_t factors[2];
    std::memcpy(factors, &e.value, 4);
    for (uint16_t f : factors)
        if (f != 1 && f != 2 && f != 4) return FLT_ERR_RANGE;
    d_.ycbcrSubsampleH = factors[0];
    d_.ycbcrSubsampleV = factors[1];
    return 1;
}

int32_t Interpreter::privateCompression(const IfdEntry& e) {
    if (e.count == 1) {
        d_.compression = static_cast<int32_t>(e.value);
        return 1;
    }
    d_.compression = 4;
    if (!full_ || e.count == 0) return 1;
    if (e.count > 0xFFFF) return 0;
    if (!privateValues_.allocate(e.count) ||
        !readShortValues(stream_, e, privateValues_.get(), e.count))
        return 0;
    d_.privateCount = static_cast<uint16_t>(e.count);
    return 1;
}

void Interpreter::software(const IfdEntry& e) {
    uint8_t start[4];
    if (e.count <= 4) {
        std::memcpy(start, &e.value, 4);
    } else if (!seekTo(stream_.handle, e.value) || !readExact(stream_.handle, start, 4)) {
        return;
    }
    d_.isOiG = std::memcmp(start, "Oi/G", 4) == 0 ? 1 : 0;
}

int32_t Interpreter::ycbcrCoefficients(const IfdEntry& e) {
    if (e.count != 3 || e.type != TYPE_RATIONAL) return 1;
    Rational r[3];
    if (!readRationals(stream_, e.value, r, 3)) return 0;
    for (const Rational& c : r)
        if (c.denominator == 0) return 1;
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
        if (c < 1 || c > 999) return 1;
    if (coeff[0] + coeff[1] + coeff[2] != 1000) return 1;
    for (int i = 0; i < 3; ++i) d_.ycbcrCoeff[i] = static_cast<int32_t>(coeff[i]);
    return 1;
}

int32_t Interpreter::referenceBlackWhite(const IfdEntry& e) {
    if (e.count != 6 || e.type != TYPE_RATIONAL) return 1;
    Rational r[6];
    if (!readRationals(stream_, e.value, r, 6)) return 0;
    uint32_t v[6];
    for (int i = 0; i < 6; ++i) {
        if (r[i].denominator == 0) return 0;
        v[i] = r[i].denominator == 1 ? r[i].numerator : r[i].numerator / r[i].denominator;
    }
    for (int c = 0; c < 3; ++c)
        if (!(v[2 * c] < v[2 * c + 1]) || v[2 * c + 1] > 255) return 0;
    std::memcpy(d_.refBlackWhite, v, sizeof v);
    return 1;
}

int32_t Interpreter::privateStripOrder(const IfdEntry& e) {
    const uint32_t n = e.count;
    if (n < 2) return 1;
    if (n != d_.privateCount || !d_.stripOffsets || !d_.stripByteCounts) return 0;
    const uint32_t stripCount = offsetsCount_ < byteCountsCount_ ? offsetsCount_ : byteCountsCount_;
    HostBlock<uint16_t> order;
    HostBlock<uint32_t> offsets;
    HostBlock<uint32_t> byteCounts;
    HostBlock<uint8_t> flags;
    if (!order.allocate(n) || !readShortValues(stream_, e, order.get(), n)) return 0;
    if (!offsets.allocate(n + 1ull) || !byteCounts.allocate(n + 1ull)) return 0;
    if (privateValues_ && !flags.allocate(n)) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = order[i];
        if (index >= n || index >= stripCount) return 0;
        offsets[i] = d_.stripOffsets[index];
        byteCounts[i] = d_.stripByteCounts[index];
        if (flags) flags[i] = privateValues_[index] == 1 ? 1 : 0;
    }
    offsets[n] = byteCounts[n] = 0;
    hostFree(d_.stripOffsets);
    hostFree(d_.stripByteCounts);
    d_.stripOffsets = offsets.release();
    d_.stripByteCounts = byteCounts.release();
    if (flags) {
        if (d_.stripFlags) hostFree(d_.stripFlags);
        d_.stripFlags = flags.release();
        privateValues_.reset();
    }
    offsetsCount_ = byteCountsCount_ = n;
    return 1;
}

// The private compression values without a strip order: one flag byte per
// value, 1 where the value is 1.
int32_t Interpreter::convertPrivateFlags() {
    if (!privateValues_) return 1;
    HostBlock<uint8_t> flags;
    if (!flags.allocate(d_.privateCount)) return 0;
    for (uint32_t i = 0; i < d_.privateCount; ++i) flags[i] = privateValues_[i] == 1 ? 1 : 0;
    if (d_.stripFlags) hostFree(d_.stripFlags);
    d_.stripFlags = flags.release();
    return 1;
}

int32_t Interpreter::synthesiseByteCounts() {
    if (d_.width < 1 || d_.height < 1 || d_.bitsPerPixel < 1) return 0;
    const uint64_t pixels = uint64_t(d_.width) * uint64_t(d_.height);
    if (d_.planarConfig == 2) {
        if (pixels > kMaxImageBytes) return 0;
        HostBlock<uint32_t> counts;
        if (!counts.allocate(uint64_t(d_.stripCount) + 1)) return 0;
        for (uint32_t i = 0; i < d_.stripCount; ++i) counts[i] = static_cast<uint32_t>(pixels);
        counts[d_.stripCount] = 0;
        d_.stripByteCounts = counts.release();
        return 1;
    }
    const uint64_t bytes = (pixels * uint64_t(d_.bitsPerPixel) + 7) / 8;
    if (bytes > kMaxImageBytes) return 0;
    HostBlock<uint32_t> counts;
    if (!counts.allocate(2)) return 0;
    counts[0] = static_cast<uint32_t>(bytes);
    counts[1] = 0;
    d_.stripCount = 1;
    d_.stripByteCounts = counts.release();
    return 1;
}

int32_t Interpreter::afterEntries() {
    if (!full_ && isPrivateCompression(d_.compression)) {
        for (const IfdEntry* e : {&deferredOffsets_, &deferredByteCounts_}) {
            if (!e->tag) continue;
            if (e->count == 0) continue;
            uint32_t* values = readWidenedArray(stream_, *e);
            if (!values) return 0;
            const bool offsets = e == &deferredOffsets_;
            (offsets ? d_.stripOffsets : d_.stripByteCounts) = values;
            (offsets ? offsetsCount_ : byteCountsCount_) = e->count;
        }
    }
    d_.stripCount = offsetsCount_;
    if (d_.stripByteCounts && byteCountsCount_ < d_.stripCount) d_.stripCount = byteCountsCount_;
    if (!d_.stripOffsets) d_.stripCount = byteCountsCount_;

    d_.bitsPerPixel = d_.totalBits - d_.extraBits;
    if (d_.photometric == 5 && d_.bitsPerSample[0] >= 8) d_.bitsPerPixel -= d_.bitsPerSample[0];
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
            return 0;
        if (!byteCountsRead_ && d_.stripOffsets && synthesiseByteCounts() != 1) return 0;
        if (convertPrivateFlags() != 1) return 0;
    }

    if (resolutionUnit_ == 3 && haveWidth_ && haveHeight_) {
        for (int32_t* r : {&d_.xResolution, &d_.yResolution}) {
            const int64_t dpi = (int64_t(*r) * 254 + 50) / 100;
            *r = dpi > 0x7FFFFFFF ? 0x7FFFFFFF : dpi < -0x7FFFFFFF ? -0x7FFFFFFF : int32_t(dpi);
        }
    }
    return 1;
}

}  // namespace

void releaseDescriptorArrays(ImageDescriptor& d) {
    for (void** block : {reinterpret_cast<void**>(&d.stripOffsets),
                         reinterpret_cast<void**>(&d.stripByteCounts),
                         reinterpret_cast<void**>(&d.stripFlags)}) {
        if (*block) hostFree(*block);
        *block = nullptr;
    }
}

int32_t interpretIfd(TiffStream& stream, ImageDescriptor& descriptor, InterpretMode mode) {
    const int32_t result = Interpreter(stream, descriptor, mode).run();
    if (result != 1) releaseDescriptorArrays(descriptor);
    return result;
}
