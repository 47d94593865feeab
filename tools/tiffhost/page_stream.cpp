#include "page_stream.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "frame/status.h"
#include "host/host_kernel.h"
#include "host/requests.h"
#include "host/save_requests.h"
#include "kernel/kernel_diagnostics.h"

namespace {

// The ring holds about this many bytes of rows (at least 8 rows): enough
// for the two threads to run apart without waking each other every row.
constexpr size_t kRingBytes = 2u << 20;

uint32_t ringRows(uint32_t rowBytes) {
    const size_t rows = kRingBytes / (rowBytes ? rowBytes : 1);
    return rows < 8 ? 8 : rows > 4096 ? 4096 : uint32_t(rows);
}

// The rows between the two threads: the load puts them in order, the save
// takes them in the same order, a bounded number apart. A thread that has
// to wait is woken only once a batch of rows (or of room) is there, not for
// every row.
class RowRing {
public:
    explicit RowRing(uint32_t rowBytes)
        : rowBytes_(rowBytes), rows_(ringRows(rowBytes)), batch_(rows_ / 4),
          slots_(size_t(rowBytes) * rows_) {}

    // Row y of the load; false when the save stopped or y is not the next row.
    bool put(int32_t y, const uint8_t* row) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_ || uint32_t(y) != put_) return false;
        if (put_ - taken_ == rows_) {
            roomWaited_ = true;
            roomFreed_.wait(lock, [&] { return stopped_ || put_ - taken_ + batch_ <= rows_; });
            roomWaited_ = false;
        }
        if (stopped_) return false;
        std::memcpy(&slots_[size_t(put_ % rows_) * rowBytes_], row, rowBytes_);
        ++put_;
        if (rowsWanted_ != 0 && put_ >= rowsWanted_) {
            rowsWanted_ = 0;
            rowAdded_.notify_all();
        }
        return true;
    }
    void loadEnded(int32_t status) {
        std::lock_guard<std::mutex> lock(mutex_);
        loadEnded_ = true;
        loadStatus_ = status;
        rowAdded_.notify_all();
    }
    // Waits for the load's first row; false (with the load's answer) when the
    // load ended without one.
    bool firstRow(int32_t& status) {
        std::unique_lock<std::mutex> lock(mutex_);
        waitForRows(lock, 1);
        status = loadStatus_;
        return put_ > 0;
    }
    // Copies row y into `to`; false (with why) when it does not come.
    bool take(int32_t y, uint8_t* to, int32_t& status) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (uint32_t(y) != taken_) {
            status = kStreamRefused;
            return false;
        }
        if (put_ == taken_) waitForRows(lock, taken_ + batch_);
        if (put_ == taken_) {
            status = loadStatus_ == FLT_OK ? FLT_ERR_READ : loadStatus_;
            return false;
        }
        std::memcpy(to, &slots_[size_t(taken_ % rows_) * rowBytes_], rowBytes_);
        ++taken_;
        if (roomWaited_ && put_ - taken_ + batch_ <= rows_) roomFreed_.notify_all();
        return true;
    }
    // The save is over: the load is not waited for any more.
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        roomFreed_.notify_all();
    }

private:
    // Until `count` rows were put, or the load ended.
    void waitForRows(std::unique_lock<std::mutex>& lock, uint32_t count) {
        rowsWanted_ = count;
        rowAdded_.wait(lock, [&] { return put_ >= count || loadEnded_; });
        rowsWanted_ = 0;
    }

    uint32_t rowBytes_;
    uint32_t rows_;
    uint32_t batch_;  // at least 2: the ring holds at least 8 rows
    std::vector<uint8_t> slots_;
    std::mutex mutex_;
    std::condition_variable rowAdded_, roomFreed_;
    uint32_t put_ = 0, taken_ = 0;
    uint32_t rowsWanted_ = 0;  // the save waits until put_ reaches it; 0: not waiting
    bool roomWaited_ = false;  // the load waits for a batch of room
    bool loadEnded_ = false, stopped_ = false;
    int32_t loadStatus_ = FLT_OK;
};

// One streamed page: the bitmap the load describes and delivers to, the
// descriptor the save works on (its own, filled from fltInfo and, once the
// load has begun, the load's palette), and the ring between them.
struct Stream {
    HostBitmap loaded{};
    HostBitmap saved{};
    RowRing ring;
    SaveRequest* request = nullptr;
    std::vector<uint8_t> rowBuffer;
    std::vector<uint8_t> paletteBlock;  // two words, then 256 x (blue, green, red, 0)

    explicit Stream(uint32_t rowBytes) : ring(rowBytes) {}
};

thread_local Stream* saving = nullptr;

int32_t FLT_STDCALL deliverRows(void* context, HostBitmap* bitmap, const uint8_t* rows, uint32_t,
                                int32_t firstRow, int32_t rowCount, uint32_t) {
    Stream& s = *static_cast<Stream*>(context);
    for (int32_t k = 0; k < rowCount; ++k)
        if (!s.ring.put(firstRow + k, rows + size_t(k) * size_t(bitmap->bytesPerLine)))
            return kStreamRefused;
    return 1;
}

// Whether the palette is the ascending gray ramp of the depth, which a page
// may be saved as without a ColorMap.
bool ascendingGray(const uint8_t* entries, int32_t depth) {
    const uint32_t n = 1u << depth;
    for (uint32_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            if (entries[4 * i + c] != i * 255 / (n - 1)) return false;
    return true;
}

int32_t FLT_CDECL beginRows(HostBitmap*, HostBitmap** working, int32_t, uint32_t*, uint8_t** rowBuffer,
                            int32_t, uint32_t, uint32_t, uint8_t** paletteBlock) {
    Stream& s = *saving;
    int32_t status;
    if (!s.ring.firstRow(status)) return status < 1 ? status : FLT_ERR_READ;
    // The load made its palette before its first row.
    s.saved.palette = s.loaded.palette;
    s.saved.colorCount = s.loaded.colorCount;
    s.paletteBlock.assign(8 + 256 * 4, 0);
    uint8_t* entries = s.paletteBlock.data() + 8;
    if (!s.saved.palette || !kernelPaletteEntries(s.saved.palette, entries, nullptr))
        for (uint32_t i = 0; i < 256; ++i) std::memset(entries + 4 * i, int(i), 3);
    if (s.saved.bitsPerPixel <= 8 && !ascendingGray(entries, s.saved.bitsPerPixel))
        s.request->options.optionFlags &= ~OPT_GRAY_WITHOUT_COLORMAP;
    s.rowBuffer.assign(size_t(s.saved.bytesPerLine) + 4, 0);
    *working = &s.saved;
    *rowBuffer = s.rowBuffer.data();
    *paletteBlock = s.paletteBlock.data();
    return 1;
}

int32_t FLT_CDECL getRow(HostBitmap*, HostBitmap* working, uint8_t* destination, int32_t row, int32_t,
                         uint32_t flags, uint32_t, uint32_t, uint8_t*) {
    int32_t status;
    if (!saving->ring.take(row, destination, status)) return status;
    const int32_t depth = working->bitsPerPixel;
    if ((flags & CONV_BGR) && depth >= 24) {
        const uint32_t sample = depth >= 48 ? 2 : 1, pixel = uint32_t(depth) / 8;
        for (uint32_t x = 0; x < uint32_t(working->width); ++x)
            for (uint32_t b = 0; b < sample; ++b)
                std::swap(destination[x * pixel + b], destination[x * pixel + 2 * sample + b]);
    }
    return 1;
}

int32_t FLT_CDECL endRows(HostBitmap*, HostBitmap** working, uint32_t*, uint8_t** rowBuffer,
                          uint8_t** paletteBlock) {
    *working = nullptr;
    *rowBuffer = nullptr;
    *paletteBlock = nullptr;
    return 1;
}

}  // namespace

bool streamable(const FileInfoRecord& info, int32_t depth) {
    return depth == info.bitsPerPixel && info.viewPerspective != 2 && info.width > 0 && info.height > 0;
}

int32_t streamPage(FilterEntryPoint fltLoad, FilterEntryPoint fltSave, const std::string& in,
                   int32_t page, const FileInfoRecord& info, const StreamedSave& save) {
    const uint32_t rowBytes = uint32_t((uint64_t(info.width) * uint32_t(info.bitsPerPixel) + 7) / 8);
    Stream s(rowBytes);
    if (!hostInitBitmap(&s.loaded, info.width, info.height, info.bitsPerPixel) ||
        !hostInitBitmap(&s.saved, info.width, info.height, info.bitsPerPixel))
        return kStreamRefused;
    if (info.bitsPerPixel <= 8) s.loaded.colorCount = 256;
    s.saved.colorOrder = info.colorOrder;
    s.saved.viewPerspective = int32_t(info.viewPerspective);
    s.saved.xResolution = info.xResolution;
    s.saved.yResolution = info.yResolution;

    LoadRequest load{};
    load.fileName = in.c_str();
    load.bitmap = &s.loaded;
    load.rowCallback = deliverRows;
    load.callbackContext = &s;
    load.options.pageNumber = page;
    std::thread loader([&] { s.ring.loadEnded(fltLoad(&load)); });

    SaveRequest request = {};
    request.fileName = save.out->c_str();
    request.bitmap = &s.saved;
    request.bitsPerPixel = save.depth;
    request.format = save.format;
    request.options.pageNumber = save.pageNumber;
    request.options.optionFlags = save.optionFlags;
    request.beginRows = beginRows;
    request.getRow = getRow;
    request.endRows = endRows;
    s.request = &request;
    saving = &s;
    const int32_t status = fltSave(&request);
    saving = nullptr;
    s.ring.stop();
    loader.join();
    return status;
}
