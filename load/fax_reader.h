// The reader of Group 3 and Group 4 pages (Compressions 3 and 4): the fax
// codec library decodes the page's strips and delivers its rows.
#pragma once

#include "frame/status.h"
#include "host/fax_codec.h"
#include "host/requests.h"
#include "load/page_reader.h"

// The fax parameter block of the page for the target bitmap; `options` are
// the request's (their default resolutions stand in for missing ones).
FaxParameters faxParametersOf(const ImageDescriptor& d, const HostBitmap& target,
                              const FileOptions& options);

// The strip information block of the page for the target bitmap.
FaxStripInfo faxStripInfoOf(const ImageDescriptor& d, const HostBitmap& target,
                            const uint32_t* stripOffsets, const uint32_t* stripByteCounts);

// Hands the page to faxDecodeStrips as those two blocks; the library's
// answer is the status.
Status readFax(const PageReader& reader, LoadRequest& request);
