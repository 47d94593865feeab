// Files full of metadata written by libtiff, and libtiff's reading of any
// field of a page, its Exif directory or its GPS directory: the oracles of
// the metadata tests.
//
// A metadata file has pages of 8-bit gray (uncompressed or LZW, in strips),
// each with all ten text tags, one custom tag per TIFF field type holding
// an array of that type (tags kArrayTagBase + type), PageNumber, and an Exif
// and a GPS directory written through libtiff's custom-directory writing
// with every field the comment catalogue names. The values differ from page
// to page; some are short enough to sit in their entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Custom tags of the array fields: kArrayTagBase + field type (1..12,
// ASCII excluded).
constexpr uint32_t kArrayTagBase = 65000;

struct MetadataFileLayout {
    bool bigEndian = false;
    uint16_t compression = 1;  // 1 or 5 (LZW)
    int pages = 3;
    bool exif = true;          // Exif and GPS directories on every page
};

// Writes the file; false (and libtiff's messages) on failure.
bool writeMetadataFile(const std::string& path, const MetadataFileLayout& layout,
                       std::string* error = nullptr);

// The samples libtiff was given for page `page` (1-based) of a metadata
// file: width x height bytes.
constexpr uint32_t kMetadataPageWidth = 23;
constexpr uint32_t kMetadataPageHeight = 9;
std::vector<uint8_t> metadataPagePixels(int page);

// One field as libtiff reads it: text for ASCII fields (up to the first
// zero), otherwise every value as a number (rationals as libtiff converts
// them, bytes as their values).
struct LibtiffField {
    bool present = false;
    bool text = false;
    std::string chars;
    std::vector<double> numbers;
};

enum class LibtiffDirectory { Page, Exif, Gps };

// Reads fields of one page (1-based) of a file with libtiff, and keeps
// libtiff's errors and warnings while it does.
class LibtiffFieldReader {
public:
    explicit LibtiffFieldReader(const std::string& path);
    ~LibtiffFieldReader();
    LibtiffFieldReader(const LibtiffFieldReader&) = delete;
    LibtiffFieldReader& operator=(const LibtiffFieldReader&) = delete;

    bool opened() const { return tiff_ != nullptr; }
    // Makes the page's own directory, or its Exif or GPS directory, the
    // current one; false when it cannot be read.
    bool select(int page, LibtiffDirectory directory);
    LibtiffField field(uint32_t tag) const;
    int pageCount() const;
    // Every error and warning libtiff gave since the reader was made.
    const std::string& messages() const;

private:
    void* tiff_ = nullptr;  // TIFF*
    struct Messages;
    Messages* messages_;
};

}  // namespace testkit
