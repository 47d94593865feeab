// fltSave of the JBIG sibling: codes the request's 1-bit bitmap as one BIE
// (one plane, one layer, jbigkit's T.85 encoder with its default stripes of
// 128 rows and typical prediction) from the start of its file (under the
// TIFF module's strip view: the page's strip, after the page's IFD). The rows come
// through the request's three callbacks and are coded as they are: the
// page's PhotometricInterpretation, written by the TIFF module from the
// same palette, says which value is black. The encoder keeps three rows; the
// BIE goes out through a block buffer.
#include <cstring>

#include "frame/status.h"
#include "host/host_block.h"
#include "host/save_requests.h"
#include "host/sizes.h"
#include "siblings/jbig/jbig_entry_points.h"
#include "siblings/jbig/jbigkit.h"
#include "siblings/shared/file_output.h"
#include "siblings/shared/request_checks.h"
#include "siblings/shared/save_rows.h"
#include "siblings/shared/sibling_file.h"

namespace {

constexpr uint32_t kOutputBlock = 64 * 1024;
// The encoder reads the row it codes and the two above it.
constexpr uint32_t kRowsKept = 3;

void putCoded(unsigned char* bytes, size_t n, void* output) {
    static_cast<FileOutput*>(output)->put(bytes, static_cast<uint32_t>(n));
}

Status encodeRows(SaveRows& rows, FileOutput& output) {
    const uint32_t width = rows.width();
    const uint32_t height = rows.height();
    // Widths come from a host bitmap, whose rows fit a host size.
    const std::optional<uint32_t> rowBytes = packedRowBytes(width, 1);
    const std::optional<uint32_t> keptBytes = rowBytes ? checkedProduct(*rowBytes, kRowsKept)
                                                       : std::nullopt;
    HostBlock<uint8_t> kept;
    if (!keptBytes || !kept.allocate(*keptBytes)) return FLT_ERR_NOMEM;
    const uint8_t lastByteMask = static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8));

    jbg85_enc_state encoder;
    jbg85_enc_init(&encoder, width, height, &putCoded, &output);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row;
        const Status status = rows.fetch(y, row);
        if (status != FLT_OK) return status;
        uint8_t* line = kept.get() + size_t(y % kRowsKept) * *rowBytes;
        std::memcpy(line, row, *rowBytes);
        line[*rowBytes - 1] &= lastByteMask;  // the encoder wants pad bits 0
        uint8_t* above = kept.get() + size_t((y + 2) % kRowsKept) * *rowBytes;
        uint8_t* twoAbove = kept.get() + size_t((y + 1) % kRowsKept) * *rowBytes;
        jbg85_enc_lineout(&encoder, line, above, twoAbove);
        if (output.failed()) return output.status();
    }
    return output.flush();
}

Status saveBie(SaveRequest& request) {
    SaveRows rows(request);
    SiblingFile file(request.fileName, SiblingFile::kCreateFlags, SiblingFile::kCreateMode);
    if (!file.isOpen()) return FLT_ERR_CREATE;
    if (!file.rewind()) return FLT_ERR_SEEK;
    Status status = rows.begin(1);
    if (status != FLT_OK) return status;
    FileOutput output;
    status = output.open(file.handle(), kOutputBlock);
    if (status != FLT_OK) return status;
    return encodeRows(rows, output);
}

}  // namespace

FLT_EXPORT int32_t FLT_STDCALL fltSave(void* record) {
    SaveRequest* request = static_cast<SaveRequest*>(record);
    const Status status = checkSaveRequest(request);
    if (status != FLT_OK) return status;
    // A JBIG page of this module is one bilevel plane.
    if (request->bitsPerPixel != 1) return FLT_ERR_BITS_PER_PIXEL;
    return saveBie(*request);
}
