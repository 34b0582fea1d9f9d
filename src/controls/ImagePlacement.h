#pragma once

// Where an image of iw x ih pixels lands when drawn into a rectangle: shrunk,
// keeping its aspect, only when it is larger than the rectangle both ways;
// centred with halves rounded down (a negative odd difference goes to the
// next lower pixel) and moved one pixel right and down.
struct ImagePlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

ImagePlacement PlaceImage(int left, int top, int rectWidth, int rectHeight, int imageWidth, int imageHeight);
