#include "support_libtiff/jbig_pages.h"

#include <tiffio.h>

#include "codec/reverse_bits.h"
#include "support/host_rig.h"

namespace testkit {

bool writeLibtiffJbig(const std::string& path, const Picture& picture, uint16_t photometric,
                      uint16_t fillOrder, bool bigEndian, int pages) {
    TIFF* t = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    if (!t) return false;
    bool ok = true;
    for (int page = 1; page <= pages && ok; ++page) {
        Bytes bits = picture.bits;
        if (page % 2 == 0)
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(~bits[i]);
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
    if (page.fillOrder != 1) ifd.add(266, Type::Short, {page.fillOrder});
    ifd.add(273, Type::Long, {data})
        .add(277, Type::Short, {1})
        .add(278, Type::Long, {page.height})
        .add(279, Type::Long, {Value::sizeOf(data)});
    return builder.build();
}

Bytes reversedBits(Bytes bytes) {
    reverseBits(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

Bytes fitRows(const Picture& picture, uint32_t width, uint32_t height) {
    const size_t rowBytes = (size_t(width) + 7) / 8;
    Bytes out(rowBytes * height, 0);
    for (uint32_t y = 0; y < height && y < picture.height; ++y)
        for (uint32_t x = 0; x < width && x < picture.width; ++x)
            if (picture.row(y)[x / 8] & (0x80 >> (x % 8))) out[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return out;
}

}  // namespace testkit
