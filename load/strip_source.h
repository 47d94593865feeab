// The stored bytes of a page as one sequence, strip after strip (or tile
// after tile), for readers that ask for pieces of any size. All reading
// goes through one ByteRange with a staging buffer: blocks of the strip
// (and of the strips that follow it directly in the file) are read at
// once and the pieces served from them.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/byte_range.h"
#include "load/page_reader.h"

// Bytes of the staging buffer that strip pages are read through (measured:
// 256 KB reads beat 64 and 128 KB on 48 MB pages; no more than the file).
constexpr uint32_t kStripStaging = 256 * 1024;
inline uint32_t stripStagingFor(uint32_t fileSize) {
    return fileSize < kStripStaging ? fileSize : kStripStaging;
}

// The runs of strips that follow each other in the file, directly or after
// a few bytes of padding (writers align strips): bytes up to the end of a
// strip's run may be read ahead with it.
class AdjacentStrips {
public:
    // The file position after the run that strip `index` belongs to
    // (index below the strip count).
    uint32_t runEnd(const PageReader& reader, uint32_t index);

private:
    uint32_t first_ = 0;  // the run known: strips first_ .. last_
    uint32_t last_ = 0;
    uint32_t end_ = 0;    // 0: none known yet
};

class StripSource {
public:
    explicit StripSource(const PageReader& reader);

    // The staging buffer. FLT_ERR_NOMEM when it cannot be had.
    [[nodiscard]] Status prepare();

    // Enters strip `index` (counted over the page); an index past the
    // strips leaves no data. A page of one strip is read straight through
    // from its offset to the end of the file, whatever its byte count says.
    void enter(uint64_t index);

    // Reads (or, with skip, passes over) up to `wanted` bytes of the
    // current strip. Unless `anchored`, the next strip is entered first
    // when the current one is used up, or when a new band begins and only
    // a pad byte is left. Answers the bytes read or skipped; 0 when no
    // strip is left (an anchored strip ends its band's data) or the host
    // failed (then status() says how).
    [[nodiscard]] uint32_t read(uint8_t* to, uint32_t wanted, bool skip, bool newBand, bool anchored = false);

    // The next read begins at a strip of its own.
    void leaveStrip() { left_ = 0; }

    Status status() const { return range_.status(); }
    ByteRange& range() { return range_; }

private:
    const PageReader& reader_;
    ByteRange range_;
    uint32_t count_;         // strips of the page
    uint32_t next_ = 0;      // the strip entered by the next move
    uint32_t left_ = 0;      // bytes of the current strip not yet taken
    AdjacentStrips runs_;
    bool single_;
};
