/*
 * Collects a description of a TIFF file, faulty ones included, and turns it into bytes only when
 * asked. Calls on the builders just record entries, blobs and overrides; values that depend on
 * position stay as placeholders. layout() then gives each item an offset, and build() repeats that
 * layout, resolves the placeholders against it and writes into a zero-filled buffer. Since offsets
 * are computed afresh on each request, one obtained earlier holds only while the content stays the
 * same. The recipes at the end use the same public calls to make ordinary strip pages with
 * reproducible pixel bytes.
 */
#include "support/tiff_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testkit {

namespace {

// Two order bytes, a 2-byte version word and the 4-byte offset of the first IFD; automatic
// placement starts right behind them.
constexpr uint32_t kHeaderSize = 8;

// A 2-byte entry count, 12 bytes per entry and the 4-byte next-IFD link: 3 entries take 2 + 36 + 4
// = 42 bytes.
uint32_t ifdSize(size_t entries) {
    return static_cast<uint32_t>(2 + 12 * entries + 4);
}

// Rounds up to the next even offset: 13 becomes 14, and 14 stays.
uint32_t alignEven(uint32_t v) {
    return v + (v & 1u);
}

// Bytes per number of an entry's value list: rationals take two numbers
// of 4 bytes per value.
uint32_t numberSize(uint16_t type) {
    // Taking typeSize here would give 8 bytes to the numerator and 8 more to the denominator,
    // twice the size of the value.
    switch (type) {
    case 5:
    case 10: return 4;
    default: return typeSize(type);
    }
}

// Appends the low `bytes` bytes of v and drops the higher ones. With 2 bytes, 0x0102 becomes 02 01
// in little-endian order and 01 02 in big-endian order.
void put(std::vector<uint8_t>& out, ByteOrder order, uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
        unsigned shift = order == ByteOrder::Little ? 8 * i : 8 * (bytes - 1 - i);
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// Half-open: end is the first byte after the item, so an item may start exactly there.
struct Range {
    uint32_t begin;
    uint32_t end;
};

}  // namespace

// makeEntry relies on the 0 for unknown types to reject them; entries made by addBytes never ask
// for a size by type.
uint32_t typeSize(uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
    }
}

// Just the low 16 bits of each value are kept, so 0x12345 is written as 0x2345.
std::vector<uint8_t> encodeShorts(ByteOrder order, std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) put(out, order, v, 2);
    return out;
}

std::vector<uint8_t> encodeShorts(ByteOrder order, const std::vector<uint16_t>& values) {
    std::vector<uint8_t> out;
    for (uint16_t v : values) put(out, order, v, 2);
    return out;
}

std::vector<uint8_t> encodeLongs(ByteOrder order, std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) put(out, order, v, 4);
    return out;
}

std::vector<uint8_t> encodeLongs(ByteOrder order, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) put(out, order, v, 4);
    return out;
}

std::vector<uint8_t> encodeRationals(ByteOrder order,
                                     std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
    std::vector<uint8_t> out;
    for (const auto& [num, den] : values) {
        put(out, order, num, 4);
        put(out, order, den, 4);
    }
    return out;
}

std::vector<uint8_t> encodeAscii(const std::string& text, bool withNul) {
    std::vector<uint8_t> out(text.begin(), text.end());
    if (withNul) out.push_back(0);
    return out;
}

// ---- IfdBuilder ----

uint32_t IfdBuilder::Entry::dataSize() const {
    // The size comes from the data held, not from count, so a false count changes what is written
    // in the entry but not where things are placed.
    if (raw) return static_cast<uint32_t>(bytes.size());
    return static_cast<uint32_t>(values.size()) * numberSize(type);
}

// Builds an entry from typed values and throws std::invalid_argument when they cannot be encoded.
// Both add and set go through it; the raw forms bypass it and so accept any type number.
IfdBuilder::Entry IfdBuilder::makeEntry(uint16_t tag, Type type,
                                        const std::vector<Value>& values) const {
    Entry e;
    e.tag = tag;
    e.type = static_cast<uint16_t>(type);
    if (typeSize(e.type) == 0) throw std::invalid_argument("add: unknown field type");
    bool rational = type == Type::Rational || type == Type::SRational;
    if (rational && values.size() % 2 != 0)
        throw std::invalid_argument("add: rationals take numerator/denominator pairs");
    // Count is in TIFF values, not in numbers: the rational {300, 1} gives count 1 although it
    // holds two numbers and 8 bytes.
    e.count = static_cast<uint32_t>(rational ? values.size() / 2 : values.size());
    e.values = values;
    return e;
}

// The entry at the end of the list, which is not the one set() has just replaced when that stood
// earlier. Throws std::logic_error if there are no entries.
IfdBuilder::Entry& IfdBuilder::last() {
    if (entries_.empty()) throw std::logic_error("entry modifier without an entry");
    return entries_.back();
}

IfdBuilder& IfdBuilder::add(uint16_t tag, Type type, std::initializer_list<Value> values) {
    return add(tag, type, std::vector<Value>(values));
}

IfdBuilder& IfdBuilder::add(uint16_t tag, Type type, const std::vector<Value>& values) {
    entries_.push_back(makeEntry(tag, type, values));
    return *this;
}

IfdBuilder& IfdBuilder::addAscii(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> bytes = encodeAscii(text);
    // The count includes the terminating zero: "abc" has count 4 and still fits in the value
    // field.
    return addBytes(tag, static_cast<uint16_t>(Type::Ascii), static_cast<uint32_t>(bytes.size()),
                    bytes);
}

IfdBuilder& IfdBuilder::addBytes(uint16_t tag, uint16_t type, uint32_t count,
                                 const std::vector<uint8_t>& bytes) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.raw = true;
    e.bytes = bytes;
    entries_.push_back(std::move(e));
    return *this;
}

// The empty byte list makes dataSize() 0, and the field set afterwards keeps both layout() and
// build() from placing any values.
IfdBuilder& IfdBuilder::addRawField(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
    addBytes(tag, type, count, {});
    entries_.back().field = field;
    return *this;
}

// The four bytes bypass the byte-order encoding, so the caller gives them as they must appear in
// the file.
IfdBuilder& IfdBuilder::addRawFieldBytes(uint16_t tag, uint16_t type, uint32_t count, uint8_t b0,
                                         uint8_t b1, uint8_t b2, uint8_t b3) {
    addBytes(tag, type, count, {});
    entries_.back().fieldBytes = std::vector<uint8_t>{b0, b1, b2, b3};
    return *this;
}

// The replacement is a fresh entry: a count, value offset or raw field set on the old one is lost.
// Later entries with the same tag stay as they are.
IfdBuilder& IfdBuilder::set(uint16_t tag, Type type, std::initializer_list<Value> values) {
    for (Entry& e : entries_) {
        if (e.tag == tag) {
            e = makeEntry(tag, type, std::vector<Value>(values));
            return *this;
        }
    }
    return add(tag, type, values);
}

IfdBuilder& IfdBuilder::remove(uint16_t tag) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [tag](const Entry& e) { return e.tag == tag; }),
                   entries_.end());
    return *this;
}

bool IfdBuilder::has(uint16_t tag) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [tag](const Entry& e) { return e.tag == tag; });
}

// Has no effect on placement while the entry also has a raw field, because layout() and build()
// test for that first.
IfdBuilder& IfdBuilder::valuesAt(uint32_t offset) {
    last().dataOffset = offset;
    return *this;
}

IfdBuilder& IfdBuilder::withCount(uint32_t count) {
    last().count = count;
    return *this;
}

// Takes precedence over field bytes, a chosen offset and inline values when build() fills the
// field.
IfdBuilder& IfdBuilder::valueField(uint32_t field) {
    last().field = field;
    return *this;
}

IfdBuilder& IfdBuilder::placeAt(uint32_t offset) {
    offset_ = offset;
    return *this;
}

// Space is still reserved for the real entries and the link follows them. With 3 entries and an
// override of 5, the link is written 38 bytes into the IFD, while a reader trusting the count
// looks for it at byte 62.
IfdBuilder& IfdBuilder::entryCountOverride(uint16_t count) {
    countOverride_ = count;
    return *this;
}

// This and linkTo clear each other's setting, so the later call decides the link.
IfdBuilder& IfdBuilder::nextIfd(uint32_t rawLink) {
    rawLink_ = rawLink;
    linkTarget_.reset();
    return *this;
}

// Stores the index, not an offset, so the target may still gain entries or be moved before the
// build.
IfdBuilder& IfdBuilder::linkTo(IfdRef target) {
    linkTarget_ = target.index;
    rawLink_.reset();
    return *this;
}

// ---- TiffBuilder ----

TiffBuilder::TiffBuilder(ByteOrder order) : order_(order) {
    mark_[0] = mark_[1] = order == ByteOrder::Little ? 'I' : 'M';
}

// Changes the two mark bytes alone; numbers are still encoded in the order given to the
// constructor, so mark and content can disagree.
TiffBuilder& TiffBuilder::orderMark(char first, char second) {
    mark_[0] = first;
    mark_[1] = second;
    return *this;
}

TiffBuilder& TiffBuilder::version(uint16_t word) {
    version_ = word;
    return *this;
}

TiffBuilder& TiffBuilder::firstIfdOffset(uint32_t offset) {
    firstIfd_ = offset;
    return *this;
}

IfdBuilder& TiffBuilder::addIfd() {
    // The index must equal the position in ifds_, since layout offsets are looked up by it.
    // Holding each IFD through a pointer keeps the returned reference valid when the vector grows.
    // Plain new is used because the constructor is private and open only to this friend class.
    ifds_.emplace_back(new IfdBuilder(static_cast<uint32_t>(ifds_.size()), true));
    return *ifds_.back();
}

// Shares the index numbering with chained IFDs but is left out of the chain, so no automatic link
// leads to it and its own link defaults to 0.
IfdBuilder& TiffBuilder::addDetachedIfd() {
    ifds_.emplace_back(new IfdBuilder(static_cast<uint32_t>(ifds_.size()), false));
    return *ifds_.back();
}

BlobRef TiffBuilder::addBlob(std::vector<uint8_t> bytes) {
    blobs_.push_back(Blob{std::move(bytes), std::nullopt});
    return BlobRef{static_cast<uint32_t>(blobs_.size() - 1)};
}

BlobRef TiffBuilder::placeBlob(uint32_t offset, std::vector<uint8_t> bytes) {
    blobs_.push_back(Blob{std::move(bytes), offset});
    return BlobRef{static_cast<uint32_t>(blobs_.size() - 1)};
}

TiffBuilder& TiffBuilder::minimumSize(uint32_t size) {
    minimumSize_ = size;
    return *this;
}

// Applied after everything is written, so offsets do not change and may point past the cut.
TiffBuilder& TiffBuilder::truncateAt(uint32_t size) {
    truncate_ = size;
    return *this;
}

// Computes all offsets from the current content without changing the builder. build() and
// offsetOf() therefore agree as long as nothing is added or modified between them.
TiffBuilder::Layout TiffBuilder::layout() const {
    Layout l;
    l.ifdOffsets.assign(ifds_.size(), 0);
    l.blobOffsets.assign(blobs_.size(), 0);
    l.dataOffsets.resize(ifds_.size());

    // Everything with a fixed place is known first, so that automatic items
    // step around it.
    std::vector<Range> fixed;
    // Records a fixed item as an obstacle and extends the file to cover it. The end is summed in
    // 64 bits and capped at UINT32_MAX, so an item near the top of the range does not wrap round
    // to a small end.
    auto note = [&](uint32_t at, uint64_t size) {
        uint64_t end = std::min<uint64_t>(uint64_t{at} + size, UINT32_MAX);
        fixed.push_back(Range{at, static_cast<uint32_t>(end)});
        l.size = std::max(l.size, static_cast<uint32_t>(end));
    };
    for (size_t i = 0; i < blobs_.size(); ++i) {
        if (blobs_[i].offset) {
            l.blobOffsets[i] = *blobs_[i].offset;
            note(*blobs_[i].offset, blobs_[i].bytes.size());
        }
    }
    for (size_t i = 0; i < ifds_.size(); ++i) {
        const IfdBuilder& ifd = *ifds_[i];
        l.dataOffsets[i].assign(ifd.entries_.size(), 0);
        if (ifd.offset_) {
            l.ifdOffsets[i] = *ifd.offset_;
            note(*ifd.offset_, ifdSize(ifd.entries_.size()));
        }
        for (size_t k = 0; k < ifd.entries_.size(); ++k) {
            const IfdBuilder::Entry& e = ifd.entries_[k];
            // A raw field replaces the values, so a chosen offset then reserves no space.
            if (e.dataOffset && !e.field && !e.fieldBytes) {
                l.dataOffsets[i][k] = *e.dataOffset;
                note(*e.dataOffset, e.dataSize());
            }
        }
    }

    uint32_t cursor = kHeaderSize;
    l.size = std::max(l.size, kHeaderSize);
    // Finds the first even position from the cursor on where the item meets no fixed range. The
    // list is unsorted, so after a move all ranges are tested again. With cursor 8, size 10 and
    // ranges 20..31 and 12..20 in that order, the item goes from 8 to 20 on the first round and
    // from 20 to 32 on the second, leaving the cursor at 42.
    auto place = [&](uint32_t size) {
        uint32_t pos = alignEven(cursor);
        // An empty item occupies nothing, so it takes the aligned cursor position without a
        // collision test.
        for (bool moved = true; moved && size > 0;) {
            moved = false;
            for (const Range& r : fixed) {
                if (r.begin < uint64_t{pos} + size && pos < r.end) {
                    pos = alignEven(r.end);
                    moved = true;
                }
            }
        }
        // The cursor only moves forward: gaps left in front of fixed items are not filled by
        // smaller items later.
        cursor = pos + size;
        l.size = std::max(l.size, cursor);
        return pos;
    };

    for (size_t i = 0; i < blobs_.size(); ++i) {
        if (!blobs_[i].offset)
            l.blobOffsets[i] = place(static_cast<uint32_t>(blobs_[i].bytes.size()));
    }
    for (size_t i = 0; i < ifds_.size(); ++i) {
        const IfdBuilder& ifd = *ifds_[i];
        if (!ifd.offset_) l.ifdOffsets[i] = place(ifdSize(ifd.entries_.size()));
        for (size_t k = 0; k < ifd.entries_.size(); ++k) {
            const IfdBuilder::Entry& e = ifd.entries_[k];
            // Up to 4 bytes stay in the value field: two SHORTs are inline, while three make 6
            // bytes and need a place of their own.
            if (!e.dataOffset && !e.field && !e.fieldBytes && e.dataSize() > 4)
                l.dataOffsets[i][k] = place(e.dataSize());
        }
    }
    l.size = std::max(l.size, minimumSize_);
    return l;
}

// Runs the whole layout on each call. A blob added later can shift automatically placed IFDs,
// because such blobs come before them. An index outside the builder throws std::out_of_range.
uint32_t TiffBuilder::offsetOf(IfdRef ifd) const {
    return layout().ifdOffsets.at(ifd.index);
}

uint32_t TiffBuilder::offsetOf(BlobRef blob) const {
    return layout().blobOffsets.at(blob.index);
}

// Turns a value into the 32 bits to be written. Negative numbers wrap to two's complement, so -1
// becomes 0xFFFFFFFF, and a real loses its fraction first, so -1.5 gives the same result. An index
// the builder does not hold throws.
uint32_t TiffBuilder::resolve(const Value& v, const Layout& l) const {
    switch (v.kind) {
    case Value::Kind::Number: return static_cast<uint32_t>(v.number);
    case Value::Kind::Real: return static_cast<uint32_t>(static_cast<int64_t>(v.real));
    case Value::Kind::BlobOffset: return l.blobOffsets.at(v.index);
    case Value::Kind::BlobSize: return static_cast<uint32_t>(blobs_.at(v.index).bytes.size());
    case Value::Kind::IfdOffset: return l.ifdOffsets.at(v.index);
    }
    return 0;
}

std::vector<uint8_t> TiffBuilder::encodeValues(const IfdBuilder::Entry& e, const Layout& l) const {
    if (e.raw) return e.bytes;
    std::vector<uint8_t> out;
    for (const Value& v : e.values) {
        switch (e.type) {
        case 11: {
            float f = v.kind == Value::Kind::Real ? static_cast<float>(v.real)
                                                  : static_cast<float>(v.number);
            uint32_t bits;
            // The bit pattern is copied, not converted, so that put can order its bytes: 1.0 is
            // 0x3F800000, written 3F 80 00 00 in big-endian order.
            std::memcpy(&bits, &f, 4);
            put(out, order_, bits, 4);
            break;
        }
        case 12: {
            double d = v.kind == Value::Kind::Real ? v.real : static_cast<double>(v.number);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put(out, order_, bits, 8);
            break;
        }
        // The narrower types keep the low bytes of the resolved number: -1 as SShort is FF FF.
        // Rationals pass here twice per value, 4 bytes each time.
        default: put(out, order_, resolve(v, l), numberSize(e.type)); break;
        }
    }
    return out;
}

// Overwrites in place and never grows the buffer, so at + 2 must lie within it; layout() has sized
// the buffer for this.
void TiffBuilder::putU16(std::vector<uint8_t>& out, uint32_t at, uint32_t v) const {
    std::vector<uint8_t> b;
    put(b, order_, v, 2);
    std::copy(b.begin(), b.end(), out.begin() + at);
}

void TiffBuilder::putU32(std::vector<uint8_t>& out, uint32_t at, uint32_t v) const {
    std::vector<uint8_t> b;
    put(b, order_, v, 4);
    std::copy(b.begin(), b.end(), out.begin() + at);
}

std::vector<uint8_t> TiffBuilder::build() const {
    const Layout l = layout();
    std::vector<uint8_t> out(l.size, 0);

    // The indexes of the chained IFDs in the order they were added, used for the header offset and
    // the default links.
    std::vector<uint32_t> chain;
    for (const auto& ifd : ifds_) {
        if (ifd->chained_) chain.push_back(ifd->index_);
    }

    out[0] = static_cast<uint8_t>(mark_[0]);
    out[1] = static_cast<uint8_t>(mark_[1]);
    putU16(out, 2, version_);
    // A chosen offset wins, even 0; otherwise the first chained IFD, or 0 when there is none.
    putU32(out, 4, firstIfd_ ? *firstIfd_ : chain.empty() ? 0 : l.ifdOffsets[chain[0]]);

    auto writeBytes = [&](uint32_t at, const std::vector<uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), out.begin() + at);
    };

    // Automatic items first, fixed ones over them.
    for (int pass = 0; pass < 2; ++pass) {
        const bool fixedPass = pass == 1;
        for (size_t i = 0; i < blobs_.size(); ++i) {
            if (blobs_[i].offset.has_value() == fixedPass)
                writeBytes(l.blobOffsets[i], blobs_[i].bytes);
        }
        for (size_t i = 0; i < ifds_.size(); ++i) {
            const IfdBuilder& ifd = *ifds_[i];
            for (size_t k = 0; k < ifd.entries_.size(); ++k) {
                const IfdBuilder::Entry& e = ifd.entries_[k];
                // Must select the same entries as the two conditions in layout(). An entry chosen
                // here but not placed there would have offset 0 and overwrite the header.
                bool outOfLine = !e.field && !e.fieldBytes && (e.dataOffset || e.dataSize() > 4);
                // An entry's values follow their own offset setting, not that of their IFD: an
                // automatic IFD can have values written in the fixed pass, and the other way
                // round.
                if (outOfLine && e.dataOffset.has_value() == fixedPass)
                    writeBytes(l.dataOffsets[i][k], encodeValues(e, l));
            }
            if (ifd.offset_.has_value() != fixedPass) continue;

            const uint32_t at = l.ifdOffsets[i];
            putU16(out, at,
                   ifd.countOverride_ ? *ifd.countOverride_
                                      : static_cast<uint32_t>(ifd.entries_.size()));
            for (size_t k = 0; k < ifd.entries_.size(); ++k) {
                const IfdBuilder::Entry& e = ifd.entries_[k];
                const uint32_t pos = at + 2 + static_cast<uint32_t>(12 * k);
                putU16(out, pos, e.tag);
                putU16(out, pos + 2, e.type);
                putU32(out, pos + 4, e.count);
                // The same order of precedence as in layout(): raw number, raw bytes, offset of
                // placed values, then inline values.
                if (e.field) {
                    putU32(out, pos + 8, *e.field);
                } else if (e.fieldBytes) {
                    writeBytes(pos + 8, *e.fieldBytes);
                } else if (e.dataOffset || e.dataSize() > 4) {
                    putU32(out, pos + 8, l.dataOffsets[i][k]);
                } else {
                    // Inline values start at the first byte of the field and the rest stays zero:
                    // one big-endian SHORT 640 gives 02 80 00 00.
                    writeBytes(pos + 8, encodeValues(e, l));
                }
            }

            // An explicit link of either kind comes before the chain. The last chained IFD and
            // detached ones without a link keep 0, which ends the list.
            uint32_t link = 0;
            if (ifd.rawLink_) {
                link = *ifd.rawLink_;
            } else if (ifd.linkTarget_) {
                link = l.ifdOffsets.at(*ifd.linkTarget_);
            } else if (ifd.chained_) {
                auto it = std::find(chain.begin(), chain.end(), ifd.index_);
                if (it + 1 != chain.end()) link = l.ifdOffsets[*(it + 1)];
            }
            putU32(out, at + 2 + static_cast<uint32_t>(12 * ifd.entries_.size()), link);
        }
    }

    // Can only shorten: a limit at or above the built size leaves the file as it is.
    if (truncate_ && *truncate_ < out.size()) out.resize(*truncate_);
    return out;
}

bool TiffBuilder::writeTo(const std::string& path) const {
    return writeFileBytes(path, build());
}

// Replaces an existing file. A failed write can leave a partial file behind.
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that it runs even after a failed write; its result
    // counts because buffered bytes may reach the file only then.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// An empty result can also mean an empty file, and a read error partway returns the bytes read up
// to then.
std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// ---- Recipes ----

IfdBuilder& addStripPage(TiffBuilder& builder, const StripPage& page) {
    // Offsets and sizes are stored as placeholders, so the arrays follow the strips wherever the
    // layout puts them.
    std::vector<Value> offsets;
    std::vector<Value> counts;
    for (const auto& strip : page.strips) {
        BlobRef blob = builder.addBlob(strip);
        offsets.push_back(blob);
        counts.push_back(Value::sizeOf(blob));
    }
    // Both dimensions share one type: 65535 x 10 is written as SHORT, 65536 x 10 makes both LONG.
    const Type dim = page.width > 0xFFFF || page.height > 0xFFFF ? Type::Long : Type::Short;
    // SHORT arrays keep just the low 16 bits, so they suit files whose strips start below offset
    // 65536.
    const Type arrays = page.shortStripArrays ? Type::Short : Type::Long;

    IfdBuilder& ifd = builder.addIfd();
    ifd.add(256, dim, {page.width});
    ifd.add(257, dim, {page.height});
    // One equal depth per sample, and at least one value even when samplesPerPixel is 0. Three
    // samples take 6 bytes and so go out of line.
    ifd.add(
        258, Type::Short,
        std::vector<Value>(page.samplesPerPixel ? page.samplesPerPixel : 1, page.bitsPerSample));
    ifd.add(259, Type::Short, {page.compression});
    ifd.add(262, Type::Short, {page.photometric});
    ifd.add(273, arrays, offsets);
    ifd.add(277, Type::Short, {page.samplesPerPixel});
    if (page.rowsPerStrip) ifd.add(278, Type::Long, {page.rowsPerStrip});
    ifd.add(279, arrays, counts);
    // One nonzero resolution is enough to write both, the other then as 0/1.
    if (page.xResolution || page.yResolution) {
        ifd.add(282, Type::Rational, {page.xResolution, 1});
        ifd.add(283, Type::Rational, {page.yResolution, 1});
    }
    if (page.planarConfig) ifd.add(284, Type::Short, {page.planarConfig});
    // Kept apart from the resolution entries above so that tag 284 comes before 296 and the
    // directory stays sorted.
    if (page.xResolution || page.yResolution) ifd.add(296, Type::Short, {page.resolutionUnit});
    return ifd;
}

std::vector<uint8_t> patternBytes(size_t size, uint32_t seed) {
    // Runs and noise in turn, so that run-length and dictionary coders see
    // both.
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    // A xorshift step: the sequence depends on the seed alone, so a test can regenerate the
    // expected bytes instead of storing them.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::vector<uint8_t> out;
    out.reserve(size);
    bool run = false;
    while (out.size() < size) {
        // Segments are 1 to 9 bytes long and the first is noise. The last one is cut so that the
        // result has exactly `size` bytes.
        size_t length = 1 + next() % 9;
        // Drawn for noise segments too, where it goes unused; skipping it there would shift the
        // sequence and change the bytes for a given seed.
        uint8_t value = static_cast<uint8_t>(next() >> 24);
        for (size_t i = 0; i < length && out.size() < size; ++i)
            out.push_back(run ? value : static_cast<uint8_t>(next() >> 24));
        run = !run;
    }
    return out;
}

std::vector<uint8_t> minimalStripFile(ByteOrder order, uint32_t width, uint32_t height,
                                      uint16_t bitsPerSample, uint16_t samplesPerPixel,
                                      uint16_t photometric, uint32_t seed) {
    // Rows are padded to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t{width} * bitsPerSample * samplesPerPixel + 7) / 8;
    TiffBuilder b(order);
    StripPage page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = bitsPerSample;
    page.samplesPerPixel = samplesPerPixel;
    page.photometric = photometric;
    // One strip holds all the rows, so the strip blob below must contain rowBytes * height bytes.
    page.rowsPerStrip = height;
    page.strips.push_back(patternBytes(rowBytes * height, seed));
    addStripPage(b, page);
    return b.build();
}

}  // namespace testkit
