/*
 * Builds a table of TIFF layouts, writes them with libtiff from generated samples, and reads pages
 * back through libtiff into the same packed form. Both directions meet in DecodedGrid: a generated
 * grid is cut into strips or tiles for writing, and decoded pieces are put back into a grid on
 * reading. The generated numbers derive from the layout's seed and the page number, so a page's
 * samples and colour map can be made again at any time instead of being kept. Functions that open
 * a file create the message collector before the handle, so it is still there when the handle
 * closes.
 */
#include "support_libtiff/libtiff_layouts.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

namespace testkit {

namespace {

// ---- libtiff's messages ----

// While alive, libtiff's errors are collected here and its warnings (about
// unknown or unusual tags in the files under test) are dropped.
class LibtiffMessages {
public:
    // libtiff's handlers are process-wide, so the ones found here are kept and put back by the
    // destructor. The sink is cleared at the end, not restored, so a thread may have only one
    // collector alive at a time: the end of an inner one would leave the outer one without
    // messages.
    LibtiffMessages() {
        sink() = &text_;
        prevError_ = TIFFSetErrorHandler(&LibtiffMessages::onError);
        prevWarning_ = TIFFSetWarningHandler(nullptr);
    }
    ~LibtiffMessages() {
        TIFFSetErrorHandler(prevError_);
        TIFFSetWarningHandler(prevWarning_);
        sink() = nullptr;
    }
    LibtiffMessages(const LibtiffMessages&) = delete;
    LibtiffMessages& operator=(const LibtiffMessages&) = delete;

    // Only errors spoil this, since warnings have no handler while the object lives.
    bool clean() const { return text_.empty(); }
    // Stores the collected text (or the fallback) into error, if given.
    bool fail(std::string* error, const std::string& fallback) const {
        // The result is false in every case, so a caller can report and return in one statement.
        // With collected text the error reads like "cannot open a.tif: " followed by libtiff's own
        // words.
        if (error) *error = text_.empty() ? fallback : fallback + ": " + text_;
        return false;
    }

private:
    static std::string*& sink() {
        // The pointer is per thread because libtiff's handler takes no user data. On a thread
        // without a collector it is null, and onError then drops the message.
        static thread_local std::string* current = nullptr;
        return current;
    }
    static void onError(const char* module, const char* format, va_list args) {
        if (!sink()) return;
        char buffer[512];
        // A message is cut after 511 characters; vsnprintf always ends the buffer with a zero.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        // Several errors from one call are joined with "; ", in the order in which they were
        // raised.
        if (!sink()->empty()) *sink() += "; ";
        if (module) *sink() += std::string(module) + ": ";
        *sink() += buffer;
    }

    std::string text_;
    TIFFErrorHandler prevError_;
    TIFFErrorHandler prevWarning_;
};

// Closes a TIFF on every path.
struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t) TIFFClose(t);
    }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// ---- Deterministic numbers ----

class Rng {
public:
    // The multiplication and addition wrap modulo 2^32, which is well defined for unsigned values.
    // A state of zero has to be avoided, because the shifts and XORs of next() would keep it at
    // zero for good; from a nonzero state they never reach zero.
    explicit Rng(uint32_t seed) : state_(seed * 2654435761u + 0x6D2B79F5u) {
        if (state_ == 0) state_ = 1;
    }
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // The result lies in 0 to n - 1, and n must not be zero.
    uint32_t below(uint32_t n) { return next() % n; }

private:
    uint32_t state_;
};

// ---- Bits, most significant first ----

void putBits(uint8_t* base, uint64_t bitPos, uint32_t bits, uint32_t value) {
    // Zeros are written as well as ones, so the target need not be cleared first, and bits outside
    // the range stay as they were. Value 5 in 4 bits at position 6 puts 01 into the last two bits
    // of byte 0 and 01 into the first two of byte 1.
    for (uint32_t i = 0; i < bits; ++i) {
        const uint64_t pos = bitPos + i;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (pos & 7));
        if ((value >> (bits - 1 - i)) & 1u)
            base[pos >> 3] |= mask;
        else
            base[pos >> 3] &= static_cast<uint8_t>(~mask);
    }
}

void copyBits(uint8_t* dst, uint64_t dstBit, const uint8_t* src, uint64_t srcBit, uint64_t bits) {
    // ORing the three numbers tests in one step that all are multiples of 8. A row of 67 elements
    // of 12 bits has 804 bits and goes bit by bit, while 32 such elements have 384 bits and are
    // copied as 48 bytes.
    if (((dstBit | srcBit | bits) & 7) == 0) {
        std::memcpy(dst + dstBit / 8, src + srcBit / 8, static_cast<size_t>(bits / 8));
        return;
    }
    for (uint64_t i = 0; i < bits; ++i) {
        const uint64_t s = srcBit + i;
        putBits(dst, dstBit + i, 1, (src[s >> 3] >> (7 - (s & 7))) & 1u);
    }
}

// The answer depends on the photometric value alone: YCbCr with factors 1 by 1 also counts, and
// then a cell is a single pixel.
bool isSubsampledYcbcr(uint16_t photometric) {
    return photometric == PHOTOMETRIC_YCBCR;
}

// ---- Strips and tiles over the decoded grid ----

struct Piece {
    uint32_t index;  // strip or tile number
    uint32_t plane;
    // Positions count grid elements, not pixels: with 2 x 2 subsampling the tile that begins at
    // pixel column 32 has col0 = 16.
    uint32_t col0, row0;  // first element of the piece in the grid
    uint32_t cols, rows;  // elements the piece spans (tiles: the full tile)
};

// Grid elements per strip, and the strips of every plane.
std::vector<Piece> stripPieces(const DecodedGrid& g, uint32_t rowsPerStrip) {
    // Rows per strip become grid rows here. With 16 rows per strip, a cell height of 2 and 23 grid
    // rows, a strip holds 8 grid rows, a plane has (23 + 7) / 8 = 3 strips, and the last of them
    // holds 7. The lower bound of 1 keeps the division below from dividing by zero.
    const uint32_t gridRows = std::max<uint32_t>(1, rowsPerStrip / g.cellHeight);
    const uint32_t perPlane = (g.rows + gridRows - 1) / gridRows;
    std::vector<Piece> pieces;
    for (uint32_t plane = 0; plane < g.planes; ++plane) {
        for (uint32_t s = 0; s < perPlane; ++s) {
            const uint32_t row0 = s * gridRows;
            // Strips are numbered plane after plane, so with 3 strips per plane the second plane
            // starts at strip 3. The last strip of a plane is cut at the end of the grid.
            pieces.push_back(Piece{plane * perPlane + s, plane, 0, row0, g.cols,
                                   std::min(gridRows, g.rows - row0)});
        }
    }
    return pieces;
}

std::vector<Piece> tilePieces(const DecodedGrid& g, uint32_t width, uint32_t height,
                              uint32_t tileWidth, uint32_t tileLength) {
    // Partial tiles at the right and bottom count as whole ones: 67 x 45 pixels in 32 x 16 tiles
    // need 3 across and 3 down, so the second plane starts at tile 9. The tile sides must be
    // nonzero multiples of the cell sides, since the divisions below would otherwise lose pixels.
    const uint32_t across = (width + tileWidth - 1) / tileWidth;
    const uint32_t down = (height + tileLength - 1) / tileLength;
    const uint32_t tileCols = tileWidth / g.cellWidth;
    const uint32_t tileRows = tileLength / g.cellHeight;
    std::vector<Piece> pieces;
    for (uint32_t plane = 0; plane < g.planes; ++plane) {
        for (uint32_t ty = 0; ty < down; ++ty) {
            for (uint32_t tx = 0; tx < across; ++tx) {
                pieces.push_back(Piece{(plane * down + ty) * across + tx, plane, tx * tileCols,
                                       ty * tileRows, tileCols, tileRows});
            }
        }
    }
    return pieces;
}

// Rows are padded to whole bytes, so 67 one-bit elements take 9. The product is formed in 64 bits,
// so a wide row cannot overflow it.
size_t pieceRowBytes(const DecodedGrid& g, const Piece& piece) {
    return static_cast<size_t>((uint64_t{piece.cols} * g.elemBits + 7) / 8);
}

// Copies a piece between the grid and a piece buffer; elements outside the
// grid are zero in the piece.
void gridToPiece(const DecodedGrid& g, const std::vector<uint8_t>& grid, const Piece& piece,
                 std::vector<uint8_t>& out) {
    const size_t rowBytes = pieceRowBytes(g, piece);
    // The buffer is reused from piece to piece, so clearing it removes what the previous piece
    // left. It also supplies the zeros for the part of an edge tile that lies outside the grid.
    out.assign(rowBytes * piece.rows, 0);
    // The piece must start inside the grid, or this unsigned subtraction would wrap. For the third
    // 32-column tile over 67 columns it gives 67 - 64 = 3 columns to copy.
    const uint32_t cols = std::min(piece.cols, g.cols - piece.col0);
    for (uint32_t r = 0; r < piece.rows && piece.row0 + r < g.rows; ++r) {
        const uint8_t* src =
            grid.data() + piece.plane * g.planeBytes() + (piece.row0 + r) * g.rowBytes();
        copyBits(out.data() + r * rowBytes, 0, src, uint64_t{piece.col0} * g.elemBits,
                 uint64_t{cols} * g.elemBits);
    }
}

void pieceToGrid(const DecodedGrid& g, const uint8_t* piece, size_t pieceBytes, const Piece& p,
                 std::vector<uint8_t>& grid) {
    const size_t rowBytes = pieceRowBytes(g, p);
    const uint32_t cols = std::min(p.cols, g.cols - p.col0);
    for (uint32_t r = 0; r < p.rows && p.row0 + r < g.rows; ++r) {
        // The decoder may return fewer bytes than a full piece. Only rows that arrived whole are
        // copied; the grid rows of the others keep the content they had.
        if ((r + 1) * rowBytes > pieceBytes) break;
        uint8_t* dst = grid.data() + p.plane * g.planeBytes() + (p.row0 + r) * g.rowBytes();
        // Only the columns inside the grid are taken, so the padding of an edge tile does not
        // spill into the next row.
        copyBits(dst, uint64_t{p.col0} * g.elemBits, piece + r * rowBytes, 0,
                 uint64_t{cols} * g.elemBits);
    }
}

// ---- Sample patterns ----

// Runs of one element and stretches of noise in turn.
class Segments {
public:
    // The generator is shared with the caller, not copied: segment lengths and sample values come
    // from one stream. A change in the order or number of draws therefore changes all the samples
    // that follow.
    explicit Segments(Rng& rng) : rng_(rng) {}
    // True when the next element repeats the one before.
    bool repeat() {
        // run_ starts as true and is flipped here first, so the data opens with noise of 1 to 8
        // elements, followed by a run of 1 to 24. The first element of a run must still be drawn,
        // which is what fresh_ marks: a run of 5 answers false once and then true four times.
        if (left_ == 0) {
            run_ = !run_;
            left_ = run_ ? 1 + rng_.below(24) : 1 + rng_.below(8);
            fresh_ = true;
        }
        --left_;
        const bool again = run_ && !fresh_;
        fresh_ = false;
        return again;
    }

private:
    Rng& rng_;
    uint32_t left_ = 0;
    bool run_ = true;
    bool fresh_ = true;
};

uint32_t sampleMask(uint16_t bits) {
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case. For 12 bits the
    // mask is 4095.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

void storeSample(uint8_t* plane, uint64_t index, uint16_t bits, uint32_t value) {
    // Samples of 16 and 32 bits are stored in the machine's own byte order, which is the form
    // libtiff takes and returns whatever the order of the file. Other depths are packed from the
    // most significant bit, so 12-bit sample 1 fills bits 12 to 23.
    switch (bits) {
    case 8: plane[index] = static_cast<uint8_t>(value); break;
    case 16: {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(plane + 2 * index, &v, 2);
        break;
    }
    case 32: std::memcpy(plane + 4 * index, &value, 4); break;
    default: putBits(plane, index * bits, bits, value); break;
    }
}

// A gentle ramp per sample, scaled to the sample's range.
uint32_t smoothValue(const LayoutParams& p, uint32_t seed, uint32_t x, uint32_t y, uint32_t c) {
    // Inside the page the sum stays below 63 + 120 + 60 = 243, so the scaled value fits the
    // sample: 100 becomes 100 * 65535 / 255 = 25700 at 16 bits. The product needs 64 bits because
    // a 32-bit mask would overflow it.
    const uint32_t base = (seed * 7 + c * 30) % 64;
    const uint32_t v8 =
        base + x * 120 / std::max<uint32_t>(1, p.width) + y * 60 / std::max<uint32_t>(1, p.height);
    return static_cast<uint32_t>(uint64_t{v8} * sampleMask(p.bitsPerSample) / 255);
}

std::vector<uint8_t> ycbcrUnits(const LayoutParams& p, const DecodedGrid& g, Rng& rng,
                                uint32_t seed) {
    std::vector<uint8_t> out(g.totalBytes(), 0);
    const size_t unitBytes = g.elemBits / 8;
    // A unit holds the luma samples of one cell followed by one Cb and one Cr, the order in which
    // libtiff packs subsampled data. A 2 x 2 cell takes 6 bytes, 4 of them luma.
    const size_t luma = unitBytes - 2;
    Segments segments(rng);
    std::vector<uint8_t> unit(unitBytes, 0);
    for (uint32_t r = 0; r < g.rows; ++r) {
        for (uint32_t c = 0; c < g.cols; ++c) {
            if (p.pattern == Pattern::Smooth) {
                // All luma samples of a cell get the same value, taken at its top left pixel.
                // Chroma moves in steps of one, within 112 to 143 for Cb and 113 to 144 for Cr.
                for (size_t k = 0; k < luma; ++k)
                    unit[k] = static_cast<uint8_t>(
                        16 +
                        smoothValue(p, seed, c * g.cellWidth, r * g.cellHeight, 0) * 200 / 255);
                unit[luma] = static_cast<uint8_t>(112 + c % 32);
                unit[luma + 1] = static_cast<uint8_t>(144 - r % 32);
            } else if (!segments.repeat()) {
                // Luma in 16..235, chroma in 64..192: no colour leaves the
                // RGB cube, so converters need not clip.
                for (size_t k = 0; k < luma; ++k)
                    unit[k] = static_cast<uint8_t>(16 + rng.below(220));
                unit[luma] = static_cast<uint8_t>(64 + rng.below(129));
                unit[luma + 1] = static_cast<uint8_t>(64 + rng.below(129));
            }
            // When a repeat is due, unit still holds the values of the cell before, and storing it
            // again makes the run. Runs continue from the end of one row into the next.
            std::memcpy(out.data() + r * g.rowBytes() + c * unitBytes, unit.data(), unitBytes);
        }
    }
    return out;
}

// ---- Writing ----

bool setPageTags(TIFF* t, const Layout& layout, int page, uint64_t exifOffset) {
    const LayoutParams& p = layout.p;
    // These come first because later calls depend on them. libtiff checks the extra sample count
    // against SamplesPerPixel, takes the length of the colour map from BitsPerSample, and knows
    // the tags of a codec only once the compression is set.
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, p.planar) &&
              TIFFSetField(t, TIFFTAG_ORIENTATION, p.orientation);
    if (!ok) return false;
    if (p.fillOrder != 1 && !TIFFSetField(t, TIFFTAG_FILLORDER, p.fillOrder)) return false;
    if (p.tiled()) {
        if (!TIFFSetField(t, TIFFTAG_TILEWIDTH, p.tileWidth) ||
            !TIFFSetField(t, TIFFTAG_TILELENGTH, p.tileLength))
            return false;
    } else if (!TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : p.height)) {
        return false;
    }
    // Unit 0 stands for a page without resolution tags. Unit 1 is a real TIFF value, meaning no
    // absolute unit, and is written along with both numbers.
    if (p.resolutionUnit != 0) {
        if (!TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xResolution) ||
            !TIFFSetField(t, TIFFTAG_YRESOLUTION, p.yResolution) ||
            !TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit))
            return false;
    }
    if (p.extraSamples != 0) {
        // libtiff copies the array, so the vector may end with this block. All extra samples of a
        // page get the same type.
        std::vector<uint16_t> types(p.extraSamples, p.extraSampleType);
        if (!TIFFSetField(t, TIFFTAG_EXTRASAMPLES, p.extraSamples, types.data())) return false;
    }
    if (p.sampleFormat != 1 && !TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.sampleFormat)) return false;
    if (p.predictor != 1 && !TIFFSetField(t, TIFFTAG_PREDICTOR, p.predictor)) return false;
    if (p.photometric == PHOTOMETRIC_PALETTE) {
        // The map is one vector with all reds, then all greens, then all blues, while libtiff
        // wants three pointers. For 4-bit pages n is 16 and the blues start at entry 32.
        std::vector<uint16_t> map = layout.colorMap(page);
        const size_t n = map.size() / 3;
        if (!TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n))
            return false;
    }
    if (p.photometric == PHOTOMETRIC_SEPARATED && !TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK))
        return false;
    if (p.photometric == PHOTOMETRIC_YCBCR) {
        // The pairs give black and white per component: luma uses the full range from 0 to 255,
        // and chroma is neutral at 128.
        float refBlackWhite[6] = {0, 255, 128, 255, 128, 255};
        if (!TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, p.ycbcrH, p.ycbcrV) ||
            !TIFFSetField(t, TIFFTAG_REFERENCEBLACKWHITE, refBlackWhite))
            return false;
    }
    if (p.compression == COMPRESSION_CCITTFAX3 &&
        !TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, p.group3Options))
        return false;
    if (p.compression == COMPRESSION_JPEG && !TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90))
        return false;
    // PageNumber counts from zero while page counts from one, so page 1 of 3 is stored as 0 and 3.
    if (p.pages > 1) {
        if (!TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) ||
            !TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page - 1),
                          static_cast<uint16_t>(p.pages)))
            return false;
    }
    // Offset 0 means that no Exif directory was written for this page.
    if (exifOffset != 0 && !TIFFSetField(t, TIFFTAG_EXIFIFD, exifOffset)) return false;
    return true;
}

// The Exif directory goes first, as a custom directory outside the chain;
// the page's own directory then starts afresh and points at it.
bool writeExifDirectory(TIFF* t, int page, uint64_t* offset) {
    // Both directory set-ups answer 0 on success.
    if (TIFFCreateEXIFDirectory(t) != 0) return false;
    // The speed follows the page number, 100 on page 1 and 200 on page 2, so the Exif directories
    // of different pages can be told apart.
    uint16_t iso[1] = {static_cast<uint16_t>(100 * page)};
    if (!TIFFSetField(t, EXIFTAG_DATETIMEORIGINAL, Layout::exifDateTime()) ||
        !TIFFSetField(t, EXIFTAG_ISOSPEEDRATINGS, 1, iso) ||
        !TIFFSetField(t, EXIFTAG_EXPOSURETIME, 0.01))
        return false;
    // The call puts the file position of the directory into offset; setPageTags stores that in the
    // page as its ExifIFD tag.
    if (!TIFFWriteCustomDirectory(t, offset)) return false;
    // Setting up a directory does not release the one it replaces.
    TIFFFreeDirectory(t);
    // From here on the handle holds an empty page directory. A page tag set before this point
    // would be lost.
    TIFFCreateDirectory(t);
    return true;
}

bool writePage(TIFF* t, const Layout& layout, int page) {
    const LayoutParams& p = layout.p;
    uint64_t exifOffset = 0;
    // This has to run before setPageTags, both because it replaces the current directory and
    // because the offset it delivers is one of the tags.
    if (p.exif && !writeExifDirectory(t, page, &exifOffset)) return false;
    if (!setPageTags(t, layout, page, exifOffset)) return false;

    // Grid, samples and pieces have to describe the same geometry as the tags just set, since
    // libtiff takes the strip or tile numbers and sizes from those tags.
    const DecodedGrid g = layout.grid();
    const std::vector<uint8_t> samples = layout.pixels(page);
    const std::vector<Piece> pieces =
        p.tiled() ? tilePieces(g, p.width, p.height, p.tileWidth, p.tileLength)
                  : stripPieces(g, p.rowsPerStrip ? p.rowsPerStrip : p.height);
    std::vector<uint8_t> buffer;
    for (const Piece& piece : pieces) {
        // libtiff swaps 16-bit samples in place for big-endian files: hand
        // it a copy.
        gridToPiece(g, samples, piece, buffer);
        const tmsize_t size = static_cast<tmsize_t>(buffer.size());
        const tmsize_t written = p.tiled()
                                     ? TIFFWriteEncodedTile(t, piece.index, buffer.data(), size)
                                     : TIFFWriteEncodedStrip(t, piece.index, buffer.data(), size);
        if (written < 0) return false;
    }
    // This ends the page, and libtiff goes on with an empty directory, so the next page has to set
    // all its tags again.
    return TIFFWriteDirectory(t) != 0;
}

// ---- The layouts ----

// A layout under construction: the name, then setters in any order.
class Make {
public:
    // The setters work on one Layout and return the same object, so calls can be chained, and a
    // later call overrides an earlier one on the same field. Fields not touched keep the defaults
    // of LayoutParams.
    explicit Make(std::string name) { layout_.name = std::move(name); }
    Make& mm() {
        layout_.p.bigEndian = true;
        return *this;
    }
    Make& size(uint32_t w, uint32_t h) {
        layout_.p.width = w;
        layout_.p.height = h;
        return *this;
    }
    Make& gray(uint16_t bits, uint16_t photometric = 1) { return samples(bits, 1, photometric); }
    Make& samples(uint16_t bits, uint16_t count, uint16_t photometric) {
        layout_.p.bitsPerSample = bits;
        layout_.p.samplesPerPixel = count;
        layout_.p.photometric = photometric;
        return *this;
    }
    Make& rgb(uint16_t bits) { return samples(bits, 3, 2); }
    // The sample count of 4 includes the alpha channel, which ExtraSamples then declares. In TIFF
    // type 1 is alpha already multiplied into the colours and type 2 is alpha kept apart from
    // them.
    Make& rgba(uint16_t bits, uint16_t alphaType = 2) {
        samples(bits, 4, 2);
        return extra(1, alphaType);
    }
    Make& palette(uint16_t bits) { return samples(bits, 1, 3); }
    Make& cmyk(uint16_t bits) { return samples(bits, 4, 5); }
    // The depth is fixed at 8 bits, which ycbcrUnits relies on: it fills a unit byte by byte.
    Make& ycbcr(uint16_t h, uint16_t v) {
        samples(8, 3, 6);
        layout_.p.ycbcrH = h;
        layout_.p.ycbcrV = v;
        return *this;
    }
    Make& extra(uint16_t count, uint16_t type) {
        layout_.p.extraSamples = count;
        layout_.p.extraSampleType = type;
        return *this;
    }
    Make& compress(uint16_t c, uint16_t predictor = 1) {
        layout_.p.compression = c;
        layout_.p.predictor = predictor;
        return *this;
    }
    Make& planar() {
        layout_.p.planar = 2;
        return *this;
    }
    Make& signedSamples() {
        layout_.p.sampleFormat = 2;
        return *this;
    }
    Make& rps(uint32_t rows) {
        layout_.p.rowsPerStrip = rows;
        return *this;
    }
    Make& tiles(uint32_t w, uint32_t h) {
        layout_.p.tileWidth = w;
        layout_.p.tileLength = h;
        return *this;
    }
    Make& orientation(uint16_t o) {
        layout_.p.orientation = o;
        return *this;
    }
    Make& fillOrder(uint16_t f) {
        layout_.p.fillOrder = f;
        return *this;
    }
    Make& group3(uint32_t options) {
        layout_.p.group3Options = options;
        return *this;
    }
    Make& inches(float x, float y) { return res(2, x, y); }
    Make& centimetres(float x, float y) { return res(3, x, y); }
    // The unit uses the TIFF values: 1 for none, 2 for inch and 3 for centimetre.
    Make& res(uint16_t unit, float x, float y) {
        layout_.p.resolutionUnit = unit;
        layout_.p.xResolution = x;
        layout_.p.yResolution = y;
        return *this;
    }
    Make& narrowMap() {
        layout_.p.narrowColorMap = true;
        return *this;
    }
    Make& exif() {
        layout_.p.exif = true;
        return *this;
    }
    Make& pages(int n) {
        layout_.p.pages = n;
        return *this;
    }
    Make& smooth() {
        layout_.p.pattern = Pattern::Smooth;
        return *this;
    }
    // A copy is returned, so the builder keeps its own layout.
    Layout done(uint32_t seed) {
        layout_.seed = seed;
        return layout_;
    }

private:
    Layout layout_;
};

std::vector<Layout> makeLayouts() {
    constexpr uint16_t kRle = 2, kG3 = 3, kG4 = 4, kLzw = 5, kJpeg = 7, kDeflate = 8,
                       kPackBits = 32773, kJbig = 34661;
    std::vector<Make> m = {
        // Gray and bilevel, every depth, both byte orders.
        Make("gray8_ii").gray(8).inches(300, 300),
        Make("gray8_mm").mm().gray(8).centimetres(120, 60),
        Make("bilevel_wiz_ii").gray(1, 0).inches(200, 100),
        Make("bilevel_biz_mm").mm().gray(1, 1),
        Make("gray2_ii").gray(2),
        Make("gray4_wiz_mm").mm().gray(4, 0),
        Make("gray12_ii").gray(12),
        Make("gray12_mm").mm().gray(12),
        Make("gray16_ii").gray(16),
        Make("gray16_mm").mm().gray(16),
        Make("gray16_lzw_pred_mm").mm().gray(16).compress(kLzw, 2),
        Make("gray8_signed_ii").gray(8).signedSamples(),
        Make("gray16_signed_ii").gray(16).signedSamples(),
        Make("gray16_signed_mm").mm().gray(16).signedSamples(),
        Make("gray_alpha8_ii").samples(8, 2, 1).extra(1, 2),
        // RGB at 24, 32, 48 and 64 bits per pixel.
        Make("rgb8_ii").rgb(8).inches(72, 72),
        Make("rgb8_mm").mm().rgb(8),
        Make("rgb8_lzw_ii").rgb(8).compress(kLzw),
        Make("rgb8_lzw_pred_mm").mm().rgb(8).compress(kLzw, 2),
        Make("rgb8_packbits_mm").mm().rgb(8).compress(kPackBits),
        Make("rgb8_deflate_pred_ii").rgb(8).compress(kDeflate, 2),
        Make("rgb16_ii").rgb(16),
        Make("rgb16_lzw_mm").mm().rgb(16).compress(kLzw),
        Make("rgba8_ii").rgba(8, 2),
        Make("rgba8_assoc_lzw_mm").mm().rgba(8, 1).compress(kLzw),
        Make("rgba16_ii").rgba(16, 2),
        // Palette pages; one map of 8-bit values.
        Make("palette1_ii").palette(1),
        Make("palette2_mm").mm().palette(2),
        Make("palette4_packbits_ii").palette(4).compress(kPackBits),
        Make("palette8_ii").palette(8).inches(96, 96),
        Make("palette8_narrow_mm").mm().palette(8).narrowMap(),
        Make("palette8_lzw_mm").mm().palette(8).compress(kLzw),
        // Transparency mask, CMYK, YCbCr, CIELab.
        Make("mask1_ii").gray(1, 4),
        Make("cmyk8_ii").cmyk(8),
        Make("cmyk8_lzw_mm").mm().cmyk(8).compress(kLzw),
        Make("cmyk16_ii").cmyk(16),
        Make("cmyk4_ii").cmyk(4),
        Make("ycbcr22_ii").ycbcr(2, 2),
        Make("ycbcr21_mm").mm().ycbcr(2, 1),
        Make("ycbcr11_lzw_ii").ycbcr(1, 1).compress(kLzw),
        Make("ycbcr42_packbits_mm").mm().ycbcr(4, 2).compress(kPackBits),
        Make("cielab8_ii").samples(8, 3, 8),
        Make("cielab8_mm").mm().samples(8, 3, 8),
        // Separated planes.
        Make("rgb8_planar_ii").rgb(8).planar(),
        Make("rgb8_planar_lzw_mm").mm().rgb(8).planar().compress(kLzw),
        Make("rgb16_planar_ii").rgb(16).planar(),
        Make("cmyk8_planar_mm").mm().cmyk(8).planar(),
        // Tiles (the page is not a whole number of tiles).
        Make("gray8_tiled_ii").gray(8).tiles(32, 32),
        Make("gray8_tiled_lzw_mm").mm().gray(8).tiles(32, 16).compress(kLzw),
        Make("rgb8_tiled_ii").rgb(8).tiles(32, 32),
        Make("rgb8_tiled_planar_mm").mm().rgb(8).planar().tiles(16, 32),
        Make("bilevel_tiled_ii").gray(1, 0).tiles(32, 16),
        Make("palette4_tiled_mm").mm().palette(4).tiles(16, 16),
        Make("gray16_tiled_packbits_mm").mm().gray(16).tiles(32, 32).compress(kPackBits),
        Make("ycbcr22_tiled_ii").ycbcr(2, 2).tiles(32, 32),
        // Bilevel codings.
        Make("ccitt_rle_ii").gray(1, 0).compress(kRle),
        Make("ccitt_rle_mm").mm().gray(1, 0).compress(kRle).inches(204, 196),
        Make("g3_1d_ii").gray(1, 0).compress(kG3).group3(0).inches(204, 98),
        Make("g3_2d_mm").mm().gray(1, 0).compress(kG3).group3(1),
        Make("g3_fill_ii").gray(1, 0).compress(kG3).group3(4),
        Make("g4_ii").gray(1, 0).compress(kG4).inches(300, 300),
        Make("g4_fillorder2_mm").mm().gray(1, 0).compress(kG4).fillOrder(2),
        Make("g4_biz_ii").gray(1, 1).compress(kG4),
        Make("jbig_ii").gray(1, 0).compress(kJbig).rps(0),
        Make("jbig_mm").mm().gray(1, 0).compress(kJbig).rps(0),
        Make("bilevel_packbits_mm").mm().gray(1, 0).compress(kPackBits),
        // Other codings.
        Make("gray8_packbits_ii").gray(8).compress(kPackBits),
        Make("gray8_deflate_ii").gray(8).compress(kDeflate),
        Make("gray8_lzw_one_strip_mm").mm().gray(8).compress(kLzw).rps(0),
        Make("rgb8_jpeg_ii").rgb(8).compress(kJpeg).smooth(),
        Make("gray8_jpeg_mm").mm().gray(8).compress(kJpeg).smooth(),
        // Several pages.
        Make("gray8_3pages_ii").gray(8).pages(3),
        Make("rgb8_lzw_5pages_mm").mm().rgb(8).compress(kLzw).pages(5),
        Make("g4_2pages_ii").gray(1, 0).compress(kG4).pages(2),
        Make("palette8_2pages_mm").mm().palette(8).pages(2),
        Make("cmyk8_4pages_ii").cmyk(8).pages(4),
        // Exif directories.
        Make("rgb8_exif_ii").rgb(8).exif(),
        Make("ycbcr22_exif_mm").mm().ycbcr(2, 2).exif(),
        Make("cmyk8_exif_ii").cmyk(8).exif(),
        Make("rgb8_exif_2pages_mm").mm().rgb(8).exif().pages(2),
        // Orientation and resolution variants.
        Make("rgb8_orient6_ii").rgb(8).orientation(6),
        Make("gray8_orient4_mm").mm().gray(8).orientation(4),
        Make("gray8_orient8_ii").gray(8).orientation(8),
        Make("gray8_res_cm_fraction_mm").mm().gray(8).centimetres(72.5f, 37.5f),
        Make("gray8_res_cm_fine_ii").gray(8).centimetres(118.11f, 47.2441f),
        Make("gray8_res_none_unit_ii").gray(8).res(1, 10, 20),
        Make("gray8_odd_size_ii").gray(8).size(1, 1).rps(1),
        Make("rgb8_wide_mm").mm().rgb(8).size(301, 7).rps(3),
    };
    std::vector<Layout> layouts;
    uint32_t seed = 1;
    // The seed is the position in the table, starting at 1. A layout inserted in the middle shifts
    // the seeds, and with them the samples and colour maps, of all layouts after it; one added at
    // the end leaves the others unchanged.
    for (Make& make : m) layouts.push_back(make.done(seed++));
    return layouts;
}

// ---- Reading ----

void readTags(TIFF* t, LibtiffTags& tags) {
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &tags.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &tags.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &tags.bitsPerSample);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &tags.samplesPerPixel);
    // Photometric has no default in libtiff, so 0xFFFF marks a page that lacks the tag.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &tags.photometric)) tags.photometric = 0xFFFF;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &tags.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &tags.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &tags.orientation);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &tags.fillOrder);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &tags.sampleFormat);
    // The predictor belongs to certain codecs, so the lookup also fails when the page's
    // compression has none; 1 then means no prediction.
    if (!TIFFGetField(t, TIFFTAG_PREDICTOR, &tags.predictor)) tags.predictor = 1;
    // Both directions must be present; a page with only one of them counts as having no
    // resolution.
    tags.hasResolution = TIFFGetField(t, TIFFTAG_XRESOLUTION, &tags.xResolution) &&
                         TIFFGetField(t, TIFFTAG_YRESOLUTION, &tags.yResolution);
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &tags.resolutionUnit);
    tags.tiled = TIFFIsTiled(t) != 0;
    if (tags.tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tags.tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tags.tileLength);
    } else {
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &tags.rowsPerStrip);
    }
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    // The array belongs to libtiff and goes away with the directory, so its values are copied out.
    // The colour map below is copied for the same reason.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraTypes)
        tags.extraSampleTypes.assign(extraTypes, extraTypes + extraCount);
    if (tags.photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &tags.ycbcrH, &tags.ycbcrV);
    if (tags.compression == COMPRESSION_CCITTFAX3)
        TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &tags.group3Options);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (tags.bitsPerSample <= 16 && TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue) && red) {
        // libtiff returns three separate tables of 2^bits entries. They are joined as reds, greens
        // and blues, the order that Layout::colorMap uses, so the two vectors can be compared
        // directly.
        const size_t n = size_t{1} << tags.bitsPerSample;
        tags.colorMap.assign(red, red + n);
        tags.colorMap.insert(tags.colorMap.end(), green, green + n);
        tags.colorMap.insert(tags.colorMap.end(), blue, blue + n);
    }
    uint64_t exifOffset = 0;
    tags.hasExif = TIFFGetField(t, TIFFTAG_EXIFIFD, &exifOffset) && exifOffset != 0;
}

bool readSamples(TIFF* t, const LibtiffTags& tags, std::vector<uint8_t>& samples) {
    const DecodedGrid g = tags.grid();
    // The grid starts as zeros, so rows that a short piece does not deliver have a defined value.
    samples.assign(g.totalBytes(), 0);
    std::vector<Piece> pieces;
    tmsize_t pieceSize;
    if (tags.tiled) {
        // A zero side would divide by zero in tilePieces, and a side that is no multiple of the
        // cell would be cut off there.
        if (tags.tileWidth == 0 || tags.tileLength == 0 || tags.tileWidth % g.cellWidth ||
            tags.tileLength % g.cellHeight)
            return false;
        pieces = tilePieces(g, tags.width, tags.height, tags.tileWidth, tags.tileLength);
        pieceSize = TIFFTileSize(t);
    } else {
        // A file without RowsPerStrip gets libtiff's default of 2^32 - 1, meaning a single strip.
        // Limiting it to the height keeps the rounding up in stripPieces from wrapping around.
        const uint32_t rps = std::min(std::max<uint32_t>(tags.rowsPerStrip, 1), tags.height);
        if (rps % g.cellHeight != 0 && rps != tags.height) return false;
        pieces = stripPieces(g, rps);
        pieceSize = TIFFStripSize(t);
    }
    if (pieceSize <= 0) return false;
    // The buffer has room for a full strip or tile. The last strip may decode to less, which is
    // why pieceToGrid is given the number of bytes actually read.
    std::vector<uint8_t> buffer(static_cast<size_t>(pieceSize));
    for (const Piece& piece : pieces) {
        const tmsize_t got = tags.tiled
                                 ? TIFFReadEncodedTile(t, piece.index, buffer.data(), pieceSize)
                                 : TIFFReadEncodedStrip(t, piece.index, buffer.data(), pieceSize);
        // A single piece that cannot be decoded fails the whole page.
        if (got < 0) return false;
        pieceToGrid(g, buffer.data(), static_cast<size_t>(got), piece, samples);
    }
    return true;
}

}  // namespace

DecodedGrid decodedGrid(uint32_t width, uint32_t height, uint16_t bitsPerSample,
                        uint16_t samplesPerPixel, uint16_t planar, uint16_t photometric,
                        uint16_t ycbcrH, uint16_t ycbcrV) {
    DecodedGrid g;
    // A cell of subsampled YCbCr is one grid element: 67 x 45 pixels at 2 x 2 give 34 columns and
    // 23 rows of 8 * (4 + 2) = 48 bits. Separate planes and factors of zero take the ordinary path
    // below, the latter also because they would divide by zero.
    if (isSubsampledYcbcr(photometric) && planar != 2 && ycbcrH > 0 && ycbcrV > 0) {
        g.cellWidth = ycbcrH;
        g.cellHeight = ycbcrV;
        g.cols = (width + ycbcrH - 1) / ycbcrH;
        g.rows = (height + ycbcrV - 1) / ycbcrV;
        g.elemBits = uint32_t{bitsPerSample} * (uint32_t{ycbcrH} * ycbcrV + 2);
        return g;
    }
    g.cols = width;
    g.rows = height;
    // For 16-bit RGB this makes three planes with elements of 16 bits, where interleaved samples
    // make one plane with elements of 48 bits.
    if (planar == 2) {
        g.planes = samplesPerPixel;
        g.elemBits = bitsPerSample;
    } else {
        g.elemBits = uint32_t{bitsPerSample} * samplesPerPixel;
    }
    return g;
}

bool Layout::available() const {
    // Codecs such as JBIG and JPEG are optional when libtiff is built, so the answer can differ
    // between machines.
    return TIFFIsCODECConfigured(p.compression) != 0;
}

DecodedGrid Layout::grid() const {
    return decodedGrid(p.width, p.height, p.bitsPerSample, p.samplesPerPixel, p.planar,
                       p.photometric, p.ycbcrH, p.ycbcrV);
}

std::vector<uint8_t> Layout::pixels(int page) const {
    const DecodedGrid g = grid();
    // Page 2 of the layout with seed 3 uses 3002. colorMap adds 500 to the same number, so the map
    // has a stream of its own and drawing it does not disturb the samples.
    const uint32_t pageSeed = seed * 1000 + static_cast<uint32_t>(page);
    Rng rng(pageSeed);
    if (p.photometric == PHOTOMETRIC_YCBCR) return ycbcrUnits(p, g, rng, pageSeed);

    std::vector<uint8_t> out(g.totalBytes(), 0);
    // An element is a whole pixel when the samples are interleaved and a single sample when they
    // lie in planes.
    const uint32_t perElement = g.planes == 1 ? p.samplesPerPixel : 1;
    const uint32_t mask = sampleMask(p.bitsPerSample);
    std::vector<uint32_t> element(perElement, 0);
    for (uint32_t plane = 0; plane < g.planes; ++plane) {
        // Each plane starts a new sequence of segments, but the generator runs on, so the planes
        // do not repeat one another.
        Segments segments(rng);
        uint8_t* base = out.data() + plane * g.planeBytes();
        for (uint32_t y = 0; y < g.rows; ++y) {
            uint8_t* row = base + y * g.rowBytes();
            for (uint32_t x = 0; x < g.cols; ++x) {
                if (p.pattern == Pattern::Smooth) {
                    // One of plane and c is zero in either arrangement, so their sum is the
                    // channel number, and planar and interleaved pages get the same ramps.
                    for (uint32_t c = 0; c < perElement; ++c)
                        element[c] = smoothValue(p, pageSeed, x, y, plane + c);
                } else if (!segments.repeat()) {
                    // All samples of the element are drawn together, so a repeat repeats the whole
                    // pixel. The mask cuts the random value to the sample's depth.
                    for (uint32_t c = 0; c < perElement; ++c) element[c] = rng.next() & mask;
                }
                for (uint32_t c = 0; c < perElement; ++c)
                    storeSample(row, uint64_t{x} * perElement + c, p.bitsPerSample, element[c]);
            }
        }
    }
    return out;
}

std::vector<uint16_t> Layout::colorMap(int page) const {
    // The result is empty for pages without a palette. An 8-bit page gets 3 * 256 = 768 entries.
    if (p.photometric != PHOTOMETRIC_PALETTE || p.bitsPerSample > 8) return {};
    const size_t n = size_t{1} << p.bitsPerSample;
    Rng rng(seed * 1000 + static_cast<uint32_t>(page) + 500);
    std::vector<uint16_t> map(3 * n);
    for (uint16_t& v : map)
        v = static_cast<uint16_t>(p.narrowColorMap ? rng.below(256) : rng.next());
    // A 16-bit map must read as one: at least one value above 255.
    if (!p.narrowColorMap) map[0] |= 0x8000;
    return map;
}

bool Layout::write(const std::string& path, std::string* error) const {
    LibtiffMessages messages;
    // The letter after w sets the byte order of the file: b for big-endian, l for little-endian.
    TiffHandle t(TIFFOpen(path.c_str(), p.bigEndian ? "wb" : "wl"));
    if (!t) return messages.fail(error, "cannot create " + path);
    for (int page = 1; page <= p.pages; ++page) {
        if (!writePage(t.get(), *this, page))
            return messages.fail(error, name + ": page " + std::to_string(page) + " not written");
    }
    // TIFFClose returns no status, so an error while flushing shows only in the collected
    // messages. The handle therefore has to be closed before they are checked.
    t.reset();  // the last directory is flushed on closing
    if (!messages.clean()) return messages.fail(error, name + ": not closed cleanly");
    return true;
}

const std::vector<Layout>& libtiffLayouts() {
    // The table is built on the first call and then stays in place, so references to it and the
    // pointers from findLayout remain valid for the rest of the run.
    static const std::vector<Layout> layouts = [] {
        std::vector<Layout> all = makeLayouts();
        std::set<std::string> names;
        for (const Layout& l : all) {
            // findLayout returns the first match, so a second layout of the same name could never
            // be reached through it.
            if (!names.insert(l.name).second) throw std::logic_error("duplicate layout " + l.name);
        }
        return all;
    }();
    return layouts;
}

const Layout* findLayout(const std::string& name) {
    for (const Layout& l : libtiffLayouts()) {
        if (l.name == name) return &l;
    }
    return nullptr;
}

bool readLibtiffPage(const std::string& path, int page, LibtiffPage& out, bool withRgba,
                     std::string* error) {
    LibtiffMessages messages;
    // Results of an earlier call are cleared first. After a failure the tags read up to that point
    // may remain in out.
    out = LibtiffPage{};
    TiffHandle t(TIFFOpen(path.c_str(), "r"));
    if (!t) return messages.fail(error, "cannot open " + path);
    out.tags.pageCount = TIFFNumberOfDirectories(t.get());
    // Pages count from 1 here and directories from 0 in libtiff. The lower bound is tested first,
    // so page 0 is not turned into a huge directory number.
    if (page < 1 || !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page - 1)))
        return messages.fail(error, "no page " + std::to_string(page));
    // The tags have to be read before the samples, because readSamples derives the grid and the
    // pieces from them.
    readTags(t.get(), out.tags);
    // A bound against files that claim huge pages.
    if (uint64_t{out.tags.width} * out.tags.height > (uint64_t{1} << 28))
        return messages.fail(error, "page too large");
    if (!readSamples(t.get(), out.tags, out.samples))
        return messages.fail(error, "samples not read");

    char message[1024] = "";
    // A page that libtiff cannot convert to RGBA is no error: rgba stays empty and the call still
    // succeeds. The top left orientation puts the first row of the raster at the top, where
    // libtiff's plain call would start at the bottom.
    if (withRgba && TIFFRGBAImageOK(t.get(), message)) {
        std::vector<uint32_t> raster(size_t{out.tags.width} * out.tags.height);
        if (TIFFReadRGBAImageOriented(t.get(), out.tags.width, out.tags.height, raster.data(),
                                      ORIENTATION_TOPLEFT, 0))
            out.rgba = std::move(raster);
    }

    uint64_t exifOffset = 0;
    // This comes last because reading the Exif directory replaces the current one in the handle; a
    // page tag asked for afterwards would be looked up in the Exif directory. A missing or
    // unreadable date leaves the field as it was.
    if (out.tags.hasExif && TIFFGetField(t.get(), TIFFTAG_EXIFIFD, &exifOffset) &&
        TIFFReadEXIFDirectory(t.get(), exifOffset)) {
        char* text = nullptr;
        if (TIFFGetField(t.get(), EXIFTAG_DATETIMEORIGINAL, &text) && text)
            out.tags.exifDateTimeOriginal = text;
    }
    return true;
}

int libtiffPageCount(const std::string& path) {
    LibtiffMessages messages;
    TiffHandle t(TIFFOpen(path.c_str(), "r"));
    // A file that cannot be opened counts as having 0 pages.
    return t ? TIFFNumberOfDirectories(t.get()) : 0;
}

}  // namespace testkit
