// A loaded host bitmap written as PNG: its rows and palette read back
// through the host, laid out and written.
#pragma once

#include <string>

#include "host/records.h"

// False with `error` set when the bitmap has no PNG layout or the file
// cannot be written.
bool writeBitmapPng(HostBitmap& bitmap, const std::string& path, std::string& error);
