#pragma once

#include <string>

class wxImage;

// The colour of a pixel as "r,g,b", for messages that say which pixel differs.
std::string PixelAt(const wxImage& image, int x, int y);
