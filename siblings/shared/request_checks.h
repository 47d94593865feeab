// What every sibling entry point checks of the request it is handed before
// it opens anything: FLT_OK, or the status it refuses the request with.
#pragma once

#include "frame/status.h"
#include "host/requests.h"
#include "host/save_requests.h"

inline Status checkInfoRequest(const InfoRequest* request) {
    return request && request->info ? FLT_OK : FLT_ERR_PARAMETER;
}

inline Status checkLoadRequest(const LoadRequest* request) {
    if (!request) return FLT_ERR_PARAMETER;
    if (!request->bitmap) return FLT_ERR_NO_BITMAP;
    return request->rowCallback ? FLT_OK : FLT_ERR_PARAMETER;
}

inline Status checkSaveRequest(const SaveRequest* request) {
    if (!request) return FLT_ERR_PARAMETER;
    if (!request->bitmap) return FLT_ERR_NO_BITMAP;
    return request->beginRows && request->getRow && request->endRows ? FLT_OK : FLT_ERR_PARAMETER;
}
