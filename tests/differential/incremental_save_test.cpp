// fltStartSaveData, fltSaveData and fltStopSaveData: strips that libtiff
// coded, handed over in blocks, make pages that libtiff decodes to the
// pixels it coded and that fltLoad loads; the refusals leave no file; a
// sweep of faults over the three calls leaves nothing allocated or open and
// every old page of the file readable.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qxtif/entry_points.h"
#include "qxtif/records.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/save_rig.h"
#include "support/tool_run.h"
#include "support_libtiff/save_oracle.h"
#include "support_libtiff/saved_file.h"

namespace testkit {
namespace {

// A page's strip as libtiff codes it: one strip of every row.
std::vector<uint8_t> libtiffStrip(const RowPicture& picture, uint16_t compression) {
    TempFile file("coded.tif");
    TIFF* t = TIFFOpen(file.c_str(), "w");
    // An empty vector stands for failure here and at the second open; callers that need real data
    // must check the size before using it.
    if (!t) return {};
    const bool colour = picture.depth == 24;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, colour ? 8 : picture.depth);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // Fill bits make each Group 3 end-of-line code finish on a byte boundary.
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(picture.height));
    // TIFFWriteEncodedStrip takes a buffer it may alter while coding, so it gets a copy and the
    // caller's picture stays fit for later comparison.
    std::vector<uint8_t> rows = picture.rows;
    TIFFWriteEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
    TIFFClose(t);
    // The strip is complete in the file only after the close, so the file is opened again and the
    // stored bytes are read raw, without decoding them.
    t = TIFFOpen(file.c_str(), "r");
    if (!t) return {};
    std::vector<uint8_t> strip(size_t(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, strip.data(), tmsize_t(strip.size()));
    TIFFClose(t);
    return strip;
}

// A SaveDataRequest as tiffhost fills it: white then black at 1 bit, a
// gray ramp up to 8 bits.
struct DataSave {
    SaveDataRequest request{};
    std::vector<uint8_t> palette;

    // The request keeps bare pointers into path_ and palette, so the object must outlive every
    // call made with it. A copy would still point into the original, and a palette that grows
    // later could leave request.palette dangling; changing its bytes in place is fine.
    DataSave(const std::string& path, const RowPicture& picture, int32_t compression) : path_(path) {
        request.fileName = path_.c_str();
        request.compression = compression;
        request.width = picture.width;
        request.height = picture.height;
        request.bitsPerPixel = picture.depth;
        if (picture.depth <= 8) {
            const uint32_t n = 1u << picture.depth;
            for (uint32_t i = 0; i < n; ++i) {
                // At 1 bit, entry 0 gives 255 and entry 1 gives 0. Otherwise the ramp spans 0 to
                // 255: at 4 bits n is 16, so entry 5 gives 5 * 255 / 15 = 85. The 1-bit case runs
                // the other way, hence its own formula.
                const uint8_t level = uint8_t(picture.depth == 1 ? 255 * (1 - i) : i * 255 / (n - 1));
                palette.insert(palette.end(), {level, level, level});
            }
            request.palette = palette.data();
            request.paletteCount = n;
        }
        request.xResolution = 200;
        request.yResolution = 100;
        request.options.pageNumber = 1;
        // No start has handed out this handle. Since run() takes anything but -1 for an open file,
        // a start that fails has to overwrite it with -1, or run() would go on to stop a file that
        // was not opened.
        request.fileHandle = 12345;
    }

    // Start, the data in blocks of the given sizes (the last one repeated
    // until the data is used up), stop. The first failure is returned,
    // after a stop when the file is open.
    Status run(const std::vector<uint8_t>& data, const std::vector<uint32_t>& blocks) {
        Status status = fltStartSaveData(&request);
        size_t at = 0;
        for (size_t i = 0; status == FLT_OK && at < data.size(); ++i) {
            // With blocks {100, 200, 50}, 400 bytes go over as 100, 200, 50 and 50; the outer min
            // trims the last block to what is left. The list must not be empty, since size() - 1
            // would wrap, and must not end in 0, since the position would then stop advancing.
            const uint32_t size = std::min<uint32_t>(blocks[std::min(i, blocks.size() - 1)], uint32_t(data.size() - at));
            request.data = data.data() + at;
            request.dataLength = size;
            status = fltSaveData(&request);
            at += size;
        }
        if (request.fileHandle != -1) {
            const Status stopped = fltStopSaveData(&request);
            // The result of the stop counts only when all went well before it, so an earlier error
            // is not hidden by a stop that succeeds.
            if (status == FLT_OK) status = stopped;
        }
        return status;
    }

private:
    std::string path_;
};

struct CodedCase {
    const char* name;
    int32_t depth;
    // One number serves twice: as libtiff's Compression tag when the strip is coded and as the
    // compression in the request.
    uint16_t compression;
};

const CodedCase kCodedCases[] = {
    {"Modified Huffman", 1, COMPRESSION_CCITTRLE}, {"Group 3", 1, COMPRESSION_CCITTFAX3},
    {"Group 4", 1, COMPRESSION_CCITTFAX4},         {"LZW, 8 bits", 8, COMPRESSION_LZW},
    {"LZW, 24 bits", 24, COMPRESSION_LZW},         {"PackBits, 4 bits", 4, COMPRESSION_PACKBITS},
};

TEST(IncrementalSave, LibtiffDecodesTheStripItCodedHandedOverInBlocks) {
    for (const CodedCase& c : kCodedCases) {
        // The three lists cover uneven blocks, one byte per call, and a block of 1 MiB that is
        // larger than any of these strips, so that the whole strip goes over in a single call.
        for (const std::vector<uint32_t>& blocks : {std::vector<uint32_t>{100, 200, 50}, {1}, {1u << 20}}) {
            SCOPED_TRACE(std::string(c.name) + ", first block " + std::to_string(blocks[0]));
            // (A width of whole bytes: libtiff's fax rows end in white bits.)
            const RowPicture picture = makePicture(72, 40, c.depth, 7);
            const std::vector<uint8_t> strip = libtiffStrip(picture, c.compression);
            ASSERT_GT(strip.size(), 0u);
            TempFile file("data.tif");
            DataSave save(file.path(), picture, c.compression);
            ASSERT_EQ(runWithoutFaults([&] { return save.run(strip, blocks); }, {FLT_OK}), FLT_OK);
            // After the stop the byte count remains for the caller to read, while the handle and
            // the directory position are back at their closed values.
            EXPECT_EQ(size_t(save.request.bytesWritten), strip.size());
            EXPECT_EQ(int32_t(save.request.fileHandle), -1);
            EXPECT_EQ(uint32_t(save.request.ifdPosition), 0u);

            const SavedFile saved = readSavedFile(file.path());
            for (const std::string& m : saved.messages)
                if (!isFaxOptionsNotice(m)) ADD_FAILURE() << "libtiff: " << m;
            ASSERT_EQ(saved.pages.size(), 1u);
            const SavedPage& p = saved.pages[0];
            EXPECT_EQ(p.compression, c.compression);
            EXPECT_EQ(p.strips, 1u);
            EXPECT_EQ(p.rowsPerStrip, uint32_t(picture.height));
            EXPECT_EQ(p.xResolution, 200.0f);
            EXPECT_EQ(p.yResolution, 100.0f);
            EXPECT_EQ(p.samples, picture.rows);
            // The palette puts white first, so a 0 bit is white and the page has to be
            // WhiteIsZero. At 4 bits the map holds 16 entries for each of three colours, 48 values
            // in all.
            if (c.depth == 1) { EXPECT_EQ(p.photometric, PHOTOMETRIC_MINISWHITE); }
            if (c.depth == 4) { EXPECT_EQ(p.colorMap.size(), 3u * 16); }
        }
    }
}

TEST(IncrementalSave, ThreeBlocksMakeOneStripOfTheirLength) {
    const RowPicture picture = makePicture(50, 7, 8, 3);
    std::vector<uint8_t> data(350);
    // These bytes are not a coded picture and are never decoded; the test compares them as stored.
    // Multiplying by 7 repeats only after 256 bytes, so blocks that are swapped, shifted or lost
    // show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    TempFile file("blocks.tif");
    DataSave save(file.path(), picture, COMPRESSION_PACKBITS);
    ASSERT_EQ(save.run(data, {100, 200, 50}), FLT_OK);
    const std::vector<uint8_t> bytes = file.read();
    TIFF* t = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts));
    EXPECT_EQ(counts[0], 350u);
    // The strip has to be the last thing in the file, with nothing after its 350 bytes; the bounds
    // of the comparison below rest on this.
    ASSERT_EQ(offsets[0] + 350, bytes.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + std::ptrdiff_t(offsets[0])));
    TIFFClose(t);

    // Stop without data: a strip of 0 bytes.
    TempFile empty("empty.tif");
    DataSave none(empty.path(), picture, COMPRESSION_LZW);
    // With no data the loop in run() does not start and the block list is not used, so the stop
    // follows the start directly.
    ASSERT_EQ(none.run({}, {1}), FLT_OK);
    t = TIFFOpen(empty.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // The earlier counts pointer belonged to the handle closed above, so it has to be fetched
    // again from this one.
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts));
    EXPECT_EQ(counts[0], 0u);
    TIFFClose(t);
}

TEST(IncrementalSave, RefusedRequestsOpenNothing) {
    // Each row breaks one rule and is otherwise acceptable, so the status shows which check
    // refused it. The depth rows, for instance, carry a full palette and a compression that is
    // accepted at 8 bits.
    struct Case {
        const char* name;
        int32_t depth, compression;
        uint32_t paletteCount;
        bool palette;
        Status status;
    } cases[] = {
        {"8 bits, 255 entries", 8, 5, 255, true, FLT_ERR_PARAMETER},
        {"8 bits, no palette", 8, 5, 256, false, FLT_ERR_PARAMETER},
        {"1 bit, one entry", 1, 4, 1, true, FLT_ERR_PARAMETER},
        {"uncompressed", 8, 1, 256, true, FLT_ERR_NOT_SUPPORTED},
        {"compression 6", 8, 6, 256, true, FLT_ERR_NOT_SUPPORTED},
        {"depth 0", 0, 5, 256, true, FLT_ERR_BITS_PER_PIXEL},
        {"depth 9", 9, 5, 256, true, FLT_ERR_BITS_PER_PIXEL},
    };
    std::vector<uint8_t> palette(3 * 256, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("refused.tif");
        SaveDataRequest request{};
        request.fileName = file.c_str();
        request.compression = c.compression;
        request.width = request.height = 4;
        request.bitsPerPixel = c.depth;
        request.palette = c.palette ? palette.data() : nullptr;
        request.paletteCount = c.paletteCount;
        // A value other than -1 goes in, so the check below proves that the refused start itself
        // marked the request as closed.
        request.fileHandle = 77;
        EXPECT_EQ(fltStartSaveData(&request), c.status);
        EXPECT_EQ(int32_t(request.fileHandle), -1);
        EXPECT_FALSE(file.exists());
    }
    // With the handle at -1 there is no open file, so both later calls have to refuse the request
    // before touching its other fields, which are all zero here.
    SaveDataRequest closed{};
    closed.fileHandle = -1;
    EXPECT_EQ(fltSaveData(&closed), FLT_ERR_PARAMETER);
    EXPECT_EQ(fltStopSaveData(&closed), FLT_ERR_PARAMETER);
    EXPECT_EQ(fltStartSaveData(nullptr), FLT_ERR_PARAMETER);
    EXPECT_EQ(fltSaveData(nullptr), FLT_ERR_PARAMETER);
    EXPECT_EQ(fltStopSaveData(nullptr), FLT_ERR_PARAMETER);
}

TEST(IncrementalSave, AnEightBitPageTakesAFullPaletteAsItsColorMap) {
    const RowPicture picture = makePicture(20, 10, 8, 2);
    const std::vector<uint8_t> strip = libtiffStrip(picture, COMPRESSION_LZW);
    TempFile file("map.tif");
    DataSave save(file.path(), picture, COMPRESSION_LZW);
    // The default gray ramp has equal red, green and blue, which would hide swapped channels;
    // steps of 5 make neighbouring bytes differ. The request already points at this buffer, and it
    // is changed without being resized.
    for (size_t i = 0; i < save.palette.size(); ++i) save.palette[i] = uint8_t(i * 5);
    ASSERT_EQ(save.run(strip, {64}), FLT_OK);
    const SavedFile saved = readSavedFile(file.path());
    ASSERT_EQ(saved.pages.size(), 1u);
    ASSERT_EQ(saved.pages[0].colorMap.size(), 768u);
    // The palette is interleaved by entry, while a TIFF ColorMap holds all reds, then all greens,
    // then all blues, as 16-bit values with the level in the high byte. Entry 10, blue, is palette
    // byte 32 with value 160, and is expected as 0xA000 at index 2 * 256 + 10 = 522.
    for (size_t i = 0; i < 256; ++i)
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(saved.pages[0].colorMap[c * 256 + i], uint16_t(uint8_t((3 * i + c) * 5) << 8));
    // The pixels are palette indexes, so the new colours must leave them unchanged.
    EXPECT_EQ(saved.pages[0].samples, picture.rows);
}

TEST(IncrementalSave, TiffhostSaveDataWritesTheStripsItIsGiven) {
    for (const CodedCase& c : kCodedCases) {
        SCOPED_TRACE(c.name);
        const RowPicture picture = makePicture(72, 33, c.depth, 11);
        const std::vector<uint8_t> strip = libtiffStrip(picture, c.compression);
        TempFile raw(strip, "strip.raw");
        TempFile out("out.tif");
        // Twice: a new file, then the same page appended.
        for (const bool append : {false, true}) {
            // Blocks of 37 bytes make the tool hand over any longer strip in several calls, with a
            // shorter last block unless the length is a multiple of 37.
            std::vector<std::string> args = {"save-data", raw.path(), "-o", out.path(),
                                             "--compression", std::to_string(c.compression),
                                             "--width", "72", "--height", "33", "--bpp",
                                             std::to_string(c.depth), "--block", "37"};
            if (append) args.push_back("--append");
            const ToolRun run = runTiffhost(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        const SavedFile saved = readSavedFile(out.path());
        ASSERT_EQ(saved.pages.size(), 2u);
        for (const SavedPage& p : saved.pages) {
            EXPECT_EQ(p.samples, picture.rows);
            if (c.depth == 1) { EXPECT_EQ(p.photometric, PHOTOMETRIC_MINISWHITE); }
        }
    }
    // The content does not matter, because compression 1 is refused at the start; the tool must
    // exit with 1, name the status and leave no output file.
    TempFile raw(std::vector<uint8_t>{1, 2, 3}, "strip.raw");
    TempFile out("refused.tif");
    const ToolRun refused = runTiffhost({"save-data", raw.path(), "-o", out.path(), "--compression", "1",
                                         "--width", "4", "--height", "4", "--bpp", "8"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errHas("FLT_ERR_NOT_SUPPORTED")) << refused.err;
    EXPECT_FALSE(out.exists());
}

// These are the statuses a run in the sweep may end with. FLT_ERR_PARAMETER is absent, because a
// fault in the system must not be reported as a bad request.
const std::vector<Status> kFailures = {FLT_OK,        FLT_ERR_NOMEM, FLT_ERR_OPEN, FLT_ERR_READ,
                                       FLT_ERR_WRITE, FLT_ERR_SEEK,  FLT_ERR_CREATE};

TEST(IncrementalSave, FaultsLeaveNothingOpenAndTheOldPagesReadable) {
    const RowPicture picture = makePicture(72, 30, 1, 5);
    const std::vector<uint8_t> strip = libtiffStrip(picture, COMPRESSION_CCITTFAX4);
    for (const bool bigEndian : {false, true}) {
        TempFile base("base.tif");
        ASSERT_TRUE(writeLibtiffPages(base.path(), 3, bigEndian));
        // The base file is read once and its bytes are written back before every run, so a file
        // damaged by one fault cannot affect the next run.
        const std::vector<uint8_t> before = base.read();
        for (const bool append : {true, false}) {
            SCOPED_TRACE(std::string(append ? "appended" : "inserted as page 2") + (bigEndian ? ", MM" : ", II"));
            TempFile file("page.tif");
            DataSave save(file.path(), picture, COMPRESSION_CCITTFAX4);
            save.request.append = append;
            if (!append) {
                save.request.options.pageNumber = 2;
                save.request.options.optionFlags = OPT_INSERT_PAGE;
            }
            // The scenario runs many times, so it records only the first problem, with the status
            // of that run, and the check comes after the sweep.
            std::string problem;
            const Scenario scenario = [&] {
                file.write(before);
                const Status status = save.run(strip, {40});
                const SavedFile saved = readSavedFile(file.path());
                // A run that succeeds must leave 4 pages. One that fails may leave 3, or 4 if the
                // new page was already linked in when the fault struck, so there the count found
                // is taken and only its range is checked.
                const size_t pages = status == FLT_OK ? 4 : saved.pages.size();
                std::string found;
                for (const std::string& m : saved.messages)
                    if (status == FLT_OK && !isFaxOptionsNotice(m)) found = "libtiff: " + m;
                if (pages < 3 || pages > 4 || saved.pages.size() != pages) found = "pages lost";
                else {
                    const size_t newAt = append ? 3 : 1;
                    // The index i walks the pages in the file, while old walks the base pages from
                    // 1 and stands still at the new one. After an insert, file pages 0, 2 and 3
                    // are compared with base pages 1, 2 and 3.
                    for (size_t i = 0, old = 1; i < pages; ++i) {
                        if (pages == 4 && i == newAt) {
                            // The new page's pixels are owed only on success; after a failure the
                            // page may be there but incomplete, and it is passed over without
                            // being compared.
                            if (status == FLT_OK && saved.pages[i].samples != picture.rows) found = "new page differs";
                            continue;
                        }
                        if (saved.pages[i].samples != basePageRows(int(old++))) found = "old page changed";
                    }
                }
                if (!found.empty() && problem.empty()) problem = describeStatus(status) + ": " + found;
                return status;
            };
            for (const SweepResult& sweep : faultSweepAll(scenario, kFailures)) {
                // A sweep that injected no fault would prove nothing, so each kind must have
                // struck at least once, and the run without faults must succeed.
                EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
                EXPECT_EQ(sweep.cleanStatus, FLT_OK) << faultKindName(sweep.kind);
            }
            EXPECT_EQ(problem, "");
        }
    }
}

}  // namespace
}  // namespace testkit
