/*
 * Writes TIFF pages full of metadata through libtiff and reads single fields back as text or as
 * doubles. On the way out, per-page tables of tag and value go through one setter, which picks the
 * argument form libtiff expects for each tag; the reader makes the same choice in reverse. Exif
 * and GPS values go into directories of their own, which must be written before the page that
 * points at them. Writer and reader both register the extra array tags before opening a file, and
 * both collect libtiff's messages through handlers that libtiff shares across the process.
 */
#include "support_libtiff/libtiff_metadata.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace testkit {

namespace {

// ---- libtiff's messages ----

// Errors and warnings of libtiff, collected while an instance is alive on
// the thread.
class MessageLog {
public:
    // The sink is set before the handlers, so the first message already has somewhere to go. The
    // handlers serve the whole process but the sink belongs to one thread: a message raised on a
    // thread with no log is dropped by collect. Keep one log per thread at a time, since the
    // destructor clears the sink instead of restoring an earlier one.
    MessageLog() {
        sink() = &text;
        previousError_ = TIFFSetErrorHandler(&MessageLog::collect);
        previousWarning_ = TIFFSetWarningHandler(&MessageLog::collect);
    }
    ~MessageLog() {
        TIFFSetErrorHandler(previousError_);
        TIFFSetWarningHandler(previousWarning_);
        sink() = nullptr;
    }
    // Not copyable, because the sink points at this object's own text member.
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    std::string text;

private:
    // Returns a reference to the thread's pointer, so callers can assign through it as well as
    // read it.
    static std::string*& sink() {
        static thread_local std::string* current = nullptr;
        return current;
    }
    // Joins messages with "; " and puts the module name, when there is one, in front. vsnprintf
    // cuts a message at 511 characters plus the terminator.
    static void collect(const char* module, const char* format, va_list args) {
        if (!sink()) return;
        char buffer[512];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        if (!sink()->empty()) *sink() += "; ";
        if (module) *sink() += std::string(module) + ": ";
        *sink() += buffer;
    }

    TIFFErrorHandler previousError_;
    TIFFErrorHandler previousWarning_;
};

// ---- The custom array tags ----

const char* const kArrayTagNames[13] = {
    nullptr,       "ArrayByte",  nullptr,      "ArrayShort", "ArrayLong",  "ArrayRational", "ArraySByte",
    "ArrayUndef",  "ArraySShort", "ArraySLong", "ArraySRational", "ArrayFloat", "ArrayDouble"};

// Of the type codes 1 to 12 only ASCII (2) is left out, which gives the 11 entries that
// addArrayTags fills and merges.
bool isArrayType(int type) { return type >= 1 && type <= 12 && type != TIFF_ASCII; }

// Set once by registerArrayTags; null when no other extender was installed before.
TIFFExtendProc previousExtender = nullptr;

// libtiff calls this whenever it sets up a default directory, so every handle and every new page
// knows the array tags. The table is built on the first call and reused afterwards.
void addArrayTags(TIFF* t) {
    static TIFFFieldInfo infos[11];
    static bool made = false;
    if (!made) {
        int n = 0;
        for (int type = 1; type <= 12; ++type) {
            if (!isArrayType(type)) continue;
            // TIFF_VARIABLE2 with the pass-count flag makes libtiff take and return a 32-bit count
            // before the data pointer. setField and LibtiffFieldReader::field rely on this when
            // they ask for the size of the count.
            infos[n++] = TIFFFieldInfo{static_cast<ttag_t>(kArrayTagBase + type), TIFF_VARIABLE2,
                                       TIFF_VARIABLE2, static_cast<TIFFDataType>(type),
                                       FIELD_CUSTOM, 1, 1, const_cast<char*>(kArrayTagNames[type])};
        }
        made = true;
    }
    TIFFMergeFieldInfo(t, infos, 11);
    // Keeps tags added by an extender that was installed earlier, which this one has replaced.
    if (previousExtender) previousExtender(t);
}

// Has to run before TIFFOpen, which already sets up a directory. The static initializer makes it
// happen once: a second registration would hand back addArrayTags itself as the previous extender,
// and the chained call would then recurse without end.
void registerArrayTags() {
    static const bool registered = [] {
        previousExtender = TIFFSetTagExtender(addArrayTags);
        return true;
    }();
    (void)registered;
}

struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t) TIFFClose(t);
    }
};

// ---- Values of a field in libtiff's storage ----

enum class Storage { Unsigned, Signed, Floating };

// Gives the kind of number libtiff keeps in memory, not the form in the file: rationals are held
// as float or double, never as a numerator and denominator. The width comes separately from
// TIFFFieldSetGetSize.
Storage storageOf(const TIFFField* field) {
    switch (TIFFFieldDataType(field)) {
    case TIFF_SBYTE:
    case TIFF_SSHORT:
    case TIFF_SLONG:
    case TIFF_SLONG8: return Storage::Signed;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
    case TIFF_DOUBLE: return Storage::Floating;
    default: return Storage::Unsigned;
    }
}

// Packs the numbers into an array with the element width libtiff uses for the field. Fractions are
// cut off for integer fields, so the values must already fit the type.
std::vector<uint8_t> toStorage(const TIFFField* field, const std::vector<double>& numbers) {
    const int size = TIFFFieldSetGetSize(field);
    const Storage storage = storageOf(field);
    std::vector<uint8_t> out(numbers.size() * size_t(size));
    for (size_t i = 0; i < numbers.size(); ++i) {
        uint8_t* p = out.data() + i * size_t(size);
        const double v = numbers[i];
        if (storage == Storage::Floating && size == 4) {
            const float f = float(v);
            std::memcpy(p, &f, 4);
        } else if (storage == Storage::Floating) {
            std::memcpy(p, &v, 8);
        } else {
            // Copying the low bytes of the 64-bit value serves signed and unsigned fields alike:
            // -3 in a 2-byte field becomes FD FF, and 65535 becomes FF FF.
            const int64_t whole = int64_t(v);
            std::memcpy(p, &whole, size_t(size));  // little-endian machine
        }
    }
    return out;
}

// The reverse of toStorage. Each value widens to double, which is exact for integers up to 2^53; a
// count of 0 gives an empty vector.
std::vector<double> fromStorage(const TIFFField* field, const void* data, size_t count) {
    const int size = TIFFFieldSetGetSize(field);
    const Storage storage = storageOf(field);
    std::vector<double> out;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, p += size) {
        if (storage == Storage::Floating && size == 4) {
            float f;
            std::memcpy(&f, p, 4);
            out.push_back(f);
        } else if (storage == Storage::Floating) {
            double d;
            std::memcpy(&d, p, 8);
            out.push_back(d);
        } else if (storage == Storage::Signed) {
            int64_t v = 0;
            std::memcpy(&v, p, size_t(size));
            // Only the low bytes were filled, so the sign has to be spread upwards. For a 2-byte
            // -3, v is 0xFFFD and the shift is 48: moving left puts the sign bit on top, and
            // moving back right gives -3. For 8 bytes the shift is 0.
            const int shift = 64 - 8 * size;
            out.push_back(double((v << shift) >> shift));
        } else {
            uint64_t v = 0;
            std::memcpy(&v, p, size_t(size));
            out.push_back(double(v));
        }
    }
    return out;
}

// ---- What a metadata file holds ----

struct FieldValue {
    uint32_t tag;
    std::string text;              // ASCII fields
    std::vector<double> numbers;   // every other field
};

FieldValue text(uint32_t tag, std::string value) { return FieldValue{tag, std::move(value), {}}; }
FieldValue numbers(uint32_t tag, std::vector<double> values) { return FieldValue{tag, {}, std::move(values)}; }
// Turns each character into one number, for byte fields that are not ASCII typed. Keep to
// characters below 128: where char is signed, a higher one would become negative and differ from
// the unsigned value read back.
FieldValue bytes(uint32_t tag, const std::string& value) {
    return FieldValue{tag, {}, std::vector<double>(value.begin(), value.end())};
}

// Page numbers must have one digit, so that the date keeps its fixed 19 characters.
std::vector<FieldValue> pageFields(int page) {
    const std::string p = std::to_string(page);
    return {
        text(TIFFTAG_ARTIST, "Artist of page " + p),
        text(TIFFTAG_COPYRIGHT, "(c) " + p),
        text(TIFFTAG_DATETIME, "2024:05:0" + p + " 10:11:12"),
        text(TIFFTAG_IMAGEDESCRIPTION, "A page of metadata, number " + p),
        text(TIFFTAG_HOSTCOMPUTER, "host" + p),
        text(TIFFTAG_MAKE, page == 1 ? "Mk1" : "Maker " + p),  // 4 bytes: in the entry
        text(TIFFTAG_MODEL, "M" + p),                          // 3 bytes: in the entry
        text(TIFFTAG_DOCUMENTNAME, "document.tif"),
        text(TIFFTAG_PAGENAME, "page " + p),
        text(TIFFTAG_SOFTWARE, "libtiff for the metadata tests"),
    };
}

// One array per type; counts from 1 (in the entry for the small types) up.
std::vector<FieldValue> arrayFields(int page) {
    std::vector<FieldValue> fields;
    for (int type = 1; type <= 12; ++type) {
        if (!isArrayType(type)) continue;
        // Lengths run from 1 to 5 and shift with the page. On page 1 the BYTE array has (1 + 1) %
        // 5 + 1 = 3 values, with k = 4, 5, 6, giving 148, 185 and 222.
        const int count = (type + page) % 5 + 1;
        std::vector<double> values;
        for (int i = 0; i < count; ++i) {
            // Moves on by 3 per page, so the same index of the same array holds another value on
            // the next page. The masks below keep the products inside the range of each integer
            // type.
            const int k = i + 3 * page + type;
            switch (type) {
            case TIFF_BYTE:
            case TIFF_UNDEFINED: values.push_back((k * 37) & 0xFF); break;
            case TIFF_SBYTE: values.push_back(((k * 37) & 0xFF) - 128); break;
            case TIFF_SHORT: values.push_back((k * 4099) & 0xFFFF); break;
            case TIFF_SSHORT: values.push_back(((k * 4099) & 0xFFFF) - 32768); break;
            case TIFF_LONG: values.push_back(double(0x89ABCDEFu - uint32_t(k) * 977u)); break;
            case TIFF_SLONG: values.push_back(-123456789.0 + k * 1000003.0); break;
            // Steps of a quarter or a half are exact in binary, so holding them as float loses
            // nothing. On page 1 this array is 3 and 3.25.
            case TIFF_RATIONAL: values.push_back(0.25 * k + 1); break;
            case TIFF_SRATIONAL: values.push_back(-0.5 * k + 2); break;
            case TIFF_FLOAT: values.push_back(1.5 * k - 7); break;
            case TIFF_DOUBLE: values.push_back(3.14159265358979 * k - 1e-3); break;
            }
        }
        fields.push_back(numbers(kArrayTagBase + type, values));
    }
    return fields;
}

std::vector<FieldValue> exifFields(int page) {
    const std::string p = std::to_string(page);
    // The page number is again a single digit because it ends the seconds of the dates. Values
    // vary in sign and count too: page 3 has a negative shutter speed, and page 2 has three ISO
    // ratings where the others have two. The user comment needs its explicit length of 14, since a
    // string built from the bare literal would stop at the first zero byte.
    std::vector<FieldValue> fields = {
        numbers(EXIFTAG_EXPOSURETIME, {0.004 * page}),
        numbers(EXIFTAG_FNUMBER, {2.8 + page}),
        numbers(EXIFTAG_EXPOSUREPROGRAM, {2}),
        text(EXIFTAG_SPECTRALSENSITIVITY, "sensitivity " + p),
        numbers(EXIFTAG_ISOSPEEDRATINGS,
                page == 2 ? std::vector<double>{100, 200, 400} : std::vector<double>{100.0 * page, 800}),
        bytes(EXIFTAG_OECF, "oecf-bytes" + p),
        bytes(EXIFTAG_EXIFVERSION, "0230"),
        text(EXIFTAG_DATETIMEORIGINAL, "2021:03:04 05:06:0" + p),
        text(EXIFTAG_DATETIMEDIGITIZED, "2021:03:04 05:07:0" + p),
        numbers(EXIFTAG_SHUTTERSPEEDVALUE, {page == 3 ? -1.25 : 7.5}),
        numbers(EXIFTAG_APERTUREVALUE, {2.97}),
        numbers(EXIFTAG_BRIGHTNESSVALUE, {-0.5 * page}),
        numbers(EXIFTAG_EXPOSUREBIASVALUE, {-0.25}),
        numbers(EXIFTAG_MAXAPERTUREVALUE, {1.0}),
        numbers(EXIFTAG_SUBJECTDISTANCE, {12.5}),
        numbers(EXIFTAG_METERINGMODE, {5}),
        numbers(EXIFTAG_LIGHTSOURCE, {1}),
        numbers(EXIFTAG_FLASH, {double(0x19 + page)}),
        numbers(EXIFTAG_FOCALLENGTH, {35.0 + page}),
        bytes(EXIFTAG_MAKERNOTE, "maker note " + p),
        bytes(EXIFTAG_USERCOMMENT, std::string("ASCII\0\0\0hello ", 14) + p),
        text(EXIFTAG_SUBSECTIME, p),
        text(EXIFTAG_SUBSECTIMEORIGINAL, "34" + p),
        text(EXIFTAG_SUBSECTIMEDIGITIZED, "6789" + p),
        bytes(EXIFTAG_FLASHPIXVERSION, "0100"),
        numbers(EXIFTAG_COLORSPACE, {1}),
        text(EXIFTAG_RELATEDSOUNDFILE, "SND0000" + p + ".WAV"),
        numbers(EXIFTAG_FLASHENERGY, {100.0}),
        bytes(EXIFTAG_SPATIALFREQUENCYRESPONSE, "sfr" + p),
        numbers(EXIFTAG_FOCALPLANEXRESOLUTION, {3000.0 + page}),
        numbers(EXIFTAG_FOCALPLANEYRESOLUTION, {1500.5}),
        numbers(EXIFTAG_SUBJECTLOCATION, {10.0 * page, 20}),
        numbers(EXIFTAG_EXPOSUREINDEX, {200.0}),
        numbers(EXIFTAG_SENSINGMETHOD, {2}),
        numbers(EXIFTAG_FILESOURCE, {3}),
        numbers(EXIFTAG_SCENETYPE, {1}),
        numbers(EXIFTAG_CFAPATTERN, {0, 2, 0, 1, 1, double(page)}),
    };
    // Inch, centimetre, then no unit at all.
    if (page % 3 != 0) fields.push_back(numbers(EXIFTAG_FOCALPLANERESOLUTIONUNIT, {page % 3 == 1 ? 2.0 : 3.0}));
    return fields;
}

std::vector<FieldValue> gpsFields(int page) {
    // Only latitude, altitude and destination distance change with the page; on page 1 the
    // latitude seconds are 13.5.
    const double d = page;
    return {
        numbers(GPSTAG_VERSIONID, {2, 2, 0, 0}),
        text(GPSTAG_LATITUDEREF, "N"),
        numbers(GPSTAG_LATITUDE, {51, 30, 12.5 + d}),
        text(GPSTAG_LONGITUDEREF, "W"),
        numbers(GPSTAG_LONGITUDE, {0, 7, 39.25}),
        numbers(GPSTAG_ALTITUDEREF, {0}),
        numbers(GPSTAG_ALTITUDE, {123.5 * d}),
        numbers(GPSTAG_TIMESTAMP, {12, 34, 56.5}),
        text(GPSTAG_SATELLITES, "04,05,09"),
        text(GPSTAG_STATUS, "A"),
        text(GPSTAG_MEASUREMODE, "3"),
        numbers(GPSTAG_DOP, {1.5}),
        text(GPSTAG_SPEEDREF, "K"),
        numbers(GPSTAG_SPEED, {88.25}),
        text(GPSTAG_TRACKREF, "T"),
        numbers(GPSTAG_TRACK, {271.5}),
        text(GPSTAG_IMGDIRECTIONREF, "M"),
        numbers(GPSTAG_IMGDIRECTION, {45.75}),
        text(GPSTAG_MAPDATUM, "WGS-84"),
        text(GPSTAG_DESTLATITUDEREF, "S"),
        numbers(GPSTAG_DESTLATITUDE, {33, 51, 54}),
        text(GPSTAG_DESTLONGITUDEREF, "E"),
        numbers(GPSTAG_DESTLONGITUDE, {151, 12, 35.5}),
        text(GPSTAG_DESTBEARINGREF, "T"),
        numbers(GPSTAG_DESTBEARING, {10.5}),
        text(GPSTAG_DESTDISTANCEREF, "K"),
        numbers(GPSTAG_DESTDISTANCE, {1234.5 + d}),
    };
}

// ---- Writing ----

bool setField(TIFF* t, const FieldValue& value) {
    // TIFFSetField is variadic and reads its arguments by the field's definition, so each branch
    // must pass exactly the C type libtiff will fetch. The lookup uses the current directory's
    // field table: Exif and GPS tags are found only while such a directory is being built.
    const TIFFField* field = TIFFFieldWithTag(t, value.tag);
    if (!field) return false;
    if (TIFFFieldDataType(field) == TIFF_ASCII) return TIFFSetField(t, value.tag, value.text.c_str()) == 1;
    const std::vector<uint8_t> data = toStorage(field, value.numbers);
    // Fields that carry a count take it before the pointer, as 32 bits or as a 16-bit count, which
    // arrives promoted to int.
    if (TIFFFieldPassCount(field)) {
        if (TIFFFieldSetGetCountSize(field) == 4)
            return TIFFSetField(t, value.tag, uint32_t(value.numbers.size()), data.data()) == 1;
        return TIFFSetField(t, value.tag, int(value.numbers.size()), data.data()) == 1;
    }
    // Fields of a fixed length above one, such as the three parts of a GPS latitude, take the
    // pointer alone, so the table must supply exactly that many numbers.
    if (TIFFFieldReadCount(field) != 1) return TIFFSetField(t, value.tag, data.data()) == 1;
    // A single value is passed directly, not by pointer. at() throws if the table gave no number.
    // Variadic promotion makes a float a double and a small integer an int, hence the casts below.
    const double v = value.numbers.at(0);
    if (storageOf(field) == Storage::Floating) return TIFFSetField(t, value.tag, v) == 1;
    if (TIFFFieldSetGetSize(field) <= 2) return TIFFSetField(t, value.tag, int(v)) == 1;
    // Goes through int64_t because converting a negative double straight to an unsigned type is
    // undefined; this way it wraps to the right bit pattern.
    return TIFFSetField(t, value.tag, uint32_t(int64_t(v))) == 1;
}

// Stops at the first field that fails; those before it stay set in the current directory.
bool setFields(TIFF* t, const std::vector<FieldValue>& fields) {
    for (const FieldValue& f : fields)
        if (!setField(t, f)) return false;
    return true;
}

// A custom directory outside the chain, written before the page that points
// at it; the page's own directory then starts afresh.
bool writeSubDirectory(TIFF* t, bool gps, const std::vector<FieldValue>& fields, uint64_t* offset) {
    // These two calls return 0 for success, unlike the setters and writers around them, which
    // return 1.
    if ((gps ? TIFFCreateGPSDirectory(t) : TIFFCreateEXIFDirectory(t)) != 0) return false;
    if (!setFields(t, fields) || !TIFFWriteCustomDirectory(t, offset)) return false;
    // Besides dropping the written values, this brings back the ordinary field table and, through
    // the extender, the array tags. Without it the page's tags would be looked up among the Exif
    // or GPS fields.
    TIFFFreeDirectory(t);
    TIFFCreateDirectory(t);
    return true;
}

bool writePage(TIFF* t, const MetadataFileLayout& layout, int page) {
    uint64_t exifOffset = 0, gpsOffset = 0;
    // Must come before any page tag is set, since writeSubDirectory discards the directory in
    // progress. The offsets are kept until the page can store them.
    if (layout.exif && (!writeSubDirectory(t, false, exifFields(page), &exifOffset) ||
                      !writeSubDirectory(t, true, gpsFields(page), &gpsOffset)))
        return false;
    // The chain ends at the first tag libtiff refuses. PageNumber counts from 0, so page 1 of 3 is
    // stored as 0 and 3.
    const bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kMetadataPageWidth) &&
                    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kMetadataPageHeight) &&
                    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
                    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
                    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression) &&
                    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4) &&
                    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0) &&
                    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0) &&
                    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
                    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
                    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(page - 1), uint16_t(layout.pages)) &&
                    setFields(t, pageFields(page)) && setFields(t, arrayFields(page));
    if (!ok) return false;
    // These pointers are the only way to the two directories, as they are not linked into the
    // chain of pages.
    if (layout.exif && (!TIFFSetField(t, TIFFTAG_EXIFIFD, exifOffset) ||
                      !TIFFSetField(t, TIFFTAG_GPSIFD, gpsOffset)))
        return false;
    const std::vector<uint8_t> pixels = metadataPagePixels(page);
    // Rows go in order from the top, as libtiff requires for compressed data. Each is copied first
    // because TIFFWriteScanline takes a buffer it may change.
    for (uint32_t row = 0; row < kMetadataPageHeight; ++row) {
        std::vector<uint8_t> line(pixels.begin() + row * kMetadataPageWidth,
                                  pixels.begin() + (row + 1) * kMetadataPageWidth);
        if (TIFFWriteScanline(t, line.data(), row, 0) < 0) return false;
    }
    // Also leaves a fresh, empty directory in the handle, ready for the next page.
    return TIFFWriteDirectory(t) == 1;
}

}  // namespace

// Samples go in groups of five, counted across row ends: every third group is flat and the others
// step by 31 modulo 256, so coders meet both runs and changing bytes. On page 1 samples 0 to 4 are
// 17, sample 5 is 155 + 7 = 162, and sample 10 is 317 - 256 = 61.
std::vector<uint8_t> metadataPagePixels(int page) {
    std::vector<uint8_t> pixels(size_t(kMetadataPageWidth) * kMetadataPageHeight);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i / 5) % 3 == 0 ? 17 * page : i * 31 + page * 7);
    return pixels;
}

bool writeMetadataFile(const std::string& path, const MetadataFileLayout& layout, std::string* error) {
    registerArrayTags();
    MessageLog messages;
    // The second letter of the mode sets the byte order of the file: b for big-endian, l for
    // little-endian.
    std::unique_ptr<TIFF, TiffCloser> t(TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl"));
    bool ok = t != nullptr;
    for (int page = 1; ok && page <= layout.pages; ++page) ok = writePage(t.get(), layout, page);
    // Closed by hand before the error text is built, so that messages raised while closing are
    // included.
    t.reset();
    if (!ok && error) *error = "libtiff could not write " + path + ": " + messages.text;
    return ok;
}

// ---- Reading ----

struct LibtiffFieldReader::Messages : MessageLog {};

// The log exists before the file is opened, so the reason for a failed open can be read from
// messages(). The constructor reports nothing itself: with a null handle pageCount gives 0, select
// gives false and field gives an absent value.
LibtiffFieldReader::LibtiffFieldReader(const std::string& path) : messages_(new Messages) {
    registerArrayTags();
    tiff_ = TIFFOpen(path.c_str(), "r");
}

// The file closes first, while the log can still take messages; deleting the log then restores the
// earlier handlers.
LibtiffFieldReader::~LibtiffFieldReader() {
    if (tiff_) TIFFClose(static_cast<TIFF*>(tiff_));
    delete messages_;
}

const std::string& LibtiffFieldReader::messages() const { return messages_->text; }

// Counts the directories in the main chain, so Exif and GPS directories are not included.
int LibtiffFieldReader::pageCount() const {
    TIFF* t = static_cast<TIFF*>(tiff_);
    return t ? TIFFNumberOfDirectories(t) : 0;
}

// Makes a directory current, and field() then reads from it until the next call. Pages count from
// 1 here and from 0 in libtiff. The page is set anew each time because reading an Exif or GPS
// directory replaces it in the handle. A false result can leave the page's own directory current.
bool LibtiffFieldReader::select(int page, LibtiffDirectory directory) {
    TIFF* t = static_cast<TIFF*>(tiff_);
    if (!t || !TIFFSetDirectory(t, tdir_t(page - 1))) return false;
    if (directory == LibtiffDirectory::Page) return true;
    const uint32_t pointer = directory == LibtiffDirectory::Exif ? TIFFTAG_EXIFIFD : TIFFTAG_GPSIFD;
    // libtiff hands over these offsets as 64 bits, even for a classic TIFF with 32-bit offsets, so
    // a narrower variable would be overrun.
    uint64_t offset = 0;
    if (!TIFFGetField(t, pointer, &offset) || offset == 0) return false;
    return directory == LibtiffDirectory::Exif ? TIFFReadEXIFDirectory(t, offset) == 1
                                               : TIFFReadGPSDirectory(t, offset) == 1;
}

// Looks in the directory chosen by select. The values are copied out, since libtiff's pointers
// last only while that directory is current.
LibtiffField LibtiffFieldReader::field(uint32_t tag) const {
    TIFF* t = static_cast<TIFF*>(tiff_);
    LibtiffField out;
    // Unlike TIFFFieldWithTag, this lookup adds no error message for an unknown tag, so asking for
    // one leaves the log unchanged.
    const TIFFField* field = t ? TIFFFindField(t, tag, TIFF_ANY) : nullptr;
    if (!field) return out;
    if (TIFFFieldDataType(field) == TIFF_ASCII) {
        char* chars = nullptr;
        out.present = TIFFGetField(t, tag, &chars) == 1 && chars;
        out.text = true;
        if (out.present) out.chars = chars;
        return out;
    }
    void* data = nullptr;
    size_t count = 0;
    if (TIFFFieldPassCount(field)) {
        // libtiff writes the count through the pointer, so the variable must have the width the
        // field's definition names.
        if (TIFFFieldSetGetCountSize(field) == 4) {
            uint32_t n = 0;
            out.present = TIFFGetField(t, tag, &n, &data) == 1;
            count = n;
        } else {
            uint16_t n = 0;
            out.present = TIFFGetField(t, tag, &n, &data) == 1;
            count = n;
        }
    } else if (TIFFFieldReadCount(field) == 1) {
        // A single value is written into the caller's buffer instead of being returned as a
        // pointer; eight bytes hold the widest type.
        static thread_local uint8_t single[8];
        data = single;
        out.present = TIFFGetField(t, tag, single) == 1;
        count = 1;
    } else {
        // For a fixed length libtiff returns only the pointer, so the count comes from the field's
        // definition, such as 3 for a GPS latitude.
        out.present = TIFFGetField(t, tag, &data) == 1;
        count = size_t(TIFFFieldReadCount(field));
    }
    if (out.present && data) out.numbers = fromStorage(field, data, count);
    return out;
}

}  // namespace testkit
