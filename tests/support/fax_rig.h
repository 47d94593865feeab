// The fax codec library called as the module calls it: a 1-bit host
// bitmap made from a test picture, faxEncodeStrips into a file, and
// faxDecodeStrips over strips of a file into a row collector.
//
// Like the host rig, everything that allocates through the kernel happens
// in the constructors, so that a fault sweep counts the library's own
// calls only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/fax_codec.h"
#include "support/bilevel_pictures.h"
#include "support/host_rig.h"

namespace testkit {

enum class FaxPalette {
    WhiteBlack,  // value 0 white, 1 black (as the picture's bits)
    BlackWhite,  // value 0 black: the bitmap holds the picture inverted
    None,        // no palette: values are gray levels, 0 black (inverted too)
};

// A 1-bit host bitmap showing the picture (black where its bits are 1).
class FaxBitmap {
public:
    FaxBitmap(const testing_bilevel::Picture& picture, FaxPalette palette = FaxPalette::WhiteBlack,
              bool bottomUp = false, int32_t yResolution = 196);
    ~FaxBitmap();
    FaxBitmap(const FaxBitmap&) = delete;
    FaxBitmap& operator=(const FaxBitmap&) = delete;

    HostBitmap* get() { return &bitmap_; }

private:
    HostBitmap bitmap_{};
};

// faxEncodeStrips into a new file (the strip at offset `lead`, after that
// many bytes of its own). The file is made in the constructor.
class FaxEncodeCall {
public:
    explicit FaxEncodeCall(uint32_t lead = 0);
    ~FaxEncodeCall();
    FaxEncodeCall(const FaxEncodeCall&) = delete;
    FaxEncodeCall& operator=(const FaxEncodeCall&) = delete;

    // Encodes into the file from offset `lead` on (the file is truncated
    // there first). The status; byteCount() is what the library reported.
    Status run(HostBitmap* bitmap, uint32_t kind, bool reversedBits);
    uint32_t byteCount() const { return byteCount_; }
    // The strip as written (byteCount() bytes from `lead`).
    std::vector<uint8_t> strip() const;

private:
    TempFile file_;
    uint32_t lead_;
    int32_t handle_ = -1;
    uint32_t byteCount_ = 0;
};

// One page's strips in a file, decoded by faxDecodeStrips into a 1-bit
// target bitmap through a RowCollector.
class FaxDecodeCall {
public:
    // The strips are stored one after another after 8 bytes of their own.
    FaxDecodeCall(uint32_t kind, int32_t width, int32_t height,
                  const std::vector<std::vector<uint8_t>>& strips, int32_t rowsPerStrip);
    ~FaxDecodeCall();
    FaxDecodeCall(const FaxDecodeCall&) = delete;
    FaxDecodeCall& operator=(const FaxDecodeCall&) = delete;

    FaxParameters& parameters() { return parameters_; }
    FaxStripInfo& stripInfo() { return info_; }
    std::vector<uint32_t>& offsets() { return offsets_; }
    std::vector<uint32_t>& byteCounts() { return byteCounts_; }
    // A plane bitmap: the request's host bitmap is `planes` times shorter.
    FaxDecodeCall& planes(int32_t planes);
    FaxDecodeCall& stripFlags(std::vector<uint8_t> flags);

    Status run();
    RowCollector& rows() { return collector_; }
    HostBitmap& target() { return target_; }
    // The delivered rows, packed.
    std::vector<uint8_t> bits() const;

private:
    TempFile file_;
    int32_t handle_ = -1;
    HostBitmap target_{};
    HostBitmap host_{};
    LoadRequest request_{};
    FaxParameters parameters_{};
    FaxStripInfo info_{};
    std::vector<uint32_t> offsets_;
    std::vector<uint32_t> byteCounts_;
    std::vector<uint8_t> flags_;
    bool useFlags_ = false;
    RowCollector collector_;
};

}  // namespace testkit
