// A page's one strip written by a sibling filter module: its fltSave runs
// with the strip view at the strip's place installed, so that the sibling's
// file starts there, and the strip is what it left up to the file's end.
#pragma once

#include <cstdint>

#include "frame/module_state.h"
#include "qxtif/status.h"
#include "host/file_writer.h"
#include "qxtif/save_requests.h"

// The sibling's answer when it is not FLT_OK; otherwise FLT_OK with the
// strip's length in `bytes`, or FLT_ERR_SEEK when the end of the file
// cannot be found, FLT_ERR_WRITE when it lies before the strip's start.
[[nodiscard]] Status saveThroughSibling(SiblingEntry save, SaveRequest& request, FileWriter& out,
                                        uint32_t base, uint32_t& bytes);
