// The reader of Group 3 and Group 4 pages (Compressions 3 and 4): the fax
// codec library decodes the page's strips and delivers its rows.
#pragma once

#include "frame/status.h"
#include "host/requests.h"
#include "load/page_reader.h"

// Hands the page to faxDecodeStrips as its parameter and strip blocks; the
// library's answer is the status.
Status readFax(const PageReader& reader, LoadRequest& request);
