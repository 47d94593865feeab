// The row callbacks of saving. One save's state is a session block from
// the kernel's allocator: the working bitmap first, so that the pointer
// handed to the module is the session's own, then what getRow needs to
// convert a row. Live sessions are kept in a set, so that a working
// bitmap the kernel did not make is told apart without reading past it.
#include "kernel/save_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "frame/status.h"
#include "host/host_kernel.h"
#include "host/sizes.h"
#include "kernel/depth_conversion.h"
#include "kernel/kernel_diagnostics.h"
#include "kernel/kernel_export.h"

namespace {

// The 8 is the two 32-bit words that fillPaletteBlock writes ahead of the entries; both must
// change together.
constexpr uint32_t kPaletteBlockBytes = 8 + kernel::kPaletteBytes;

// source is borrowed: the caller's bitmap must stay alive until endRows, since getRow reads its
// pixels. conversion is planned once in begin and only read afterwards.
struct SaveSession {
    HostBitmap working;
    const HostBitmap* source;
    kernel::RowConversion conversion;
};
// beginRows hands out the address of working and sessionOf casts it back to the session, which
// holds only while the two addresses are equal.
static_assert(offsetof(SaveSession, working) == 0);

std::mutex sessionLock;
std::unordered_set<const void*> liveSessions;

// Looks the address up without dereferencing it, so a foreign or null pointer gives null. The lock
// covers the lookup alone: a session must not be ended while getRow still works with it.
SaveSession* sessionOf(HostBitmap* working) {
    std::lock_guard<std::mutex> guard(sessionLock);
    return liveSessions.count(working) ? reinterpret_cast<SaveSession*>(working) : nullptr;
}

// A session from the kernel's allocator, known to sessionOf; null when the
// allocation fails.
SaveSession* makeSession(const HostBitmap* source) {
    void* block = hostAlloc(sizeof(SaveSession));
    if (!block) return nullptr;
    auto* session = new (block) SaveSession{};
    session->source = source;
    std::lock_guard<std::mutex> guard(sessionLock);
    liveSessions.insert(session);
    return session;
}

void releaseSession(SaveSession* session) {
    {
        std::lock_guard<std::mutex> guard(sessionLock);
        // The address leaves the set before the memory is freed. The other way round, another
        // thread's new session could get the same address and lose its entry to this erase.
        liveSessions.erase(session);
    }
    session->~SaveSession();
    hostFree(session);
}

// A stride above 0 is also what lets begin and getRow cast it to an unsigned type.
bool hasPixels(const HostBitmap& bitmap) {
    return bitmap.pixels && bitmap.width >= 1 && bitmap.height >= 1 && bitmap.bytesPerLine > 0;
}

// The working bitmap's description: the caller's page at the save depth.
bool describeWorking(SaveSession& s, const HostBitmap& source, int32_t depth) {
    HostBitmap& w = s.working;
    if (!hostInitBitmap(&w, source.width, source.height, depth)) return false;
    w.xResolution = source.xResolution;
    w.yResolution = source.yResolution;
    w.viewPerspective = source.viewPerspective;
    const kernel::RowConversion& c = s.conversion;
    if (depth <= 8) {
        w.colorOrder = 1;
        // The conversion must be planned by now. hostCreatePalette copies all 256 entries whatever
        // the count, so c.palette has to be full size.
        w.palette = hostCreatePalette(c.palette, c.paletteCount);
        w.colorCount = c.paletteCount;
    } else if (depth <= 16) {
        // Anything but a plain copy gives gray here, and a copy is gray when its source was: a
        // copied 16-bit colour page keeps order 1. For gray at depth 16, highBit is 15.
        const bool gray = c.target != kernel::RowConversion::Target::Copy || source.colorOrder == 2;
        w.colorOrder = gray ? 2 : 1;
        if (gray) {
            w.lowBit = 0;
            w.highBit = depth - 1;
        }
    } else {
        w.colorOrder = 0;
    }
    return true;
}

// Palette block: colours in use, the palette value, then the entries; a
// gray ramp of 256 where the save depth has no palette.
void fillPaletteBlock(uint8_t* block, const SaveSession& s) {
    const kernel::RowConversion& c = s.conversion;
    const uint32_t words[2] = {static_cast<uint32_t>(c.paletteCount), s.working.palette};
    std::memcpy(block, words, sizeof(words));
    uint8_t* entries = block + sizeof(words);
    if (c.paletteCount > 0) {
        std::memcpy(entries, c.palette, kernel::kPaletteBytes);
        return;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t* e = entries + 4 * i;
        e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
        e[3] = 0;
    }
}

// What beginRows makes, released together unless handed over.
struct Made {
    // Null marks a part not made or already handed over; hostFree is reached with null in those
    // cases.
    SaveSession* session = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* paletteBlock = nullptr;
    ~Made() {
        if (session) releaseSession(session);
        hostFree(rowBuffer);
        hostFree(paletteBlock);
    }
};

// Each part goes into made as soon as it exists, so an early return leaves its release to the
// destructor of the caller's Made.
Status begin(HostBitmap* bitmap, int32_t depth, Made& made) {
    if (!bitmap) return FLT_ERR_NO_BITMAP;
    if (!hasPixels(*bitmap)) return FLT_ERR_PARAMETER;
    if (!kernel::isHostDepth(bitmap->bitsPerPixel) || !kernel::isHostDepth(depth))
        return FLT_ERR_BITS_PER_PIXEL;

    made.session = makeSession(bitmap);
    if (!made.session) return FLT_ERR_NOMEM;
    SaveSession& s = *made.session;

    uint8_t sourcePalette[kernel::kPaletteBytes];
    // When the palette table does not know the value, the plan gets null and the unfilled array is
    // not read.
    const bool hasPalette = bitmap->bitsPerPixel <= 8 && bitmap->palette != 0 &&
                            kernelPaletteEntries(bitmap->palette, sourcePalette, nullptr);
    if (!kernel::planRowConversion(s.conversion, *bitmap, depth, hasPalette ? sourcePalette : nullptr,
                                   hostIsGrayscale(bitmap) == 1))
        return FLT_ERR_NOMEM;
    // This has to follow the planning, which sets sourceRowBytes. With a shorter stride convertRow
    // would read past the end of the last row.
    if (uint32_t(bitmap->bytesPerLine) < s.conversion.sourceRowBytes) return FLT_ERR_PARAMETER;
    if (!describeWorking(s, *bitmap, depth)) return FLT_ERR_NOMEM;

    // The buffer must hold a row of either bitmap: a source stride of 300 and a working stride of
    // 100 give 300 bytes.
    const uint32_t rowBytes = std::max<uint32_t>(uint32_t(bitmap->bytesPerLine),
                                                 uint32_t(s.working.bytesPerLine));
    made.rowBuffer = static_cast<uint8_t*>(hostAlloc(rowBytes));
    made.paletteBlock = static_cast<uint8_t*>(hostAlloc(kPaletteBlockBytes));
    if (!made.rowBuffer || !made.paletteBlock) return FLT_ERR_NOMEM;
    fillPaletteBlock(made.paletteBlock, s);
    return FLT_OK;
}

}  // namespace

KERNEL_EXPORT int32_t FLT_CDECL beginRows(HostBitmap* bitmap, HostBitmap** working,
                                          int32_t bitsPerPixel, uint32_t* conversionFlags,
                                          uint8_t** rowBuffer, int32_t, uint32_t, uint32_t,
                                          uint8_t** paletteBlock) {
    if (!working || !conversionFlags || !rowBuffer || !paletteBlock) return FLT_ERR_PARAMETER;
    *working = nullptr;
    *rowBuffer = nullptr;
    *paletteBlock = nullptr;
    Made made;
    const Status status = begin(bitmap, bitsPerPixel, made);
    if (status != FLT_OK) return status;
    *working = &made.session->working;
    *rowBuffer = made.rowBuffer;
    *paletteBlock = made.paletteBlock;
    // Clearing the pointers completes the handover; otherwise the destructor of made would free
    // what the caller has just received.
    made.session = nullptr;
    made.rowBuffer = nullptr;
    made.paletteBlock = nullptr;
    return 1;
}

KERNEL_EXPORT int32_t FLT_CDECL getRow(HostBitmap* bitmap, HostBitmap* working,
                                       uint8_t* destination, int32_t row, int32_t,
                                       uint32_t conversionFlags, uint32_t, uint32_t, uint8_t*) {
    const SaveSession* session = sessionOf(working);
    // begin refuses a null bitmap, so source is not null in a live session and this comparison
    // also stops a null bitmap before the next line reads it.
    if (!session || session->source != bitmap || !destination) return FLT_ERR_PARAMETER;
    if (row < 0 || row >= bitmap->height || !hasPixels(*bitmap)) return FLT_ERR_RANGE;
    // The product is taken in size_t because it can pass a signed 32-bit value: row 50000 at a
    // stride of 60000 starts at byte 3000000000.
    const uint8_t* source = bitmap->pixels + size_t(row) * size_t(bitmap->bytesPerLine);
    kernel::convertRow(session->conversion, source, destination,
                       (conversionFlags & CONV_BGR) != 0);
    return 1;
}

KERNEL_EXPORT int32_t FLT_CDECL endRows(HostBitmap*, HostBitmap** working, uint32_t*,
                                        uint8_t** rowBuffer, uint8_t** paletteBlock) {
    if (working && *working) {
        // Only a pointer found in the set is released; any other is just nulled. The nulling lets
        // a second call skip this step.
        if (SaveSession* session = sessionOf(*working)) releaseSession(session);
        *working = nullptr;
    }
    if (rowBuffer) {
        hostFree(*rowBuffer);
        *rowBuffer = nullptr;
    }
    if (paletteBlock) {
        hostFree(*paletteBlock);
        *paletteBlock = nullptr;
    }
    return 1;
}
