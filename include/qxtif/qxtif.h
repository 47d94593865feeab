// Everything a host of the TIFF filter module needs, in C (C99 and later)
// or C++: the records and requests with their byte layouts, the status
// codes and their names, the format codes, the comment ids, the module's
// entry points and the host kernel's operations.
//
//   #include <qxtif/qxtif.h>
//   cc host.c $(pkg-config --cflags --libs qxtif)
//   target_link_libraries(host PRIVATE QxTif::module)   # find_package(QxTif CONFIG)
#pragma once

#include "qxtif/platform.h"
#include "qxtif/status.h"
#include "qxtif/records.h"
#include "qxtif/requests.h"
#include "qxtif/save_requests.h"
#include "qxtif/meta_requests.h"
#include "qxtif/format_codes.h"
#include "qxtif/comment_ids.h"
#include "qxtif/host_kernel.h"
#include "qxtif/entry_points.h"
