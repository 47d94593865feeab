/*
 * Codes a bitmap row by row into a single strip. Each row is fetched from the host, inverted if
 * the palette calls for it, reduced to its changing elements and handed to the coder of the chosen
 * kind together with the row before. Two element lists trade places after each row, so the order
 * find, encode, swap must hold. A failed fetch or write ends the job early.
 */
#include "fax/page_encoder.h"

#include <cstring>
#include <utility>

#include "fax/bit_writer.h"
#include "fax/bitmap_polarity.h"
#include "fax/changing_elements.h"
#include "fax/strip_encoding.h"
#include "host/fax_codec.h"
#include "host/host_block.h"
#include "host/host_kernel.h"
#include "host/sizes.h"

namespace fax {
namespace {

constexpr uint32_t kOutputBytes = 4096;
// Room past a row for the element finder's whole-word loads.
constexpr uint32_t kRowSlack = 8;
// View perspective of a bitmap whose rows are stored bottom-up.
constexpr int32_t kBottomUp = 2;
// T.4's parameter K, the distance between one-dimensionally coded rows: 2
// at standard vertical resolution, 4 at fine resolution and above.
constexpr int32_t kFineResolution = 150;
constexpr uint32_t kStandardK = 2;
constexpr uint32_t kFineK = 4;

}  // namespace

Status encodePage(const FaxEncoding& job, uint32_t& written) {
    written = 0;
    HostBitmap& bitmap = *job.bitmap;
    const int32_t width = bitmap.width;
    const int32_t height = bitmap.height;
    const uint32_t lineBytes = static_cast<uint32_t>(bitmap.bytesPerLine);
    const uint32_t rowBytes = *packedRowBytes(static_cast<uint32_t>(width), 1);
    const std::optional<uint32_t> slots = elementSlots(static_cast<uint32_t>(width));
    // hostGetRows is asked for whole lines of lineBytes, padding included, so the buffer is sized
    // by that and not by the packed width.
    const std::optional<uint32_t> rowSize = checkedSum(lineBytes, kRowSlack);
    HostBlock<uint8_t> row;
    HostBlock<uint8_t> output;
    HostBlock<int32_t> listA;
    HostBlock<int32_t> listB;
    if (!slots || !rowSize || !row.allocate(*rowSize) || !output.allocate(kOutputBytes) ||
        !listA.allocate(*slots) || !listB.allocate(*slots))
        return FLT_ERR_NOMEM;
    std::memset(row.get() + lineBytes, 0, kRowSlack);

    ElementRow reference{listA.get(), 0};
    ElementRow coded{listB.get(), 0};
    // The first row has none above it and is coded against an imaginary white one.
    makeWhite(reference, width);
    const bool invert = zeroIsBlack(bitmap);
    const uint32_t k = bitmap.yResolution > kFineResolution ? kFineK : kStandardK;
    BitWriter out(job.handle, output.get(), kOutputBytes, job.reversedBits);
    for (int32_t i = 0; i < height; ++i) {
        const int32_t source = bitmap.viewPerspective == kBottomUp ? height - 1 - i : i;
        if (hostGetRows(&bitmap, row.get(), source, lineBytes) < 1) return FLT_ERR_NO_BITMAP;
        // Inverting also flips the padding bits of the last byte, which does not matter because
        // findElements ignores bits past the width.
        if (invert) {
            uint8_t* bits = row.get();
            for (uint32_t j = 0; j < rowBytes; ++j) bits[j] = static_cast<uint8_t>(~bits[j]);
        }
        findElements(row.get(), width, coded);
        if (job.kind == FAX_G4)
            encodeGroup4Row(out, reference, coded, width);
        else
            encodeGroup3Row(out, job.kind == FAX_G3_2D, k, static_cast<uint32_t>(i), reference,
                            coded, width);
        // Only the pointers and counts change hands; the old reference list is overwritten by the
        // next row.
        std::swap(reference, coded);
        if (out.status() != FLT_OK) return out.status();
    }
    if (job.kind == FAX_G4) endGroup4Strip(out);
    return out.finish(written);
}

}  // namespace fax
