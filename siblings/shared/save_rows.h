// The rows of a save request, fetched through the host's three callbacks:
// beginRows makes the working bitmap at the asked depth, its row buffer and
// its palette block; getRow puts one row in the row buffer; endRows, called
// once when this object goes (also after a failed beginRows), releases
// them. Rows are fetched in file order: the first row written is the last
// stored one when the bitmap is stored bottom-up.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/save_requests.h"

class SaveRows {
public:
    explicit SaveRows(SaveRequest& request)
        : request_(request), conversionFlags_(request.conversionFlags) {}
    ~SaveRows();
    SaveRows(const SaveRows&) = delete;
    SaveRows& operator=(const SaveRows&) = delete;

    // Conversion flags the host is not to apply (before begin).
    void clearConversionFlags(uint32_t flags) { conversionFlags_ &= ~flags; }

    // beginRows at the depth. FLT_OK; its answer when below 1;
    // FLT_ERR_PARAMETER when it answered success without a working bitmap
    // or row buffer, or with a working bitmap of no rows or columns or of
    // another depth (rows are read at the depth asked for).
    [[nodiscard]] Status begin(int32_t bitsPerPixel);

    const HostBitmap& working() const { return *working_; }
    uint32_t width() const { return static_cast<uint32_t>(working_->width); }
    uint32_t height() const { return static_cast<uint32_t>(working_->height); }

    // Palette entry i (0..255) of the palette block: blue, green, red; null
    // when the host gave no block.
    const uint8_t* paletteEntry(uint32_t i) const {
        return palette_ ? palette_ + kPaletteHeaderBytes + 4 * i : nullptr;
    }

    // Row `index` of the file (0 = first written) into the row buffer.
    // FLT_OK, or getRow's answer when it is not 1.
    [[nodiscard]] Status fetch(uint32_t index, const uint8_t*& row);

private:
    static constexpr uint32_t kPaletteHeaderBytes = 8;

    SaveRequest& request_;
    uint32_t conversionFlags_;
    HostBitmap* working_ = nullptr;
    uint8_t* rowBuffer_ = nullptr;
    uint8_t* palette_ = nullptr;
    bool begun_ = false;
};
