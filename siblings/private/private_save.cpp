// fltSave of the private sibling: writing the private format is not
// offered yet.
#include "frame/status.h"
#include "siblings/private/private_entry_points.h"

FLT_EXPORT int32_t FLT_STDCALL fltSave(void* /*request*/) { return FLT_ERR_NOT_SUPPORTED; }
