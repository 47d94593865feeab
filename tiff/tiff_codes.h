// The numbers of TIFF 6.0 that the module compares and writes: tags, field
// types, compressions, photometric interpretations and the other small
// enumerations. Named once here so that no reader or writer spells a bare
// number. Names follow the published tag names, without any library's
// prefixes, so that this header can sit beside libtiff's in a test.
#pragma once

#include <cstdint>

namespace tiff {

// Tags of the page IFD, the Exif and GPS links and the private tags.
enum Tag : uint16_t {
    kNewSubfileType = 254,
    kSubfileType = 255,
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometricInterpretation = 262,
    kFillOrder = 266,
    kDocumentName = 269,
    kImageDescription = 270,
    kMake = 271,
    kModel = 272,
    kStripOffsets = 273,
    kOrientation = 274,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfiguration = 284,
    kPageName = 285,
    kT4Options = 292,
    kT6Options = 293,
    kResolutionUnit = 296,
    kPageNumber = 297,
    kSoftware = 305,
    kDateTime = 306,
    kArtist = 315,
    kHostComputer = 316,
    kPredictor = 317,
    kColorMap = 320,
    kTileWidth = 322,
    kTileLength = 323,
    kTileOffsets = 324,
    kTileByteCounts = 325,
    kSubIfds = 330,
    kExtraSamples = 338,
    kSampleFormat = 339,
    kYcbcrCoefficients = 529,
    kYcbcrSubsampling = 530,
    kYcbcrPositioning = 531,
    kReferenceBlackWhite = 532,
    kCopyright = 33432,
    kPrivateOrientation = 33465,
    kPrivateCompression = 33466,
    kPrivateStripOrder = 33467,
    kExifIfd = 34665,
    kGpsIfd = 34853,
};

// Field types and the size of one value of each.
enum FieldType : uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSByte = 6,
    kUndefined = 7,
    kSShort = 8,
    kSLong = 9,
    kSRational = 10,
    kFloat = 11,
    kDouble = 12,
};

// Bytes of one value of a field type; 0 for a type outside 1..12.
constexpr uint32_t fieldTypeSize(uint32_t type) {
    switch (type) {
    case kByte: case kAscii: case kSByte: case kUndefined: return 1;
    case kShort: case kSShort: return 2;
    case kLong: case kSLong: case kFloat: return 4;
    case kRational: case kSRational: case kDouble: return 8;
    default: return 0;
    }
}

// Compression values.
enum Compression : int32_t {
    kUncompressed = 1,
    kModifiedHuffman = 2,
    kCcittGroup3 = 3,
    kCcittGroup4 = 4,
    kLzw = 5,
    kOldJpeg = 6,  // JPEG, old and new style, and the JBIG variant: for other filters
    kJpeg = 7,
    kPrivateA = 33001,
    kPackBits = 32773,
    kJbig = 34661,
    kJbigVariant = 34709,
    kPrivateB = 34710,
};

// PhotometricInterpretation values.
enum Photometric : int32_t {
    kWhiteIsZero = 0,
    kBlackIsZero = 1,
    kRgb = 2,
    kPalette = 3,
    kTransparencyMask = 4,
    kSeparated = 5,
    kYcbcr = 6,
    kCieLab = 8,
};

// PlanarConfiguration values.
enum PlanarConfiguration : int32_t {
    kContiguous = 1,
    kSeparate = 2,
};

// FillOrder values.
enum FillOrder : int32_t {
    kMsbFirst = 1,
    kLsbFirst = 2,
};

// Predictor values.
enum Predictor : int32_t {
    kNoPredictor = 1,
    kHorizontalDifferencing = 2,
    kFloatingPointPredictor = 3,
};

// SampleFormat values.
enum SampleFormat : int32_t {
    kUnsignedInteger = 1,
    kSignedInteger = 2,
    kIeeeFloat = 3,
};

// ResolutionUnit values.
enum ResolutionUnit : int32_t {
    kNoUnit = 1,
    kInch = 2,
    kCentimetre = 3,
};

// Version words of the header: the standard one and the variant written
// for bilevel Group 4 documents.
constexpr uint16_t kVersion = 42;
constexpr uint16_t kVariantVersion = 12622;

}  // namespace tiff
