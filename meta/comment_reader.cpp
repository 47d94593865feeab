#include "meta/comment_reader.h"

#include <cstring>

#include "qxtif/host_kernel.h"
#include "host/sizes.h"
#include "meta/comment_catalogue.h"
#include "meta/page_file.h"
#include "meta/sub_ifds.h"
#include "tiff/byte_order.h"
#include "tiff/ifd_values.h"
#include "tiff/tiff_codes.h"

namespace {

constexpr uint16_t kFocalPlaneResolutionUnit = 41488;

// The size the host is told for the entry's value of this kind.
uint64_t returnedSize(CommentKind kind, const IfdEntry& entry) {
    switch (kind) {
    case CommentKind::Bytes: return entry.count;
    case CommentKind::Rationals: return uint64_t(entry.count) * 8;
    case CommentKind::OneShort: return 2;
    case CommentKind::ShortArray: return uint64_t(entry.count) * 2;
    }
    return 0;
}

bool typeFitsKind(CommentKind kind, uint16_t type) {
    switch (kind) {
    case CommentKind::Bytes:
        return type == tiff::kByte || type == tiff::kAscii || type == tiff::kUndefined;
    case CommentKind::Rationals: return type == tiff::kRational || type == tiff::kSRational;
    case CommentKind::OneShort:
    case CommentKind::ShortArray: return type == tiff::kShort;
    }
    return false;
}

// Whether a value of this kind and size sits in the entry's value field.
bool inValueField(CommentKind kind, uint64_t size) {
    return kind == CommentKind::OneShort || (kind != CommentKind::Rationals && size <= 4);
}

// The first 16-bit value of a SHORT entry's value field, as if its count
// were 1. The field of a big-endian entry with more than two values was
// converted as one 32-bit word, which put those 16 bits on top.
uint16_t firstShortOfField(const IfdEntry& entry, bool bigEndian) {
    return static_cast<uint16_t>(bigEndian && entry.count > 2 ? entry.value >> 16 : entry.value);
}

// Converts the numbers read from a big-endian file to host order: only the
// whole 32-bit or 16-bit numbers that the buffer received.
void valuesToHostOrder(CommentKind kind, uint8_t* buffer, uint32_t bytes) {
    if (kind == CommentKind::Rationals) swapValueArray(buffer, tiff::kLong, bytes / 4);
    else if (kind == CommentKind::ShortArray) swapValueArray(buffer, tiff::kShort, bytes / 2);
}

// A focal-plane resolution stored per centimetre becomes one per inch, by
// the directory's FocalPlaneResolutionUnit; the buffer holds the whole
// rational in host order.
Status focalPlanePerInch(const TiffStream& stream, const Directory& exif,
                         const IfdEntry& resolution, uint8_t* buffer) {
    IfdEntry unit;
    const Status found = findEntry(stream, exif, kFocalPlaneResolutionUnit, unit);
    if (found != 1) return found < 0 ? found : FLT_OK;
    if (unit.count != 1 || unit.type != tiff::kShort || resolution.count != 1)
        return FLT_ERR_COMMENT_TYPE;
    if (static_cast<uint16_t>(unit.value) != tiff::kCentimetre) return FLT_OK;

    Rational r;
    std::memcpy(&r, buffer, sizeof r);
    // Both terms below 2^24, so that the products stay within 32 bits.
    if (r.numerator >= (1u << 24) || r.denominator >= (1u << 24)) {
        r.numerator >>= 8;
        r.denominator >>= 8;
    }
    r.numerator *= 254;
    r.denominator *= 100;
    std::memcpy(buffer, &r, sizeof r);
    return FLT_OK;
}

Status returnValue(const CommentRequest& request, const TiffStream& stream,
                   const Directory& directory, const IfdEntry& entry, CommentKind kind) {
    const uint64_t size = returnedSize(kind, entry);
    const bool inField = inValueField(kind, size);
    const bool typeFits = typeFitsKind(kind, entry.type);
    // A value of the kind's type that does not fit in the file is damage,
    // whether or not the host asks for its bytes yet.
    if (size > kMaxHostSize ||
        (typeFits && !inField && size != 0 && !fitsInFile(stream, entry.value, size)))
        return FLT_ERR_READ;
    if (!request.buffer) return static_cast<Status>(size);
    if (!typeFits) return FLT_ERR_COMMENT_TYPE;

    const uint32_t n =
        static_cast<uint32_t>(request.bufferSize < size ? request.bufferSize : size);
    if (kind == CommentKind::OneShort) {
        const uint16_t value = firstShortOfField(entry, stream.bigEndian());
        std::memcpy(request.buffer, &value, n);
        return static_cast<Status>(size);
    }
    if (inField) {
        // Bytes in file order; SHORT values already in host order.
        std::memcpy(request.buffer, &entry.value, n);
    } else {
        const Status status = readAt(stream, entry.value, request.buffer, n);
        if (status != FLT_OK) return status;
        if (stream.bigEndian()) valuesToHostOrder(kind, request.buffer, n);
    }
    const bool focalPlane = request.commentId == CMT_EXIF_FOCAL_PLANE_XRES ||
                            request.commentId == CMT_EXIF_FOCAL_PLANE_YRES;
    if (focalPlane && n >= sizeof(Rational)) {
        const Status status = focalPlanePerInch(stream, directory, entry, request.buffer);
        if (status != FLT_OK) return status;
    }
    return static_cast<Status>(size);
}

}  // namespace

Status readComment(const CommentRequest& request) {
    const uint32_t id = request.commentId;
    uint32_t tag;
    if (!commentTag(id, tag)) return FLT_ERR_PARAMETER;

    PageFile file;
    Status status = file.open(request.fileName, HOST_OPEN_READ, HOST_MODE_READ,
                              request.options.pageNumber);
    if (status != FLT_OK) return status;
    const TiffStream& stream = file.stream();

    Directory directory = file.page();
    const CommentDirectory where = commentDirectory(id);
    if (where != CommentDirectory::PageIfd) {
        status = findSubIfd(stream, file.page(), subIfdPointerTag(where), directory);
        if (status != 1) return status;
        // The sub-directory's count is taken as a signed 16-bit number.
        if (static_cast<int16_t>(directory.entryCount) <= 0) return 0;
    }

    IfdEntry entry;
    status = findEntry(stream, directory, static_cast<uint16_t>(tag), entry);
    if (status != 1) return status;
    const CommentRecord* record = commentRecord(id);
    return returnValue(request, stream, directory, entry,
                       record ? commentKind(*record) : CommentKind::Bytes);
}
