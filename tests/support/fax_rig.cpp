/*
 * Feeds test pictures to faxEncodeStrips and stored strips to faxDecodeStrips, with the bitmaps,
 * files and records those calls take. A FaxBitmap goes to FaxEncodeCall::run, which records the
 * byte count that strip() needs to read the result back. FaxDecodeCall lays strips out in a file,
 * and its run() fills the collector that bits() reads.
 */
#include "support/fax_rig.h"

#include <cstring>

namespace testkit {

using testing_bilevel::Picture;

FaxBitmap::FaxBitmap(const Picture& picture, FaxPalette palette, bool bottomUp,
                     int32_t yResolution) {
    const int32_t height = int32_t(picture.height);
    // On failure the constructor returns quietly, leaving the bitmap without rows, palette or
    // resolution.
    if (!hostInitBitmap(&bitmap_, int32_t(picture.width), height, 1) ||
        hostAllocBitmap(&bitmap_, 1) != 1)
        return;
    // A bitmap line can be longer than the picture's packed row; the bytes past rowBytes stay zero
    // and are not inverted below.
    std::vector<uint8_t> row(size_t(bitmap_.bytesPerLine), 0);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(row.data(), picture.row(uint32_t(y)), picture.rowBytes);
        if (palette != FaxPalette::WhiteBlack)
            for (size_t b = 0; b < picture.rowBytes; ++b) row[b] = uint8_t(~row[b]);
        // Bottom-up reverses the rows: with a height of 10, picture row 0 lands in bitmap row 9.
        hostPutRows(&bitmap_, row.data(), bottomUp ? height - 1 - y : y, uint32_t(row.size()));
    }
    if (palette != FaxPalette::None) {
        uint8_t entries[1024] = {};
        const uint8_t first = palette == FaxPalette::WhiteBlack ? 255 : 0;
        // Entries are four bytes apart. Three equal bytes make white (255) or black (0), and the
        // fourth stays 0.
        std::memset(entries, first, 3);
        std::memset(entries + 4, 255 - first, 3);
        bitmap_.palette = hostCreatePalette(entries, 2);
        bitmap_.colorCount = 2;
    }
    bitmap_.viewPerspective = bottomUp ? 2 : 0;
    bitmap_.xResolution = 204;
    bitmap_.yResolution = yResolution;
}

FaxBitmap::~FaxBitmap() { hostFreeBitmap(&bitmap_); }

FaxEncodeCall::FaxEncodeCall(uint32_t lead) : file_("encoded.fax"), lead_(lead) {
    handle_ = hostOpen(file_.c_str(), HOST_OPEN_CREATE, HOST_MODE_WRITE);
    const std::vector<uint8_t> zeros(lead, 0);
    if (handle_ >= 0 && lead != 0) (void)hostWrite(handle_, zeros.data(), lead);
}

FaxEncodeCall::~FaxEncodeCall() {
    if (handle_ >= 0) hostClose(handle_);
}

Status FaxEncodeCall::run(HostBitmap* bitmap, uint32_t kind, bool reversedBits) {
    // Overwritten first, so that an earlier run's count cannot pass for this one's.
    byteCount_ = 0xFFFFFFFFu;
    // strip() moves the position of the same handle, so each run has to seek back to the strip's
    // start.
    if (hostSeek(handle_, int32_t(lead_), HOST_SEEK_SET) != int32_t(lead_)) return FLT_ERR_SEEK;
    return faxEncodeStrips(nullptr, handle_, bitmap, 1, kind, 0, 0, 0, &byteCount_,
                           reversedBits ? 1 : 0, 0, 0);
}

std::vector<uint8_t> FaxEncodeCall::strip() const {
    std::vector<uint8_t> bytes(byteCount_);
    // A failed seek or a short read gives an empty vector, not a partly filled one.
    if (hostSeek(handle_, int32_t(lead_), HOST_SEEK_SET) != int32_t(lead_) ||
        hostRead(handle_, bytes.data(), byteCount_) != byteCount_)
        bytes.clear();
    return bytes;
}

FaxDecodeCall::FaxDecodeCall(uint32_t kind, int32_t width, int32_t height,
                             const std::vector<std::vector<uint8_t>>& strips, int32_t rowsPerStrip)
    : file_("strips.fax") {
    std::vector<uint8_t> bytes(8, 0);
    for (const std::vector<uint8_t>& strip : strips) {
        // Taken before the strip is appended: strips of 5 and 7 bytes get offsets 8 and 13.
        offsets_.push_back(uint32_t(bytes.size()));
        byteCounts_.push_back(uint32_t(strip.size()));
        bytes.insert(bytes.end(), strip.begin(), strip.end());
    }
    file_.write(bytes);
    handle_ = hostOpen(file_.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
    if (hostInitBitmap(&target_, width, height, 1) && width > 0 && height > 0)
        hostAllocBitmap(&target_, 1);
    request_.bitmap = &target_;
    parameters_ = FaxParameters{kind, width, height, 1, 204, 196, 0, FAX_ORIENT_TOP_LEFT};
    info_.stripWidth = width;
    info_.rowsPerStrip = rowsPerStrip;
}

FaxDecodeCall::~FaxDecodeCall() {
    if (handle_ >= 0) hostClose(handle_);
    hostFreeBitmap(&target_);
}

FaxDecodeCall& FaxDecodeCall::planes(int32_t planes) {
    // host_ gets only a description, no rows of its own; run() still decodes into target_. A
    // target of 30 rows with 3 planes gives a host bitmap of 10.
    hostInitBitmap(&host_, target_.width, target_.height / planes, 1);
    request_.bitmap = &host_;
    return *this;
}

FaxDecodeCall& FaxDecodeCall::stripFlags(std::vector<uint8_t> flags) {
    flags_ = std::move(flags);
    useFlags_ = true;
    return *this;
}

Status FaxDecodeCall::run() {
    collector_.reset(target_);
    // The pointers are taken at each run because a test may change the lists through offsets() and
    // byteCounts(), and a growing vector moves its data. The strip count follows offsets_ alone.
    info_.stripOffsets = offsets_.data();
    info_.stripByteCounts = byteCounts_.data();
    info_.stripCount = uint32_t(offsets_.size());
    return faxDecodeStrips(&request_, handle_, &parameters_, &info_, &collector_, &target_,
                           &RowCollector::callback, 1, 0, useFlags_ ? flags_.data() : nullptr);
}

std::vector<uint8_t> FaxDecodeCall::bits() const {
    return collector_.packedRows((size_t(uint32_t(target_.width)) + 7) / 8);
}

}  // namespace testkit
