// Every entry point of the module's table called as a host calls it: found
// by ordinal in the module as the host loads it (by name where shared
// libraries have no ordinals), called with one pointer argument that it
// removes itself (stdcall) while keeping the caller's registers, its name
// export reaching the same function, a null request refused. Entry points
// that take callbacks are driven through a real call whose callbacks, in
// their own conventions, must find the stack where they found it before.
//
// A new entry point is one line of kEntryPoints and a function beside the
// others that makes a real call of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/stamp_functions.h"
#include "qxtif/comment_ids.h"
#include "qxtif/format_codes.h"
#include "qxtif/host_kernel.h"
#include "qxtif/meta_requests.h"
#include "reference/calling_convention.h"
#include "reference/module_entries.h"
#include "support/host_rig.h"
#include "support/leak_checked_test.h"
#include "support/save_rig.h"
#include "support/tiff_builder.h"
#include "tiff/tiff_codes.h"

namespace reference {
namespace {

using Bytes = std::vector<uint8_t>;

// A call of `entry` on `request`, with the convention checked.
Status measuredCall(const void* entry, const void* request) {
    // The braces hold the entry point's whole argument list, one pointer, so a null request passes
    // through here as a zero word. Convention failures are recorded with EXPECT and the status
    // still goes back, leaving the caller to decide whether to go on.
    const CallReport report = callMeasured(entry, {reinterpret_cast<uintptr_t>(request)});
    // Under stdcall the callee takes its arguments off the stack, so nothing may be left. A cdecl
    // function would leave the pointer there for its caller.
    EXPECT_EQ(report.bytesLeft, 0) << "the entry point left its argument on the stack";
    EXPECT_TRUE(report.registersKept) << "the entry point changed ebx, esi or edi";
    return report.result;
}

// An 8-bit gray page of 16 rows, one row a strip.
constexpr uint32_t kWidth = 5, kHeight = 16;
// Appends to `pixels` without clearing it, so pass an empty vector. Row y is made from 7 + y and
// goes both into its own strip and into `pixels`, which ends as 5 x 16 = 80 bytes in row order
// with no padding.
Bytes grayPageFile(Bytes* pixels) {
    testkit::TiffBuilder builder;
    testkit::StripPage page;
    page.width = kWidth;
    page.height = kHeight;
    // This cuts the page into sixteen strips. loadAPage needs at least two row deliveries from it.
    page.rowsPerStrip = 1;
    for (uint32_t y = 0; y < kHeight; ++y) {
        page.strips.push_back(testkit::patternBytes(kWidth, 7 + y));
        pixels->insert(pixels->end(), page.strips.back().begin(), page.strips.back().end());
    }
    testkit::addStripPage(builder, page);
    return builder.build();
}

// The ASSERTs end the drive before the record is read, since its fields mean nothing if the file
// did not open or the call failed.
void describeAPage(const void* entry) {
    Bytes pixels;
    // Declared before the call object and so destroyed after it: the file outlives whatever uses
    // it.
    testkit::TempFile file(grayPageFile(&pixels));
    testkit::InfoCall call(file.path());
    ASSERT_TRUE(call.opened());
    ASSERT_EQ(measuredCall(entry, call.request()), FLT_OK);
    EXPECT_EQ(call.info().width, int32_t(kWidth));
    EXPECT_EQ(call.info().height, int32_t(kHeight));
    EXPECT_EQ(call.info().bitsPerPixel, 8);
}

// ---- fltLoad: the row callback, stdcall ----

CallbackProbe* rowProbe = nullptr;

// The host fixes this signature, so the probe comes in through rowProbe. That pointer must be set
// before the entry point runs, as it is used here without a null test.
int32_t FLT_STDCALL probedRowCallback(void* context, HostBitmap* bitmap, const uint8_t* rows,
                                      uint32_t flags, int32_t firstRow, int32_t rowCount,
                                      uint32_t user) {
    // Both builtins have to be evaluated in the callback itself: in a helper they would give the
    // helper's return address and frame.
    rowProbe->enter(__builtin_return_address(0), __builtin_frame_address(0));
    // The collector still gets the unchanged arguments and its answer goes back to the module, so
    // the load runs as it would without the probe.
    return testkit::RowCollector::callback(context, bitmap, rows, flags, firstRow, rowCount, user);
}

// The 8-bit page at `path` loaded through `entry`, its rows compared with
// `pixels` and its row callback probed.
void expectLoadedThrough(const void* entry, const std::string& path, const Bytes& pixels,
                         int32_t width, int32_t height, CallbackProbe& probe) {
    // The depth is fixed at 8, so `pixels` must hold width x height bytes, one for each pixel and
    // without padding.
    testkit::LoadCall call(path, width, height, 8);
    ASSERT_TRUE(call.ready());
    // The probe is the caller's and must live through the call. The callback set next takes the
    // place of the collector's own, to which it forwards.
    rowProbe = &probe;
    call.request()->rowCallback = &probedRowCallback;
    ASSERT_EQ(measuredCall(entry, call.request()), FLT_OK);
    rowProbe = nullptr;
    EXPECT_EQ(call.rows().problems(), "");
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not two whole byte
    // vectors.
    EXPECT_TRUE(call.rows().packedRows(size_t(width)) == pixels) << "other rows arrived";
}

void loadAPage(const void* entry) {
    Bytes pixels;
    testkit::TempFile file(grayPageFile(&pixels));
    CallbackProbe probe;
    expectLoadedThrough(entry, file.path(), pixels, kWidth, kHeight, probe);
    // One call gives the probe no earlier stack position to compare with. Without this check an
    // empty trouble() could mean that nothing was compared.
    EXPECT_GE(probe.calls(), 2u) << "too few deliveries to see the stack move";
    EXPECT_EQ(probe.trouble(), "");
}

// ---- fltSave: the three row callbacks, cdecl ----

struct SaveProbes {
    // One probe for each callback, and below them the rig's callbacks to which the wrappers pass
    // their calls. The three pointers must be filled before the save starts, because the wrappers
    // call them unconditionally.
    CallbackProbe begin, row, end;
    BeginRowsCallback nextBegin = nullptr;
    GetRowCallback nextRow = nullptr;
    EndRowsCallback nextEnd = nullptr;
};
// Reaches the wrappers as rowProbe does: saveAPage sets it around the run, and it has to be set
// whenever one of them is called.
SaveProbes* saveProbes = nullptr;

// Like the two wrappers after it, it measures first and then forwards everything, including the
// pointers through which the rig's callback hands back its working bitmap and buffers.
int32_t FLT_CDECL probedBeginRows(HostBitmap* bitmap, HostBitmap** working, int32_t bitsPerPixel,
                                  uint32_t* conversionFlags, uint8_t** rowBuffer, int32_t one,
                                  uint32_t passThrough1, uint32_t passThrough2,
                                  uint8_t** paletteBlock) {
    saveProbes->begin.enter(__builtin_return_address(0), __builtin_frame_address(0));
    return saveProbes->nextBegin(bitmap, working, bitsPerPixel, conversionFlags, rowBuffer, one,
                                 passThrough1, passThrough2, paletteBlock);
}

// This one runs once a row, so its stack can be compared from call to call. In a 32-bit process
// its nine arguments take 36 bytes; as it is cdecl, the module must remove them, or each further
// row would start 36 bytes lower.
int32_t FLT_CDECL probedGetRow(HostBitmap* bitmap, HostBitmap* working, uint8_t* destination,
                               int32_t row, int32_t one, uint32_t conversionFlags,
                               uint32_t passThrough1, uint32_t passThrough2, uint8_t* paletteBlock) {
    saveProbes->row.enter(__builtin_return_address(0), __builtin_frame_address(0));
    return saveProbes->nextRow(bitmap, working, destination, row, one, conversionFlags, passThrough1,
                               passThrough2, paletteBlock);
}

// Here the module has five arguments to remove, not nine, so a fixed clean-up copied from the
// other two callbacks would not fit.
int32_t FLT_CDECL probedEndRows(HostBitmap* bitmap, HostBitmap** working, uint32_t* conversionFlags,
                                uint8_t** rowBuffer, uint8_t** paletteBlock) {
    saveProbes->end.enter(__builtin_return_address(0), __builtin_frame_address(0));
    return saveProbes->nextEnd(bitmap, working, conversionFlags, rowBuffer, paletteBlock);
}

// The function given to SaveRig::run takes the request alone, so the entry point under test is
// handed to measuredSave through this pointer.
const void* saveEntry = nullptr;
// Has the signature and convention of a save entry point, which lets the rig call it in place of
// the real one while the call is measured.
Status FLT_STDCALL measuredSave(SaveRequest* request) {
    return measuredCall(saveEntry, request);
}

void saveAPage(const void* entry) {
    testkit::TempFile file("saved.tif");
    const testkit::RowPicture picture = testkit::makePicture(int32_t(kWidth), int32_t(kHeight), 8, 3);
    testkit::SaveRig rig(file.path(), picture, FMT_TIF_LZW);
    SaveProbes probes;
    SaveRequest& setup = rig.setup();
    // The rig's callbacks have to be copied before they are replaced. In the other order each
    // wrapper would find itself as its next function and call itself without end.
    probes.nextBegin = setup.beginRows;
    probes.nextRow = setup.getRow;
    probes.nextEnd = setup.endRows;
    setup.beginRows = &probedBeginRows;
    setup.getRow = &probedGetRow;
    setup.endRows = &probedEndRows;
    saveProbes = &probes;
    saveEntry = entry;
    const Status status = rig.run(&measuredSave);
    // Cleared before the status is asserted, because a failing ASSERT returns at once and `probes`
    // is a local.
    saveProbes = nullptr;
    ASSERT_EQ(status, FLT_OK);
    // Begin and end run once in a save, so there is no second call to compare stacks with and
    // their number is what gets checked. The row callback must come exactly 16 times, once a row.
    EXPECT_EQ(probes.begin.calls(), 1u);
    EXPECT_EQ(probes.end.calls(), 1u);
    EXPECT_EQ(probes.row.calls(), size_t(kHeight));
    EXPECT_EQ(probes.row.trouble(), "");

    CallbackProbe loadProbe;
    // Reads the saved page back through fltLoad, so an FLT_OK with wrong pixels in the file still
    // fails.
    expectLoadedThrough(moduleEntry(kLoadOrdinal, "fltLoad"), file.path(), picture.rows,
                        picture.width, picture.height, loadProbe);
}

// ---- fltStartSaveData, fltSaveData, fltStopSaveData: one page in blocks ----

// The three in turn on a PackBits page of two blocks (each entry point's
// line runs the whole sequence; it needs all three).
void saveDataInBlocks(const void*) {
    // The order is the order of the calls, and `entries` uses the same index: 0 starts the page, 1
    // adds data, 2 stops.
    const struct {
        uint16_t ordinal;
        const char* name;
    } steps[] = {{kStartSaveDataOrdinal, "fltStartSaveData"},
                 {kSaveDataOrdinal, "fltSaveData"},
                 {kStopSaveDataOrdinal, "fltStopSaveData"}};
    const void* entries[3];
    for (int i = 0; i < 3; ++i) {
        entries[i] = moduleEntry(steps[i].ordinal, steps[i].name);
        // All three are looked up before the first is called, so a missing one is reported by name
        // and no page is left half written.
        ASSERT_NE(entries[i], nullptr) << steps[i].name << " is not exported";
    }
    // Each row a literal run of its kWidth bytes.
    Bytes pixels, strip;
    for (uint32_t y = 0; y < kHeight; ++y) {
        const Bytes row = testkit::patternBytes(kWidth, 40 + y);
        // A PackBits header n from 0 to 127 announces n + 1 literal bytes. A width of 5 gives
        // header 4 and six bytes a row, 96 for the page; the scheme holds for widths up to 128.
        strip.push_back(uint8_t(kWidth - 1));
        strip.insert(strip.end(), row.begin(), row.end());
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    Bytes palette;
    // A gray ramp of 256 x 3 = 768 bytes. The three components of an entry are equal, so their
    // order does not matter.
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});

    testkit::TempFile file("data.tif");
    SaveDataRequest request{};
    request.fileName = file.c_str();
    // TIFF's code for PackBits, which must agree with the way `strip` was packed above.
    request.compression = 32773;
    request.width = int32_t(kWidth);
    request.height = int32_t(kHeight);
    request.bitsPerPixel = 8;
    request.palette = palette.data();
    request.paletteCount = 256;
    request.options.pageNumber = 1;
    request.xResolution = 72;
    request.yResolution = 72;
    request.fileHandle = -1;
    // The same request object serves the start, both blocks and the stop; between the calls only
    // `data` and `dataLength` change.
    ASSERT_EQ(measuredCall(entries[0], &request), FLT_OK) << steps[0].name;
    // The 96 bytes split into [0, 48) and [48, 96), eight whole rows each. With an odd kHeight the
    // cut would fall inside a row.
    const size_t half = strip.size() / 2;
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, half}, {half, strip.size()}}) {
        request.data = strip.data() + from;
        request.dataLength = uint32_t(to - from);
        ASSERT_EQ(measuredCall(entries[1], &request), FLT_OK) << steps[1].name;
    }
    ASSERT_EQ(measuredCall(entries[2], &request), FLT_OK) << steps[2].name;

    CallbackProbe loadProbe;
    expectLoadedThrough(moduleEntry(kLoadOrdinal, "fltLoad"), file.path(), pixels, kWidth, kHeight,
                        loadProbe);
}

// ---- the metadata entry points: reading and editing pages ----

// Gray pages of widths 10, 11, 12..., the first described.
constexpr char kDescription[] = "a page read by ordinal";
// Page i, counted from 0, is 10 + i wide and filled from 30 + i, so a page can be recognised by
// its width or its bytes. getTheStamp relies on both.
Bytes describedPages(int pages) {
    testkit::TiffBuilder builder;
    for (int i = 0; i < pages; ++i) {
        testkit::StripPage page;
        page.width = 10 + uint32_t(i);
        page.height = 6;
        page.rowsPerStrip = page.height;
        page.strips.push_back(testkit::patternBytes(size_t(page.width) * page.height, 30 + i));
        testkit::IfdBuilder& ifd = testkit::addStripPage(builder, page);
        // Index 0 is the page that requests call page 1. The readers of the description ask for
        // that one.
        if (i == 0) ifd.addAscii(tiff::kImageDescription, kDescription);
    }
    return builder.build();
}

// The value of comment `id` of page 1, read in two calls through `entry`:
// the size, then into a buffer of that size.
std::string commentThrough(const void* entry, const std::string& path, uint32_t id) {
    // The null buffer and zero bufferSize left by the braces make this the sizing call, whose
    // positive status is the size in bytes.
    CommentRequest sizing{};
    sizing.fileName = path.c_str();
    sizing.commentId = id;
    sizing.options.pageNumber = 1;
    const Status size = measuredCall(entry, &sizing);
    // A failure comes back as text, such as "status -3", so the caller's comparison fails and
    // shows the status in its message.
    if (size <= 0) return "status " + std::to_string(size);
    std::string value(size_t(size), '\0');
    CommentRequest reading = sizing;
    reading.buffer = reinterpret_cast<uint8_t*>(value.data());
    reading.bufferSize = uint32_t(value.size());
    const Status read = measuredCall(entry, &reading);
    // The second call must report the size that the first one promised; any other status counts as
    // a failure.
    if (read != size) return "status " + std::to_string(read);
    return value;
}

// Tag `tag` of page 1 through `entry`: type and count first, then the
// values into a buffer of their size.
struct TagRead {
    // The values stay empty when the first call fails, and type and count are then not to be
    // relied on.
    Status status = FLT_NOT_RECOGNISED;
    uint16_t type = 0;
    uint32_t count = 0;
    Bytes values;
};
TagRead tagThrough(const void* entry, const std::string& path, uint16_t tag) {
    TagRead got;
    TagRequest request{};
    request.fileName = path.c_str();
    request.tagNumber = tag;
    request.typeOut = &got.type;
    request.countOut = &got.count;
    request.options.pageNumber = 1;
    // No buffer is set yet, so this call fills in just the type and the count, from which the
    // buffer is sized.
    got.status = measuredCall(entry, &request);
    if (got.status != FLT_OK) return got;
    // One SHORT needs 1 x 2 bytes and one LONG 1 x 4. The buffer must have its full size before
    // its address goes into the request.
    got.values.assign(size_t(got.count) * tiff::fieldTypeSize(got.type), 0);
    // With the two outputs cleared, the second call asks for the values alone and `got` keeps the
    // type and count of the first.
    request.typeOut = nullptr;
    request.countOut = nullptr;
    request.buffer = got.values.data();
    got.status = measuredCall(entry, &request);
    return got;
}

// The bytes of a number as this machine holds them, the form in which tag values are compared:
// uint16_t 10 is 0A 00 on a little-endian host. T must be as wide as the tag's type, since vectors
// of different lengths are never equal.
template <typename T>
Bytes hostBytes(T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    return Bytes(p, p + sizeof value);
}

void readAComment(const void* entry) {
    testkit::TempFile file(describedPages(1));
    // The size counts the terminating zero, as TIFF does for ASCII values, so the expected string
    // carries one more '\0'.
    EXPECT_EQ(commentThrough(entry, file.path(), CMT_DESCRIPTION), std::string(kDescription) + '\0');
}

void readATag(const void* entry) {
    testkit::TempFile file(describedPages(1));
    const TagRead width = tagThrough(entry, file.path(), tiff::kImageWidth);
    ASSERT_EQ(width.status, FLT_OK);
    // A width of 10 is expected as a SHORT, which is why the value below is compared as two bytes.
    EXPECT_EQ(width.type, tiff::kShort);
    EXPECT_EQ(width.count, 1u);
    EXPECT_EQ(width.values, hostBytes(uint16_t(10)));
}

// TIFF leaves tag numbers from 32768 up to private use, so this one cannot be mistaken for a
// baseline tag of the page.
constexpr uint16_t kPrivateTag = 65000;
void writeATag(const void* entry) {
    testkit::TempFile file(describedPages(1));
    // Four different bytes, so a swapped or shortened value cannot compare equal.
    const uint32_t value = 0x12345678;
    // A list of one node. It points at `value`, so both must stay alive until the call returns.
    TagNode node{kPrivateTag, tiff::kLong, 1, &value, nullptr};
    TagWriteRequest request{};
    request.fileName = file.c_str();
    request.options.pageNumber = 1;
    request.tagList = &node;
    ASSERT_EQ(measuredCall(entry, &request), FLT_OK);
    // Read back through another entry point, which has to find the tag in the file itself.
    const TagRead read = tagThrough(moduleEntry(kGetTagOrdinal, "fltGetTag"), file.path(),
                                    kPrivateTag);
    ASSERT_EQ(read.status, FLT_OK);
    EXPECT_EQ(read.type, tiff::kLong);
    EXPECT_EQ(read.values, hostBytes(value));
}

void writeAComment(const void* entry) {
    testkit::TempFile file(describedPages(1));
    const char artist[] = "written by ordinal";
    CommentStore store{};
    // The store is indexed by comment id, and the slots not set here stay null with length 0.
    store.data[CMT_ARTIST] = reinterpret_cast<const uint8_t*>(artist);
    // sizeof counts the terminating zero: 18 characters and one more make 19.
    store.length[CMT_ARTIST] = sizeof artist;
    CommentWriteRequest request{};
    request.fileName = file.c_str();
    request.commentStore = &store;
    request.options.pageNumber = 1;
    ASSERT_EQ(measuredCall(entry, &request), FLT_OK);
    const void* reader = moduleEntry(kCommentOrdinal, "fltComment");
    EXPECT_EQ(commentThrough(reader, file.path(), CMT_ARTIST), std::string(artist, sizeof artist));
    // The description was not in the store and must have survived the writing of the artist.
    EXPECT_EQ(commentThrough(reader, file.path(), CMT_DESCRIPTION),
              std::string(kDescription) + '\0');
}

// The width of each page of the file, described through fltInfo by ordinal.
std::vector<int32_t> pageWidths(const std::string& path) {
    const void* info = moduleEntry(kInfoOrdinal, "fltInfo");
    testkit::InfoCall counting(path);
    // Asks for the page total, which the loop below needs as its bound.
    counting.countPages();
    // A failure gives an empty list, and one in the loop a shortened list. Either way the caller's
    // comparison fails and shows how far the reading came.
    if (!counting.opened() || measuredCall(info, counting.request()) != FLT_OK) return {};
    std::vector<int32_t> widths;
    // Pages are numbered from 1, so the total itself is still a valid page.
    for (uint32_t page = 1; page <= counting.info().totalPages; ++page) {
        testkit::InfoCall call(path, int32_t(page));
        if (!call.opened() || measuredCall(info, call.request()) != FLT_OK) break;
        widths.push_back(call.info().width);
    }
    return widths;
}

void deleteTheMiddlePage(const void* entry) {
    testkit::TempFile file(describedPages(3));
    PageRequest request{};
    request.fileName = file.c_str();
    request.pageNumber = 2;
    ASSERT_EQ(measuredCall(entry, &request), FLT_OK);
    // The widths were 10, 11 and 12. This result shows that page 2 went and that its neighbours
    // kept their order.
    EXPECT_EQ(pageWidths(file.path()), (std::vector<int32_t>{10, 12}));
}

// The kernel's describing and loading, which call back into the module's
// fltInfo and fltLoad as the host loaded them, fetch page 2.
void getTheStamp(const void* entry) {
    testkit::TempFile file(describedPages(3));
    // Must come before the stamp call, because the two kernel functions in the request work
    // through the filter set here.
    kernelSetFilter(reinterpret_cast<FilterInfoEntry>(moduleEntry(kInfoOrdinal, "fltInfo")),
                    reinterpret_cast<FilterLoadEntry>(moduleEntry(kLoadOrdinal, "fltLoad")));
    HostBitmap bitmap{};
    StampRequest request{};
    request.fileName = file.c_str();
    request.bitmap = &bitmap;
    request.options.pageNumber = 1;
    request.infoFunction = &kernelDescribeFile;
    request.loadFunction = &kernelLoadFile;
    const Status status = measuredCall(entry, &request);
    // Reset before the assertions, so that a failure here does not leave the filter set for the
    // next test.
    kernelSetFilter(nullptr, nullptr);
    ASSERT_EQ(status, FLT_OK);
    // Page 2 was fetched, yet the caller's own request must still say page 1.
    EXPECT_EQ(request.options.pageNumber, 1);
    EXPECT_EQ(bitmap.width, 11);
    EXPECT_EQ(bitmap.height, 6);
    // A bitmap line may be longer than its 11 pixels. The buffer therefore uses bytesPerLine as
    // its stride, and the loop below compares only the first 11 bytes of each line.
    std::vector<uint8_t> rows(size_t(bitmap.bytesPerLine) * 6);
    hostGetRows(&bitmap, rows.data(), 0, int32_t(rows.size()));
    // 31 is 30 + 1, the value from which describedPages fills its second page.
    const Bytes stored = testkit::patternBytes(11 * 6, 31);
    for (size_t y = 0; y < 6; ++y)
        EXPECT_TRUE(std::equal(stored.begin() + long(y * 11), stored.begin() + long(y * 11 + 11),
                               rows.begin() + long(y * size_t(bitmap.bytesPerLine))))
            << "row " << y;
    // The bitmap filled by the call is the test's to free, and the fixture checks for leaks.
    hostFreeBitmap(&bitmap);
}

// The name serves the lookup, the failure messages and the test's own name, so it must be unique
// and made of characters that GoogleTest accepts there.
struct OrdinalEntry {
    uint16_t ordinal;
    const char* name;
    void (*drive)(const void* entry);  // a real call
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const OrdinalEntry& e, std::ostream* out) { *out << e.name; }

const OrdinalEntry kEntryPoints[] = {
    {kInfoOrdinal, "fltInfo", &describeAPage},
    {kLoadOrdinal, "fltLoad", &loadAPage},
    {kSaveOrdinal, "fltSave", &saveAPage},
    {kCommentOrdinal, "fltComment", &readAComment},
    {kGetStampOrdinal, "fltGetStamp", &getTheStamp},
    {kGetTagOrdinal, "fltGetTag", &readATag},
    {kStartSaveDataOrdinal, "fltStartSaveData", &saveDataInBlocks},
    {kSaveDataOrdinal, "fltSaveData", &saveDataInBlocks},
    {kStopSaveDataOrdinal, "fltStopSaveData", &saveDataInBlocks},
    {kDeletePageOrdinal, "fltDeletePage", &deleteTheMiddlePage},
    {kSetTagOrdinal, "fltSetTag", &writeATag},
    {kSetCommentOrdinal, "fltSetComment", &writeAComment},
};

class EntryPointByOrdinal : public testkit::LeakCheckedTest,
                            public ::testing::WithParamInterface<OrdinalEntry> {};

TEST_P(EntryPointByOrdinal, IsCalledAsAHostCallsIt) {
    const OrdinalEntry& e = GetParam();
    const void* entry = moduleEntry(e.ordinal, e.name);
    ASSERT_NE(entry, nullptr) << e.name << " (ordinal " << e.ordinal << ") is not exported";
    // Both lookups must give the same address; two separate functions that behave alike would not
    // pass.
    EXPECT_EQ(moduleEntryByName(e.name), entry) << "the name reaches another function";
    // The refusal is measured as well, so the early way out must also remove the argument and keep
    // the registers.
    EXPECT_NE(measuredCall(entry, nullptr), FLT_OK) << "a null request";
    e.drive(entry);
}

INSTANTIATE_TEST_SUITE_P(Table, EntryPointByOrdinal, ::testing::ValuesIn(kEntryPoints),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reference
