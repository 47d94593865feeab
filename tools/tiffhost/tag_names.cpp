/*
 * Turns the numeric tag and field type codes of a TIFF directory into printable names through two
 * constant tables. Tag numbers are sparse, so each name is stored beside its number and searched
 * for; type numbers run densely from 1, so the number itself is the index. Both lookups return
 * string literals, which live as long as the program and must not be freed, or null for an
 * unlisted number, so test the result before printing it. Nothing here changes at run time, so
 * calls need no order or locking.
 */
#include "tag_names.h"


namespace {

struct TagName {
    // Unsigned, because private tags such as 34853 exceed the signed 16-bit maximum of 32767.
    uint16_t tag;
    const char* name;
};

// Baseline and extension tags of TIFF 6.0, and the pointers and private
// tags that files commonly carry; ascending.
constexpr TagName kTagNames[] = {
    {254, "NewSubfileType"},        {255, "SubfileType"},
    {256, "ImageWidth"},            {257, "ImageLength"},
    {258, "BitsPerSample"},         {259, "Compression"},
    {262, "PhotometricInterpretation"}, {263, "Threshholding"},
    {264, "CellWidth"},             {265, "CellLength"},
    {266, "FillOrder"},             {269, "DocumentName"},
    {270, "ImageDescription"},      {271, "Make"},
    {272, "Model"},                 {273, "StripOffsets"},
    {274, "Orientation"},           {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},          {279, "StripByteCounts"},
    {280, "MinSampleValue"},        {281, "MaxSampleValue"},
    {282, "XResolution"},           {283, "YResolution"},
    {284, "PlanarConfiguration"},   {285, "PageName"},
    {286, "XPosition"},             {287, "YPosition"},
    {288, "FreeOffsets"},           {289, "FreeByteCounts"},
    {290, "GrayResponseUnit"},      {291, "GrayResponseCurve"},
    {292, "T4Options"},             {293, "T6Options"},
    {296, "ResolutionUnit"},        {297, "PageNumber"},
    {301, "TransferFunction"},      {305, "Software"},
    {306, "DateTime"},              {315, "Artist"},
    {316, "HostComputer"},          {317, "Predictor"},
    {318, "WhitePoint"},            {319, "PrimaryChromaticities"},
    {320, "ColorMap"},              {321, "HalftoneHints"},
    {322, "TileWidth"},             {323, "TileLength"},
    {324, "TileOffsets"},           {325, "TileByteCounts"},
    {330, "SubIFDs"},               {332, "InkSet"},
    {333, "InkNames"},              {334, "NumberOfInks"},
    {336, "DotRange"},              {337, "TargetPrinter"},
    {338, "ExtraSamples"},          {339, "SampleFormat"},
    {340, "SMinSampleValue"},       {341, "SMaxSampleValue"},
    {342, "TransferRange"},         {512, "JPEGProc"},
    {513, "JPEGInterchangeFormat"}, {514, "JPEGInterchangeFormatLength"},
    {529, "YCbCrCoefficients"},     {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"},      {532, "ReferenceBlackWhite"},
    {700, "XMP"},                   {33432, "Copyright"},
    {33723, "IPTC"},                {34377, "Photoshop"},
    {34665, "ExifIFD"},             {34675, "ICCProfile"},
    {34853, "GPSInfo"},
};

// Types 1..12 of TIFF 6.0, and 13, the IFD offset of later extensions.
constexpr const char* kTypeNames[14] = {nullptr,     "BYTE",  "ASCII",     "SHORT",  "LONG",
                                        "RATIONAL",  "SBYTE", "UNDEFINED", "SSHORT", "SLONG",
                                        "SRATIONAL", "FLOAT", "DOUBLE",    "IFD"};

}  // namespace

const char* tagName(uint16_t tag) {
    // A linear scan that does not depend on the table's ascending order; were a number listed
    // twice, the first entry would win.
    for (const TagName& t : kTagNames)
        if (t.tag == tag) return t.name;
    // Reached after the whole table was compared: 260, for example, falls between the entries 259
    // and 262.
    return nullptr;
}

// The bound must stay equal to the array's length. Type 0 passes the test and gets its null from
// the unused first slot, 13 reads the last slot, and 14 is answered without touching the array.
const char* fieldTypeName(uint16_t type) { return type < 14 ? kTypeNames[type] : nullptr; }
