/*
 * Sets up what the info and load tests need: scratch files, filled-in request records, and a
 * collector that plays the host's part in receiving rows. InfoCall and LoadCall keep the data
 * their request points to as members, so the object must outlive any call made with it. During a
 * load, rows arrive through RowCollector::callback, which logs each delivery and copies its rows;
 * problems() later judges that log. Call LoadCall::reset() between runs on one object, or the
 * deliveries of both add up.
 */
#include "support/host_rig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <sstream>
#include <system_error>

#include "kernel/kernel_diagnostics.h"
#include "support/tiff_builder.h"

namespace testkit {

// ---- Temporary files ----

TempDir::TempDir() {
    // One counter for all TempDir objects of the process, atomic so that two threads cannot draw
    // the same number.
    static std::atomic<uint32_t> serial{0};
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    // The clock and a random word keep parallel test processes apart; the
    // serial keeps this one's directories apart.
    std::random_device device;
    const uint64_t stamp =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::ostringstream name;
        name << "tifftest-" << std::hex << (stamp ^ (uint64_t{device()} << 32)) << "-"
             << serial.fetch_add(1);
        fs::path candidate = (ec ? fs::path(".") : base) / name.str();
        std::error_code createError;
        // create_directory returns false when the directory already exists, so true means that
        // this object made it and may delete it later. Otherwise the next attempt tries a new
        // name.
        if (fs::create_directory(candidate, createError)) {
            path_ = candidate;
            return;
        }
    }
    path_ = fs::path(".");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The fallback path is the working directory, which remove_all must not touch. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    if (path_ != std::filesystem::path(".")) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return (path_ / name).string();
}

TempFile::TempFile(const std::string& name) : path_(dir_.file(name)) {}

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& name)
    : path_(dir_.file(name)) {
    write(bytes);
}

bool TempFile::write(const std::vector<uint8_t>& bytes) const {
    return writeFileBytes(path_, bytes);
}

std::vector<uint8_t> TempFile::read() const {
    return readFileBytes(path_);
}

bool TempFile::exists() const {
    std::error_code ec;
    return std::filesystem::exists(path_, ec);
}

// ---- fltInfo ----

InfoCall::InfoCall(const std::string& path, int32_t page)
    : handle_(hostOpen(path.c_str(), HOST_OPEN_READ, HOST_MODE_READ)) {
    // The call works from the open handle, not from a name. A negative handle from a failed open
    // is passed on as it is; the destructor is what checks for it.
    request_.fileName = nullptr;
    request_.fileHandle = static_cast<uint32_t>(handle_);
    request_.info = &info_;
    request_.options.pageNumber = page;
}

InfoCall::~InfoCall() {
    if (handle_ >= 0) hostClose(handle_);
}

InfoCall& InfoCall::page(int32_t page) {
    request_.options.pageNumber = page;
    return *this;
}

InfoCall& InfoCall::optionFlags(uint32_t flags) {
    request_.options.optionFlags = flags;
    return *this;
}

InfoCall& InfoCall::countPages(bool on) {
    // Kept in a member because the request holds only its address. The pointer is set after
    // assign, which may move the buffer, and assign also clears the bytes of an earlier call.
    extended_.assign(kExtendedCountPagesByte + 4, 0);
    extended_[kExtendedCountPagesByte] = on ? kExtendedCountPagesBit : 0;
    request_.options.extendedOptions = extended_.data();
    return *this;
}

InfoCall& InfoCall::reset() {
    // Clears only the record to be filled; the page and the options stay for the next run.
    info_ = FileInfoRecord{};
    return *this;
}

std::string InfoCall::compressionName() const {
    const char* name = info_.compressionName;
    // A name that fills the whole field has no terminating zero, so the length is capped at the
    // field's size.
    return std::string(name, strnlen(name, sizeof info_.compressionName));
}

// ---- Row collector ----

int32_t FLT_STDCALL RowCollector::callback(void* context, HostBitmap* bitmap, const uint8_t* rows,
                                           uint32_t flags, int32_t firstRow, int32_t rowCount,
                                           uint32_t user) {
    // The callback is a plain function, so the context has to be the RowCollector itself.
    return static_cast<RowCollector*>(context)->deliver(bitmap, rows, flags, firstRow, rowCount,
                                                        context, user);
}

// Keeps a pointer to the bitmap and a copy of its geometry: the bitmap must stay where it is, and
// a changed height or line length needs another reset. Negative sizes become 0. The answer planned
// with answerAt stays in force and counts from the first delivery again.
void RowCollector::reset(const HostBitmap& bitmap) {
    target_ = &bitmap;
    height_ = bitmap.height > 0 ? bitmap.height : 0;
    bytesPerLine_ = bitmap.bytesPerLine > 0 ? bitmap.bytesPerLine : 0;
    image_.assign(size_t(height_) * size_t(bytesPerLine_), 0);
    rowHits_.assign(size_t(height_), 0);
    deliveries_.clear();
}

// nth counts from 1, and 0 plans nothing. answerAt(3, 0) makes the collector answer 1, 1, 0 and
// then 1 again.
void RowCollector::answerAt(uint32_t nth, int32_t answer) {
    answerAt_ = nth;
    answer_ = answer;
}

int32_t RowCollector::deliver(HostBitmap* bitmap, const uint8_t* rows, uint32_t flags,
                              int32_t firstRow, int32_t rowCount, void* context, uint32_t user) {
    // Logged before any check, so that deliveries too wrong to copy still reach problems(). A room
    // of -1 marks a null rows pointer.
    deliveries_.push_back(RowDelivery{flags, firstRow, rowCount, bitmap, context, user,
                                      rows ? kernelBlockRoom(rows) : -1});
    // Rows of another bitmap have another geometry: recorded, not copied.
    if (bitmap == target_ && rows && bitmap->bytesPerLine > 0) {
        // The bitmap's line length may have changed since reset; the smaller of the two keeps the
        // copy inside both lines.
        const size_t copy = size_t(std::min(bytesPerLine_, bitmap->bytesPerLine));
        for (int32_t i = 0; i < rowCount; ++i) {
            // Computed in 64 bits so that a huge firstRow cannot overflow. Rows outside the image
            // are skipped one by one: firstRow -1 with 3 rows still copies rows 0 and 1.
            const int64_t r = int64_t{firstRow} + i;
            if (r < 0 || r >= height_) continue;
            std::memcpy(&image_[size_t(r) * size_t(bytesPerLine_)],
                        rows + int64_t{i} * bitmap->bytesPerLine, copy);
            ++rowHits_[size_t(r)];
        }
    }
    // The current delivery is already in the log, so its size is this delivery's number, counted
    // from 1.
    if (answerAt_ != 0 && deliveries_.size() == answerAt_) return answer_;
    return 1;
}

const uint8_t* RowCollector::row(int32_t index) const {
    if (index < 0 || index >= height_) return nullptr;
    return &image_[size_t(index) * size_t(bytesPerLine_)];
}

uint32_t RowCollector::rowsDelivered() const {
    uint32_t n = 0;
    for (uint32_t hits : rowHits_) n += hits > 0;
    return n;
}

// Each row comes out exactly rowBytes long. Longer lines are cut and shorter ones filled with
// zeros: 5 bytes asked of a 4-byte line give the 4 and one zero.
std::vector<uint8_t> RowCollector::packedRows(size_t rowBytes) const {
    std::vector<uint8_t> out;
    const size_t take = std::min(rowBytes, size_t(bytesPerLine_));
    for (int32_t r = 0; r < height_; ++r) {
        const uint8_t* p = row(r);
        out.insert(out.end(), p, p + take);
        out.insert(out.end(), rowBytes - take, 0);
    }
    return out;
}

// Returns one line per complaint, or an empty string when there is none. The first loop checks
// each delivery by itself, the second how often each row arrived. Pass allRows as false where a
// load may leave rows out.
std::string RowCollector::problems(bool allRows) const {
    std::ostringstream out;
    for (size_t i = 0; i < deliveries_.size(); ++i) {
        const RowDelivery& d = deliveries_[i];
        const std::string where = "delivery " + std::to_string(i + 1) + " (rows " +
                                  std::to_string(d.firstRow) + " +" + std::to_string(d.rowCount) +
                                  "): ";
        if (d.bitmap != target_) out << where << "to another bitmap\n";
        if (d.rowCount < 1) out << where << "no rows\n";
        if (d.firstRow < 0 || int64_t{d.firstRow} + d.rowCount > height_)
            out << where << "outside the bitmap's " << height_ << " rows\n";
        if ((d.flags & ROW_ALWAYS) != ROW_ALWAYS) out << where << "flags 0x1|0x2 missing\n";
        // The line length is read from the bitmap now, not at delivery, so the bitmap must still
        // exist. A negative room is not checked.
        const int64_t lines = d.bitmap ? int64_t{d.rowCount} * d.bitmap->bytesPerLine : 0;
        if (d.roomAfterRows >= 0 && d.roomAfterRows < lines)
            out << where << "the rows' block holds " << d.roomAfterRows << " of their " << lines
                << " line bytes\n";
        // Each flag must be set exactly when it applies: ROW_FIRST when the delivery starts at row
        // 0, ROW_LAST when it reaches the bottom. One delivery of the whole bitmap needs both.
        const bool first = d.firstRow == 0;
        const bool last = int64_t{d.firstRow} + d.rowCount >= height_;
        if (first != ((d.flags & ROW_FIRST) != 0))
            out << where << "ROW_FIRST " << (first ? "missing" : "set") << "\n";
        if (last != ((d.flags & ROW_LAST) != 0))
            out << where << "ROW_LAST " << (last ? "missing" : "set") << "\n";
    }
    // One line per stretch of rows with the same fault.
    for (size_t r = 0; r < rowHits_.size();) {
        // With allRows, hits of 1, 1, 0, 0, 0, 2 give "rows 2-4 never delivered" and "row 5
        // delivered 2 times".
        const uint32_t hits = rowHits_[r];
        size_t end = r + 1;
        while (end < rowHits_.size() && rowHits_[end] == hits) ++end;
        const std::string rows = end - r == 1
                                     ? "row " + std::to_string(r)
                                     : "rows " + std::to_string(r) + "-" + std::to_string(end - 1);
        if (hits > 1) out << rows << " delivered " << hits << " times\n";
        if (allRows && hits == 0) out << rows << " never delivered\n";
        r = end;
    }
    return out.str();
}

// ---- fltLoad ----

LoadCall::LoadCall(const std::string& path, int32_t width, int32_t height, int32_t bitsPerPixel,
                   int32_t bytesPerLine)
    : path_(path) {
    if (hostInitBitmap(&bitmap_, width, height, bitsPerPixel)) {
        // Lines can only be made longer; a smaller value leaves the host's own length. This has to
        // come before the allocation and the collector's reset, which both work from the record.
        if (bytesPerLine > bitmap_.bytesPerLine) bitmap_.bytesPerLine = bytesPerLine;
        allocated_ = hostAllocBitmap(&bitmap_, 1) == 1;
    }
    collector_.reset(bitmap_);
    request_.fileName = path_.c_str();
    request_.bitmap = &bitmap_;
    request_.rowCallback = &RowCollector::callback;
    request_.callbackContext = &collector_;
    request_.options.pageNumber = 1;
}

LoadCall::~LoadCall() {
    if (allocated_) hostFreeBitmap(&bitmap_);
}

LoadCall& LoadCall::page(int32_t page) {
    request_.options.pageNumber = page;
    return *this;
}

LoadCall& LoadCall::optionFlags(uint32_t flags) {
    request_.options.optionFlags = flags;
    return *this;
}

LoadCall& LoadCall::defaultResolution(int32_t x, int32_t y) {
    request_.options.defaultXResolution = x;
    request_.options.defaultYResolution = y;
    return *this;
}

LoadCall& LoadCall::colorCount(int32_t count) {
    // Set on the bitmap, not in the request, and left alone by reset().
    bitmap_.colorCount = count;
    return *this;
}

LoadCall& LoadCall::clip(int32_t left, int32_t top, int32_t width, int32_t height,
                         int32_t viewWidth, int32_t viewHeight) {
    request_.clipEnabled = 1;
    request_.clipLeft = left;
    request_.clipTop = top;
    request_.clipWidth = width;
    request_.clipHeight = height;
    request_.viewWidth = viewWidth;
    request_.viewHeight = viewHeight;
    return *this;
}

LoadCall& LoadCall::callbackUser(uint32_t user) {
    request_.callbackUser = user;
    return *this;
}

LoadCall& LoadCall::noFileName() {
    request_.fileName = nullptr;
    return *this;
}

LoadCall& LoadCall::reset() {
    // Only the collector starts afresh. Whatever an earlier run wrote into the bitmap's fields
    // stays.
    collector_.reset(bitmap_);
    return *this;
}

// On success the vector has room for all 256 entries, and count tells how many the kernel
// reported. An empty vector means the lookup failed, which sets it apart from a palette of zeros.
std::vector<uint8_t> LoadCall::palette(int32_t* count) const {
    std::vector<uint8_t> entries(256 * 4, 0);
    int32_t n = 0;
    if (!kernelPaletteEntries(bitmap_.palette, entries.data(), &n)) entries.clear();
    if (count) *count = n;
    return entries;
}

// Packs the collected rows, six bitmap fields and the palette into one string, so that two runs
// can be compared with a single ==. The fields go in as raw memory, which makes the result binary
// data and not text to print. A failed palette lookup adds no bytes.
std::string loadOutput(LoadCall& call) {
    const std::vector<uint8_t>& image = call.rows().image();
    std::string out(image.begin(), image.end());
    const HostBitmap& b = call.bitmap();
    for (int32_t field : {b.xResolution, b.yResolution, b.viewPerspective, b.colorOrder,
                          b.colorCount, int32_t(b.bitmapFlags)})
        out.append(reinterpret_cast<const char*>(&field), sizeof field);
    for (uint8_t entry : call.palette()) out.push_back(char(entry));
    return out;
}

std::string describeStatus(Status status) {
    const char* name = statusName(status);
    std::string number = std::to_string(status);
    // A status without a name is shown as its bare number.
    return name ? std::string(name) + " (" + number + ")" : number;
}

}  // namespace testkit
