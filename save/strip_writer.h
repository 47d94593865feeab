// A page's strips, written back to back from the place the IFD builder
// left for them, and their real offsets and byte counts put into the page's
// StripOffsets and StripByteCounts values as the strips are done. The
// values are kept for a small piece of strips at a time and patched into
// the file when the piece is full, so a page of any height needs no more
// memory than a short one. Small strips are gathered into one write of a
// few of them (when the host gives the block for it), so that a page of
// one-row strips does not cost a write a row.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/file_writer.h"
#include "host/host_block.h"

// Where a page's strip values are in the file.
struct StripArrays {
    uint32_t count = 0;       // strips of the page
    uint32_t offsetsAt = 0;   // the offsets array; one strip: the StripOffsets entry's value
    uint32_t countsAt = 0;    // the byte-count array; one strip: the StripByteCounts entry's value
    uint32_t firstStrip = 0;  // where strip 0 starts
};

class StripWriter {
public:
    // `patchValues` false: the values written with the IFD are already the
    // real ones (rows written as they are), and are left alone.
    StripWriter(FileWriter& out, const StripArrays& arrays, bool patchValues);

    // Appends bytes to the current strip.
    [[nodiscard]] Status write(const uint8_t* data, uint32_t n);
    // The current strip is complete; the next write starts the next strip.
    [[nodiscard]] Status endStrip();
    // A strip of `bytes` bytes that was written by someone else, from where
    // the previous one ended.
    [[nodiscard]] Status recordStrip(uint32_t bytes);
    // Every recorded strip's values are in the file.
    [[nodiscard]] Status finish();

    uint32_t stripsDone() const { return done_; }
    // Where the current strip continues.
    uint32_t position() const { return cursor_; }

private:
    static constexpr uint32_t kPiece = 128;
    static constexpr uint32_t kGathered = 65536;
    [[nodiscard]] Status flush();
    [[nodiscard]] Status writeGathered();

    FileWriter& out_;
    StripArrays arrays_;
    bool patchValues_;
    uint32_t cursor_;
    uint32_t stripStart_;
    uint32_t done_ = 0;        // strips complete
    uint32_t pieceStart_ = 0;  // first strip of the values held
    uint32_t held_ = 0;
    uint32_t offsets_[kPiece];
    uint32_t counts_[kPiece];
    HostBlock<uint8_t> gathered_;  // strip bytes not written yet, ending at cursor_
    uint32_t gatheredBytes_ = 0;
    bool askedForBlock_ = false;
};
