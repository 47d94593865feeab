// The files the threading tests work on: pages for every reader and codec
// of the module (uncompressed, PackBits, LZW with and without the
// predictor, Modified Huffman, Group 3 and 4 through the fax library, JBIG
// and a private compression through the siblings; strips, tiles, separated
// planes, palettes, YCbCr, CMYK; several pages in one file), large enough
// that calls on different threads overlap. Written once per test program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace threading {

struct TestFile {
    std::string name;
    std::string path;
    int32_t pages;
    // The format its pages are saved in: LZW, the bilevel pages in a fax
    // format or JBIG, the private page in its own compression.
    int32_t saveFormat;
};

// Every file; the folder they are in lives as long as the program.
const std::vector<TestFile>& testFiles();
// The file of that name (one of testFiles()).
const TestFile& testFile(const std::string& name);

}  // namespace threading
