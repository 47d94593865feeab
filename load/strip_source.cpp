#include "load/strip_source.h"

#include "host/host_file.h"

uint32_t readStripChunk(int32_t handle, StripSource& source, uint32_t wanted, uint8_t* buffer,
                        bool skip, bool newBand) {
    const bool padByteOnly = newBand && source.remaining == 1 && wanted > 1;
    if (source.remaining == 0 || padByteOnly) {
        const uint32_t offset = *source.offsetCursor;
        if (offset == 0) return 0;
        // The arrays end with 0; the cursors stop there.
        seekTo(handle, offset);
        ++source.offsetCursor;
        source.remaining = *source.countCursor;
        if (*source.countCursor != 0) ++source.countCursor;
    }
    const uint32_t n = wanted < source.remaining ? wanted : source.remaining;
    source.remaining -= n;
    if (skip) {
        if (n > 0x7FFFFFFFu) return 0;
        hostSeek(handle, static_cast<int32_t>(n), HOST_SEEK_CUR);
        return n;
    }
    return hostRead(handle, buffer, n);
}
