/*
 * Makes repeatable test pictures and saves them through fltSave with callbacks that serve their
 * rows. Each SaveRig registers in a slot table shared by all threads and guarded by one mutex;
 * beginRows and getRow find their rig by the slot number in the request, endRows by the bitmap's
 * address. A Source holds what is served for one bitmap: a copy of the picture, a working bitmap,
 * a row buffer and a palette block. The setters change a template request, and run copies it and
 * clears the recorded calls before each save.
 */
#include "support/save_rig.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "frame/entry_points.h"
#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"

namespace testkit {

namespace {

// Content with runs (which coders shorten) and noise (which they do not).
void fillContent(RowPicture& p, uint32_t seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes everywhere. Adding,
    // dropping or reordering a draw below changes the content of every picture made from a given
    // seed.
    std::mt19937 rng(seed);
    p.rows.assign(p.rowBytes() * size_t(p.height), 0);
    const size_t rowBytes = p.rowBytes();
    for (int32_t y = 0; y < p.height; ++y) {
        uint8_t* row = p.rows.data() + size_t(y) * rowBytes;
        size_t x = 0;
        while (x < rowBytes) {
            // Runs are 1 to 40 bytes long and are cut at the row's end, so each row starts a new
            // one.
            const size_t run = 1 + rng() % 40;
            const bool flat = rng() % 2 == 0;
            const uint8_t value = static_cast<uint8_t>(rng());
            for (size_t i = 0; i < run && x < rowBytes; ++i, ++x)
                row[x] = flat ? value : static_cast<uint8_t>(rng());
        }
    }
    // The last row byte may carry pad bits past the width: keep them clear,
    // as a host does.
    const uint32_t used = uint32_t(uint64_t(p.width) * p.depth % 8);
    // For 10 pixels of 1 bit, used is 10 % 8 = 2 and the mask is 0xC0, which keeps the top two
    // bits of the last byte.
    if (used != 0)
        for (int32_t y = 0; y < p.height; ++y)
            p.rows[size_t(y) * rowBytes + rowBytes - 1] &= uint8_t(0xFF << (8 - used));
}

}  // namespace

RowPicture makePicture(int32_t width, int32_t height, int32_t depth, uint32_t seed) {
    RowPicture p;
    p.width = width;
    p.height = height;
    p.depth = depth;
    fillContent(p, seed);
    if (depth <= 8) {
        const uint32_t n = 1u << depth;
        for (uint32_t i = 0; i < n; ++i) {
            // Spreads the ramp over the full range: at depth 4 the step is 255 / 15 = 17, giving
            // 0, 17, 34 up to 255, and at depth 1 the two entries are 0 and 255.
            const uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
            p.palette.insert(p.palette.end(), {v, v, v});
        }
    } else if (depth == 12 || depth == 16) {
        p.colorOrder = 2;
    } else {
        p.colorOrder = 0;
    }
    return p;
}

// makePicture supplies the size and row layout, then every pixel is overwritten. The ramps stay
// unbroken up to x = 53, y = 40 and x + y = 82; beyond these the byte wraps, as with 40 + 54 * 4 =
// 256, which becomes 0.
RowPicture makeSmoothPicture(int32_t width, int32_t height) {
    RowPicture p = makePicture(width, height, 24);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* px = p.rows.data() + size_t(y) * p.rowBytes() + size_t(x) * 3;
            px[0] = uint8_t(40 + x * 4);
            px[1] = uint8_t(200 - y * 5);
            px[2] = uint8_t(90 + (x + y) * 2);
        }
    return p;
}

// The rows equal those of makePicture for the same arguments, because the palette draws from a
// generator of its own, seeded by a value derived from seed. Above 8 bits there is no palette to
// recolour.
RowPicture makePalettePicture(int32_t width, int32_t height, int32_t depth, uint32_t seed) {
    RowPicture p = makePicture(width, height, depth, seed);
    std::mt19937 rng(seed * 7 + 3);
    for (uint8_t& c : p.palette) c = static_cast<uint8_t>(rng());
    return p;
}

// Each SaveRig has a slot; the slot number travels in the request's first
// pass-through value, which the driver hands to every callback unchanged.
struct SaveRig::Source {
    RowPicture picture;  // a copy: the call may outlive the caller's picture
    // Describes the geometry and palette to the driver; the pixels come from picture, through
    // getRow.
    HostBitmap working{};
    std::vector<uint8_t> rowBuffer;
    std::vector<uint8_t> paletteBlock;
};

namespace {

std::mutex slotLock;
std::vector<SaveRig*> slots;

// Reuses the first vacated slot and otherwise appends. Slots are emptied but not erased, so the
// numbers already handed out to other rigs keep their meaning.
uint32_t takeSlot(SaveRig* call) {
    std::lock_guard<std::mutex> guard(slotLock);
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i]) {
            slots[i] = call;
            return uint32_t(i);
        }
    slots.push_back(call);
    return uint32_t(slots.size() - 1);
}

// Gives null for a vacated or unknown slot. The lock covers just the lookup, so the rig has to
// stay alive for as long as its save runs.
SaveRig* callOf(uint32_t slot) {
    std::lock_guard<std::mutex> guard(slotLock);
    return slot < slots.size() ? slots[slot] : nullptr;
}

uint32_t openHandles() {
    KernelCounters c{};
    kernelGetCounters(&c);
    return c.openHandles;
}

// Blue, green, red order for colour pixels of 24 bits and more.
void toBgr(uint8_t* row, int32_t width, int32_t depth) {
    if (depth < 24) return;
    // At 24 and 32 bits byte 0 trades places with byte 2; at 48 and 64 bits bytes 0 and 1 trade
    // with 4 and 5, which keeps the byte order within each sample. Alpha, the last sample, is not
    // touched.
    const int sampleBytes = depth >= 48 ? 2 : 1;
    const int pixelBytes = depth / 8;
    for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = row + size_t(x) * pixelBytes;
        for (int b = 0; b < sampleBytes; ++b) std::swap(p[b], p[2 * sampleBytes + b]);
    }
}

}  // namespace

struct SaveRigCallbacks {
    static SaveRig::Source* sourceFor(SaveRig* call, const HostBitmap* bitmap) {
        return bitmap == &call->secondBitmap_ ? call->sources_[1] : call->sources_[0];
    }

    static int32_t FLT_CDECL beginRows(HostBitmap* bitmap, HostBitmap** working, int32_t depth,
                                       uint32_t* flags, uint8_t** rowBuffer, int32_t,
                                       uint32_t slot, uint32_t, uint8_t** paletteBlock) {
        SaveRig* call = callOf(slot);
        ++call->calls_.beginRows;
        // The observations are stored before any refusal, so a test can also inspect them after a
        // failed begin.
        call->calls_.flagsAtBegin = *flags;
        call->calls_.depthAsked = depth;
        call->calls_.openHandlesAtBegin = openHandles();
        if (call->beginAnswer_ != 1) return call->beginAnswer_;
        SaveRig::Source* source = sourceFor(call, bitmap);
        if (depth != source->picture.depth) return 0;
        *working = &source->working;
        *rowBuffer = source->rowBuffer.data();
        *paletteBlock = source->paletteBlock.data();
        return 1;
    }

    static int32_t FLT_CDECL getRow(HostBitmap* bitmap, HostBitmap*, uint8_t* destination,
                                    int32_t row, int32_t, uint32_t flags, uint32_t slot, uint32_t,
                                    uint8_t*) {
        SaveRig* call = callOf(slot);
        call->calls_.rowsFetched.push_back(row);
        call->calls_.flagsAtRows = flags;
        // Zero turns the failure off. The count restarts with each run, because run clears
        // rowsFetched.
        if (call->failRowAt_ != 0 && int(call->calls_.rowsFetched.size()) == call->failRowAt_)
            return call->failRowAnswer_;
        const RowPicture& picture = sourceFor(call, bitmap)->picture;
        if (row < 0 || row >= picture.height) return 0;
        std::memcpy(destination, picture.row(row), picture.rowBytes());
        if (flags & CONV_BGR) toBgr(destination, picture.width, picture.depth);
        return 1;
    }

    static int32_t FLT_CDECL endRows(HostBitmap* bitmap, HostBitmap** working, uint32_t*,
                                     uint8_t** rowBuffer, uint8_t** paletteBlock) {
        // endRows gets no pass-through value: the bitmap names the call.
        std::lock_guard<std::mutex> guard(slotLock);
        // Live rigs have distinct bitmap addresses, so at most one slot matches. Without a match
        // the caller's pointers are left as they were and the answer is still 1.
        for (SaveRig* call : slots) {
            if (!call || (bitmap != &call->bitmap_ && bitmap != &call->secondBitmap_)) continue;
            ++call->calls_.endRows;
            call->calls_.openHandlesAtEnd = openHandles();
            *working = nullptr;
            *rowBuffer = nullptr;
            *paletteBlock = nullptr;
        }
        return 1;
    }
};

namespace {

SaveRig::Source* makeSource(const RowPicture& picture, HostBitmap& bitmap) {
    auto* source = new SaveRig::Source;
    source->picture = picture;
    hostInitBitmap(&bitmap, picture.width, picture.height, picture.depth);
    bitmap.colorOrder = picture.colorOrder;
    bitmap.viewPerspective = picture.viewPerspective;
    bitmap.xResolution = picture.xResolution;
    bitmap.yResolution = picture.yResolution;
    // Copied after the fields above are set, so that both bitmaps agree on them; the palette and
    // colour count come later and are therefore assigned to both.
    source->working = bitmap;
    source->rowBuffer.assign(size_t(std::max(bitmap.bytesPerLine, 4)), 0);
    source->paletteBlock.assign(8 + 256 * 4, 0);
    for (size_t i = 0; i < picture.palette.size() / 3 && i < 256; ++i) {
        // The block holds 8 leading bytes, then 256 entries of 4 bytes, 1032 in all. Red, green,
        // blue triples are turned into blue, green, red here, and hostCreatePalette below reads
        // the same entries.
        source->paletteBlock[8 + 4 * i] = picture.palette[3 * i + 2];
        source->paletteBlock[8 + 4 * i + 1] = picture.palette[3 * i + 1];
        source->paletteBlock[8 + 4 * i + 2] = picture.palette[3 * i];
    }
    if (!picture.palette.empty())
        bitmap.palette = source->working.palette =
            hostCreatePalette(source->paletteBlock.data() + 8, int32_t(picture.palette.size() / 3));
    bitmap.colorCount = source->working.colorCount = int32_t(picture.palette.size() / 3);
    return source;
}

}  // namespace

SaveRig::SaveRig(const std::string& path, const RowPicture& picture, int32_t format)
    : path_(path), slot_(takeSlot(this)) {
    sources_.push_back(makeSource(picture, bitmap_));
    setup_.fileName = path_.c_str();
    setup_.bitmap = &bitmap_;
    setup_.bitsPerPixel = picture.depth;
    setup_.format = format;
    setup_.passThrough1 = slot_;
    setup_.options.pageNumber = 1;
    setup_.beginRows = &SaveRigCallbacks::beginRows;
    setup_.getRow = &SaveRigCallbacks::getRow;
    setup_.endRows = &SaveRigCallbacks::endRows;
}

// The slot is emptied under the lock before the sources are deleted, so a lookup from another
// rig's endRows skips this one instead of reading a rig being torn down.
SaveRig::~SaveRig() {
    {
        std::lock_guard<std::mutex> guard(slotLock);
        slots[slot_] = nullptr;
    }
    for (Source* source : sources_) delete source;
}

SaveRig& SaveRig::format(int32_t format) {
    setup_.format = format;
    return *this;
}
SaveRig& SaveRig::page(int32_t page) {
    setup_.options.pageNumber = page;
    return *this;
}
SaveRig& SaveRig::optionFlags(uint32_t flags) {
    setup_.options.optionFlags = flags;
    return *this;
}
SaveRig& SaveRig::conversionFlags(uint32_t flags) {
    setup_.conversionFlags = flags;
    return *this;
}
SaveRig& SaveRig::comments(const CommentStore* store) {
    setup_.comments = store;
    return *this;
}
SaveRig& SaveRig::extraTags(TagNode* list) {
    setup_.extraTags = list;
    return *this;
}
SaveRig& SaveRig::second(const RowPicture* picture) {
    if (!picture) {
        setup_.secondBitmap = nullptr;
        return *this;
    }
    sources_.push_back(makeSource(*picture, secondBitmap_));
    setup_.secondBitmap = &secondBitmap_;
    return *this;
}
SaveRig& SaveRig::depth(int32_t depth) {
    setup_.bitsPerPixel = depth;
    return *this;
}
SaveRig& SaveRig::failRowAt(int nth, int32_t answer) {
    failRowAt_ = nth;
    failRowAnswer_ = answer;
    return *this;
}
SaveRig& SaveRig::failBeginRows(int32_t answer) {
    beginAnswer_ = answer;
    return *this;
}

SaveRequest& SaveRig::setup() { return setup_; }

// Starting from setup_ each time keeps what the driver wrote into one request out of the next run.
// Failures chosen with failRowAt and failBeginRows are not cleared and apply to later runs too.
Status SaveRig::run() {
    calls_ = RowCalls{};
    request_ = setup_;
    return fltSave(&request_);
}

}  // namespace testkit
