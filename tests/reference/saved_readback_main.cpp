// saved_readback: the pages that another platform's reference_tests saved
// (its SAVED_FOLDER), read back natively by libtiff: each must decode to
// what libtiff decoded from the page the native module wrote, without a
// message from libtiff, and be byte for byte that page. scripts/test.sh
// runs it over the Windows configuration's pages after that configuration
// ran; CTest over the native configuration's own.
//
//   saved_readback CORPUS_FOLDER SAVED_FOLDER [gtest options]
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "qxtif/format_codes.h"
#include "reference/checks.h"
#include "reference/corpus_tests.h"
#include "support/tiff_builder.h"
#include "support_libtiff/saved_file.h"

namespace fs = std::filesystem;

namespace {

std::string messages;

void collect(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages += std::string(module ? module : "") + ": " + text + "\n";
}

// Every strip decoded, one after the other (libtiff says what it finds
// wrong in any).
std::vector<uint8_t> decodeEveryStrip(const std::string& path) {
    std::vector<uint8_t> samples;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr);
    if (!t) return samples;
    std::vector<uint8_t> strip(size_t(TIFFStripSize(t)));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        const tmsize_t got = TIFFReadEncodedStrip(t, s, strip.data(), tmsize_t(strip.size()));
        EXPECT_GE(got, 0) << "strip " << s;
        if (got > 0) samples.insert(samples.end(), strip.begin(), strip.begin() + got);
    }
    TIFFClose(t);
    return samples;
}

// libtiff's reading of a page, as text to compare: the tags it reads (its
// ASCII tags with their text) and the size of the samples it decodes.
std::string pageReading(const testkit::SavedPage& p) {
    std::ostringstream out;
    out << p.width << "x" << p.height << " bits " << p.bitsPerSample << " samples "
        << p.samplesPerPixel << " photometric " << p.photometric << " compression "
        << p.compression << " planar " << p.planar << " orientation " << p.orientation
        << " fill " << p.fillOrder << " rows " << p.rowsPerStrip << " strips " << p.strips
        << " page " << p.pageNumber << "/" << p.pageTotal << " colormap " << p.colorMap.size()
        << " extra " << p.extraSamples.size() << " sample bytes " << p.samples.size()
        << " exif " << p.hasExif << " gps " << p.hasGps;
    for (const auto& [tag, text] : p.texts) out << " tag " << tag << " \"" << text << "\"";
    return out.str();
}

// A saved page: the same bytes as the native module's file, read by
// libtiff without a message, to the same tags and samples.
void checkSavedPage(const fs::path& page, const reference::ReferenceCase& c,
                    const reference::Corpus& corpus) {
    EXPECT_TRUE(testkit::readFileBytes(page.string()) == c.bytes("file", corpus))
        << "the saved file differs from the native module's";
    const testkit::SavedFile got = testkit::readSavedFile(page.string());
    const testkit::SavedFile native = testkit::readSavedFile(c.blobPath("file", corpus));
    ASSERT_TRUE(got.opened) << "libtiff cannot open " << page;
    for (const std::string& m : got.messages)
        if (!testkit::isFaxOptionsNotice(m)) ADD_FAILURE() << "libtiff: " << m;
    ASSERT_EQ(got.pages.size(), native.pages.size());
    for (size_t i = 0; i < got.pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(pageReading(got.pages[i]), pageReading(native.pages[i]));
        EXPECT_TRUE(got.pages[i].samples == native.pages[i].samples) << "samples differ";
        EXPECT_EQ(got.pages[i].colorMap, native.pages[i].colorMap);
    }
}

// An encoded page: the same bytes as the native module's, every strip
// decoded by libtiff without a message, to the samples libtiff decoded
// from the native page.
void checkEncodedPage(const fs::path& page, const reference::ReferenceCase& c,
                      const reference::Corpus& corpus) {
    EXPECT_TRUE(testkit::readFileBytes(page.string()) == c.bytes("file", corpus))
        << "the saved page differs from the native module's";
    messages.clear();
    EXPECT_TRUE(decodeEveryStrip(page.string()) == c.bytes("decoded", corpus))
        << "libtiff decodes other samples from the saved page";
    EXPECT_EQ(messages, "");
}

bool keptForReadback(const reference::ReferenceCase& c) {
    return c.kind() == "encode" || (c.kind() == "save" && c.number("status") == FLT_OK);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER SAVED_FOLDER\n", argv[0]);
        return 2;
    }
    TIFFSetErrorHandler(&collect);
    TIFFSetWarningHandler(&collect);
    static const reference::Corpus corpus(argv[1]);
    static const fs::path saved(argv[2]);
    reference::registerCorpusTests(
        corpus, &keptForReadback, [](const reference::ReferenceCase& c, size_t number) {
            const fs::path page = reference::savedPagePath(saved, number);
            // A JBIG page is saved only where the JBIG sibling was built.
            if (c.kind() == "save" && c.number("format") == FMT_TIF_JBIG && !fs::exists(page)) return;
            ASSERT_TRUE(fs::exists(page)) << page << " was not saved";
            if (c.kind() == "save")
                checkSavedPage(page, c, corpus);
            else
                checkEncodedPage(page, c, corpus);
        });
    return RUN_ALL_TESTS();
}
