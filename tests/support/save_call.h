// A SaveRequest for a host bitmap, with the host's three row callbacks
// played by this object: beginRows hands out the bitmap itself as the
// working bitmap (or one given for another depth), a row buffer and a
// palette block made from the bitmap's palette (or one given); getRow
// copies the working bitmap's rows (24-bit rows in blue, green, red order
// when the conversion flags ask for it); endRows releases. It counts the
// calls and can answer a chosen failure.
//
// One SaveCall is current per thread: the callbacks find it through the
// thread, since the request's pass-through values are 32-bit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/status.h"
#include "host/save_requests.h"

namespace testkit {

using Rgb = std::array<uint8_t, 3>;

// A host bitmap (hostInitBitmap, hostAllocBitmap) holding the given rows,
// packed (width x depth bits each, rounded up to bytes), with a palette
// made by hostCreatePalette when one is given. Freed on destruction.
class HostPicture {
public:
    HostPicture(int32_t width, int32_t height, int32_t depth, const std::vector<uint8_t>& rows,
                const std::vector<Rgb>& palette = {});
    ~HostPicture();
    HostPicture(const HostPicture&) = delete;
    HostPicture& operator=(const HostPicture&) = delete;

    bool ready() const { return ready_; }
    HostBitmap& bitmap() { return bitmap_; }

private:
    HostBitmap bitmap_{};
    bool allocated_ = false;
    bool ready_ = false;
};

class SaveCall {
public:
    SaveCall(const std::string& path, HostBitmap& bitmap, int32_t bitsPerPixel,
             int32_t format = 0);
    ~SaveCall();
    SaveCall(const SaveCall&) = delete;
    SaveCall& operator=(const SaveCall&) = delete;

    // The palette block's entries (red, green, blue here) instead of the
    // bitmap's palette.
    SaveCall& palette(const std::vector<Rgb>& entries);
    // The working bitmap beginRows hands out for a depth other than the
    // bitmap's own (without one, such a depth is refused with 0).
    SaveCall& workingFor(int32_t depth, HostBitmap& working);
    // beginRows answers this instead of succeeding.
    SaveCall& beginAnswer(int32_t answer);
    // The nth getRow call (1-based) answers this instead of 1.
    SaveCall& rowAnswerAt(uint32_t nth, int32_t answer);
    SaveCall& conversionFlags(uint32_t flags);
    // Counts and recorded rows forgotten, for another call.
    SaveCall& reset();

    SaveRequest* request() { return &request_; }
    uint32_t begins() const { return begins_; }
    uint32_t ends() const { return ends_; }
    int32_t depthAsked() const { return depthAsked_; }
    // The source row of each getRow call, in order.
    const std::vector<int32_t>& rowsFetched() const { return rowsFetched_; }

private:
    static int32_t FLT_CDECL beginRows(HostBitmap* bitmap, HostBitmap** working,
                                       int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer,
                                       int32_t one, uint32_t, uint32_t, uint8_t** paletteBlock);
    static int32_t FLT_CDECL getRow(HostBitmap* bitmap, HostBitmap* working, uint8_t* destination,
                                    int32_t row, int32_t one, uint32_t flags, uint32_t, uint32_t,
                                    uint8_t* paletteBlock);
    static int32_t FLT_CDECL endRows(HostBitmap* bitmap, HostBitmap** working, uint32_t* flags,
                                     uint8_t** rowBuffer, uint8_t** paletteBlock);

    std::string path_;
    HostBitmap& bitmap_;
    SaveRequest request_{};
    std::vector<Rgb> palette_;
    bool paletteGiven_ = false;
    int32_t workingDepth_ = 0;
    HostBitmap* working_ = nullptr;
    int32_t beginAnswer_ = 1;
    uint32_t rowFailureAt_ = 0;
    int32_t rowFailure_ = 1;
    std::vector<uint8_t> rowBuffer_;
    std::vector<uint8_t> paletteBlock_;
    uint32_t begins_ = 0;
    uint32_t ends_ = 0;
    int32_t depthAsked_ = 0;
    std::vector<int32_t> rowsFetched_;
    SaveCall* previous_ = nullptr;
};

}  // namespace testkit
