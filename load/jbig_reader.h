// JBIG pages (Compression 34661): the page's first strip is a BIE that the
// JBIG sibling decodes, reading it through the strip view and delivering
// the rows through the request's row callback into the reader's target.
#pragma once

#include "frame/status.h"
#include "host/requests.h"
#include "load/page_reader.h"

// Runs the JBIG sibling's fltLoad on the request, with the request's bitmap
// and row callback set to the reader's target and callback for the call
// and given back their values afterwards, so that the host's record never
// points at a bitmap of the module's own. Sets the options' reversed-bits
// flag for a page whose FillOrder is not 1; writes the page's orientation
// code into the target. FLT_ERR_NO_JBIG_CODEC without the sibling;
// otherwise the sibling's answer.
Status readJbig(LoadRequest& request, const PageReader& reader);
