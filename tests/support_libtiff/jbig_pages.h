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

#if defined(TESTS_HAVE_JBIGKIT)
// Option bits of a BIE header (byte 19) that a single-layer BIE may carry.
enum : int { kBieTwoLines = 0x40, kBieVariableLength = 0x20, kBieTypical = 0x08 };

// The picture coded by jbigkit's T.85 encoder with the given options (its
// LRLTWO, TPBON and VLENGTH bits), rows per stripe and largest template
// offset. With VLENGTH the header claims 50 rows more than the picture has,
// and NEWLEN corrects it after the last row.
Bytes t85Bie(const Picture& picture, int options, unsigned long stripeRows, int maxOffset);
#endif

// Every byte with its bit order reversed.
Bytes reversedBits(Bytes bytes);

// The picture's rows cut or padded with zero bits to width x height.
Bytes fitRows(const Picture& picture, uint32_t width, uint32_t height);

}  // namespace testkit
