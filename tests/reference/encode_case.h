// Encode cases: pages whose bytes the module writes. A saver remakes the
// page on the platform under test from the recorded input; the page must be
// byte for byte the one the native module wrote (the formats saved so far
// leave no freedom), must load back to what libtiff decoded from the native
// page, and is kept for the native readback, where libtiff decodes the
// page this platform wrote (saved_readback).
//
// Savers: "lzw" (one strip), "packbits" (strips of rowsPerStrip rows, each
// row packed by itself), "fax" (faxEncodeStrips of a 1-bit host bitmap, one
// strip). A new one is a function and a line in the table of
// encode_case.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "reference/checks.h"
#include "reference/corpus.h"
#include "support/encoded_pages.h"
#include "support/fax_rig.h"

namespace reference {

// The recorded input of a strip encoder.
struct StripEncodeInput {
    std::string saver;  // "lzw" or "packbits"
    testkit::EncodedPage page;
    uint32_t rowsPerStrip = 0;
    Bytes image;
};

// The recorded input of faxEncodeStrips: the picture and the bitmap made
// of it, the fax kind and the bit order.
struct FaxEncodeInput {
    const testing_bilevel::Picture& picture;
    testkit::FaxPalette palette;
    bool bottomUp;
    int32_t yResolution;
    uint32_t kind;
    bool reversedBits;
};

void putStripEncode(ReferenceCase& c, Corpus& corpus, const StripEncodeInput& input);
void putFaxEncode(ReferenceCase& c, Corpus& corpus, const FaxEncodeInput& input);
// A fax strip in a file of its own, as the fax cases keep it: a WhiteIsZero
// page of one strip, tagged as the save path tags the fax kinds.
Bytes faxPageFile(uint32_t kind, bool reversedBits, uint32_t width, uint32_t height,
                  const Bytes& strip);

// The page a case's saver writes on this platform; empty when the saver is
// unknown or failed (with a test failure).
Bytes savePage(const ReferenceCase& c, const Corpus& corpus);

void checkEncodeCase(const ReferenceCase& c, const CheckContext& context);

}  // namespace reference
