// A built-in bitmap font of 5 x 7 pixel glyphs, for labels drawn into
// pictures (the contact sheet): digits, capital letters, 'x' (for sizes)
// and a few signs. Other lower-case letters are drawn as capitals; any
// other character as '?'.
#pragma once

#include <cstdint>
#include <string>

#include "rgb_canvas.h"

constexpr int32_t kGlyphWidth = 5;
constexpr int32_t kGlyphHeight = 7;
// From one character's left edge to the next one's.
constexpr int32_t kGlyphAdvance = kGlyphWidth + 1;

// Draws `text` with its top left corner at (x, y); pixels outside the
// canvas are left out.
void drawText(RgbCanvas& canvas, int32_t x, int32_t y, const std::string& text, Rgb colour);
