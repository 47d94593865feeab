// The module's exported entry points. A host links the module (QXTIF27R)
// and calls them, or loads the module at run time and finds them by name,
// or on Windows by the ordinal after each declaration. Each takes its
// request record and answers a status (qxtif/status.h); on 32-bit Windows
// each is __stdcall with one pointer argument.
#pragma once

#include "qxtif/status.h"
#include "qxtif/platform.h"
#include "qxtif/requests.h"
#include "qxtif/save_requests.h"
#include "qxtif/meta_requests.h"

QXTIF_BEGIN_DECLS

Status FLT_STDCALL fltInfo(InfoRequest* request);  // ordinal 100
Status FLT_STDCALL fltLoad(LoadRequest* request);  // ordinal 101
Status FLT_STDCALL fltSave(SaveRequest* request);  // ordinal 102
Status FLT_STDCALL fltComment(CommentRequest* request);  // ordinal 103
Status FLT_STDCALL fltGetStamp(StampRequest* request);   // ordinal 104
Status FLT_STDCALL fltGetTag(TagRequest* request);       // ordinal 105
Status FLT_STDCALL fltStartSaveData(SaveDataRequest* request);  // ordinal 106
Status FLT_STDCALL fltSaveData(SaveDataRequest* request);       // ordinal 107
Status FLT_STDCALL fltStopSaveData(SaveDataRequest* request);   // ordinal 108
Status FLT_STDCALL fltDeletePage(PageRequest* request);          // ordinal 109
Status FLT_STDCALL fltSetTag(TagWriteRequest* request);          // ordinal 110
Status FLT_STDCALL fltSetComment(CommentWriteRequest* request);  // ordinal 111

QXTIF_END_DECLS
