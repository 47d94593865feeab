// What every benchmark program shares: the shipped module loaded as a host
// loads it, host bitmaps that the rows reach through hostPutRows, libtiff
// opened its default way (memory-mapped) and forced to read(), a check that
// both sides produced the same pixels, and a runner that times the sides in
// alternated rounds on one pinned CPU and prints one table of medians and
// spreads.
//
// A program builds its fixtures, describes each case as a module side and
// its reference sides (any callables that do one whole run and say whether
// it worked), and hands them to CaseTable. Ratios are reference time over
// module time in the same round, so above 1 means the module is faster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qxtif/status.h"
#include "qxtif/platform.h"
#include "qxtif/records.h"

namespace bench {

// Options every program takes: --rounds N (alternated rounds per case),
// --cpu N (the CPU to pin to; default the one the program starts on),
// --only TEXT (cases whose name holds TEXT), --table FILE (the table's rows
// are also appended to FILE, after a head when FILE is empty: the programs
// of one run fill one table). Unknown arguments are left in `rest` for the
// program.
struct Options {
    int rounds = 15;
    int cpu = -1;
    std::string only;
    std::string tableFile;
    std::vector<std::string> rest;
};
Options parseOptions(int argc, char** argv);

// Pins the process to one CPU, so that the sides of a pair run where the
// other ran. Answers the CPU, or -1 when pinning failed.
int pinToCpu(int cpu);

// The width, height and depth of a page and of the host bitmap it loads
// into; rows are packed in libtiff's images and bytesPerLine apart in the
// bitmap.
struct Geometry {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bitsPerPixel = 0;

    size_t rowBytes() const { return (size_t(width) * size_t(bitsPerPixel) + 7) / 8; }
    size_t imageBytes() const { return rowBytes() * height; }
    double megapixels() const { return double(width) * height / 1e6; }
};

// A host bitmap with pixel memory from the kernel, freed with the object.
class HostBitmapMemory {
public:
    HostBitmapMemory() = default;
    explicit HostBitmapMemory(const Geometry& g) { allocate(g); }
    ~HostBitmapMemory() { release(); }
    HostBitmapMemory(const HostBitmapMemory&) = delete;
    HostBitmapMemory& operator=(const HostBitmapMemory&) = delete;

    bool allocate(const Geometry& g);
    void release();
    bool ready() const { return ready_; }
    HostBitmap* get() { return &bitmap_; }
    const HostBitmap* get() const { return &bitmap_; }

private:
    HostBitmap bitmap_{};
    bool ready_ = false;
};

// The module, loaded from QXTIF27R beside the running program with dlopen,
// its fltLoad found by name: false (with the reason on stderr) when it
// cannot be loaded. Loaded once per process.
bool loadModule();

// The loaded module's fltSave, for the benchmarks of saving; null when
// loadModule has not succeeded or the module does not export it.
using ModuleEntry = int32_t(FLT_STDCALL*)(void* request);
ModuleEntry moduleSaveEntry();

// fltLoad of page `page` (from 1) of `path` into the bitmap, every delivery
// stored by the host's row callback with hostPutRows.
Status moduleLoad(const std::string& path, HostBitmap* bitmap, int32_t page = 1);

// How libtiff opens a file: its default (mapped into memory), or read()
// through its own buffers as a host's file operations must.
enum class LibtiffOpen { Mapped, Read };

// Decodes every strip of page `page` (from 1) of `path` with
// TIFFReadEncodedStrip into `image` (packed rows, imageBytes long), as a
// libtiff program does.
bool libtiffDecode(const std::string& path, LibtiffOpen how, uint8_t* image, size_t imageBytes,
                   int32_t page = 1);

// Whether every row of the bitmap equals the packed row of `image`.
bool sameRows(const HostBitmap& bitmap, const uint8_t* image, const Geometry& g);

// Row by row copy of packed rows into the bitmap's pixel memory: the copy a
// host's row interface adds to any decoder.
void copyRows(HostBitmap& bitmap, const uint8_t* image, const Geometry& g);

// libtiff writes a one-page file: `samples` samples of `bitsPerSample`
// bits, contiguous, from packed rows. rowsPerStrip 0 takes libtiff's
// default strip size (TIFFDefaultStripSize, about 8 KB); predictor 0
// writes no Predictor tag.
struct TiffLayout {
    uint16_t samples = 1;
    uint16_t bitsPerSample = 8;
    uint16_t photometric = 1;
    uint16_t compression = 1;
    uint16_t predictor = 0;
    uint32_t rowsPerStrip = 0;
};
bool libtiffWrite(const std::string& path, const Geometry& g, const TiffLayout& layout,
                  const std::vector<uint8_t>& image);

// One side of a case: does one whole run, false when it failed.
using Run = std::function<bool()>;

// A reference that the module is measured against, with the column it
// fills in the table.
enum class Column { LibtiffMapped, LibtiffRead, HostCeiling, Count };

struct Reference {
    Column column;
    Run run;
};

struct Case {
    std::string name;
    uint64_t bytes = 0;   // decoded bytes of one run: MB/s are these over time
    Run check;            // both sides produced the same pixels (before timing)
    Run module;
    std::vector<Reference> references;
    Run checkAfter;       // optional: the timed runs' last outputs still agree
};

// The median of what was measured, and the interquartile range.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};
Spread spreadOf(std::vector<double> values);

// Seconds one call of `run` takes; negative when it failed.
double timeRun(const Run& run);

// Runs cases in alternated rounds and prints one table at the end: case,
// module MB/s, then for each reference column its MB/s, the ratio of its
// time to the module's (median of the rounds' pairs) and the spread of that
// ratio (interquartile range). A case whose check fails prints no numbers.
class CaseTable {
public:
    explicit CaseTable(const Options& options) : options_(options) {}
    // Whether --only lets a case of that name run (so that a program need
    // not build its fixture).
    bool wants(const std::string& name) const;
    // Runs the case now (when --only lets it) and keeps its row.
    void run(const Case& c);
    // Prints the table, and appends its rows to the options' table file.
    void print() const;
    // False when any case failed its check or a run.
    bool allPassed() const { return failures_ == 0; }

private:
    void printTo(std::FILE* out, bool head) const;
    struct Row {
        std::string name;
        double moduleRate = 0;
        bool failed = false;
        bool present[size_t(Column::Count)] = {};
        double rate[size_t(Column::Count)] = {};
        Spread ratio[size_t(Column::Count)];
    };
    Options options_;
    std::vector<Row> rows_;
    int failures_ = 0;
};

// The module's peak allocation (host blocks live at once beyond what was
// live before, the bitmap's pixel memory aside) while `load` runs, and
// whether it released every block and handle. -1 when `load` failed.
struct PeakReport {
    int64_t peakBytes = -1;
    bool releasedAll = false;
};
PeakReport measurePeak(const Run& load);

}  // namespace bench
