// The host side of saving, for tests: a picture held as host rows, and a
// SaveRequest whose three row callbacks serve those rows at the picture's
// own depth, the way a host does when the bitmap already has the save
// depth. The callbacks record what the driver asks of them and can be told
// to fail.
//
// Pictures are held as the host's rows: packed at the depth, most
// significant bit first below 8 bits, 12-bit pixels two in three bytes with
// the first in the low 12 bits, 16-bit samples little-endian, colour in
// red, green, blue (and alpha) order. getRow turns 24- to 64-bit pixels
// into blue, green, red order when the driver sets CONV_BGR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/status.h"
#include "host/records.h"
#include "host/save_requests.h"

namespace testkit {

struct RowPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 8;
    std::vector<uint8_t> rows;     // height rows of rowBytes() bytes
    std::vector<uint8_t> palette;  // up to 256 entries of red, green, blue (depth <= 8)
    int32_t colorOrder = 1;        // 2: gray deeper than 8 bits
    int32_t viewPerspective = 0;
    int32_t xResolution = 72;
    int32_t yResolution = 72;

    size_t rowBytes() const { return (size_t(width) * size_t(depth) + 7) / 8; }
    const uint8_t* row(int32_t y) const { return rows.data() + size_t(y) * rowBytes(); }
};

// A picture of the size and depth with varied content (runs and noise, so
// coders meet both), a gray ramp palette below 9 bits.
RowPicture makePicture(int32_t width, int32_t height, int32_t depth, uint32_t seed = 1);
// A 24-bit picture of gentle ramps, for coding that loses detail (YCbCr).
RowPicture makeSmoothPicture(int32_t width, int32_t height);
// The same with a colour palette (depth 1 to 8).
RowPicture makePalettePicture(int32_t width, int32_t height, int32_t depth, uint32_t seed = 1);

// What the callbacks saw.
struct RowCalls {
    int beginRows = 0;
    int endRows = 0;
    std::vector<int32_t> rowsFetched;   // source row of each getRow, in call order
    uint32_t flagsAtBegin = 0;          // conversion flags beginRows found
    uint32_t flagsAtRows = 0;           // conversion flags getRow was given
    int32_t depthAsked = 0;
    uint32_t openHandlesAtBegin = 0;    // the kernel's open handles when beginRows ran
    uint32_t openHandlesAtEnd = 0;      // ... and when endRows ran
};

// A save request for one picture. The request, the callbacks' bitmaps and
// buffers live as long as the SaveRig.
class SaveRig {
public:
    SaveRig(const std::string& path, const RowPicture& picture, int32_t format);
    ~SaveRig();
    SaveRig(const SaveRig&) = delete;
    SaveRig& operator=(const SaveRig&) = delete;

    SaveRig& format(int32_t format);
    SaveRig& page(int32_t page);
    SaveRig& optionFlags(uint32_t flags);
    SaveRig& conversionFlags(uint32_t flags);
    SaveRig& comments(const CommentStore* store);
    SaveRig& extraTags(TagNode* list);
    SaveRig& second(const RowPicture* picture);
    // The depth asked for, when not the picture's (the callbacks then
    // refuse: they serve the picture's depth only).
    SaveRig& depth(int32_t depth);
    // getRow answers `answer` on its nth call (1-based); beginRows answers
    // `answer` instead of 1.
    SaveRig& failRowAt(int nth, int32_t answer);
    SaveRig& failBeginRows(int32_t answer);

    // Runs fltSave on a fresh copy of the request the setters made; the
    // request then shows what the driver left in it.
    Status run();

    // The request the next run starts from, for changes the setters do
    // not offer; and the request as the last run left it.
    SaveRequest& setup();
    SaveRequest* request() { return &request_; }
    HostBitmap& bitmap() { return bitmap_; }
    const RowCalls& calls() const { return calls_; }

    // What the callbacks serve for one bitmap (the test's own business).
    struct Source;

private:
    friend struct SaveRigCallbacks;

    std::string path_;
    std::vector<Source*> sources_;
    HostBitmap bitmap_{};
    HostBitmap secondBitmap_{};
    SaveRequest setup_{};
    SaveRequest request_{};
    RowCalls calls_;
    int failRowAt_ = 0;
    int32_t failRowAnswer_ = 1;
    int32_t beginAnswer_ = 1;
    uint32_t slot_;
};

}  // namespace testkit
