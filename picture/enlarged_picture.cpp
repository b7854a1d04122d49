/*
 * Widens each row once, pixel by pixel, then copies the finished row for the remaining scale - 1
 * rows.
 */
#include "enlarged_picture.h"

#include <cstddef>
#include <cstring>

void EnlargePicture(const unsigned char* picture, int width, int height, int bytesPerPixel, int scale,
                    unsigned char* out)
{
    const std::size_t pixel = static_cast<std::size_t>(bytesPerPixel);
    const std::size_t row = pixel * static_cast<std::size_t>(width) * static_cast<std::size_t>(scale);
    const unsigned char* in = picture;
    for (int y = 0; y < height; ++y)
    {
        unsigned char* first = out;
        for (int x = 0; x < width; ++x, in += pixel)
        {
            for (int copy = 0; copy < scale; ++copy, out += pixel)
                std::memcpy(out, in, pixel);
        }
        // Here `out` is just past the widened row, so the copies never overlap their source; at
        // scale 1 none is made.
        for (int copy = 1; copy < scale; ++copy, out += row)
            std::memcpy(out, first, row);
    }
}
