// JBIG pages for the tests: BIEs as libtiff writes them (jbigkit's full
// encoder underneath), and TIFF pages around any strip, so that a BIE can
// be stored in either bit order, under either FillOrder, in a page of any
// size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bilevel_pictures.h"
#include "support/tiff_builder.h"

namespace testkit {

using Bytes = std::vector<uint8_t>;
using testing_bilevel::Picture;

// The BIE libtiff writes for the picture, in the standard bit order (the
// order jbigkit produces it in: libtiff stores it so under FillOrder 2, and
// bit-reversed under FillOrder 1).
Bytes libtiffBie(const Picture& picture);

// Writes the picture as a JBIG page with libtiff: one strip, the given
// PhotometricInterpretation, FillOrder and byte order, `pages` copies (the
// picture inverted on every even page). False when libtiff fails.
bool writeLibtiffJbig(const std::string& path, const Picture& picture, uint16_t photometric,
                      uint16_t fillOrder, bool bigEndian, int pages = 1);

struct JbigPage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0;
    uint16_t fillOrder = 1;
    ByteOrder order = ByteOrder::Little;
};
// A file of one JBIG page whose single strip is `strip`, byte for byte.
Bytes jbigPageFile(const JbigPage& page, const Bytes& strip);

// Every byte with its bit order reversed.
Bytes reversedBits(Bytes bytes);

// The picture's rows cut or padded with zero bits to width x height.
Bytes fitRows(const Picture& picture, uint32_t width, uint32_t height);

}  // namespace testkit
