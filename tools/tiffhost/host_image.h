// A host bitmap with pixel memory from the kernel, freed when it goes, as
// the commands that hand bitmaps to the module make them.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_kernel.h"

class HostImage {
public:
    HostImage() = default;
    ~HostImage() { release(); }
    HostImage(const HostImage&) = delete;
    HostImage& operator=(const HostImage&) = delete;

    // Describes and allocates the bitmap (pixels cleared); false when the
    // kernel refuses.
    bool allocate(int32_t width, int32_t height, int32_t bitsPerPixel) {
        release();
        if (!hostInitBitmap(&bitmap_, width, height, bitsPerPixel)) return false;
        allocated_ = hostAllocBitmap(&bitmap_, 1) == 1;
        return allocated_;
    }
    // Stores packed rows of rowBytes each, one by one.
    bool putRows(const uint8_t* rows, size_t rowBytes) {
        std::vector<uint8_t> line(size_t(bitmap_.bytesPerLine), 0);
        for (int32_t y = 0; y < bitmap_.height; ++y) {
            std::copy(rows + size_t(y) * rowBytes, rows + size_t(y + 1) * rowBytes, line.begin());
            if (hostPutRows(&bitmap_, line.data(), y, uint32_t(line.size())) < 1) return false;
        }
        return true;
    }
    void release() {
        if (allocated_) hostFreeBitmap(&bitmap_);
        allocated_ = false;
    }
    HostBitmap* get() { return &bitmap_; }

private:
    HostBitmap bitmap_{};
    bool allocated_ = false;
};
