/*
 * Fits an image into a rectangle: the size is settled first, since centring uses the shrunken size
 * rather than the original.
 */
#include "controls/ImagePlacement.h"

ImagePlacement PlaceImage(int left, int top, int rectWidth, int rectHeight, int imageWidth, int imageHeight)
{
    int iw = imageWidth;
    int ih = imageHeight;
    // An image larger in one direction only keeps its size; the positive rectangle sides also keep
    // the divisions below from meeting a zero.
    if (iw > rectWidth && ih > rectHeight && rectWidth > 0 && rectHeight > 0) {
        if (static_cast<double>(iw) / ih < 1.0) {
            const double factor = static_cast<double>(ih) / rectHeight;
            ih = rectHeight;
            iw = static_cast<int>(iw / factor);
        } else {
            const double factor = static_cast<double>(iw) / rectWidth;
            iw = rectWidth;
            ih = static_cast<int>(ih / factor);
        }
    }
    // C++20 shifts negative values arithmetically.
    const int dx = (rectWidth - iw) >> 1;
    // An image 103 high in a rectangle of 100 gives -3 >> 1 = -2, where -3 / 2 would give -1.
    const int dy = (rectHeight - ih) >> 1;
    return {left + dx + 1, top + dy + 1, iw, ih};
}
