/*
 * Reads a file back through libtiff and copies what it finds into plain records that outlive the
 * libtiff handle. readSavedFile walks the chain of pages and lets readPage take the tags, the
 * decoded strips and, if asked, the RGBA rendering. Exif and GPS fields take another path:
 * readSubDirectory opens the file again, goes to the page, enters the sub-directory and hands each
 * tag to readCustomField. Both paths set up a MessageCapture before opening, and as its target is
 * static, only one may be alive at a time.
 */
#include "support_libtiff/saved_file.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace testkit {

namespace {

// libtiff's warnings and errors while a file is read, collected instead
// of printed.
class MessageCapture {
public:
    // The target is set before the handlers, so a message always has a place to go. These handlers
    // serve the whole process: the list must outlive this object, and messages from other threads
    // using libtiff through them would land in it too.
    explicit MessageCapture(std::vector<std::string>& into) {
        target_ = &into;
        prevWarning_ = TIFFSetWarningHandler(&MessageCapture::onMessage);
        prevError_ = TIFFSetErrorHandler(&MessageCapture::onMessage);
    }
    ~MessageCapture() {
        TIFFSetWarningHandler(prevWarning_);
        TIFFSetErrorHandler(prevError_);
        target_ = nullptr;
    }

private:
    static void onMessage(const char* module, const char* format, va_list args) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        if (target_) target_->push_back(std::string(module ? module : "") + ": " + text);
    }
    static inline std::vector<std::string>* target_ = nullptr;
    TIFFErrorHandler prevWarning_;
    TIFFErrorHandler prevError_;
};

// unique_ptr does not call its deleter on null, so a file that failed to open never reaches
// TIFFClose.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

void readText(TIFF* t, uint32_t tag, SavedPage& page) {
    char* text = nullptr;
    if (TIFFGetField(t, tag, &text) && text) page.texts[tag] = text;
}

// The Defaulted calls fill in the TIFF default when a tag is absent. The plain ones leave the
// record's initial value, so a photometric of 0xFFFF or a resolution of -1 means that the tag is
// missing.
void readPage(TIFF* t, SavedPage& page, bool withRgba) {
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &page.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &page.orientation);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &page.fillOrder);
    if (page.compression == COMPRESSION_CCITTFAX3) TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &page.group3Options);
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &page.xResolution);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &page.yResolution);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
    page.strips = TIFFNumberOfStrips(t);
    page.hasNewSubfileType = TIFFGetField(t, TIFFTAG_SUBFILETYPE, &page.newSubfileType);
    page.hasPageNumber = TIFFGetField(t, TIFFTAG_PAGENUMBER, &page.pageNumber, &page.pageTotal);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
        page.extraSamples.assign(extra, extra + extraCount);
    uint16_t *red, *green, *blue;
    if (TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        // libtiff returns three pointers without a length, which follows from the depth: 8 bits
        // mean 256 values each, 768 in all.
        const size_t n = size_t(1) << page.bitsPerSample;
        page.colorMap.insert(page.colorMap.end(), red, red + n);
        page.colorMap.insert(page.colorMap.end(), green, green + n);
        page.colorMap.insert(page.colorMap.end(), blue, blue + n);
    }
    if (page.photometric == PHOTOMETRIC_YCBCR) {
        TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &page.ycbcrH, &page.ycbcrV);
        TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRPOSITIONING, &page.ycbcrPositioning);
        float* rbw = nullptr;
        if (TIFFGetField(t, TIFFTAG_REFERENCEBLACKWHITE, &rbw) && rbw)
            page.refBlackWhite.assign(rbw, rbw + 6);
    }
    for (uint32_t tag : {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL,
                         TIFFTAG_PAGENAME, TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                         TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT})
        readText(t, tag, page);
    uint64_t offset = 0;
    // Only the presence of the sub-directories is noted. Entering one here would take the handle
    // off the page chain that readSavedFile is walking.
    page.hasExif = TIFFGetField(t, TIFFTAG_EXIFIFD, &offset) != 0;
    page.hasGps = TIFFGetField(t, TIFFTAG_GPSIFD, &offset) != 0;

    // The decoded strips, back to back; a bound against broken sizes.
    if (uint64_t(page.width) * page.height > (uint64_t(1) << 26)) return;
    const tmsize_t stripSize = TIFFStripSize(t);
    std::vector<uint8_t> strip(size_t(stripSize > 0 ? stripSize : 0));
    for (uint32_t s = 0; s < page.strips; ++s) {
        // The last strip may decode to fewer bytes than stripSize, so only the bytes reported are
        // kept. An error ends the loop and leaves the samples of the earlier strips in place.
        const tmsize_t got = TIFFReadEncodedStrip(t, s, strip.data(), stripSize);
        if (got < 0) break;
        page.samples.insert(page.samples.end(), strip.begin(), strip.begin() + got);
    }
    char message[1024];
    // A rendering that fails is cleared, so rgba is either empty or holds width * height values.
    if (withRgba && TIFFRGBAImageOK(t, message)) {
        page.rgba.assign(size_t(page.width) * page.height, 0);
        if (!TIFFReadRGBAImageOriented(t, page.width, page.height, page.rgba.data(),
                                       ORIENTATION_TOPLEFT, 0))
            page.rgba.clear();
    }
}

// One field of a custom (Exif or GPS) directory into the fields record.
void readCustomField(TIFF* t, uint32_t tag, ExifFields& fields) {
    const TIFFField* fip = TIFFFieldWithTag(t, tag);
    if (!fip) return;
    const TIFFDataType type = TIFFFieldDataType(fip);
    // These sizes decide the form of the TIFFGetField call: valueSize is the bytes of one value in
    // memory, and countSize is 0, 2 or 4 for no count, a 16-bit or a 32-bit one. A variable of the
    // wrong width would be written wrongly by libtiff.
    const int valueSize = TIFFFieldSetGetSize(fip);
    const int countSize = TIFFFieldSetGetCountSize(fip);
    if (type == TIFF_ASCII) {
        char* text = nullptr;
        if (countSize == 4) {
            uint32_t count = 0;
            if (TIFFGetField(t, tag, &count, &text) && text) fields.texts[tag] = std::string(text, count);
        } else if (countSize == 2) {
            uint16_t count = 0;
            if (TIFFGetField(t, tag, &count, &text) && text) fields.texts[tag] = std::string(text, count);
        } else if (TIFFGetField(t, tag, &text) && text) {
            fields.texts[tag] = text;
        }
        return;
    }
    // Rationals arrive already divided, as float or double by valueSize, so 1/4 comes out as 0.25.
    // memcpy is used because the bytes need not be aligned for the type.
    auto valueAt = [&](const uint8_t* p) -> double {
        switch (type) {
        case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_FLOAT: case TIFF_DOUBLE:
            if (valueSize == 4) { float f; std::memcpy(&f, p, 4); return f; }
            { double d; std::memcpy(&d, p, 8); return d; }
        case TIFF_SHORT: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case TIFF_SSHORT: { int16_t v; std::memcpy(&v, p, 2); return v; }
        case TIFF_LONG: { uint32_t v; std::memcpy(&v, p, 4); return v; }
        case TIFF_SLONG: { int32_t v; std::memcpy(&v, p, 4); return v; }
        default: return *p;
        }
    };
    const int readCount = TIFFFieldReadCount(fip);
    if (countSize == 0 && readCount == 1) {
        // A lone value is written straight into this buffer, whose 8 bytes fit the widest case, a
        // double.
        uint8_t value[8] = {};
        if (TIFFGetField(t, tag, value)) fields.numbers[tag] = valueAt(value);
        return;
    }
    // A field of fixed length takes its count from its definition. A negative count marks a
    // variable length; it becomes 0 here and is replaced by the count libtiff returns.
    uint32_t count = uint32_t(readCount > 0 ? readCount : 0);
    const uint8_t* data = nullptr;
    bool got;
    if (countSize == 4) {
        got = TIFFGetField(t, tag, &count, &data);
    } else if (countSize == 2) {
        uint16_t c16 = 0;
        got = TIFFGetField(t, tag, &c16, &data);
        count = c16;
    } else {
        got = TIFFGetField(t, tag, &data);
    }
    if (!got || !data) return;
    std::vector<double>& values = fields.arrays[tag];
    for (uint32_t i = 0; i < count; ++i) values.push_back(valueAt(data + size_t(i) * valueSize));
}

// Pages count from 1 and libtiff's directories from 0. The result keeps read as false when the
// file does not open or the page, its tag or the sub-directory cannot be read.
ExifFields readSubDirectory(const std::string& path, int page, bool gps) {
    ExifFields fields;
    // Declared before the handle and so destroyed after it, which keeps the handlers in place
    // while TIFFClose runs.
    MessageCapture capture(fields.messages);
    TiffPtr t(TIFFOpen(path.c_str(), "r"));
    if (!t || !TIFFSetDirectory(t.get(), tdir_t(page - 1))) return fields;
    uint64_t offset = 0;
    if (!TIFFGetField(t.get(), gps ? TIFFTAG_GPSIFD : TIFFTAG_EXIFIFD, &offset)) return fields;
    if (!(gps ? TIFFReadGPSDirectory(t.get(), offset) : TIFFReadEXIFDirectory(t.get(), offset)))
        return fields;
    fields.read = true;
    const int n = TIFFGetTagListCount(t.get());
    for (int i = 0; i < n; ++i) readCustomField(t.get(), TIFFGetTagListEntry(t.get(), i), fields);
    return fields;
}

}  // namespace

// The space after the number keeps a longer one, such as 2920, from matching.
bool isFaxOptionsNotice(const std::string& message) {
    return message.find("Unknown field with tag 292 ") != std::string::npos ||
           message.find("Unknown field with tag 293 ") != std::string::npos;
}

SavedFile readSavedFile(const std::string& path, bool withRgba) {
    SavedFile file;
    MessageCapture capture(file.messages);
    TiffPtr t(TIFFOpen(path.c_str(), "r"));
    if (!t) return file;
    file.opened = true;
    file.bigEndian = TIFFIsBigEndian(t.get()) != 0;
    // TIFFOpen has already read the first directory, so a page is taken before TIFFReadDirectory
    // moves on. The limit of 10000 pages bounds a very long chain.
    do {
        file.pages.emplace_back();
        readPage(t.get(), file.pages.back(), withRgba);
    } while (TIFFReadDirectory(t.get()) && file.pages.size() < 10000);
    return file;
}

ExifFields readExifFields(const std::string& path, int page) {
    return readSubDirectory(path, page, false);
}

ExifFields readGpsFields(const std::string& path, int page) {
    return readSubDirectory(path, page, true);
}

}  // namespace testkit
