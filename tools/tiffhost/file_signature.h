// The first bytes of a file as a TIFF header names them: whether the file
// is a TIFF file at all, and its byte order. tiffhost reads nothing else of
// a TIFF file itself; the module does the rest.
#pragma once

#include <string>

enum class TiffSignature {
    None,          // not a TIFF header, or the file cannot be read
    LittleEndian,  // "II"
    BigEndian,     // "MM"
};

// The signature of the file's first four bytes: "II" or "MM" followed by
// the version word 42 or 12622 in that byte order. Read through the host.
TiffSignature readTiffSignature(const std::string& file);
