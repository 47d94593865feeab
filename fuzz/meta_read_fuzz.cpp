// fltComment and fltGetTag on any bytes: every comment id and a set of tags
// (with one tag number taken from the input) of the page that the first
// input byte picks, first for the size, then into a buffer of at most
// 64 KB (the mode also picks a smaller one). The rest of the input is the
// file. A size beyond what a value can have, or a value written past the
// buffer, aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_checks.h"
#include "memory_file.h"
#include "meta/comment_catalogue.h"
#include "qxtif/entry_points.h"
#include "tiff/tiff_codes.h"

namespace {

constexpr uint32_t kMaxBuffer = 1 << 16;
constexpr uint8_t kGuard = 0xA7;

// A buffer of `size` bytes followed by guard bytes that must stay intact.
class GuardedBuffer {
public:
    explicit GuardedBuffer(uint32_t size) : bytes_(size + 16, kGuard), size_(size) {}
    uint8_t* data() { return bytes_.data(); }
    void checkGuard() const {
        for (size_t i = size_; i < bytes_.size(); ++i)
            if (bytes_[i] != kGuard) std::abort();
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t size_;
};

void readComments(int32_t page, bool cut) {
    for (uint32_t id = 0; id <= kLastCommentId; ++id) {
        CommentRequest request = {};
        request.fileName = "fuzz.tif";
        request.commentId = id;
        request.options.pageNumber = page;
        const int32_t size = fltComment(&request);
        if (commentDirectory(id) == CommentDirectory::None && size != FLT_ERR_PARAMETER) std::abort();
        if (size <= 0) continue;
        uint32_t room = uint32_t(size) < kMaxBuffer ? uint32_t(size) : kMaxBuffer;
        if (cut) room /= 2;
        GuardedBuffer buffer(room);
        request.buffer = buffer.data();
        request.bufferSize = room;
        const int32_t again = fltComment(&request);
        if (again > 0 && again != size) std::abort();
        buffer.checkGuard();
    }
}

void readTag(int32_t page, uint16_t tag) {
    uint16_t type = 0;
    uint32_t count = 0;
    TagRequest request = {};
    request.fileName = "fuzz.tif";
    request.tagNumber = tag;
    request.typeOut = &type;
    request.countOut = &count;
    request.options.pageNumber = page;
    if (fltGetTag(&request) != 1) return;
    const uint64_t size = uint64_t(count) * tiff::fieldTypeSize(type);
    if (size > kMaxBuffer) return;
    GuardedBuffer buffer{uint32_t(size)};
    request.typeOut = nullptr;
    request.countOut = nullptr;
    request.buffer = buffer.data();
    if (fltGetTag(&request) > 1) std::abort();
    buffer.checkGuard();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    FuzzLeakCheck leaks;
    MemoryFile file(data + 1, size - 1);
    const int32_t page = mode & 0x7;

    readComments(page, mode & 0x8);
    const uint16_t fromInput = size >= 3 ? uint16_t(data[size - 2] | data[size - 1] << 8) : 0;
    for (uint16_t tag : {uint16_t(tiff::kImageWidth), uint16_t(tiff::kBitsPerSample),
                         uint16_t(tiff::kStripOffsets), uint16_t(tiff::kXResolution),
                         uint16_t(tiff::kPageNumber), uint16_t(tiff::kExifIfd), uint16_t(700),
                         fromInput})
        readTag(page, tag);
    if (file.openCount() != 0) std::abort();
    return 0;
}
