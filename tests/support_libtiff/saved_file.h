// libtiff's reading of a file the module saved: every page's tags as
// libtiff understands them, its decoded strips, optionally its RGBA
// rendering, its Exif and GPS fields, and every warning and error libtiff
// printed on the way (a file we write must give none).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testkit {

struct SavedPage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0xFFFF;
    uint16_t compression = 0;
    uint16_t planar = 0;
    uint16_t orientation = 0;
    uint16_t fillOrder = 0;
    uint32_t group3Options = 0;  // T4Options of a Group 3 page
    uint16_t resolutionUnit = 0;
    float xResolution = -1;
    float yResolution = -1;
    uint32_t rowsPerStrip = 0;
    uint32_t strips = 0;
    bool hasNewSubfileType = false;
    uint32_t newSubfileType = 0;
    bool hasPageNumber = false;
    uint16_t pageNumber = 0;
    uint16_t pageTotal = 0;
    std::vector<uint16_t> extraSamples;
    std::vector<uint16_t> colorMap;  // red, green, blue; 2^bits each; empty when none
    uint16_t ycbcrH = 0, ycbcrV = 0, ycbcrPositioning = 0;
    std::vector<float> refBlackWhite;
    std::map<uint32_t, std::string> texts;  // ASCII tags of the page, by tag
    bool hasExif = false;
    bool hasGps = false;
    std::vector<uint8_t> samples;  // every strip decoded, in order
    std::vector<uint32_t> rgba;    // when asked: top-left first, red in the low byte
};

struct SavedFile {
    bool opened = false;
    bool bigEndian = false;
    std::vector<SavedPage> pages;
    std::vector<std::string> messages;  // libtiff's warnings and errors
};

SavedFile readSavedFile(const std::string& path, bool withRgba = false);

// Fax pages carry both T4Options and T6Options; libtiff knows only the one
// of the page's own codec and says so about the other. No other page has
// either tag, so this message is the one libtiff may print on our files.
bool isFaxOptionsNotice(const std::string& message);

// One page's Exif fields by tag, read through libtiff's Exif directory
// reading: rationals as doubles, shorts and longs as numbers, text as text.
struct ExifFields {
    bool read = false;
    std::map<uint32_t, double> numbers;
    std::map<uint32_t, std::vector<double>> arrays;
    std::map<uint32_t, std::string> texts;
    std::vector<std::string> messages;
};
ExifFields readExifFields(const std::string& path, int page = 1);
ExifFields readGpsFields(const std::string& path, int page = 1);

}  // namespace testkit
