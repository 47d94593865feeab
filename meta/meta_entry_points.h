// The metadata and page-editing entry points, as programs that link the
// module's code directly (the tests, the fuzzers) call them. Hosts load
// them from the shared library by name or ordinal instead.
#pragma once

#include "qxtif/status.h"
#include "host/meta_requests.h"
#include "qxtif/platform.h"

FLT_EXPORT Status FLT_STDCALL fltComment(CommentRequest* request);  // ordinal 103
FLT_EXPORT Status FLT_STDCALL fltGetStamp(StampRequest* request);   // ordinal 104
FLT_EXPORT Status FLT_STDCALL fltGetTag(TagRequest* request);       // ordinal 105
FLT_EXPORT Status FLT_STDCALL fltDeletePage(PageRequest* request);        // ordinal 109
FLT_EXPORT Status FLT_STDCALL fltSetTag(TagWriteRequest* request);        // ordinal 110
FLT_EXPORT Status FLT_STDCALL fltSetComment(CommentWriteRequest* request);  // ordinal 111
