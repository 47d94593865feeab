// Handing a page to a sibling filter module: the sibling reads the page's
// first strip as a file of its own through the strip view.
#pragma once

#include <cstdint>

#include "qxtif/status.h"
#include "qxtif/requests.h"

struct ImageDescriptor;

// Describes a private-compression page through the private sibling's
// fltInfo, with the request unchanged. FLT_ERR_NO_PRIVATE_CODEC when the
// sibling has no fltInfo; FLT_NOT_RECOGNISED when the page has no strip to
// show it; otherwise the sibling's answer.
Status delegateInfo(InfoRequest* request, int32_t handle, const ImageDescriptor& descriptor);

// Loads a private-compression page through the private sibling's fltLoad,
// with the request unchanged. FLT_ERR_NO_PRIVATE_CODEC when the sibling has
// no fltLoad; otherwise the sibling's answer.
Status delegateLoad(LoadRequest* request, int32_t handle, const ImageDescriptor& descriptor);
