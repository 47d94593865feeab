// One page handed from fltLoad to fltSave through a ring of rows instead of
// a bitmap of the whole page: the load runs on a thread of its own and its
// row callback fills the ring; the save's getRow takes the rows from it in
// the same order. Memory is a few rows, whatever the page's height, and no
// page-sized bitmap is filled and read again.
//
// It serves pages saved at their own depth whose rows the save asks for in
// the order the load delivers them (not a bottom-up page); other pages go
// through a host bitmap (page_bitmap.h), as does a page whose load does not
// deliver its rows in order (streamPage answers kStreamRefused, having
// written nothing that links a page into the file).
#pragma once

#include <cstdint>
#include <string>

#include "host/records.h"
#include "module_loader.h"

// streamPage's answer when the page cannot be streamed after all.
constexpr int32_t kStreamRefused = -100000;

// Whether a page described by `info` can be streamed when saved at `depth`.
bool streamable(const FileInfoRecord& info, int32_t depth);

struct StreamedSave {
    const std::string* out;
    int32_t format;
    int32_t depth;
    int32_t pageNumber;    // of the save request
    uint32_t optionFlags;  // of the save request
};

// Loads page `page` of `in` and saves it as the request says. The save's
// status (the load's when the load failed first), or kStreamRefused.
int32_t streamPage(FilterEntryPoint fltLoad, FilterEntryPoint fltSave, const std::string& in,
                   int32_t page, const FileInfoRecord& info, const StreamedSave& save);
