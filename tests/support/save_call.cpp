/*
 * Acts as the host for a save under test. A HostPicture supplies a bitmap; a SaveCall builds a
 * request round one and makes itself the thread's current call, which is how the static callbacks
 * reach its state. A save then goes through beginRows, which picks the working bitmap and fills
 * the row buffer and palette block, getRow, which checks that those same two buffers come back to
 * it, and endRows. The save has to run on the thread that built the SaveCall, while that object
 * lives.
 */
#include "support/save_call.h"

#include <algorithm>
#include <cstddef>

#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"

namespace testkit {
namespace {

thread_local SaveCall* current = nullptr;

constexpr size_t kPaletteHeaderBytes = 8;

}  // namespace

HostPicture::HostPicture(int32_t width, int32_t height, int32_t depth,
                         const std::vector<uint8_t>& rows, const std::vector<Rgb>& palette) {
    // On this return both flags are still false, so the destructor frees nothing.
    if (!hostInitBitmap(&bitmap_, width, height, depth) || hostAllocBitmap(&bitmap_, 1) != 1) return;
    allocated_ = ready_ = true;
    // Packed rows and bitmap lines can differ in length: 10 pixels of 1 bit take (10 + 7) / 8 = 2
    // bytes, copied to the front of a zeroed line of bytesPerLine bytes.
    const size_t rowBytes = (size_t(width) * size_t(depth) + 7) / 8;
    std::vector<uint8_t> line(size_t(bitmap_.bytesPerLine), 0);
    for (int32_t y = 0; y < height && rows.size() >= (size_t(y) + 1) * rowBytes; ++y) {
        std::copy_n(rows.begin() + std::ptrdiff_t(size_t(y) * rowBytes), rowBytes, line.begin());
        ready_ = ready_ && hostPutRows(&bitmap_, line.data(), y, uint32_t(line.size())) >= 1;
    }
    if (palette.empty()) return;
    std::vector<uint8_t> entries(256 * 4, 0);
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        entries[4 * i] = palette[i][2];
        entries[4 * i + 1] = palette[i][1];
        entries[4 * i + 2] = palette[i][0];
    }
    bitmap_.palette = hostCreatePalette(entries.data(), int32_t(palette.size()));
    bitmap_.colorCount = int32_t(palette.size());
}

HostPicture::~HostPicture() {
    if (allocated_) hostFreeBitmap(&bitmap_);
}

SaveCall::SaveCall(const std::string& path, HostBitmap& bitmap, int32_t bitsPerPixel,
                   int32_t format)
    : path_(path), bitmap_(bitmap), previous_(current) {
    current = this;
    request_.fileName = path_.c_str();
    request_.bitmap = &bitmap_;
    request_.bitsPerPixel = bitsPerPixel;
    request_.format = format;
    request_.options.pageNumber = 1;
    request_.beginRows = &SaveCall::beginRows;
    request_.getRow = &SaveCall::getRow;
    request_.endRows = &SaveCall::endRows;
}

// Putting back the previous call lets SaveCalls nest, provided they are destroyed in the reverse
// order of their making.
SaveCall::~SaveCall() { current = previous_; }

// The flag is kept apart from the list, so an empty list given here still replaces the bitmap's
// palette.
SaveCall& SaveCall::palette(const std::vector<Rgb>& entries) {
    palette_ = entries;
    paletteGiven_ = true;
    return *this;
}

SaveCall& SaveCall::workingFor(int32_t depth, HostBitmap& working) {
    workingDepth_ = depth;
    working_ = &working;
    return *this;
}

SaveCall& SaveCall::beginAnswer(int32_t answer) {
    beginAnswer_ = answer;
    return *this;
}

// nth is compared with the number of rows recorded since the last reset, so 0 matches no call.
SaveCall& SaveCall::rowAnswerAt(uint32_t nth, int32_t answer) {
    rowFailureAt_ = nth;
    rowFailure_ = answer;
    return *this;
}

SaveCall& SaveCall::conversionFlags(uint32_t flags) {
    request_.conversionFlags = flags;
    return *this;
}

SaveCall& SaveCall::reset() {
    begins_ = ends_ = 0;
    depthAsked_ = 0;
    rowsFetched_.clear();
    return *this;
}

int32_t FLT_CDECL SaveCall::beginRows(HostBitmap* bitmap, HostBitmap** working,
                                      int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer,
                                      int32_t one, uint32_t, uint32_t, uint8_t** paletteBlock) {
    SaveCall& call = *current;
    ++call.begins_;
    call.depthAsked_ = bitsPerPixel;
    if (bitmap != &call.bitmap_ || !working || !flags || !rowBuffer || !paletteBlock || one != 1)
        return FLT_ERR_PARAMETER;
    if (call.beginAnswer_ != 1) return call.beginAnswer_;
    // The bitmap's own depth comes first: with a 24-bit bitmap and workingFor(8, w), a request for
    // 24 gets the bitmap, 8 gets w, and 1 gets null and so the refusal below.
    HostBitmap* chosen = bitsPerPixel == bitmap->bitsPerPixel ? bitmap
                         : bitsPerPixel == call.workingDepth_ ? call.working_
                                                              : nullptr;
    if (!chosen) return 0;
    *working = chosen;
    // Long enough for a line of either bitmap, as getRow has the working bitmap's whole line
    // copied here.
    call.rowBuffer_.assign(size_t(std::max(bitmap->bytesPerLine, chosen->bytesPerLine)), 0);
    *rowBuffer = call.rowBuffer_.data();

    // Two words saving does not read, then 256 entries of blue, green, red
    // and a byte that saving ignores.
    call.paletteBlock_.assign(kPaletteHeaderBytes + 256 * 4, 0xEE);
    uint8_t* entries = call.paletteBlock_.data() + kPaletteHeaderBytes;
    // Entries past the end of a short list keep the 0xEE filler, as does the fourth byte of every
    // entry.
    if (call.paletteGiven_) {
        for (size_t i = 0; i < call.palette_.size() && i < 256; ++i) {
            entries[4 * i] = call.palette_[i][2];
            entries[4 * i + 1] = call.palette_[i][1];
            entries[4 * i + 2] = call.palette_[i][0];
        }
    } else {
        std::vector<uint8_t> kernel(256 * 4);
        if (kernelPaletteEntries(bitmap->palette, kernel.data(), nullptr))
            for (size_t i = 0; i < 256; ++i) std::copy_n(&kernel[4 * i], 3, &entries[4 * i]);
    }
    *paletteBlock = call.paletteBlock_.data();
    return 1;
}

int32_t FLT_CDECL SaveCall::getRow(HostBitmap* bitmap, HostBitmap* working, uint8_t* destination,
                                   int32_t row, int32_t one, uint32_t flags, uint32_t, uint32_t,
                                   uint8_t* paletteBlock) {
    SaveCall& call = *current;
    // Recorded ahead of the checks, so a refused fetch also counts towards the nth call of
    // rowAnswerAt.
    call.rowsFetched_.push_back(row);
    if (bitmap != &call.bitmap_ || !working || destination != call.rowBuffer_.data() ||
        paletteBlock != call.paletteBlock_.data() || one != 1)
        return FLT_ERR_PARAMETER;
    if (call.rowsFetched_.size() == call.rowFailureAt_) return call.rowFailure_;
    if (row < 0 || row >= working->height) return FLT_ERR_RANGE;
    hostGetRows(working, destination, row, uint32_t(working->bytesPerLine));
    if (working->bitsPerPixel == 24 && (flags & CONV_BGR))
        for (int32_t x = 0; x < working->width; ++x) std::swap(destination[3 * x], destination[3 * x + 2]);
    return 1;
}

// Clears the caller's pointers, while the buffers themselves stay allocated until the next
// beginRows refills them or the SaveCall goes.
int32_t FLT_CDECL SaveCall::endRows(HostBitmap* bitmap, HostBitmap** working, uint32_t* flags,
                                    uint8_t** rowBuffer, uint8_t** paletteBlock) {
    SaveCall& call = *current;
    ++call.ends_;
    if (bitmap != &call.bitmap_ || !working || !flags || !rowBuffer || !paletteBlock)
        return FLT_ERR_PARAMETER;
    *working = nullptr;
    *rowBuffer = nullptr;
    *paletteBlock = nullptr;
    return 1;
}

}  // namespace testkit
