/*
 * Formats one pixel's channels as decimal text, such as "255,0,16" for red-orange.
 */
#include "support/ui/Pixels.h"

#include <wx/image.h>

std::string PixelAt(const wxImage& image, int x, int y)
{
    return std::to_string(image.GetRed(x, y)) + "," + std::to_string(image.GetGreen(x, y)) + "," +
           std::to_string(image.GetBlue(x, y));
}
