/*
 * Runs the host's row callbacks in their required order: begin once, then fetch for each row, and
 * endRows from the destructor.
 */
#include "siblings/shared/save_rows.h"

namespace {

// The view perspective of a bitmap whose rows are stored bottom-up.
constexpr int32_t kBottomUp = 2;

}  // namespace

SaveRows::~SaveRows() {
    if (begun_)
        request_.endRows(request_.bitmap, &working_, &conversionFlags_, &rowBuffer_, &palette_);
}

Status SaveRows::begin(int32_t bitsPerPixel) {
    // Set before the call, so that the destructor runs endRows whatever the answer is.
    begun_ = true;
    const int32_t answer =
        request_.beginRows(request_.bitmap, &working_, bitsPerPixel, &conversionFlags_,
                           &rowBuffer_, 1, request_.passThrough1, request_.passThrough2, &palette_);
    if (answer < 1) return answer;
    if (!working_ || !rowBuffer_ || working_->width < 1 || working_->height < 1 ||
        working_->bitsPerPixel != bitsPerPixel)
        return FLT_ERR_PARAMETER;
    return FLT_OK;
}

Status SaveRows::fetch(uint32_t index, const uint8_t*& row) {
    const bool bottomUp = request_.bitmap->viewPerspective == kBottomUp;
    // For 10 rows stored bottom-up, index 0 asks for row 9 and index 9 for row 0.
    const uint32_t source = bottomUp ? height() - 1 - index : index;
    const int32_t answer =
        request_.getRow(request_.bitmap, working_, rowBuffer_, static_cast<int32_t>(source), 1,
                        conversionFlags_, request_.passThrough1, request_.passThrough2, palette_);
    if (answer != 1) return answer;
    // Each fetch hands out the same buffer, so a row must be used before the next one is fetched.
    row = rowBuffer_;
    return FLT_OK;
}
