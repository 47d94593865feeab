// Every entry point of the module's table called as a host calls it: found
// by ordinal in the module as the host loads it (by name where shared
// libraries have no ordinals), called with one pointer argument that it
// removes itself (stdcall) while keeping the caller's registers, its name
// export reaching the same function, a null request refused. Entry points
// that take callbacks are driven through a real call whose callbacks, in
// their own conventions, must find the stack where they found it before.
//
// An entry point the module does not export yet is skipped by name; its
// line is ready for the day it lands. A new entry point is one line of
// kEntryPoints (and, for a real call, a function beside the others).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxtif/format_codes.h"
#include "qxtif/host_kernel.h"
#include "reference/calling_convention.h"
#include "reference/module_entries.h"
#include "support/host_rig.h"
#include "support/leak_checked_test.h"
#include "support/save_rig.h"
#include "support/tiff_builder.h"

namespace reference {
namespace {

using Bytes = std::vector<uint8_t>;

// A call of `entry` on `request`, with the convention checked.
Status measuredCall(const void* entry, const void* request) {
    const CallReport report = callMeasured(entry, {reinterpret_cast<uintptr_t>(request)});
    EXPECT_EQ(report.bytesLeft, 0) << "the entry point left its argument on the stack";
    EXPECT_TRUE(report.registersKept) << "the entry point changed ebx, esi or edi";
    return report.result;
}

// An 8-bit gray page of 16 rows, one row a strip.
constexpr uint32_t kWidth = 5, kHeight = 16;
Bytes grayPageFile(Bytes* pixels) {
    testkit::TiffBuilder builder;
    testkit::StripPage page;
    page.width = kWidth;
    page.height = kHeight;
    page.rowsPerStrip = 1;
    for (uint32_t y = 0; y < kHeight; ++y) {
        page.strips.push_back(testkit::patternBytes(kWidth, 7 + y));
        pixels->insert(pixels->end(), page.strips.back().begin(), page.strips.back().end());
    }
    testkit::addStripPage(builder, page);
    return builder.build();
}

void describeAPage(const void* entry) {
    Bytes pixels;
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

int32_t FLT_STDCALL probedRowCallback(void* context, HostBitmap* bitmap, const uint8_t* rows,
                                      uint32_t flags, int32_t firstRow, int32_t rowCount,
                                      uint32_t user) {
    rowProbe->enter(__builtin_return_address(0), __builtin_frame_address(0));
    return testkit::RowCollector::callback(context, bitmap, rows, flags, firstRow, rowCount, user);
}

// The 8-bit page at `path` loaded through `entry`, its rows compared with
// `pixels` and its row callback probed.
void expectLoadedThrough(const void* entry, const std::string& path, const Bytes& pixels,
                         int32_t width, int32_t height, CallbackProbe& probe) {
    testkit::LoadCall call(path, width, height, 8);
    ASSERT_TRUE(call.ready());
    rowProbe = &probe;
    call.request()->rowCallback = &probedRowCallback;
    ASSERT_EQ(measuredCall(entry, call.request()), FLT_OK);
    rowProbe = nullptr;
    EXPECT_EQ(call.rows().problems(), "");
    EXPECT_TRUE(call.rows().packedRows(size_t(width)) == pixels) << "other rows arrived";
}

void loadAPage(const void* entry) {
    Bytes pixels;
    testkit::TempFile file(grayPageFile(&pixels));
    CallbackProbe probe;
    expectLoadedThrough(entry, file.path(), pixels, kWidth, kHeight, probe);
    EXPECT_GE(probe.calls(), 2u) << "too few deliveries to see the stack move";
    EXPECT_EQ(probe.trouble(), "");
}

// ---- fltSave: the three row callbacks, cdecl ----

struct SaveProbes {
    CallbackProbe begin, row, end;
    BeginRowsCallback nextBegin = nullptr;
    GetRowCallback nextRow = nullptr;
    EndRowsCallback nextEnd = nullptr;
};
SaveProbes* saveProbes = nullptr;

int32_t FLT_CDECL probedBeginRows(HostBitmap* bitmap, HostBitmap** working, int32_t bitsPerPixel,
                                  uint32_t* conversionFlags, uint8_t** rowBuffer, int32_t one,
                                  uint32_t passThrough1, uint32_t passThrough2,
                                  uint8_t** paletteBlock) {
    saveProbes->begin.enter(__builtin_return_address(0), __builtin_frame_address(0));
    return saveProbes->nextBegin(bitmap, working, bitsPerPixel, conversionFlags, rowBuffer, one,
                                 passThrough1, passThrough2, paletteBlock);
}

int32_t FLT_CDECL probedGetRow(HostBitmap* bitmap, HostBitmap* working, uint8_t* destination,
                               int32_t row, int32_t one, uint32_t conversionFlags,
                               uint32_t passThrough1, uint32_t passThrough2, uint8_t* paletteBlock) {
    saveProbes->row.enter(__builtin_return_address(0), __builtin_frame_address(0));
    return saveProbes->nextRow(bitmap, working, destination, row, one, conversionFlags, passThrough1,
                               passThrough2, paletteBlock);
}

int32_t FLT_CDECL probedEndRows(HostBitmap* bitmap, HostBitmap** working, uint32_t* conversionFlags,
                                uint8_t** rowBuffer, uint8_t** paletteBlock) {
    saveProbes->end.enter(__builtin_return_address(0), __builtin_frame_address(0));
    return saveProbes->nextEnd(bitmap, working, conversionFlags, rowBuffer, paletteBlock);
}

const void* saveEntry = nullptr;
Status FLT_STDCALL measuredSave(SaveRequest* request) {
    return measuredCall(saveEntry, request);
}

void saveAPage(const void* entry) {
    testkit::TempFile file("saved.tif");
    const testkit::RowPicture picture = testkit::makePicture(int32_t(kWidth), int32_t(kHeight), 8, 3);
    testkit::SaveRig rig(file.path(), picture, FMT_TIF_LZW);
    SaveProbes probes;
    SaveRequest& setup = rig.setup();
    probes.nextBegin = setup.beginRows;
    probes.nextRow = setup.getRow;
    probes.nextEnd = setup.endRows;
    setup.beginRows = &probedBeginRows;
    setup.getRow = &probedGetRow;
    setup.endRows = &probedEndRows;
    saveProbes = &probes;
    saveEntry = entry;
    const Status status = rig.run(&measuredSave);
    saveProbes = nullptr;
    ASSERT_EQ(status, FLT_OK);
    EXPECT_EQ(probes.begin.calls(), 1u);
    EXPECT_EQ(probes.end.calls(), 1u);
    EXPECT_EQ(probes.row.calls(), size_t(kHeight));
    EXPECT_EQ(probes.row.trouble(), "");

    CallbackProbe loadProbe;
    expectLoadedThrough(moduleEntry(kLoadOrdinal, "fltLoad"), file.path(), picture.rows,
                        picture.width, picture.height, loadProbe);
}

// ---- fltStartSaveData, fltSaveData, fltStopSaveData: one page in blocks ----

// The three in turn on a PackBits page of two blocks (each entry point's
// line runs the whole sequence; it needs all three).
void saveDataInBlocks(const void*) {
    const struct {
        uint16_t ordinal;
        const char* name;
    } steps[] = {{kStartSaveDataOrdinal, "fltStartSaveData"},
                 {kSaveDataOrdinal, "fltSaveData"},
                 {kStopSaveDataOrdinal, "fltStopSaveData"}};
    const void* entries[3];
    for (int i = 0; i < 3; ++i) {
        entries[i] = moduleEntry(steps[i].ordinal, steps[i].name);
        if (!entries[i]) GTEST_SKIP() << steps[i].name << " is not exported yet";
    }
    // Each row a literal run of its kWidth bytes.
    Bytes pixels, strip;
    for (uint32_t y = 0; y < kHeight; ++y) {
        const Bytes row = testkit::patternBytes(kWidth, 40 + y);
        strip.push_back(uint8_t(kWidth - 1));
        strip.insert(strip.end(), row.begin(), row.end());
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    Bytes palette;
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});

    testkit::TempFile file("data.tif");
    SaveDataRequest request{};
    request.fileName = file.c_str();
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
    ASSERT_EQ(measuredCall(entries[0], &request), FLT_OK) << steps[0].name;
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

struct OrdinalEntry {
    uint16_t ordinal;
    const char* name;
    void (*drive)(const void* entry);  // a real call; null: the null request only
};

void PrintTo(const OrdinalEntry& e, std::ostream* out) { *out << e.name; }

const OrdinalEntry kEntryPoints[] = {
    {kInfoOrdinal, "fltInfo", &describeAPage},
    {kLoadOrdinal, "fltLoad", &loadAPage},
    {kSaveOrdinal, "fltSave", &saveAPage},
    {kCommentOrdinal, "fltComment", nullptr},
    {kGetStampOrdinal, "fltGetStamp", nullptr},
    {kGetTagOrdinal, "fltGetTag", nullptr},
    {kStartSaveDataOrdinal, "fltStartSaveData", &saveDataInBlocks},
    {kSaveDataOrdinal, "fltSaveData", &saveDataInBlocks},
    {kStopSaveDataOrdinal, "fltStopSaveData", &saveDataInBlocks},
    {kDeletePageOrdinal, "fltDeletePage", nullptr},
    {kSetTagOrdinal, "fltSetTag", nullptr},
    {kSetCommentOrdinal, "fltSetComment", nullptr},
};

class EntryPointByOrdinal : public testkit::LeakCheckedTest,
                            public ::testing::WithParamInterface<OrdinalEntry> {};

TEST_P(EntryPointByOrdinal, IsCalledAsAHostCallsIt) {
    const OrdinalEntry& e = GetParam();
    const void* entry = moduleEntry(e.ordinal, e.name);
    if (!entry) GTEST_SKIP() << e.name << " (ordinal " << e.ordinal << ") is not exported yet";
    EXPECT_EQ(moduleEntryByName(e.name), entry) << "the name reaches another function";
    EXPECT_NE(measuredCall(entry, nullptr), FLT_OK) << "a null request";
    if (e.drive) e.drive(entry);
}

INSTANTIATE_TEST_SUITE_P(Table, EntryPointByOrdinal, ::testing::ValuesIn(kEntryPoints),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reference
