/*
 * Prints one page record as a block of labelled lines. The helpers turn the numeric codes into
 * words, and nearly every code is printed beside its words, so a value the tables do not know can
 * still be read from the output. printFileInfo keeps no state between calls and takes the note on
 * the page count ready-made from the caller.
 */
#include "info_printer.h"

#include <string>

#include "host/format_codes.h"

namespace {

// The Orientation value behind a view perspective, with the row and column
// order it stands for; the perspective codes are those fltInfo reports.
const char* describePerspective(uint32_t perspective) {
    // The codes do not follow the TIFF Orientation numbers: code 2 is Orientation 4 and code 3 is
    // Orientation 3. Code 6 has no entry and prints as "unknown".
    switch (perspective) {
    case 0: return "row 0 top, col 0 lhs";
    case 1: return "row 0 top, col 0 rhs";
    case 2: return "row 0 bottom, col 0 lhs";
    case 3: return "row 0 bottom, col 0 rhs";
    case 4: return "row 0 rhs, col 0 top";
    case 5: return "row 0 lhs, col 0 top";
    case 7: return "row 0 rhs, col 0 bottom";
    case 8: return "row 0 lhs, col 0 bottom";
    default: return "unknown";
    }
}

const char* describeColorOrder(int32_t order) {
    switch (order) {
    case 0: return "more than 16 bits per pixel";
    case 1: return "at most 16 bits per pixel";
    case 2: return "gray deeper than 8 bits";
    default: return "unknown";
    }
}

bool isUncompressedFormat(uint32_t format) {
    return format == FMT_TIF || format == FMT_TIF_CMYK || format == FMT_TIF_YCC ||
           format == FMT_TIF_EXIF || format == FMT_TIF_EXIF_YCC;
}

// The record's name field, which need not be terminated.
std::string compressionName(const FileInfoRecord& info) {
    // The length test comes before the byte is read, so a name that fills the whole field ends at
    // the field's size.
    const char* name = info.compressionName;
    size_t length = 0;
    while (length < sizeof info.compressionName && name[length]) ++length;
    return std::string(name, length);
}

std::string describeFlags(uint32_t flags) {
    std::string text;
    auto add = [&text](const char* what) {
        if (!text.empty()) text += ", ";
        text += what;
    };
    if (flags & INFO_CCITT_FAX) add("CCITT Group 3 or 4");
    if (flags & INFO_GRAY_WITHOUT_COLORMAP) add("gray without colour map");
    // However many unknown bits are set, they add one entry; the hexadecimal value beside it shows
    // which they are.
    if (flags & ~uint32_t(INFO_CCITT_FAX | INFO_GRAY_WITHOUT_COLORMAP)) add("other bits");
    return text.empty() ? "none" : text;
}

}  // namespace

void printFileInfo(std::ostream& out, const FileInfoRecord& info, const std::string& countNote) {
    std::string name = compressionName(info);
    // An empty name is expected for uncompressed formats and reads "None"; for other formats the
    // gap itself is shown.
    if (name.empty()) name = isUncompressedFormat(info.format) ? "None" : "(not named)";
    const char* format = formatName(info.format);

    out << "TIFF Directory " << info.pageNumber << "\n";
    out << "  Image Width: " << info.width << " Image Length: " << info.height << "\n";
    out << "  Bits/Pixel: " << info.bitsPerPixel << "\n";
    out << "  Compression Scheme: " << name << "\n";
    out << "  Format: " << (format ? format : "unknown") << " (" << info.format << ")\n";
    out << "  Resolution: " << info.xResolution << ", " << info.yResolution
        << " pixels/inch\n";
    out << "  Orientation: " << describePerspective(info.viewPerspective) << " (view perspective "
        << info.viewPerspective << ")\n";
    out << "  Color Order: " << info.colorOrder << " (" << describeColorOrder(info.colorOrder)
        << ")\n";
    out << "  Image Size: " << info.imageSize << " bytes\n";
    // std::hex stays in force on a stream, so std::dec has to follow, or the page numbers below
    // and the next page's sizes would come out in hexadecimal.
    out << "  Info Flags: 0x" << std::hex << info.infoFlags << std::dec << " ("
        << describeFlags(info.infoFlags) << ")\n";
    out << "  Page Number: " << info.pageNumber << ", Total Pages: " << info.totalPages
        << " (" << countNote << ")\n";
}
