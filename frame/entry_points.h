// The module's exported entry points, as programs that link the module's
// code directly (the tests, the fuzzers) call them. Hosts load them from the
// shared library by name or ordinal instead.
#pragma once

#include "frame/status.h"
#include "host/platform.h"
#include "host/requests.h"
#include "host/save_requests.h"

FLT_EXPORT Status FLT_STDCALL fltInfo(InfoRequest* request);  // ordinal 100
FLT_EXPORT Status FLT_STDCALL fltLoad(LoadRequest* request);  // ordinal 101
FLT_EXPORT Status FLT_STDCALL fltSave(SaveRequest* request);  // ordinal 102
