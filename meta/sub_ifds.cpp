#include "meta/sub_ifds.h"

#include "tiff/tiff_codes.h"

namespace {

// Field type 13 (IFD): a LONG that holds the offset of a directory. libtiff
// writes the ExifIFD and GPSInfo pointers with it.
constexpr uint16_t kIfdType = 13;

}  // namespace

uint16_t subIfdPointerTag(CommentDirectory directory) {
    return directory == CommentDirectory::Gps ? tiff::kGpsIfd : tiff::kExifIfd;
}

Status findSubIfd(const TiffStream& stream, const Directory& page, uint16_t pointerTag,
                  Directory& subIfd) {
    IfdEntry pointer;
    Status status = findEntry(stream, page, pointerTag, pointer);
    if (status != 1) return status;
    if (pointer.type != tiff::kLong && pointer.type != kIfdType) return 0;

    uint16_t count;
    status = readEntryCount(stream, pointer.value, count);
    if (status != FLT_OK) return status;
    subIfd = Directory{pointer.value, count};
    return 1;
}
