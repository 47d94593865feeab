// libpng reports errors through a callback that must not return: its
// message is kept in a PngFailure (the error pointer of the libpng
// structure) and the call unwinds with png_longjmp. Warnings are dropped.
#pragma once

#include <png.h>

#include <cstdio>

struct PngFailure {
    char message[256] = {};
};

inline void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

inline void onPngWarning(png_structp, png_const_charp) {}
