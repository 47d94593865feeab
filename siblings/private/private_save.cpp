// fltSave of the private sibling: writes the request's bitmap as one
// private file, run-length coded, from the start of its file (under the
// TIFF module's strip view: the page's strip, after the page's IFD). The rows come
// through the request's three callbacks.
#include <cstring>

#include "frame/status.h"
#include "host/host_block.h"
#include "host/save_requests.h"
#include "host/sizes.h"
#include "siblings/private/private_entry_points.h"
#include "siblings/private/private_format.h"
#include "siblings/private/private_row_mapping.h"
#include "siblings/private/private_run_length.h"
#include "siblings/shared/file_output.h"
#include "siblings/shared/request_checks.h"
#include "siblings/shared/sibling_file.h"

namespace {

constexpr uint32_t kOutputBlock = 64 * 1024;

// A zero or negative resolution is stored as 0, which readPrivateHeader accepts; a negative one
// merely cast would exceed its limit of 0x7FFFFFFF.
uint32_t resolutionOf(int32_t dotsPerInch) {
    return dotsPerInch > 0 ? static_cast<uint32_t>(dotsPerInch) : 0;
}

// Fetches, maps and codes one row at a time, reusing both buffers, and appends it to what output
// already holds, so savePage must put the header first. The rows must have begun and passed the
// width limit, because the packed size is dereferenced without a test.
Status writeRows(SaveRows& rows, const PrivateRowPlan& plan, FileOutput& output) {
    const uint32_t width = rows.width();
    const uint32_t rowBytes = *packedRowBytes(width, plan.fileDepth);
    HostBlock<uint8_t> fileRow;
    HostBlock<uint8_t> coded;
    // A coded row can be longer than the plain one: 300 bytes without repeats take 303, one
    // control byte for each started group of 128.
    if (!fileRow.allocate(rowBytes) || !coded.allocate(runLengthBound(rowBytes)))
        return FLT_ERR_NOMEM;
    for (uint32_t y = 0; y < rows.height(); ++y) {
        const uint8_t* hostRow;
        const Status status = rows.fetch(y, hostRow);
        if (status != FLT_OK) return status;
        mapPrivateRow(plan, hostRow, width, fileRow.get());
        output.put(coded.get(), encodeRunLength(fileRow.get(), rowBytes, coded.get()));
        if (output.failed()) return output.status();
    }
    // The last bytes may still be waiting in the output block, so the save succeeds only if this
    // does.
    return output.flush();
}

Status savePage(SaveRequest& request, int32_t hostDepth) {
    SaveRows rows(request);
    // 24-bit rows in red, green, blue order, as the format stores them.
    rows.clearConversionFlags(CONV_BGR);
    SiblingFile file(request.fileName, SiblingFile::kCreateFlags, SiblingFile::kCreateMode);
    if (!file.isOpen()) return FLT_ERR_CREATE;
    if (!file.rewind()) return FLT_ERR_SEEK;
    // Size, palette and resolution are taken from rows only after this call, since they describe
    // the rows as begun at hostDepth.
    Status status = rows.begin(hostDepth);
    if (status != FLT_OK) return status;
    // A larger size would give a file that readPrivateHeader refuses. At the limit a 24-bit row is
    // 50331648 bytes, which still fits 32 bits.
    if (rows.width() > kPrivateMaxDimension || rows.height() > kPrivateMaxDimension)
        return FLT_ERR_RANGE;

    HostBlock<PrivateRowPlan> plan;
    if (!plan.allocate(1)) return FLT_ERR_NOMEM;
    planPrivateRows(static_cast<uint32_t>(hostDepth), rows, *plan.get());

    PrivateHeader header = {};
    header.width = rows.width();
    header.height = rows.height();
    // The depth stored is the plan's, not the request's: a 4-bit bitmap with a gray palette is
    // written with 8 bits per pixel.
    header.bitsPerPixel = plan.get()->fileDepth;
    header.coding = PrivateCoding::RunLength;
    header.xResolution = resolutionOf(rows.working().xResolution);
    header.yResolution = resolutionOf(rows.working().yResolution);
    uint8_t headerBytes[kPrivateHeaderSize];
    encodePrivateHeader(header, headerBytes);

    FileOutput output;
    status = output.open(file.handle(), kOutputBlock);
    if (status != FLT_OK) return status;
    output.put(headerBytes, kPrivateHeaderSize);
    return writeRows(rows, *plan.get(), output);
}

}  // namespace

FLT_EXPORT int32_t FLT_STDCALL fltSave(void* record) {
    SaveRequest* request = static_cast<SaveRequest*>(record);
    const Status status = checkSaveRequest(request);
    if (status != FLT_OK) return status;
    const int32_t hostDepth = privateHostDepth(request->bitsPerPixel);
    // An unsupported depth returns here, before savePage opens the output file.
    if (hostDepth == 0) return FLT_ERR_BITS_PER_PIXEL;
    return savePage(*request, hostDepth);
}
