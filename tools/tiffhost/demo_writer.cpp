/*
 * Builds a complete TIFF in memory and writes it to disk in one go at the end. Since the buffer
 * starts with the file header, a position in it is also a file offset. Each page adds its image
 * data, then its directory, then the values too long for the directory's entries. The directories
 * form a chain: the position of the last open link is carried from page to page and patched once
 * the next directory's place is known.
 */
#include "demo_writer.h"

#include <algorithm>
#include <fstream>

namespace {

// The numbers are TIFF's own field type codes and go into the file unchanged.
enum : uint16_t { TYPE_ASCII = 2, TYPE_SHORT = 3, TYPE_LONG = 4, TYPE_RATIONAL = 5 };

// `type` decides which member counts: ASCII entries use `text`, all others `values`, and the
// unused one stays empty.
struct Entry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;  // RATIONAL: numerator, denominator pairs
    std::string text;              // ASCII
};

// The only place that deals with byte order; everything above it passes plain numbers.
class ByteSink {
public:
    explicit ByteSink(DemoByteOrder order) : big_(order == DemoByteOrder::BigEndian) {}
    std::vector<uint8_t>& bytes() { return bytes_; }
    // Offsets in this kind of TIFF have 32 bits, so the whole file has to stay below 4 GiB.
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void raw(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    // TIFF wants directories and values to begin at even offsets.
    void padToEven() {
        if (bytes_.size() & 1) bytes_.push_back(0);
    }
    // Overwrites four bytes that must already be in the buffer, in the same byte order as u32,
    // without changing the size.
    void patch32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = static_cast<uint8_t>(v >> (big_ ? 8 * (3 - i) : 8 * i));
    }

private:
    // Sends the `n` low bytes of `v`, highest first for big-endian: 42 as two bytes is 00 2A, and
    // 2A 00 in little-endian.
    void put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (big_ ? 8 * (n - 1 - i) : 8 * i)));
    }
    bool big_;
    std::vector<uint8_t> bytes_;
};

uint32_t typeSize(uint16_t type) {
    switch (type) {
    case TYPE_ASCII: return 1;
    case TYPE_SHORT: return 2;
    case TYPE_LONG: return 4;
    // Meant for RATIONAL, two 32-bit numbers. A new type in the enum needs a case of its own or it
    // counts as 8 bytes.
    default: return 8;
    }
}

// Counts in TIFF's units: a text includes its closing NUL, so "demo" counts 5, and a RATIONAL is
// one value for two numbers, so {72, 1} counts 1.
uint32_t valueCount(const Entry& e) {
    if (e.type == TYPE_ASCII) return static_cast<uint32_t>(e.text.size() + 1);
    if (e.type == TYPE_RATIONAL) return static_cast<uint32_t>(e.values.size() / 2);
    return static_cast<uint32_t>(e.values.size());
}

// Must put out exactly valueCount times typeSize bytes, because writeDirectory works out offsets
// from that product before the values are written.
void writeValues(ByteSink& out, const Entry& e) {
    if (e.type == TYPE_ASCII) {
        out.raw(reinterpret_cast<const uint8_t*>(e.text.c_str()), e.text.size() + 1);
        return;
    }
    for (uint32_t v : e.values) e.type == TYPE_SHORT ? out.u16(static_cast<uint16_t>(v)) : out.u32(v);
}

// The page's image data as it is stored: whole strips, or tiles padded to
// full size at the right and bottom edges.
std::vector<std::vector<uint8_t>> storedChunks(const DemoPage& page) {
    const uint32_t bitsPerPixel = page.samplesPerPixel * page.bitsPerSample;
    // Rows start on a byte boundary: 10 pixels of 1 bit take 2 bytes. `pixels` has to hold this
    // many bytes for each row, as the copies below do not check.
    const uint32_t rowBytes = (page.width * bitsPerPixel + 7) / 8;
    std::vector<std::vector<uint8_t>> chunks;
    if (page.tileWidth == 0) {
        const uint32_t rps = page.rowsPerStrip ? page.rowsPerStrip : page.height;
        for (uint32_t top = 0; top < page.height; top += rps) {
            // The last strip may be shorter: 100 rows at 32 per strip give 32, 32, 32 and 4.
            const uint32_t rows = std::min(rps, page.height - top);
            auto first = page.pixels.begin() + static_cast<ptrdiff_t>(top) * rowBytes;
            chunks.emplace_back(first, first + static_cast<ptrdiff_t>(rows) * rowBytes);
        }
        return chunks;
    }
    // Tiles hold whole bytes per pixel here (8-bit samples).
    const uint32_t pixelBytes = bitsPerPixel / 8;
    const uint32_t tileRowBytes = page.tileWidth * pixelBytes;
    // Tiles go left to right, then down, the order in which TIFF numbers them. tileLength is the
    // step here and must not be 0 when tileWidth is set.
    for (uint32_t top = 0; top < page.height; top += page.tileLength)
        for (uint32_t left = 0; left < page.width; left += page.tileWidth) {
            // Zero-filled at full size, so whatever lies past the page's edge is stored as 0.
            std::vector<uint8_t> tile(static_cast<size_t>(tileRowBytes) * page.tileLength, 0);
            // At the right edge only the columns that exist are copied: a page 40 wide with tiles
            // of 16 has tiles at 0, 16 and 32, and the last takes 8.
            const uint32_t cols = std::min(page.tileWidth, page.width - left);
            for (uint32_t r = 0; r < page.tileLength && top + r < page.height; ++r) {
                const uint8_t* src = &page.pixels[(top + r) * rowBytes + left * pixelBytes];
                std::copy(src, src + cols * pixelBytes, &tile[r * tileRowBytes]);
            }
            chunks.push_back(std::move(tile));
        }
    return chunks;
}

// TIFF requires the entries of a directory in ascending tag order, and nothing sorts them later,
// so a new entry has to be added at its numeric place. `count` is the page count of the whole
// file, and `index` starts at 0.
std::vector<Entry> pageEntries(const DemoPage& page, uint32_t index, uint32_t count,
                               const std::vector<uint32_t>& offsets,
                               const std::vector<uint32_t>& byteCounts) {
    const bool tiled = page.tileWidth != 0;
    std::vector<Entry> entries;
    if (count > 1) entries.push_back({254, TYPE_LONG, {2}, {}});
    entries.push_back({256, TYPE_LONG, {page.width}, {}});
    entries.push_back({257, TYPE_LONG, {page.height}, {}});
    // One number for each sample: an RGB page of 8 bits gets 8, 8, 8, which is 6 bytes and so
    // lands after the directory.
    entries.push_back({258, TYPE_SHORT, std::vector<uint32_t>(page.samplesPerPixel, page.bitsPerSample), {}});
    entries.push_back({259, TYPE_SHORT, {1}, {}});
    entries.push_back({262, TYPE_SHORT, {page.photometric}, {}});
    if (!page.description.empty()) entries.push_back({270, TYPE_ASCII, {}, page.description});
    // A page is described either by strips (273, 278, 279) or by tiles (322 to 325), never both;
    // `offsets` and `byteCounts` go to whichever pair applies.
    if (!tiled) entries.push_back({273, TYPE_LONG, offsets, {}});
    entries.push_back({277, TYPE_SHORT, {page.samplesPerPixel}, {}});
    if (!tiled) {
        entries.push_back({278, TYPE_LONG, {page.rowsPerStrip ? page.rowsPerStrip : page.height}, {}});
        entries.push_back({279, TYPE_LONG, byteCounts, {}});
    }
    entries.push_back({282, TYPE_RATIONAL, {page.xResolution, 1}, {}});
    entries.push_back({283, TYPE_RATIONAL, {page.yResolution, 1}, {}});
    entries.push_back({284, TYPE_SHORT, {1}, {}});
    entries.push_back({296, TYPE_SHORT, {2}, {}});
    // The second of three pages gets 1, 3.
    if (count > 1) entries.push_back({297, TYPE_SHORT, {index, count}, {}});
    if (!page.colorMap.empty())
        entries.push_back({320, TYPE_SHORT, std::vector<uint32_t>(page.colorMap.begin(), page.colorMap.end()), {}});
    if (tiled) {
        entries.push_back({322, TYPE_LONG, {page.tileWidth}, {}});
        entries.push_back({323, TYPE_LONG, {page.tileLength}, {}});
        entries.push_back({324, TYPE_LONG, offsets, {}});
        entries.push_back({325, TYPE_LONG, byteCounts, {}});
    }
    return entries;
}

// Writes the directory at the end of `out`; returns the position of its
// next-IFD link. Values that do not fit the entry go after the directory.
uint32_t writeDirectory(ByteSink& out, const std::vector<Entry>& entries) {
    const uint32_t start = out.size();
    // First free position after the directory: 2 bytes for the count, 12 for each entry, 4 for the
    // link. With 13 entries at offset 100 that is 262.
    uint32_t valuePos = start + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    out.u16(static_cast<uint16_t>(entries.size()));
    std::vector<const Entry*> outOfLine;
    for (const Entry& e : entries) {
        const uint32_t n = valueCount(e);
        out.u16(e.tag);
        out.u16(e.type);
        out.u32(n);
        // Up to 4 bytes sit in the entry itself, filled up with zeros behind the value. Two SHORTs
        // just fit; a RATIONAL with its 8 bytes does not.
        if (n * typeSize(e.type) <= 4) {
            const uint32_t before = out.size();
            writeValues(out, e);
            while (out.size() < before + 4) out.bytes().push_back(0);
        } else {
            out.u32(valuePos);
            // Rounds up to even, 5 to 6, just as padToEven does when the values are written below.
            // The two must agree, and the order of `outOfLine` must be kept, or the offsets point
            // at the wrong values.
            valuePos += (n * typeSize(e.type) + 1) & ~1u;
            outOfLine.push_back(&e);
        }
    }
    const uint32_t link = out.size();
    // 0 marks the end of the chain and stays in place for the last page; for the others the caller
    // patches it.
    out.u32(0);
    for (const Entry* e : outOfLine) {
        writeValues(out, *e);
        out.padToEven();
    }
    return link;
}

}  // namespace

bool writeDemoTiff(const std::string& path, const std::vector<DemoPage>& pages,
                   DemoByteOrder order, std::string& error) {
    ByteSink out(order);
    out.raw(reinterpret_cast<const uint8_t*>(order == DemoByteOrder::BigEndian ? "MM" : "II"), 2);
    out.u16(42);
    // The first link is the header's field at offset 4. It has the same form as the link that ends
    // a directory, so the loop needs no special case for page one.
    uint32_t link = out.size();
    out.u32(0);
    const uint32_t count = static_cast<uint32_t>(pages.size());
    for (uint32_t index = 0; index < count; ++index) {
        std::vector<uint32_t> offsets, byteCounts;
        for (const std::vector<uint8_t>& chunk : storedChunks(pages[index])) {
            offsets.push_back(out.size());
            byteCounts.push_back(static_cast<uint32_t>(chunk.size()));
            out.raw(chunk.data(), chunk.size());
        }
        // Image data can end at an odd position, and the directory must not start there. The
        // padding comes before patch32, so that the link holds the final position.
        out.padToEven();
        out.patch32(link, out.size());
        link = writeDirectory(out, pageEntries(pages[index], index, count, offsets, byteCounts));
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.bytes().data()),
               static_cast<std::streamsize>(out.bytes().size()));
    // One test covers opening and writing, since a write to a stream that did not open fails as
    // well.
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
