// Pages whose data the module does not code row by row: the fax pages
// (Group 3 one- and two-dimensional, Group 4, and the Group 4 variant) that
// the fax library codes from the caller's bitmap as one strip, and the
// private-compression page that the private sibling writes. Each opens the
// file, writes the IFD, has the strip written at its place, puts the
// strip's real values into the IFD and only then links the page into the
// file, so that a failure leaves every old page as it was.
#pragma once

#include "qxtif/status.h"
#include "qxtif/save_requests.h"
#include "save/save_checks.h"

// A fax page (job.path Fax). The Group 4 variant is written into a file
// whose header says 12622 when the call creates it, without Compression,
// Orientation and the other tags the variant leaves out (save/page_ifd.h);
// it sets OPT_NO_PAGE_NUMBERS and OPT_NO_NEW_SUBFILE_TYPE in the request's
// options, and the caller's bitmap has the view perspective it came with
// when the call returns, whatever happened. The fax library's answer when
// it fails, else the opener's, the IFD builder's or the strip's status.
[[nodiscard]] Status saveFaxPage(SaveRequest& request, const SaveJob& job);

// The private-compression page: the reduced IFD, then the sibling's fltSave
// writing the strip. The sibling's answer when it fails.
[[nodiscard]] Status savePrivatePage(SaveRequest& request);
