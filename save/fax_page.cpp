// saveFaxPage: the fax library codes the caller's bitmap into the page's
// one strip; no row callbacks are used.
#include "host/fax_codec.h"
#include "host/file_io.h"
#include "qxtif/format_codes.h"
#include "qxtif/host_kernel.h"
#include "save/delegated_pages.h"
#include "save/page_ifd.h"
#include "save/page_kind.h"
#include "save/page_link.h"
#include "save/write_opener.h"
#include "tiff/tiff_codes.h"

namespace {

// The view perspective the variant's IFD describes when the bitmap's own
// implies a turn: upright, or turned by 90, 180 or 270 degrees.
int32_t perspectiveOfTurn(int32_t angle) {
    switch (angle) {
    case 0: return 0;
    case 90: return 4;
    case 180: return 3;
    default: return 8;
    }
}

// Gives the bitmap back its view perspective on every exit.
class PerspectiveRestorer {
public:
    explicit PerspectiveRestorer(HostBitmap& bitmap) : bitmap_(bitmap), saved_(bitmap.viewPerspective) {}
    ~PerspectiveRestorer() { bitmap_.viewPerspective = saved_; }
    PerspectiveRestorer(const PerspectiveRestorer&) = delete;
    PerspectiveRestorer& operator=(const PerspectiveRestorer&) = delete;

private:
    HostBitmap& bitmap_;
    int32_t saved_;
};

class FaxPage {
public:
    FaxPage(SaveRequest& request, const SaveJob& job, TiffStream& stream, const PagePlan& plan)
        : request_(request), job_(job), stream_(stream), plan_(plan),
          out_(stream.handle, stream.bigEndian(), stream.endPos) {}

    Status write() {
        HostBitmap& bitmap = *request_.bitmap;
        const PerspectiveRestorer restorer(bitmap);
        bool turned = false;
        if (job_.format == int32_t(FMT_TIF_G4_VARIANT)) {
            stream_.pageKind |= PAGE_G4_VARIANT;
            request_.options.optionFlags |= OPT_NO_PAGE_NUMBERS | OPT_NO_NEW_SUBFILE_TYPE;
            int32_t changed = 0;
            int32_t angle = 0;
            hostSplitPerspective(bitmap.viewPerspective, 0, &changed, &angle);
            turned = changed != 0;
            if (turned) bitmap.viewPerspective = perspectiveOfTurn(angle);
        }
        if (const Status s = writeIfd(bitmap); s != FLT_OK) return s;
        // The variant's coded rows run from the bottom up when the picture
        // is turned.
        if (turned) bitmap.viewPerspective = 2;
        if (const Status s = writeStrip(bitmap); s != FLT_OK) return s;
        return linkNewPage(stream_, plan_);
    }

private:
    Status writeIfd(const HostBitmap& bitmap) {
        PageDescription page;
        page.width = uint32_t(bitmap.width);
        page.height = uint32_t(bitmap.height);
        page.bitsPerPixel = 1;
        page.colourTable = kWhiteThenBlack;
        page.strips.count = 1;  // its byte count 0 until the strip is written
        page.rowsPerStrip = uint32_t(bitmap.height);
        page.compression = job_.compression;
        page.viewPerspective = bitmap.viewPerspective;
        page.xResolution = bitmap.xResolution;
        page.yResolution = bitmap.yResolution;
        page.comments = request_.comments;
        page.optionFlags = request_.options.optionFlags;
        page.extraTags = request_.extraTags;
        page.t4Options = job_.t4Options;
        return writePageIfd(stream_, out_, page, arrays_);
    }

    // The fax library writes at the file's position: the strip's place.
    Status writeStrip(HostBitmap& bitmap) {
        if (const Status s = seekFile(stream_.handle, arrays_.firstStrip); s != FLT_OK) return s;
        uint32_t bytes = 0;
        const uint32_t reversed = (request_.options.optionFlags & OPT_REVERSED_BITS) ? 1 : 0;
        const int32_t coded = faxEncodeStrips(&request_, stream_.handle, &bitmap, 1, job_.faxKind,
                                              request_.conversionFlags, request_.passThrough1,
                                              request_.passThrough2, &bytes, reversed, 0, 0);
        if (coded != FLT_OK) return coded;
        return recordSingleStrip(out_, arrays_, bytes);
    }

    SaveRequest& request_;
    const SaveJob& job_;
    TiffStream& stream_;
    const PagePlan& plan_;
    FileWriter out_;
    StripArrays arrays_;
};

}  // namespace

Status saveFaxPage(SaveRequest& request, const SaveJob& job) {
    const bool variant = job.format == int32_t(FMT_TIF_G4_VARIANT);
    TiffStream stream;
    PagePlan plan;
    const uint16_t version = variant ? tiff::kVariantVersion : tiff::kVersion;
    if (const Status s = openForSave(request, version, stream, plan); s != FLT_OK) return s;
    const Status status = FaxPage(request, job, stream, plan).write();
    hostClose(stream.handle);
    return status;
}
