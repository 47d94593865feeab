// What the benchmark programs share: a console reporter that keeps each
// run's time so that a program can print ratios after the runs, libtiff's
// writing of an RGB page in strips, and libtiff's decoding of every strip
// of a page into one image buffer.
#pragma once

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <cstring>
#include <vector>

#include "host/requests.h"

namespace bench {

// Keeps each run's time per iteration, to print the ratios at the end.
// With repetitions the median counts, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved report stays plain text.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration && !medians_.count(name))
                seconds_[name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds_[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Time of `slower` over time of `faster`: for runs that process the same
    // bytes, the throughput of `faster` over that of `slower`. 0 when either
    // run is missing.
    double ratio(const std::string& slower, const std::string& faster) const {
        const auto a = seconds_.find(slower), b = seconds_.find(faster);
        if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return 0;
        return a->second / b->second;
    }

private:
    std::set<std::string> medians_;
    std::map<std::string, double> seconds_;
};

// Writes a one-page file of 8-bit contiguous RGB with libtiff: `width` x
// `height` pixels from image, in strips of rowsPerStrip rows. A predictor
// of 0 writes no Predictor tag (codecs without one refuse the tag). Each
// strip goes to libtiff as a copy, since its predictor works in place.
inline bool libtiffWriteRgbStrips(const std::string& path, uint32_t width, uint32_t height,
                                  uint16_t compression, uint16_t predictor, uint32_t rowsPerStrip,
                                  const std::vector<uint8_t>& image) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (predictor != 0) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const size_t rowBytes = size_t(width) * 3;
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    bool ok = true;
    for (uint32_t s = 0; s < strips && ok; ++s) {
        const uint32_t rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
        const auto first = image.begin() + ptrdiff_t(size_t(s) * rowsPerStrip * rowBytes);
        std::vector<uint8_t> strip(first, first + ptrdiff_t(size_t(rows) * rowBytes));
        ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(strip.size())) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// Decodes every strip of the first page of `path` with TIFFReadEncodedStrip
// into image, strip after strip, rowBytes per row. The file is read, not
// mapped, as the module reads it. False when libtiff cannot open the file.
inline bool libtiffReadStrips(const std::string& path, size_t rowBytes,
                              std::vector<uint8_t>& image) {
    TIFF* t = TIFFOpen(path.c_str(), "rm");
    if (!t) return false;
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const size_t stripBytes = size_t(rowsPerStrip) * rowBytes;
    const uint32_t strips = TIFFNumberOfStrips(t);
    for (uint32_t s = 0; s < strips; ++s) {
        const size_t at = size_t(s) * stripBytes;
        if (at >= image.size()) break;
        TIFFReadEncodedStrip(t, s, image.data() + at, tmsize_t(image.size() - at));
    }
    TIFFClose(t);
    return true;
}

// Row callbacks of the benchmarks' host side.

// The rows go into a plain image (the callback's context) whose rows are the
// bitmap's packed width apart, as a host stores them; libtiff decodes into
// its image itself, so this copy is the price of the row callback.
inline int32_t FLT_STDCALL storeRows(void* context, HostBitmap* bitmap, const uint8_t* rows,
                                     uint32_t, int32_t firstRow, int32_t rowCount, uint32_t) {
    const size_t packed = (size_t(uint32_t(bitmap->width)) * uint32_t(bitmap->bitsPerPixel) + 7) / 8;
    std::memcpy(static_cast<uint8_t*>(context) + size_t(firstRow) * packed, rows,
                size_t(rowCount - 1) * size_t(bitmap->bytesPerLine) + packed);
    return 1;
}

// Rows looked at and dropped: the module's own work alone.
inline int32_t FLT_STDCALL dropRows(void*, HostBitmap*, const uint8_t* rows, uint32_t, int32_t,
                                    int32_t, uint32_t) {
    benchmark::DoNotOptimize(rows[0]);
    return 1;
}

}  // namespace bench
