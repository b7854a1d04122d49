#ifndef CORVALEN_PICTURE_ENLARGED_PICTURE_H
#define CORVALEN_PICTURE_ENLARGED_PICTURE_H

// A picture made larger by whole pixels, so that the dots stay crisp: every
// pixel of a `width` x `height` picture (`bytesPerPixel` bytes each, row by
// row) as a square of `scale` x `scale` pixels, written to `out`, which has
// room for (width x scale) x (height x scale) of them. For the videos of
// corvalen-render and of the web page.
void EnlargePicture(const unsigned char* picture, int width, int height, int bytesPerPixel, int scale,
                    unsigned char* out);

#endif
