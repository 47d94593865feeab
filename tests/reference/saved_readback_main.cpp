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

#include "reference/checks.h"
#include "reference/corpus_tests.h"
#include "support/tiff_builder.h"
#include "support_libtiff/libtiff_layouts.h"

namespace fs = std::filesystem;

namespace {

std::string messages;

void collect(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages += std::string(module ? module : "") + ": " + text + "\n";
}

// Decodes every strip, so that libtiff says what it finds wrong in any.
void decodeEveryStrip(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> strip(size_t(TIFFStripSize(t)));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s)
        EXPECT_GE(TIFFReadEncodedStrip(t, s, strip.data(), tmsize_t(strip.size())), 0) << "strip " << s;
    TIFFClose(t);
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
        corpus, [](const reference::ReferenceCase& c) { return c.kind() == "encode"; },
        [](const reference::ReferenceCase& c, size_t number) {
            const fs::path page = reference::savedPagePath(saved, number);
            ASSERT_TRUE(fs::exists(page)) << page << " was not saved";
            EXPECT_TRUE(testkit::readFileBytes(page.string()) == c.bytes("file", corpus))
                << "the saved page differs from the native module's";
            messages.clear();
            decodeEveryStrip(page.string());
            EXPECT_EQ(messages, "");
            testkit::LibtiffPage read;
            std::string error;
            ASSERT_TRUE(testkit::readLibtiffPage(page.string(), 1, read, false, &error)) << error;
            EXPECT_TRUE(read.samples == c.bytes("decoded", corpus))
                << "libtiff decodes other samples from the saved page";
        });
    return RUN_ALL_TESTS();
}
