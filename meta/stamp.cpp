/*
 * Fetches a file's second page through the two host functions in the request: the describing call
 * first confirms that the page exists, then the loading call fills the bitmap.
 */
#include "meta/stamp.h"

#include "frame/thread_context.h"

namespace {

constexpr int32_t kStampPage = 2;

}  // namespace

Status getStamp(StampRequest& request) {
    if (!obtainThreadContext()) return FLT_ERR_NOMEM;
    if (!request.infoFunction || !request.loadFunction) return FLT_ERR_PARAMETER;

    // Both host functions get the caller's own options, so the page number is changed in place and
    // must be put back whatever they answer.
    const int32_t askedPage = request.options.pageNumber;
    request.options.pageNumber = kStampPage;
    FileInfoRecord info{};
    Status status = request.infoFunction(request.fileName, &info, 0, &request.options);
    if (status == FLT_OK) {
        // Asked for page 2, the host describes the last page when there is
        // no second one.
        status = info.pageNumber == uint32_t(kStampPage)
                     ? request.loadFunction(request.fileName, request.bitmap, 0, 1,
                                            &request.options)
                     : FLT_ERR_NO_STAMP;
    }
    request.options.pageNumber = askedPage;
    return status;
}
