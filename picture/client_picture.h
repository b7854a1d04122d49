#ifndef CORVALEN_PICTURE_CLIENT_PICTURE_H
#define CORVALEN_PICTURE_CLIENT_PICTURE_H

#include "picture/dot_raster.h"
#include "picture/recorded_dot_shapes.h"

#include <vector>

// The window's client area at the size the window opens with (350 x 250
// with its frame, under GTK and openbox): what the page shows first and a
// video shows.
const int kOpeningClientWidth = 348;
const int kOpeningClientHeight = 225;

// The whole client area's picture as the window's painter leaves it: the dot
// raster's image where it lies, black around it, as raw 8-bit RGB pixels row
// by row, with GTK's dot shapes on record. For painters without a device
// context: the web edition and the video writer.
class ClientPicture
{
public:
    ClientPicture();
    ClientPicture(const ClientPicture&) = delete;
    ClientPicture& operator=(const ClientPicture&) = delete;

    // The picture of a client area width x height (each at least 1): it
    // stays until the next call.
    const std::vector<unsigned char>& Paint(int width, int height, const std::vector<LiveParticle>& particles);

private:
    RecordedDotShapes m_shapes;
    DotRaster m_raster;
    std::vector<unsigned char> m_rgb;
};

#endif
