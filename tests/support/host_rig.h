// The host side of the tests: temporary files, and request records built
// the way a host builds them: an InfoRequest on a file opened through
// hostOpen, a LoadRequest with a host bitmap of the asked depth and a row
// collector that records every delivery and keeps a copy of the rows.
//
// Everything that allocates through the kernel (opening, bitmaps) happens
// in the constructors, so a fault sweep built on these objects constructs
// them outside the scenario and only the entry point's own calls count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/status.h"
#include "host/host_kernel.h"
#include "host/records.h"
#include "host/requests.h"

namespace testkit {

// ---- Temporary files ----

// A fresh directory under the system's temporary folder, removed with its
// contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the directory (not created).
    std::string file(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// A file in a directory of its own, removed on destruction. Constructed
// with bytes, it holds them; otherwise it does not exist yet.
class TempFile {
public:
    explicit TempFile(const std::string& name = "file.tif");
    TempFile(const std::vector<uint8_t>& bytes, const std::string& name = "file.tif");

    const std::string& path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }
    bool write(const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> read() const;
    bool exists() const;

private:
    TempDir dir_;
    std::string path_;
};

// ---- fltInfo ----

// An InfoRequest on a file opened through hostOpen (read only, mode 0x100),
// with a cleared FileInfoRecord. The file is closed on destruction.
class InfoCall {
public:
    explicit InfoCall(const std::string& path, int32_t page = 1);
    ~InfoCall();
    InfoCall(const InfoCall&) = delete;
    InfoCall& operator=(const InfoCall&) = delete;

    InfoCall& page(int32_t page);
    InfoCall& optionFlags(uint32_t flags);
    // Attaches an extended-options block whose count-pages bit is set (or
    // clear); without this call the pointer stays null.
    InfoCall& countPages(bool on = true);
    // Clears the record again, for a second call.
    InfoCall& reset();

    bool opened() const { return handle_ >= 0; }
    int32_t handle() const { return handle_; }
    InfoRequest* request() { return &request_; }
    FileInfoRecord& info() { return info_; }
    // The zero-terminated compression name of the record.
    std::string compressionName() const;

private:
    int32_t handle_;
    FileInfoRecord info_{};
    std::vector<uint8_t> extended_;
    InfoRequest request_{};
};

// ---- fltLoad ----

struct RowDelivery {
    uint32_t flags;
    int32_t firstRow;
    int32_t rowCount;
    HostBitmap* bitmap;
    void* context;
    uint32_t user;
    // The bytes of the host block holding the rows, from the rows on (-1:
    // not a block the kernel tracks); the host reads rowCount whole lines.
    int64_t roomAfterRows;
};

// Records every delivery of the row callback and copies the delivered rows
// into an image of its own, laid out like the host bitmap (rows
// bytesPerLine apart). It answers 1, or a chosen answer at a chosen
// delivery.
class RowCollector {
public:
    static int32_t FLT_STDCALL callback(void* context, HostBitmap* bitmap, const uint8_t* rows,
                                        uint32_t flags, int32_t firstRow, int32_t rowCount,
                                        uint32_t user);

    // Sizes the image after the host bitmap and forgets every delivery.
    void reset(const HostBitmap& bitmap);
    // The nth delivery (1-based) is answered with answer instead of 1.
    void answerAt(uint32_t nth, int32_t answer);

    const std::vector<RowDelivery>& deliveries() const { return deliveries_; }
    const std::vector<uint8_t>& image() const { return image_; }
    const uint8_t* row(int32_t index) const;
    int32_t bytesPerLine() const { return bytesPerLine_; }
    // How many deliveries covered each row.
    const std::vector<uint32_t>& rowHits() const { return rowHits_; }
    uint32_t rowsDelivered() const;
    // The rows cut to the given number of bytes each (the packed width of
    // the page), for comparison with an oracle.
    std::vector<uint8_t> packedRows(size_t rowBytes) const;

    // What breaks the row contract, one line each: a row delivered twice (or
    // never, when allRows), flags that do not match the rows delivered, a
    // delivery outside the bitmap or to another bitmap. Empty when none.
    std::string problems(bool allRows = true) const;

private:
    int32_t deliver(HostBitmap* bitmap, const uint8_t* rows, uint32_t flags, int32_t firstRow,
                    int32_t rowCount, void* context, uint32_t user);

    const HostBitmap* target_ = nullptr;
    int32_t height_ = 0;
    int32_t bytesPerLine_ = 0;
    std::vector<uint8_t> image_;
    std::vector<uint32_t> rowHits_;
    std::vector<RowDelivery> deliveries_;
    uint32_t answerAt_ = 0;
    int32_t answer_ = 1;
};

// A LoadRequest for a file, with a host bitmap of the given geometry (made
// by hostInitBitmap and hostAllocBitmap) and a RowCollector as its row
// callback (through callbackContext). The bitmap is freed on destruction.
class LoadCall {
public:
    // bytesPerLine 0: the kernel's own; more: lines that wide.
    LoadCall(const std::string& path, int32_t width, int32_t height, int32_t bitsPerPixel,
             int32_t bytesPerLine = 0);
    ~LoadCall();
    LoadCall(const LoadCall&) = delete;
    LoadCall& operator=(const LoadCall&) = delete;

    LoadCall& page(int32_t page);
    LoadCall& optionFlags(uint32_t flags);
    LoadCall& defaultResolution(int32_t x, int32_t y);
    // The colour count the host sets before the call (a palette is made for
    // bitmaps of at most 8 bits per pixel when it is positive).
    LoadCall& colorCount(int32_t count);
    LoadCall& clip(int32_t left, int32_t top, int32_t width, int32_t height, int32_t viewWidth,
                   int32_t viewHeight);
    LoadCall& callbackUser(uint32_t user);
    LoadCall& noFileName();
    // Forgets the deliveries before another call; the bitmap's description
    // fields are left as the last call wrote them.
    LoadCall& reset();

    // Whether the bitmap got its pixel memory.
    bool ready() const { return allocated_; }
    LoadRequest* request() { return &request_; }
    HostBitmap& bitmap() { return bitmap_; }
    RowCollector& rows() { return collector_; }

    // The palette behind the bitmap's palette value: 256 entries of blue,
    // green, red, 0; empty when the value is unknown to the kernel.
    std::vector<uint8_t> palette(int32_t* count = nullptr) const;

private:
    std::string path_;
    HostBitmap bitmap_{};
    bool allocated_ = false;
    RowCollector collector_;
    LoadRequest request_{};
};

// What a load delivered, as bytes to compare between runs: the rows as the
// host bitmap holds them and the bitmap's description fields.
std::string loadOutput(LoadCall& call);

// Packed bytes of one row of width pixels at the given depth.
inline size_t packedRowBytes(int64_t width, int64_t bitsPerPixel) {
    return static_cast<size_t>((width * bitsPerPixel + 7) / 8);
}

// "FLT_ERR_READ (-7)", or the bare number for a value outside the table.
std::string describeStatus(Status status);

}  // namespace testkit
