// LZW and PackBits encoding: the module's encoders against libtiff's on the
// same rows, both writing to memory. The rows: a photograph 4096 pixels
// wide (RGB, and its luma as gray), rows like a drawing (runs and pairs),
// and noise. The module encodes as its save driver does: LZW one row per
// call into one strip through a 61440-byte output buffer; PackBits one row
// per call into strips of about 8192 bytes. libtiff gets the image as one
// TIFFWriteEncodedStrip for LZW, and strip by strip for PackBits with the
// same rows per strip, through a TIFF opened on memory.
//
// Before timing, every output is checked: our LZW strip is libtiff's byte
// for byte, and our PackBits strips decode to the rows (with libtiff). Runs
// of the two sides are interleaved at random; the ratios printed at the end
// are of median times (above 1: we are faster), with the spread of each
// side. Throughput is in input bytes per second.
//
//   encode_bench [--photo FILE.jpg] [benchmark options]
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef ENCODE_BENCH_JPEG
#include <jpeglib.h>
#endif

#include "save/lzw_encoder.h"
#include "save/packbits_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 2048;
const char* const kDefaultPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

struct Image {
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 0;
    Bytes pixels;
    size_t rowBytes() const { return size_t(width) * samples; }
};

// ---- The rows ----

#ifdef ENCODE_BENCH_JPEG
// The top-left kWidth x kHeight pixels of a JPEG photograph as RGB; empty
// when the file cannot be read or is smaller.
Bytes readPhoto(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    Bytes rgb;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        if (info.output_width >= kWidth && info.output_height >= kHeight &&
            info.output_components == 3) {
            rgb.resize(size_t(kWidth) * kHeight * 3);
            Bytes row(size_t(info.output_width) * 3);
            for (uint32_t y = 0; y < kHeight; ++y) {
                JSAMPROW rows[1] = {row.data()};
                jpeg_read_scanlines(&info, rows, 1);
                std::memcpy(&rgb[size_t(y) * kWidth * 3], row.data(), size_t(kWidth) * 3);
            }
        }
        jpeg_abort_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return rgb;
}
#else
Bytes readPhoto(const std::string&) { return {}; }
#endif

Bytes lumaOf(const Bytes& rgb) {
    Bytes gray(rgb.size() / 3);
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = uint8_t((299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2]) / 1000);
    return gray;
}

// Flat stretches and pairs, as in drawings and screenshots.
Bytes drawingRows(size_t n) {
    std::mt19937 random(3);
    Bytes out;
    out.reserve(n + 300);
    while (out.size() < n) {
        const uint8_t value = uint8_t(random() % 16 * 17);
        switch (random() % 3) {
        case 0: out.insert(out.end(), 3 + random() % 200, value); break;
        case 1: out.insert(out.end(), 2, value); break;
        default:
            for (uint32_t i = 1 + random() % 30; i > 0; --i) out.push_back(uint8_t(random()));
        }
    }
    out.resize(n);
    return out;
}

Bytes noiseRows(size_t n) {
    std::mt19937 random(4);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(random());
    return out;
}

std::vector<Image> benchImages(const std::string& photoPath) {
    std::vector<Image> images;
    const Bytes photo = readPhoto(photoPath);
    if (!photo.empty()) {
        images.push_back({"photo_rgb", kWidth, kHeight, 3, photo});
        images.push_back({"photo_gray", kWidth, kHeight, 1, lumaOf(photo)});
    } else {
        std::fprintf(stderr, "encode_bench: no photograph at %s: photo rows skipped\n",
                     photoPath.c_str());
    }
    images.push_back({"drawing_rgb", kWidth, kHeight, 3, drawingRows(size_t(kWidth) * kHeight * 3)});
    images.push_back({"noise_gray", kWidth, kHeight, 1, noiseRows(size_t(kWidth) * kHeight)});
    return images;
}

// ---- Our encoders, to memory ----

struct Memory {
    Bytes bytes;
    size_t used = 0;
    void put(const uint8_t* data, size_t n) {
        if (used + n > bytes.size()) bytes.resize(std::max(bytes.size() * 2, used + n));
        std::memcpy(bytes.data() + used, data, n);
        used += n;
    }
};

Status toMemory(void* context, const uint8_t* bytes, uint32_t count) {
    static_cast<Memory*>(context)->put(bytes, count);
    return FLT_OK;
}

// One strip, one row per call, through the save driver's output buffer.
class OurLzw {
public:
    OurLzw() {
        params_.sink = ByteSink{&toMemory, &out};
        lzwAllocateOutput(params_);
    }
    ~OurLzw() {
        lzwReleaseEncoder(state_);
        lzwReleaseOutput(params_);
    }
    void encode(const Image& image) {
        out.used = 0;
        lzwStart(params_, &state_);
        const size_t rowBytes = image.rowBytes();
        for (size_t at = 0; at < image.pixels.size(); at += rowBytes)
            lzwCompressBytes(params_, image.pixels.data() + at, uint32_t(rowBytes), *state_);
        lzwFinish(params_, *state_);
    }
    Memory out;

private:
    LzwParameters params_;
    LzwWriterState* state_ = nullptr;
};

// Rows per strip of a PackBits page: its worst case within 8192 bytes.
uint32_t packBitsRowsPerStrip(size_t rowBytes) {
    return std::max<uint32_t>(1, uint32_t(8192 / ((rowBytes + 127) / 128 * 129)));
}

class OurPackBits {
public:
    void encode(const Image& image) {
        out.used = 0;
        const size_t rowBytes = image.rowBytes();
        const uint32_t rowsPerStrip = packBitsRowsPerStrip(rowBytes);
        strip_.resize(std::max<size_t>(8192, rowsPerStrip * packBitsBound(rowBytes)));
        uint8_t* const end = strip_.data() + strip_.size();
        uint8_t* position = strip_.data();
        uint32_t rows = 0;
        stripSizes.clear();
        for (size_t at = 0; at < image.pixels.size(); at += rowBytes) {
            if (!packBitsEncodeRow(&position, end, image.pixels.data() + at, uint32_t(rowBytes)))
                std::abort();
            if (++rows == rowsPerStrip || at + rowBytes == image.pixels.size()) {
                out.put(strip_.data(), size_t(position - strip_.data()));
                stripSizes.push_back(uint32_t(position - strip_.data()));
                position = strip_.data();
                rows = 0;
            }
        }
    }
    Memory out;
    std::vector<uint32_t> stripSizes;

private:
    Bytes strip_;
};

// ---- libtiff, to memory ----

// A TIFF file in memory for TIFFClientOpen.
struct MemoryFile {
    Bytes bytes;
    toff_t position = 0;
    toff_t size = 0;

    static tmsize_t read(thandle_t h, void* buffer, tmsize_t n) {
        auto* f = static_cast<MemoryFile*>(h);
        const tmsize_t got = std::min<tmsize_t>(n, tmsize_t(f->size) - tmsize_t(f->position));
        if (got <= 0) return 0;
        std::memcpy(buffer, f->bytes.data() + f->position, size_t(got));
        f->position += toff_t(got);
        return got;
    }
    static tmsize_t write(thandle_t h, void* buffer, tmsize_t n) {
        auto* f = static_cast<MemoryFile*>(h);
        const size_t end = size_t(f->position) + size_t(n);
        if (end > f->bytes.size()) f->bytes.resize(std::max(end, f->bytes.size() * 2));
        std::memcpy(f->bytes.data() + f->position, buffer, size_t(n));
        f->position = end;
        f->size = std::max<toff_t>(f->size, end);
        return n;
    }
    static toff_t seek(thandle_t h, toff_t offset, int whence) {
        auto* f = static_cast<MemoryFile*>(h);
        const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->size;
        f->position = base + offset;
        return f->position;
    }
    static int close(thandle_t) { return 0; }
    static toff_t sizeOf(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}

    TIFF* open(const char* mode) {
        position = 0;
        if (mode[0] == 'w') size = 0;
        return TIFFClientOpen("memory", mode, this, read, write, seek, close, sizeOf, map, unmap);
    }
};

// The image as one page; its strips encoded by libtiff.
void libtiffEncode(MemoryFile& file, const Image& image, uint16_t compression,
                   uint32_t rowsPerStrip) {
    TIFF* t = file.open("w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, image.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const size_t stripBytes = image.rowBytes() * rowsPerStrip;
    uint8_t* pixels = const_cast<uint8_t*>(image.pixels.data());
    for (uint32_t s = 0; size_t(s) * stripBytes < image.pixels.size(); ++s) {
        const size_t n = std::min(stripBytes, image.pixels.size() - size_t(s) * stripBytes);
        TIFFWriteEncodedStrip(t, s, pixels + size_t(s) * stripBytes, tmsize_t(n));
    }
    TIFFClose(t);
}

// The raw strips of the page in file, one after the other.
Bytes libtiffRawStrips(MemoryFile& file) {
    TIFF* t = file.open("r");
    Bytes all;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        Bytes strip(TIFFRawStripSize(t, s));
        TIFFReadRawStrip(t, s, strip.data(), tmsize_t(strip.size()));
        all.insert(all.end(), strip.begin(), strip.end());
    }
    TIFFClose(t);
    return all;
}

// Decodes PackBits strips with libtiff: the page rebuilt around them.
Bytes libtiffDecodePackBits(const Image& image, const Bytes& strips,
                            const std::vector<uint32_t>& sizes) {
    MemoryFile file;
    TIFF* t = file.open("w");
    const uint32_t rowsPerStrip = packBitsRowsPerStrip(image.rowBytes());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, image.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    size_t at = 0;
    for (uint32_t s = 0; s < sizes.size(); ++s) {
        TIFFWriteRawStrip(t, s, const_cast<uint8_t*>(strips.data() + at), tmsize_t(sizes[s]));
        at += sizes[s];
    }
    TIFFClose(t);
    t = file.open("r");
    Bytes decoded(image.pixels.size());
    const size_t stripBytes = image.rowBytes() * rowsPerStrip;
    for (uint32_t s = 0; s < sizes.size(); ++s)
        TIFFReadEncodedStrip(t, s, decoded.data() + size_t(s) * stripBytes,
                             tmsize_t(std::min(stripBytes, decoded.size() - size_t(s) * stripBytes)));
    TIFFClose(t);
    return decoded;
}

// ---- Checks and benchmarks ----

std::vector<Image> images;
std::map<std::string, std::string> failures;

void checkOutputs(const Image& image) {
    OurLzw ours;
    ours.encode(image);
    MemoryFile theirs;
    libtiffEncode(theirs, image, COMPRESSION_LZW, image.height);
    const Bytes reference = libtiffRawStrips(theirs);
    if (reference.size() != ours.out.used ||
        std::memcmp(reference.data(), ours.out.bytes.data(), ours.out.used) != 0)
        failures[image.name] += " LZW stream differs from libtiff's;";

    OurPackBits packed;
    packed.encode(image);
    const Bytes strips(packed.out.bytes.begin(), packed.out.bytes.begin() + ptrdiff_t(packed.out.used));
    if (libtiffDecodePackBits(image, strips, packed.stripSizes) != image.pixels)
        failures[image.name] += " PackBits strips do not decode to the rows;";
}

// Our encoder of either kind over the image, again and again.
template <typename Encoder>
void ours(benchmark::State& state, const Image* image) {
    Encoder encoder;
    for (auto _ : state) {
        encoder.encode(*image);
        benchmark::DoNotOptimize(encoder.out.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image->pixels.size()));
    state.counters["ratio"] = double(image->pixels.size()) / double(encoder.out.used);
}

void libtiff(benchmark::State& state, const Image* image, uint16_t compression) {
    MemoryFile file;
    const uint32_t rowsPerStrip = compression == COMPRESSION_LZW
                                      ? image->height
                                      : packBitsRowsPerStrip(image->rowBytes());
    for (auto _ : state) {
        libtiffEncode(file, *image, compression, rowsPerStrip);
        benchmark::DoNotOptimize(file.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image->pixels.size()));
}

// Keeps the median and the spread (min, max) of each benchmark's repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) times_[name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    struct Summary {
        double median = 0, low = 0, high = 0;
    };
    Summary summary(const std::string& name) const {
        const auto found = times_.find(name);
        if (found == times_.end() || found->second.empty()) return {};
        std::vector<double> t = found->second;
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        return {n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2, t.front(), t.back()};
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string photo = kDefaultPhoto;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--photo" && i + 1 < argc) {
            photo = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    // Repetitions interleaved at random, so that both sides meet the same
    // machine; the caller's options come after and win.
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {repetitions, interleave, minTime});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    images = benchImages(photo);
    for (const Image& image : images) checkOutputs(image);
    for (const auto& [name, what] : failures)
        std::fprintf(stderr, "CHECK FAILED %s:%s\n", name.c_str(), what.c_str());
    if (!failures.empty()) return 1;

    for (const Image& image : images) {
        const Image* const i = &image;
        benchmark::RegisterBenchmark(("lzw/ours/" + image.name).c_str(), ours<OurLzw>, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("lzw/libtiff/" + image.name).c_str(), libtiff, i,
                                     uint16_t(COMPRESSION_LZW))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("packbits/ours/" + image.name).c_str(), ours<OurPackBits>, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("packbits/libtiff/" + image.name).c_str(), libtiff, i,
                                     uint16_t(COMPRESSION_PACKBITS))
            ->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nThroughput ratio, ours over libtiff (median times; min..max of each side in ms):\n");
    for (const char* codec : {"lzw", "packbits"}) {
        for (const Image& image : images) {
            const auto ours = reporter.summary(std::string(codec) + "/ours/" + image.name);
            const auto theirs = reporter.summary(std::string(codec) + "/libtiff/" + image.name);
            if (ours.median <= 0 || theirs.median <= 0) continue;
            std::printf("  %-9s %-12s %5.2fx   ours %.1f..%.1f   libtiff %.1f..%.1f\n", codec,
                        image.name.c_str(), theirs.median / ours.median, ours.low, ours.high,
                        theirs.low, theirs.high);
        }
    }
    benchmark::Shutdown();
    return 0;
}
