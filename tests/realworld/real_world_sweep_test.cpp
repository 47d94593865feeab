// Files that other programs wrote (libtiff's tools, Pillow, tifffile,
// ImageMagick, GraphicsMagick, GDAL, netpbm, libvips; built into the build
// tree by scripts/build_corpus.py) and the shared sample files: for every
// page, fltInfo must describe it as libtiff reads its tags, and fltLoad must
// either deliver libtiff's decoded samples converted by the module's rules
// or refuse the page with the status its layout calls for. Every page ends
// in one of four classes; only a fault fails the sweep, and the table of
// classes is printed so that a change in what is refused shows (with every
// page that does not agree in the corpus folder's SWEEP.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "frame/entry_points.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support_libtiff/libtiff_layouts.h"
#include "support_libtiff/real_world_oracle.h"

namespace testkit {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace realworld;

enum class Outcome { Agree, Refused, OracleLimit, Fault };

const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Agree: return "agree";
    case Outcome::Refused: return "refused";
    case Outcome::OracleLimit: return "oracle limit";
    case Outcome::Fault: return "FAULT";
    }
    return "";
}

struct Verdict {
    Outcome outcome = Outcome::Agree;
    std::string detail;  // the status or reason: the row of the table
};

Verdict agree() { return {Outcome::Agree, ""}; }
Verdict refused(const std::string& why) { return {Outcome::Refused, why}; }
Verdict oracleLimit(const std::string& why) { return {Outcome::OracleLimit, why}; }
Verdict fault(const std::string& why) { return {Outcome::Fault, why}; }

// ---- fltInfo ----

// The first field fltInfo reports otherwise than expected, or empty.
std::string infoDifference(const FileInfoRecord& info, const std::string& name,
                           const ExpectedInfo& e, const LibtiffTags& t, int page) {
    std::ostringstream out;
    auto field = [&](const char* what, int64_t got, int64_t want) {
        if (got != want && out.tellp() == 0) out << what << " " << got << ", expected " << want;
    };
    field("format", info.format, e.format);
    if (name != e.name && out.tellp() == 0) out << "compression name '" << name << "', expected '" << e.name << "'";
    field("width", info.width, t.width);
    field("height", info.height, t.height);
    field("bits per pixel", info.bitsPerPixel, e.bitsPerPixel);
    field("colour order", info.colorOrder, e.colorOrder);
    field("info flags", info.infoFlags, e.infoFlags);
    field("view perspective", info.viewPerspective, e.orientationCode);
    field("x resolution", info.xResolution, e.xResolution);
    field("y resolution", info.yResolution, e.yResolution);
    field("page number", info.pageNumber, page);
    field("total pages", info.totalPages, t.pageCount);
    return out.str();
}

// ---- fltLoad ----

// The page's delivered indices seen through the host palette against
// libtiff's rendering; empty when they agree (within one step: libtiff
// truncates gray ramps where the module rounds).
std::string renderingDifference(LoadCall& call, const LibtiffPage& page, int32_t depth) {
    const LibtiffTags& t = page.tags;
    int32_t count = 0;
    const Bytes palette = call.palette(&count);
    if (palette.empty()) return "no host palette";
    const size_t rowBytes = packedRowBytes(t.width, depth);
    const Bytes rows = call.rows().packedRows(rowBytes);
    for (uint32_t y = 0; y < t.height; ++y)
        for (uint32_t x = 0; x < t.width; ++x) {
            const uint64_t bit = uint64_t(x) * uint32_t(depth);
            const uint8_t byte = rows[y * rowBytes + bit / 8];
            const uint32_t index = (byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            const uint32_t want = page.rgba[size_t(y) * t.width + x];
            for (int c = 0; c < 3; ++c) {
                const int got = palette[index * 4 + 2 - c];
                const int expected = int(want >> (8 * c) & 0xFF);
                if (std::abs(got - expected) > 1) {
                    std::ostringstream out;
                    out << "colour of pixel (" << x << ", " << y << ") index " << index << ": channel "
                        << c << " " << got << ", libtiff " << expected;
                    return out.str();
                }
            }
        }
    return "";
}

// The first byte where the delivered rows differ from the expected ones.
std::string rowDifference(const Bytes& got, const Bytes& expected, size_t rowBytes) {
    if (got.size() != expected.size())
        return "delivered " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size());
    const auto at = std::mismatch(got.begin(), got.end(), expected.begin());
    if (at.first == got.end()) return "";
    const size_t i = size_t(at.first - got.begin());
    std::ostringstream out;
    out << "rows differ at row " << i / rowBytes << ", byte " << i % rowBytes << ": " << int(*at.first)
        << ", libtiff's samples give " << int(*at.second);
    return out.str();
}

// An uncompressed page loaded again with a clip of its middle rows: those
// rows arrive as in the whole load, and an untiled page in one plane has no
// row group delivered that lies wholly outside the clip. Empty when so (or
// when the page takes no clip: other compressions, other orientations).
std::string clipDifference(const std::string& path, int pageNumber, const LibtiffTags& t,
                           int32_t depth, const Bytes& whole) {
    if (t.compression != 1 || t.orientation != 1 || t.height < 3) return "";
    const int32_t w = int32_t(t.width), h = int32_t(t.height);
    const int32_t top = h / 3, rows = h / 3;
    LoadCall call(path, w, h, depth);
    call.page(pageNumber).colorCount(depth <= 8 ? 256 : 0).clip(0, top, w, rows, w, h);
    if (!call.ready()) return "";
    const Status status = fltLoad(call.request());
    if (status != FLT_OK) return "clipped load " + describeStatus(status);
    const size_t rowBytes = packedRowBytes(w, depth);
    const Bytes got = call.rows().packedRows(rowBytes);
    for (int32_t r = top; r < top + rows; ++r)
        if (!std::equal(got.begin() + ptrdiff_t(r * rowBytes), got.begin() + ptrdiff_t((r + 1) * rowBytes),
                        whole.begin() + ptrdiff_t(r * rowBytes)))
            return "clipped load: row " + std::to_string(r) + " differs from the whole load";
    if (t.tiled || (t.planar == 2 && t.samplesPerPixel > 1)) return "";
    for (const RowDelivery& d : call.rows().deliveries())
        if (d.firstRow >= top + rows || d.firstRow + d.rowCount <= top)
            return "clipped load delivered rows " + std::to_string(d.firstRow) + " to " +
                   std::to_string(d.firstRow + d.rowCount - 1) + " outside the clip";
    return "";
}

// Whether the status is the one for a page the readers must not load:
// FLT_ERR_IMAGE_TYPE for a layout without a host form, FLT_ERR_COMPRESSION
// for a compression the module does not read (either, when both apply: the
// order of the two checks is the module's own), else FLT_OK.
bool rightLoadStatus(Status status, const LibtiffTags& t, const std::string& refusal) {
    const bool layoutRefused = !refusal.empty();
    const bool compressionRefused = !compressionRead(t.compression);
    if (status == FLT_ERR_IMAGE_TYPE) return layoutRefused;
    if (status == FLT_ERR_COMPRESSION) return compressionRefused && (!layoutRefused || t.photometric != 6);
    return status == FLT_OK && !layoutRefused && !compressionRefused;
}

Verdict loadPage(const std::string& path, int pageNumber, const LibtiffPage& page,
                 const ExtraTags& extra, const FileInfoRecord& info) {
    const LibtiffTags& t = page.tags;
    const int32_t depth = info.bitsPerPixel;
    const std::string refusal = expectedRefusal(t, extra, depth);
    LoadCall call(path, int32_t(t.width), int32_t(t.height), depth);
    call.page(pageNumber).colorCount(depth <= 8 ? 256 : 0);
    if (!call.ready()) return oracleLimit("the host makes no bitmap of " + std::to_string(depth) + " bits");
    const Status status = fltLoad(call.request());
    if (!rightLoadStatus(status, t, refusal))
        return fault("load " + describeStatus(status) + " (compression " + std::to_string(t.compression) +
                     (refusal.empty() ? ")" : ", " + refusal + ")"));
    if (status != FLT_OK) {
        if (!call.rows().deliveries().empty()) return fault("rows delivered before the refusal");
        return refused(describeStatus(status) +
                       (refusal.empty() ? " (compression " + std::to_string(t.compression) + ")"
                                        : " (" + refusal + ")"));
    }
    const std::string contract = call.rows().problems();
    if (!contract.empty()) return fault("row contract: " + contract);

    std::string why;
    const std::optional<Bytes> expected = expectedRows(page, extra, depth, why);
    const size_t rowBytes = packedRowBytes(t.width, depth);
    if (expected) {
        Bytes got = call.rows().packedRows(rowBytes);
        Bytes wanted = *expected;
        // Bits past a row's last pixel are not compared: writers leave what
        // they like there (the repacked odd 12-bit sample keeps its low half).
        const uint32_t used = uint32_t((uint64_t(t.width) * uint32_t(depth)) % 8);
        const uint8_t mask = depth == 12 ? 0x0F : uint8_t(0xFF00 >> used);
        if (used != 0)
            for (size_t at = rowBytes - 1; at < got.size() && at < wanted.size(); at += rowBytes)
                got[at] &= mask, wanted[at] &= mask;
        const std::string difference = rowDifference(got, wanted, rowBytes);
        if (!difference.empty()) return fault(difference);
    }
    if (renderingComparable(page, depth)) {
        const std::string difference = renderingDifference(call, page, depth);
        if (!difference.empty()) return fault(difference);
    }
    if (!expected) return oracleLimit("rows not compared: " + why);
    const std::string clipped = clipDifference(path, pageNumber, t, depth, call.rows().packedRows(rowBytes));
    if (!clipped.empty()) return fault(clipped);
    return agree();
}

// ---- One page ----

Verdict checkPage(const std::string& path, int pageNumber) {
    LibtiffPage page;
    std::string error;
    const bool libtiffRead = readLibtiffPage(path, pageNumber, page, true, &error);
    ExtraTags extra;
    const bool extraRead = readExtraTags(path, pageNumber, extra);

    InfoCall call(path, pageNumber);
    call.countPages();
    if (!call.opened()) return oracleLimit("host cannot open the file");
    const Status status = fltInfo(call.request());
    if (!libtiffRead || !extraRead) {
        // libtiff cannot decode the page (a codec it lacks, samples it
        // refuses): nothing to compare; the module must still answer with a
        // status, and a page it describes must load or be refused cleanly.
        if (status == FLT_OK) {
            LoadCall load(path, call.info().width, call.info().height, call.info().bitsPerPixel);
            if (load.ready()) {
                load.page(pageNumber);
                const Status loaded = fltLoad(load.request());
                const std::string contract = loaded == FLT_OK ? load.rows().problems() : "";
                if (!contract.empty()) return fault("row contract: " + contract);
            }
        }
        return oracleLimit("libtiff cannot read the page: " + error.substr(0, 60));
    }
    const LibtiffTags& t = page.tags;
    const ExpectedInfo e = expectedInfo(t, extra);
    if (!e.recognised) {
        if (status != FLT_NOT_RECOGNISED)
            return fault("info " + describeStatus(status) + ", expected FLT_NOT_RECOGNISED");
        // A host that loads the page all the same is refused too: BigTIFF
        // has no header the module takes, JPEG no reader.
        const bool bigTiff = extra.version == 43;
        LoadCall load(path, int32_t(t.width), int32_t(t.height), expectedBitsPerPixel(t));
        load.page(pageNumber);
        const Status loaded = fltLoad(load.request());
        const Status want = bigTiff ? FLT_ERR_FORMAT : FLT_ERR_COMPRESSION;
        if (loaded != want)
            return fault("load " + describeStatus(loaded) + ", expected " + describeStatus(want));
        return refused("info FLT_NOT_RECOGNISED, load " + describeStatus(loaded) + " (" +
                       std::string(bigTiff ? "BigTIFF" : "compression " + std::to_string(t.compression)) + ")");
    }
    if (e.refused) {
        if (status != FLT_ERR_IMAGE_TYPE)
            return fault("info " + describeStatus(status) + ", expected FLT_ERR_IMAGE_TYPE");
        LoadCall load(path, int32_t(t.width), int32_t(t.height), 8);
        load.page(pageNumber);
        const Status loaded = fltLoad(load.request());
        if (loaded != FLT_ERR_IMAGE_TYPE)
            return fault("load " + describeStatus(loaded) + ", expected FLT_ERR_IMAGE_TYPE");
        return refused("FLT_ERR_IMAGE_TYPE (SubIFDs of " + std::to_string(extra.subIfdCount) + ")");
    }
    if (status != FLT_OK) return fault("info " + describeStatus(status) + ", expected FLT_OK");
    const std::string difference = infoDifference(call.info(), call.compressionName(), e, t, pageNumber);
    if (!difference.empty()) return fault("info: " + difference);
    return loadPage(path, pageNumber, page, extra, call.info());
}

// ---- The corpus ----

struct CorpusFile {
    std::string writer;  // the folder below the corpus root
    std::string path;
};

std::vector<CorpusFile> corpusFiles() {
    std::vector<CorpusFile> files;
    for (const char* root : {REAL_WORLD_CORPUS_DIR "/files", TEST_CORPUS_DIR}) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".tif" && ext != ".tiff")) continue;
            const std::string writer = entry.path().parent_path().filename().string();
            files.push_back({std::string(root) == TEST_CORPUS_DIR ? "shared/" + writer : writer,
                             entry.path().string()});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
    return files;
}

// Pages beyond these are not compared (a long document says no more).
constexpr int kMaxPages = 6;

TEST(RealWorldSweep, EveryPageAgreesIsRefusedOrIsBeyondTheOracle) {
    const std::vector<CorpusFile> files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus: run scripts/build_corpus.py " REAL_WORLD_CORPUS_DIR;
    std::map<std::pair<Outcome, std::string>, int> table;
    std::map<Outcome, int> totals;
    std::map<std::string, std::map<Outcome, int>> byWriter;
    std::vector<std::string> faults;
    std::ostringstream listing;  // every page that does not agree, for SWEEP.txt
    for (const CorpusFile& file : files) {
        const int pages = std::max(1, std::min(libtiffPageCount(file.path), kMaxPages));
        for (int page = 1; page <= pages; ++page) {
            const Verdict v = checkPage(file.path, page);
            ++totals[v.outcome];
            ++byWriter[file.writer][v.outcome];
            if (v.outcome == Outcome::Agree) continue;
            ++table[{v.outcome, v.detail}];
            const std::string line = file.writer + "/" + fs::path(file.path).filename().string() +
                                     " page " + std::to_string(page) + ": " + v.detail;
            listing << outcomeName(v.outcome) << "  " << line << "\n";
            if (v.outcome == Outcome::Fault) faults.push_back(line);
        }
    }
    std::ostringstream report;
    report << files.size() << " files, pages:";
    for (const auto& [outcome, n] : totals) report << " " << n << " " << outcomeName(outcome) << ",";
    report << "\n";
    for (const auto& [writer, counts] : byWriter) {
        report << "  " << writer << ":";
        for (const auto& [outcome, n] : counts) report << " " << n << " " << outcomeName(outcome) << ",";
        report << "\n";
    }
    for (const auto& [key, n] : table)
        if (key.first != Outcome::Fault) report << "  " << outcomeName(key.first) << "  " << n << "  " << key.second << "\n";
    std::cout << report.str();
    std::ofstream(REAL_WORLD_CORPUS_DIR "/SWEEP.txt") << report.str() << listing.str();
    std::ostringstream listed;
    for (const std::string& f : faults) listed << "  " << f << "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " pages where the module is at fault:\n" << listed.str();
    EXPECT_GT(totals[Outcome::Agree], 0);
}

// The first page of one file for each kind of page the corpus holds (its
// compression, photometric interpretation, samples, planes, tiles, byte
// order) that the module loads: with the host failing its nth allocation,
// open, read or seek, both entry points release everything and answer a
// status, and a load that answers FLT_OK delivers what the clean one did.
TEST(RealWorldSweep, OnePageOfEachKindUnderEveryFault) {
    const std::vector<CorpusFile> files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const std::vector<Status> allowed = {FLT_OK,        FLT_ERR_OPEN, FLT_ERR_NOMEM, FLT_ERR_FORMAT,
                                         FLT_ERR_SEEK,  FLT_ERR_READ, FLT_ERR_IMAGE_TYPE};
    // fltInfo reports a descriptor it could not build (no memory for the
    // strip arrays) as an unrecognised page.
    const std::vector<Status> infoAllowed = {FLT_OK, FLT_NOT_RECOGNISED, FLT_ERR_NOMEM, FLT_ERR_SEEK,
                                             FLT_ERR_READ};
    std::set<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, bool, bool>> kinds;
    int swept = 0;
    for (const CorpusFile& file : files) {
        LibtiffPage page;
        ExtraTags extra;
        if (!readLibtiffPage(file.path, 1, page, false) || !readExtraTags(file.path, 1, extra)) continue;
        const LibtiffTags& t = page.tags;
        if (!kinds.insert({t.compression, t.photometric, t.bitsPerSample, t.samplesPerPixel, t.planar,
                           t.tiled, extra.bigEndian})
                 .second)
            continue;
        InfoCall info(file.path);
        if (fltInfo(info.request()) != FLT_OK) continue;
        const FileInfoRecord& record = info.info();
        LoadCall load(file.path, record.width, record.height, record.bitsPerPixel);
        if (!load.ready() || fltLoad(load.request()) != FLT_OK) continue;
        ++swept;
        const std::string label = fs::path(file.path).filename().string();
        faultSweepAll(
            [&] {
                info.reset();
                return fltInfo(info.request());
            },
            infoAllowed, label + " fltInfo", {KERNEL_FAULT_ALLOC, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
            [&] { return std::string(reinterpret_cast<const char*>(&record), sizeof record); });
        faultSweepAll(
            [&] {
                load.reset();
                return fltLoad(load.request());
            },
            allowed, label + " fltLoad",
            {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
            [&] { return loadOutput(load); });
    }
    std::cout << swept << " kinds of page swept\n";
    EXPECT_GT(swept, 0);
}

}  // namespace
}  // namespace testkit
