/*
 * Produces JBIG data for the tests by two routes and wraps a given strip in a TIFF page. One route
 * has libtiff write a temporary file and takes the raw strip back out of it; the other drives the
 * T.85 encoder directly and exists only when TESTS_HAVE_JBIGKIT is defined. The remaining helpers
 * reverse the bit order of such data and bring a picture's rows to another page size.
 */
#include "support_libtiff/jbig_pages.h"

#include <tiffio.h>

#include "codec/reverse_bits.h"
#include "support/host_rig.h"

#if defined(TESTS_HAVE_JBIGKIT)
extern "C" {
#include <jbig85.h>
}
#endif

namespace testkit {

bool writeLibtiffJbig(const std::string& path, const Picture& picture, uint16_t photometric,
                      uint16_t fillOrder, bool bigEndian, int pages) {
    TIFF* t = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    if (!t) return false;
    bool ok = true;
    for (int page = 1; page <= pages && ok; ++page) {
        // Each page starts from a fresh copy, so the inversion of an even page does not carry over
        // to the next one. Whole bytes are inverted, padding bits at the row ends included.
        Bytes bits = picture.bits;
        if (page % 2 == 0)
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(~bits[i]);
        // The chain stops at the first failure. The tags have to precede the strip, because
        // libtiff sets up its encoder from them, and RowsPerStrip equal to the height makes strip
        // 0 the whole page.
        ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, picture.width) &&
             TIFFSetField(t, TIFFTAG_IMAGELENGTH, picture.height) &&
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
             TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JBIG) &&
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric) &&
             TIFFSetField(t, TIFFTAG_FILLORDER, fillOrder) &&
             TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, picture.height) &&
             TIFFWriteEncodedStrip(t, 0, bits.data(), tmsize_t(bits.size())) >= 0 &&
             (pages == 1 || TIFFWriteDirectory(t));
    }
    // A single page gets no TIFFWriteDirectory call above, so its directory is written by this
    // close.
    TIFFClose(t);
    return ok;
}

Bytes libtiffBie(const Picture& picture) {
    TempFile file("bie.tif");
    if (!writeLibtiffJbig(file.path(), picture, PHOTOMETRIC_MINISWHITE, FILLORDER_LSB2MSB, false))
        return {};
    TIFF* t = TIFFOpen(file.c_str(), "r");
    if (!t) return {};
    Bytes bie(size_t(TIFFGetStrileByteCount(t, 0)));
    // The raw read neither decodes nor reverses bits, so the bytes come back as they lie in the
    // file.
    const tmsize_t got = TIFFReadRawStrip(t, 0, bie.data(), tmsize_t(bie.size()));
    TIFFClose(t);
    if (got != tmsize_t(bie.size())) return {};
    return bie;
}

Bytes jbigPageFile(const JbigPage& page, const Bytes& strip) {
    TiffBuilder builder(page.order);
    const BlobRef data = builder.addBlob(strip);
    IfdBuilder& ifd = builder.addIfd();
    ifd.add(256, Type::Long, {page.width})
        .add(257, Type::Long, {page.height})
        .add(258, Type::Short, {1})
        .add(259, Type::Short, {34661})
        .add(262, Type::Short, {page.photometric});
    // FillOrder 1 is the TIFF default and is left out. The entries are added in ascending tag
    // order, as a TIFF directory requires.
    if (page.fillOrder != 1) ifd.add(266, Type::Short, {page.fillOrder});
    ifd.add(273, Type::Long, {data})
        .add(277, Type::Short, {1})
        .add(278, Type::Long, {page.height})
        .add(279, Type::Long, {Value::sizeOf(data)});
    return builder.build();
}

#if defined(TESTS_HAVE_JBIGKIT)
namespace {
void collect(unsigned char* bytes, size_t n, void* out) {
    // The encoder hands over its output in pieces, which are appended in order.
    static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + n);
}
}  // namespace

Bytes t85Bie(const Picture& picture, int options, unsigned long stripeRows, int maxOffset) {
    Bytes bie;
    const size_t rowBytes = picture.rowBytes;
    // Two rows of zeros above the first, for the encoder's context.
    Bytes rows(rowBytes * 2, 0);
    rows.insert(rows.end(), picture.bits.begin(), picture.bits.end());
    const bool variable = (options & JBG_VLENGTH) != 0;
    jbg85_enc_state encoder;
    jbg85_enc_init(&encoder, picture.width, picture.height + (variable ? 50 : 0), collect, &bie);
    jbg85_enc_options(&encoder, options, stripeRows, maxOffset);
    for (uint32_t y = 0; y < picture.height; ++y) {
        // Row y lies at index y + 2, so the pointers to the two rows above are valid from the
        // start: for y = 0 they point at the zero rows 1 and 0.
        uint8_t* row = rows.data() + (y + 2) * rowBytes;
        jbg85_enc_lineout(&encoder, row, row - rowBytes, row - 2 * rowBytes);
    }
    if (variable) jbg85_enc_newlen(&encoder, picture.height);
    return bie;
}
#endif

Bytes reversedBits(Bytes bytes) {
    reverseBits(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

Bytes fitRows(const Picture& picture, uint32_t width, uint32_t height) {
    const size_t rowBytes = (size_t(width) + 7) / 8;
    Bytes out(rowBytes * height, 0);
    // Pixels go over one at a time, because the two row widths may differ. Pixel 10 is bit 0x20 of
    // byte 1 in both.
    for (uint32_t y = 0; y < height && y < picture.height; ++y)
        for (uint32_t x = 0; x < width && x < picture.width; ++x)
            if (picture.row(y)[x / 8] & (0x80 >> (x % 8))) out[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return out;
}

}  // namespace testkit
