// A file's stamp, its small preview: the second page, fetched through the
// host's own describing and loading functions that the request carries.
#pragma once

#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

// The work of fltGetStamp: the load function's status when the file has a
// second page, FLT_ERR_NO_STAMP when it has one page only, or the describing
// function's failure. The request's page number reads as before the call.
Status getStamp(StampRequest& request);
